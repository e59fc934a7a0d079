/*
 * Handles what the inline writes cannot: a buffer with no space left between cur_ and end_.
 * appendSlow asks the derived class for space through makeRoom and copies piece by piece; Writer
 * answers by flushing its block to a stdio stream, Spool by growing its memory and then emptying
 * it into a temporary file. I/O errors are kept, not thrown: Writer holds the first errno until
 * sync or finish reports it, Spool holds a failure until moveTo, which passes the kept section to
 * a Writer.
 */
#include "viewer/text/writer.h"

#include "viewer/text/output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vcfview {

// Splits a write over several buffers: 100000 bytes into a started, empty Writer fill its 65536,
// then makeRoom flushes and the other 34464 follow.
void ByteOut::appendSlow(const char *data, std::size_t size) {
    while (size != 0) {
        if (cur_ == end_) makeRoom(size);
        const auto room = static_cast<std::size_t>(end_ - cur_);
        // No room even after makeRoom, as in a Spool whose limit is 0: the rest bypasses the
        // buffer.
        if (room < size && room == 0) {
            appendLarge(data, size);
            return;
        }
        const std::size_t n = std::min(room, size);
        std::memcpy(cur_, data, n);
        cur_ += n;
        data += n;
        size -= n;
    }
}

// ---------------------------------------------------------------------------
// Writer

Writer::Writer(std::FILE *stream, std::string name)
    : stream_(stream), name_(std::move(name)), buffer_(new char[kSize]) {
    // Leaves no room on purpose, so that the first byte goes through makeRoom to start().
    cur_ = end_ = begin();
}

Writer::Writer(std::string path) : owned_(true), name_(std::move(path)), buffer_(new char[kSize]) {
    cur_ = end_ = begin();
}

// An error met here is dropped, so a caller that needs it calls finish first; this second call
// then finds no stream.
Writer::~Writer() {
    std::string ignored;
    finish(&ignored);
}

void Writer::setPrefix(std::string prefix) {
    prefix_ = std::move(prefix);
    if (prefix_.empty()) return;
    // The next byte written takes the slow way, which writes the prefix.
    started_ = false;
    end_ = cur_;
}

// Bytes may already be buffered when a prefix is set. With 100 there, setPrefix leaves end_ at
// 100; this moves it back to 65536 and the prefix lands at 100, ahead of the byte that asked for
// room. started_ is set first so that a makeRoom during the append flushes instead of coming back
// here.
void Writer::start() {
    started_ = true;
    written_ = true;
    end_ = begin() + kSize;
    if (prefix_.empty()) return;
    const std::string prefix = std::move(prefix_);
    prefix_.clear();
    append(prefix.data(), prefix.size());
}

void Writer::makeRoom(std::size_t) {
    if (!started_) {
        start();
        if (cur_ != end_) return;
    }
    flush();
}

void Writer::appendLarge(const char *data, std::size_t size) {
    flush();
    put(data, size);
}

// Creates the file of a Writer that makes its own; false when it cannot.
bool Writer::openFile() {
    if (stream_ != nullptr || !owned_) return true;
    if (makeParents_) {
        std::error_code ec;
        const std::filesystem::path parent = std::filesystem::path(name_).parent_path();
        // A failure stays in ec unread; the fopen below then fails and supplies the reason.
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    }
    stream_ = std::fopen(name_.c_str(), "wb");
    if (stream_ == nullptr) {
        errno_ = errno;
        return false;
    }
    return true;
}

void Writer::touch() {
    if (!started_) start();
    if (errno_ == 0) openFile();
}

void Writer::put(const char *data, std::size_t size) {
    // After an error, bytes are dropped until sync or finish clears errno_.
    if (errno_ != 0 || size == 0) return;
    if (!openFile()) return;
    if (stream_ != nullptr && std::fwrite(data, 1, size, stream_) != size) errno_ = errno != 0 ? errno : EIO;
}

void Writer::flush() {
    put(begin(), static_cast<std::size_t>(cur_ - begin()));
    cur_ = begin();
}

