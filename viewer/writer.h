// The buffered output every format writes through, and the section spool
// of a format that must see a whole section before writing it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vcfview {

// Writes to an open stdio stream, or to a file created on the first write
// (so that an input that produced nothing leaves no file), in 64 KiB
// blocks.  A prefix set with setPrefix is written just before the next byte
// that follows, and not at all when nothing follows.
class Writer {
public:
    Writer(std::FILE *stream, std::string name);
    explicit Writer(std::string path);   // created (truncated) on the first write
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void setPrefix(std::string prefix) {
        prefix_ = std::move(prefix);
        if (!prefix_.empty()) started_ = false;
    }
    void append(const char *data, std::size_t size) {
        if (size == 0) return;
        if (!started_) start();
        if (size <= kSize - used_) {
            std::memcpy(buffer_.get() + used_, data, size);
            used_ += size;
            return;
        }
        appendLarge(data, size);
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    void push_back(char c) {
        if (!started_) start();
        if (used_ == kSize) flush();
        buffer_[used_++] = c;
    }
    Writer &operator<<(std::string_view text) {
        append(text);
        return *this;
    }
    bool written() const { return written_; }
    // Flushes, and closes a file this Writer created.  False with "NAME:
    // reason" in *error when anything failed.
    bool finish(std::string *error);

private:
    static constexpr std::size_t kSize = std::size_t{1} << 16;
    void start();
    void appendLarge(const char *data, std::size_t size);
    void flush();
    void put(const char *data, std::size_t size);

    std::FILE *stream_ = nullptr;
    bool owned_ = false;
    std::string name_;
    std::string prefix_;
    bool started_ = false;   // the prefix (if any) is written
    bool written_ = false;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    int errno_ = 0;
};

// Bytes kept for later: in memory up to 1 MiB, then in an unlinked
// temporary file, so that a large section does not stay in memory.
class Spool {
public:
    Spool() = default;
    ~Spool();
    Spool(const Spool &) = delete;
    Spool &operator=(const Spool &) = delete;

    void append(const char *data, std::size_t size);
    void append(std::string_view text) { append(text.data(), text.size()); }
    void push_back(char c) {
        if (file_ == nullptr && memory_.size() < kLimit) memory_.push_back(c);
        else append(&c, 1);
    }
    // Writes everything kept to `out` and empties the spool.  False when the
    // temporary file failed (what it held is lost).
    bool moveTo(Writer &out);

private:
    static constexpr std::size_t kLimit = std::size_t{1} << 20;
    std::string memory_;
    std::FILE *file_ = nullptr;
    bool failed_ = false;
};

}  // namespace vcfview
