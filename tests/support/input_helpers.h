// Helpers of the module and input suites: the buffer-size option, a stream
// that logs every call the filter makes on it, and a host that drives one
// instance over such a stream.
#pragma once

#include "support/support.h"

#include "input/reader.h"
#include "module/driver.h"
#include "module/instance.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vcftest {

// Host option 112 (buffer size in KiB) for the lifetime of the object; the
// option is cleared afterwards.  The reader takes the option when it is
// created, so declare this before the host.
class ScopedBufferOption {
public:
    explicit ScopedBufferOption(uint32_t kib) { UTSetGlobalOption(VCF_OPTION_BUFFER_KIB, &kib, sizeof kib); }
    // The option stored as raw bytes (to try values the filter must not
    // over-read or that do not fit its query).
    ScopedBufferOption(const void *bytes, uint32_t size) { UTSetGlobalOption(VCF_OPTION_BUFFER_KIB, bytes, size); }
    ~ScopedBufferOption() { UTClearGlobalOption(VCF_OPTION_BUFFER_KIB); }
    ScopedBufferOption(const ScopedBufferOption &) = delete;
    ScopedBufferOption &operator=(const ScopedBufferOption &) = delete;
};

// One call the filter made on its input stream.
struct StreamCall {
    enum class Op : uint8_t { Read, Seek, Tell, GetInfo, Seek64, Tell64, Close, Write };
    Op op;
    int32_t mode = 0;        // Seek, Seek64
    uint64_t position = 0;   // Seek, Seek64: the target
    uint32_t size = 0;       // Read: the buffer size asked for
    int32_t result = 0;
};

// A StreamIo that forwards to another one and logs each call with its
// arguments.  Seek64/Tell64 are offered exactly when the inner stream has them.
class SpyStream {
public:
    explicit SpyStream(StreamIo *inner) : inner_(inner) {
        binding_.self = this;
        StreamIo &io = binding_.io;
        io.Close = &SpyStream::Close;
        io.Read = &SpyStream::Read;
        io.Write = &SpyStream::Write;
        io.Seek = &SpyStream::Seek;
        io.Tell = &SpyStream::Tell;
        io.GetInfo = &SpyStream::GetInfo;
        io.Open = inner->Open;
        io.Seek64 = inner->Seek64 != nullptr ? &SpyStream::Seek64 : nullptr;
        io.Tell64 = inner->Tell64 != nullptr ? &SpyStream::Tell64 : nullptr;
    }
    SpyStream(const SpyStream &) = delete;
    SpyStream &operator=(const SpyStream &) = delete;

    StreamIo *io() { return &binding_.io; }
    const std::vector<StreamCall> &calls() const { return calls_; }
    void clear() { calls_.clear(); }
    std::size_t count(StreamCall::Op op) const {
        std::size_t n = 0;
        for (const StreamCall &c : calls_) n += c.op == op ? 1 : 0;
        return n;
    }
    // Calls that touch the stream's data or position (GetInfo left out).
    std::size_t movingCalls() const {
        return calls_.size() - count(StreamCall::Op::GetInfo);
    }
    std::vector<StreamCall> seeks() const {
        std::vector<StreamCall> out;
        for (const StreamCall &c : calls_)
            if (c.op == StreamCall::Op::Seek || c.op == StreamCall::Op::Seek64) out.push_back(c);
        return out;
    }

private:
    struct Binding {
        StreamIo io;
        SpyStream *self;
    };
    static SpyStream &Of(StreamIo *io) { return *reinterpret_cast<Binding *>(io)->self; }
    int32_t log(StreamCall call) {
        calls_.push_back(call);
        return call.result;
    }
    static int32_t Close(StreamIo *self) {
        SpyStream &s = Of(self);
        return s.log({StreamCall::Op::Close, 0, 0, 0, s.inner_->Close(s.inner_)});
    }
    static int32_t Read(StreamIo *self, uint8_t *buffer, uint32_t size, uint32_t *count) {
        SpyStream &s = Of(self);
        return s.log({StreamCall::Op::Read, 0, 0, size, s.inner_->Read(s.inner_, buffer, size, count)});
    }
    static int32_t Write(StreamIo *self, const uint8_t *buffer, uint32_t size, uint32_t *count) {
        SpyStream &s = Of(self);
        return s.log({StreamCall::Op::Write, 0, 0, size, s.inner_->Write(s.inner_, buffer, size, count)});
    }
    static int32_t Seek(StreamIo *self, int32_t mode, uint32_t position) {
        SpyStream &s = Of(self);
        return s.log({StreamCall::Op::Seek, mode, position, 0, s.inner_->Seek(s.inner_, mode, position)});
    }
    static int32_t Tell(StreamIo *self, uint32_t *position) {
        SpyStream &s = Of(self);
        return s.log({StreamCall::Op::Tell, 0, 0, 0, s.inner_->Tell(s.inner_, position)});
    }
    static int32_t GetInfo(StreamIo *self, uint32_t code, void *info) {
        SpyStream &s = Of(self);
        return s.log({StreamCall::Op::GetInfo, 0, code, 0, s.inner_->GetInfo(s.inner_, code, info)});
    }
    static int32_t Seek64(StreamIo *self, int32_t mode, uint64_t position) {
        SpyStream &s = Of(self);
        return s.log({StreamCall::Op::Seek64, mode, position, 0, s.inner_->Seek64(s.inner_, mode, position)});
    }
    static int32_t Tell64(StreamIo *self, uint64_t *position) {
        SpyStream &s = Of(self);
        return s.log({StreamCall::Op::Tell64, 0, 0, 0, s.inner_->Tell64(s.inner_, position)});
    }