bool Writer::sync(std::string *error) {
    flush();
    if (stream_ != nullptr && std::fflush(stream_) != 0 && errno_ == 0) errno_ = errno != 0 ? errno : EIO;
    if (errno_ == 0) return true;
    *error = name_ + ": " + std::strerror(errno_);
    errno_ = 0;
    return false;
}

bool Writer::finish(std::string *error) {
    flush();
    if (stream_ != nullptr) {
        if (std::fflush(stream_) != 0 && errno_ == 0) errno_ = errno != 0 ? errno : EIO;
        if (owned_) {
            if (std::fclose(stream_) != 0 && errno_ == 0) errno_ = errno != 0 ? errno : EIO;
        }
        stream_ = nullptr;
    }
    // With neither stream nor ownership, put discards later bytes instead of creating the file
    // again and truncating it.
    owned_ = false;
    if (errno_ != 0) {
        *error = name_ + ": " + std::strerror(errno_);
        errno_ = 0;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Spool

Spool::~Spool() {
    if (fd_ >= 0) ::close(fd_);
}

void Spool::fail(const char *what, int err) {
    // The first failure is the cause worth reporting; later ones must not replace it.
    if (failed_) return;
    failed_ = true;
    error_ = std::string(what) + ": " + std::strerror(err != 0 ? err : EIO);
}

void Spool::toFile(const char *data, std::size_t size) {
    if (size == 0 || failed_) return;
    if (fd_ < 0) {
        fd_ = OpenTempFile();
        fileSize_ = 0;
        if (fd_ < 0) {
            fail("cannot create a temporary file", errno);
            return;
        }
    }
    if (!WriteAll(fd_, data, size)) {
        fail("cannot write a temporary file", errno);
        return;
    }
    // Counts completed writes only, and moveTo reads no further than this.
    fileSize_ += size;
}

void Spool::spill() {
    toFile(memory_.get(), used());
    cur_ = memory_.get();
}

void Spool::makeRoom(std::size_t size) {
    if (capacity_ < limit_) {
        // Grow in memory, up to the limit: by doubling while small, then to
        // the limit at once, so that no step of a large section holds two
        // large copies (which a section of many small writes would pay
        // for at every doubling, and keep).
        constexpr std::size_t kSmall = std::size_t{1} << 16;
        std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 4096);
        while (capacity < used() + size && capacity < kSmall) capacity *= 2;
        // With the default limit, one-byte writes step through 4096, 8192 and so on to 65536, then
        // straight to 1 MiB; a first write of 100000 bytes goes to 1 MiB at once.
        if (capacity > kSmall || used() + size > kSmall) capacity = limit_;
        capacity = std::min(capacity, limit_);
        std::unique_ptr<char[]> bigger(new char[capacity]);
        // Taken before memory_ is replaced, because used() measures from it.
        const std::size_t n = used();
        if (n != 0) std::memcpy(bigger.get(), memory_.get(), n);
        memory_ = std::move(bigger);
        capacity_ = capacity;
        cur_ = memory_.get() + n;
        end_ = memory_.get() + capacity_;
        if (static_cast<std::size_t>(end_ - cur_) >= std::min(size, capacity_)) return;
    }
    spill();
}

void Spool::appendLarge(const char *data, std::size_t size) {
    spill();
    toFile(data, size);
}

bool Spool::moveTo(Writer &out) {
    if (fd_ >= 0) {
        spill();
        // What the file holds (after a failed write, the part before it),
        // then the file goes: the next section that needs one makes its
        // own.
        char buffer[1 << 16];
        for (uint64_t at = 0; at < fileSize_;) {
            const auto n = static_cast<std::size_t>(std::min<uint64_t>(sizeof buffer, fileSize_ - at));
            if (!ReadAllAt(fd_, buffer, n, at)) {
                fail("cannot read a temporary file", errno);
                break;
            }
            out.append(buffer, n);
            at += n;
        }
        ::close(fd_);
        fd_ = -1;
        fileSize_ = 0;
    } else if (memory_ != nullptr && !failed_) {
        out.append(memory_.get(), used());
    }
    // The memory stays allocated for the next section. error_ also stays, so it can be read after
    // failed_ is cleared.
    cur_ = memory_.get();
    const bool ok = !failed_;
    failed_ = false;
    return ok;
}

}  // namespace vcfview
