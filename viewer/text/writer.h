// The buffered outputs every format writes through: the output itself, and
// the spool of a format that must see a whole section before writing it.
// Both share an inline part whose push and small append are a compare, a
// copy and an add.
#pragma once

#include "viewer/text/copy.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vcfview {

class ByteOut {
public:
    ByteOut() = default;
    ByteOut(const ByteOut &) = delete;
    ByteOut &operator=(const ByteOut &) = delete;

    void push_back(char c) {
        if (cur_ == end_) [[unlikely]]
            makeRoom(1);
        *cur_++ = c;
    }
    void append(const char *data, std::size_t size) {
        if (static_cast<std::size_t>(end_ - cur_) >= size) [[likely]] {
            CopyBytes(cur_, data, size);
            cur_ += size;
            return;
        }
        appendSlow(data, size);
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    // For writes of known most size that store whole words: the write
    // position when at least `size` bytes are free there, else nullptr (then
    // append as usual).  The bytes kept end where advance() is told; what
    // was stored past that is written over later.
    char *room(std::size_t size) {
        return static_cast<std::size_t>(end_ - cur_) >= size ? cur_ : nullptr;
    }
    void advance(char *to) { cur_ = to; }
    ByteOut &operator<<(std::string_view text) {
        append(text);
        return *this;
    }

protected:
    ~ByteOut() = default;
    // Makes room for at least `size` bytes at cur_ (at most the buffer's
    // size); or takes `data` itself when it is given and too large.
    virtual void makeRoom(std::size_t size) = 0;
    virtual void appendLarge(const char *data, std::size_t size) = 0;
    void appendSlow(const char *data, std::size_t size);

    char *cur_ = nullptr;
    char *end_ = nullptr;
};

// Writes to an open stdio stream, or to a file created on the first write
// (so that an input that produced nothing leaves no file), in 64 KiB
// blocks.  A prefix set with setPrefix is written just before the next byte
// that follows, and not at all when nothing follows.
class Writer final : public ByteOut {
public:
    Writer(std::FILE *stream, std::string name);
    explicit Writer(std::string path);   // created (truncated) on the first write
    ~Writer();

    void setPrefix(std::string prefix);
    bool written() const { return written_; }
    // Starts the output though nothing was written to it: the prefix goes
    // out, and a file created on the first write is created now, empty if
    // need be.
    void touch();
    // Flushes, and closes a file this Writer created.  False with "NAME:
    // reason" in *error when anything failed.
    bool finish(std::string *error);
    // Hands everything written so far to the file; false with "NAME:
    // reason" when anything failed since the last call (writing goes on).
    bool sync(std::string *error);
    // A file created on the first write gets its missing parent directories.
    void makeParents() { makeParents_ = true; }

private:
    static constexpr std::size_t kSize = std::size_t{1} << 16;
    void makeRoom(std::size_t size) override;
    void appendLarge(const char *data, std::size_t size) override;
    void start();
    bool openFile();
    void flush();
    void put(const char *data, std::size_t size);
    char *begin() { return buffer_.get(); }

    std::FILE *stream_ = nullptr;
    bool owned_ = false;
    std::string name_;
    std::string prefix_;
    bool started_ = false;   // writing goes straight to the buffer
    bool written_ = false;
    bool makeParents_ = false;
    std::unique_ptr<char[]> buffer_;
    int errno_ = 0;
};

// Bytes kept for later: in memory up to 1 MiB, then in an unlinked
// temporary file in $TMPDIR (else /tmp), so that a large section does not
// stay in memory.
class Spool final : public ByteOut {
public:
    // `limit`: the most kept in memory before the rest goes to the file.
    explicit Spool(std::size_t limit = kLimit) : limit_(limit) {}
    ~Spool();

    // Writes everything kept to `out` and empties the spool.  False when the
    // temporary file could not be made, written or read back: what it held
    // is then lost in part, and error() says why.
    bool moveTo(Writer &out);
    // Why the last moveTo failed: "cannot write a temporary file: No space
    // left on device".
    const std::string &error() const { return error_; }

    static constexpr std::size_t kLimit = std::size_t{1} << 20;

private:
    void makeRoom(std::size_t size) override;
    void appendLarge(const char *data, std::size_t size) override;
    void spill();
    void toFile(const char *data, std::size_t size);
    void fail(const char *what, int err);
    std::size_t used() const { return static_cast<std::size_t>(cur_ - memory_.get()); }

    std::size_t limit_;
    std::unique_ptr<char[]> memory_;
    std::size_t capacity_ = 0;
    int fd_ = -1;
    uint64_t fileSize_ = 0;
    bool failed_ = false;   // since the last moveTo
    std::string error_;
};

}  // namespace vcfview
