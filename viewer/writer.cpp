#include "viewer/writer.h"

#include <cerrno>
#include <cstring>

namespace vcfview {

Writer::Writer(std::FILE *stream, std::string name)
    : stream_(stream), name_(std::move(name)), buffer_(new char[kSize]) {}

Writer::Writer(std::string path) : owned_(true), name_(std::move(path)), buffer_(new char[kSize]) {}

Writer::~Writer() {
    std::string ignored;
    finish(&ignored);
}

void Writer::start() {
    started_ = true;
    written_ = true;
    if (prefix_.empty()) return;
    const std::string prefix = std::move(prefix_);
    prefix_.clear();
    append(prefix.data(), prefix.size());
}

void Writer::appendLarge(const char *data, std::size_t size) {
    flush();
    if (size >= kSize) {
        put(data, size);
        return;
    }
    std::memcpy(buffer_.get(), data, size);
    used_ = size;
}

void Writer::put(const char *data, std::size_t size) {
    if (errno_ != 0 || size == 0) return;
    if (stream_ == nullptr && owned_) {
        stream_ = std::fopen(name_.c_str(), "wb");
        if (stream_ == nullptr) {
            errno_ = errno;
            return;
        }
    }
    if (stream_ != nullptr && std::fwrite(data, 1, size, stream_) != size) errno_ = errno != 0 ? errno : EIO;
}

void Writer::flush() {
    put(buffer_.get(), used_);
    used_ = 0;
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
    owned_ = false;
    if (errno_ != 0) {
        *error = name_ + ": " + std::strerror(errno_);
        errno_ = 0;
        return false;
    }
    return true;
}

Spool::~Spool() {
    if (file_ != nullptr) std::fclose(file_);
}

void Spool::append(const char *data, std::size_t size) {
    if (file_ == nullptr && memory_.size() + size <= kLimit) {
        memory_.append(data, size);
        return;
    }
    if (file_ == nullptr && !failed_) {
        file_ = std::tmpfile();
        if (file_ == nullptr) failed_ = true;
    }
    if (file_ == nullptr) return;
    if (!memory_.empty()) {
        if (std::fwrite(memory_.data(), 1, memory_.size(), file_) != memory_.size()) failed_ = true;
        memory_.clear();
    }
    if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
}

bool Spool::moveTo(Writer &out) {
    bool ok = !failed_;
    if (file_ != nullptr) {
        std::rewind(file_);
        char buffer[1 << 16];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
        if (std::ferror(file_)) ok = false;
        std::fclose(file_);
        file_ = nullptr;
    }
    out.append(memory_);
    memory_.clear();
    if (memory_.capacity() > kLimit) memory_.shrink_to_fit();
    failed_ = false;
    return ok;
}

}  // namespace vcfview