    Binding binding_{};
    StreamIo *inner_;
    std::vector<StreamCall> calls_;
};

// One instance over a memory stream behind a FaultyStream, seen through a
// SpyStream, brought up as a host does: alloc, local up, the Recorder's
// routines, user words.
class SpyHost {
public:
    explicit SpyHost(std::string_view text, const hostkit::StreamOptions &options = {},
                     const hostkit::StreamFaults &faults = {})
        : entry_(hostkit::LinkedEntryPoints()), stream_(text, options), faulty_(stream_, faults),
          spy_(faulty_.io()) {
        inst_ = entry_.VwAllocProc();
        entry_.VwLocalUp(spy_.io(), &handle_, inst_);
        recorder_.registerRoutines(entry_.VwSetSoRtn, inst_);
        const auto words = recorder_.userWords();
        entry_.VwSetUser(words.first, words.second, inst_);
    }
    ~SpyHost() {
        StreamIo *back = nullptr;
        if (handle_ != nullptr) entry_.VwLocalDown(handle_, &back);
        entry_.VwFreeProc(inst_);
    }
    SpyHost(const SpyHost &) = delete;
    SpyHost &operator=(const SpyHost &) = delete;

    FilterInstance *inst() const { return inst_; }
    ByteReader *handle() const { return handle_; }
    hostkit::MemoryStream &stream() { return stream_; }
    hostkit::FaultyStream &faulty() { return faulty_; }
    SpyStream &spy() { return spy_; }
    hostkit::Recorder &recorder() { return recorder_; }
    const hostkit::EntryPoints &entry() const { return entry_; }

    int32_t open(uint16_t fileId = VCF_FILE_ID_VCARD, void *info = nullptr) {
        return entry_.VwStreamOpen(handle_, fileId, nullptr, info, inst_);
    }
    // Makes the instance ready to read as VwStreamOpen leaves it, without
    // reading the BEGIN line: for driving the readers and the tokenizer.
    void prepare(uint16_t versionCode, uint16_t fileId = VCF_FILE_ID_VCARD) {
        vcf::InitStreamState(inst_);
        vcf::W(inst_).reader = handle_;
        vcf::W(inst_).fileId = fileId;
        vcf::S(inst_).versionCode = versionCode;
        vcf::S(inst_).objectCounter = 1;
    }
    void section() { entry_.VwStreamSection(handle_, inst_); }
    void tell() { entry_.VwStreamTell(handle_, inst_); }
    int32_t seek() { return entry_.VwStreamSeek(handle_, inst_); }
    int32_t read() { return entry_.VwStreamRead(handle_, inst_); }
    std::vector<uint8_t> saveArea() const {
        std::vector<uint8_t> area(VCF_SAVE_AREA_SIZE);
        entry_.VwGetData(area.data(), inst_);
        return area;
    }
    void restoreArea(const std::vector<uint8_t> &area) { entry_.VwSetData(area.data(), inst_); }

    std::size_t eventCount() const { return recorder_.events().size(); }
    std::vector<std::string> lines(std::size_t from = 0) const {
        const auto &events = recorder_.events();
        return hostkit::EventLines(std::span(events).subspan(std::min(from, events.size())));
    }

private:
    hostkit::EntryPoints entry_;
    hostkit::MemoryStream stream_;
    hostkit::FaultyStream faulty_;
    SpyStream spy_;
    hostkit::Recorder recorder_;
    FilterInstance *inst_ = nullptr;
    ByteReader *handle_ = nullptr;
};

// The position of the first byte after `marker` in `text` (where a value
// that follows the marker starts).
inline uint32_t After(std::string_view text, std::string_view marker, std::size_t from = 0) {
    const std::size_t at = text.find(marker, from);
    return at == std::string_view::npos ? 0xFFFFFFFFu : static_cast<uint32_t>(at + marker.size());
}

inline std::string TextOf(const vcf::Text &text) { return std::string(text.data()); }

}  // namespace vcftest
