/*
 * Buffers output bytes in memory and passes them on in blocks, either to a stdio stream or to a
 * temporary file that is read back later. Inline appends fill the space between cur_ and end_;
 * when it runs out, appendSlow calls makeRoom, which opens, grows or empties the buffer. A failed
 * write does not stop the appends: it is remembered until sync, finish or moveTo returns false and
 * clears it.
 */
#include "viewer/writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vcfview {

void ByteOut::appendSlow(const char *data, std::size_t size) {
    while (size != 0) {
        if (cur_ == end_) makeRoom(size);
        const auto room = static_cast<std::size_t>(end_ - cur_);
        // Room is still zero here only for a buffer without capacity, such as a Spool with a limit
        // of 0. Otherwise data is split: 100 bytes with 30 free go as 30, then 70.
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
    // No room at first, so the first byte has to pass through makeRoom and start().
    cur_ = end_ = begin();
}

Writer::Writer(std::string path) : owned_(true), name_(std::move(path)), buffer_(new char[kSize]) {
    cur_ = end_ = begin();
}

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

// started_ is set and prefix_ emptied before the append, because a prefix longer than the free
// space enters makeRoom again.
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
        // A prefix of exactly 65536 bytes in an empty buffer ends at end_, so a flush is still
        // needed.
        if (cur_ != end_) return;
    }
    flush();
}

void Writer::appendLarge(const char *data, std::size_t size) {
    flush();
    put(data, size);
}

void Writer::put(const char *data, std::size_t size) {
    // An empty write must not create the file. After a failure, further data is dropped until sync
    // or finish resets errno_.
    if (errno_ != 0 || size == 0) return;
    if (stream_ == nullptr && owned_) {
        if (makeParents_) {
            std::error_code ec;
            const std::filesystem::path parent = std::filesystem::path(name_).parent_path();
            if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        }
        stream_ = std::fopen(name_.c_str(), "wb");
        if (stream_ == nullptr) {
            errno_ = errno;
            return;
        }
    }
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
    // With stream_ null and owned_ false, put() cannot reopen and truncate the path, so the
    // destructor's repeated finish() does nothing.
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
    if (file_ != nullptr) std::fclose(file_);
}

// Moves the buffered bytes to the end of the temporary file and reuses the memory. If that fails
// they are dropped, and failed_ stays set until moveTo.
void Spool::spill() {
    if (file_ == nullptr && !failed_) {
        file_ = std::tmpfile();
        if (file_ == nullptr) failed_ = true;
    }
    const std::size_t n = used();
    if (file_ != nullptr && n != 0 && std::fwrite(memory_.get(), 1, n, file_) != n) failed_ = true;
    cur_ = memory_.get();
}

void Spool::makeRoom(std::size_t size) {
    if (capacity_ < limit_) {
        // Grow in memory, up to the limit.
        std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 4096);
        while (capacity < used() + size && capacity < limit_) capacity *= 2;
        capacity = std::min(capacity, limit_);
        std::unique_ptr<char[]> bigger(new char[capacity]);
        const std::size_t n = used();
        if (n != 0) std::memcpy(bigger.get(), memory_.get(), n);
        memory_ = std::move(bigger);
        capacity_ = capacity;
        cur_ = memory_.get() + n;
        end_ = memory_.get() + capacity_;
        // With the default limit, 512 KiB used and 700 KiB to add, capacity becomes 1 MiB but only
        // 512 KiB is free, so the buffer is spilled.
        if (static_cast<std::size_t>(end_ - cur_) >= std::min(size, capacity_)) return;
    }
    spill();
}

void Spool::appendLarge(const char *data, std::size_t size) {
    spill();
    if (file_ != nullptr && std::fwrite(data, 1, size, file_) != size) failed_ = true;
}

bool Spool::moveTo(Writer &out) {
    bool ok = !failed_;
    if (file_ != nullptr) {
        // The bytes in memory are the newest, so they must join the file before it is read from
        // the start.
        spill();
        std::rewind(file_);
        char buffer[1 << 16];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
        if (std::ferror(file_)) ok = false;
        std::fclose(file_);
        file_ = nullptr;
    } else if (memory_ != nullptr) {
        out.append(memory_.get(), used());
    }
    cur_ = memory_.get();
    failed_ = false;
    return ok;
}

}  // namespace vcfview
