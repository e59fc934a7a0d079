// The host sequence, driven step by step over a CheckingHost, for the fuzz
// targets and the reliability tests.
//
//   Session s(entry, stream, host, fileId);      VwAllocProc, VwLocalUp,
//                                                routines, VwSetUser, VwStreamOpen
//   s.startSection();                            VwStreamSection, VwStreamTell
//   s.read();                                    VwStreamRead (checks the stop rule)
//   Point p = s.save();  s.restore(p);           VwStreamTell + VwGetData /
//                                                VwSetData + VwStreamSeek
//   ~Session                                     VwLocalDown, VwFreeProc
//
// RunDocument drives sections until PutBreak 2, with hooks between reads and
// for announced objects, under a bound on VwStreamRead calls.
#pragma once

#include "checking_host.h"
#include "hostkit/loader.h"
#include "hostkit/streams.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vcfrel {

// Host option 112 for the lifetime of the object (the reader takes it when
// VwLocalUp creates it); cleared afterwards.  Nothing is set when empty.
class ScopedBufferKib {
public:
    explicit ScopedBufferKib(std::optional<uint32_t> kib);
    ~ScopedBufferKib();
    ScopedBufferKib(const ScopedBufferKib &) = delete;
    ScopedBufferKib &operator=(const ScopedBufferKib &) = delete;

private:
    bool set_ = false;
};

class Session {
public:
    struct Point {
        std::array<uint8_t, VCF_SAVE_AREA_SIZE> area{};
        CheckingHost::Mark mark;
    };

    // Brings the instance up; with a bufferKib, option 112 is set around
    // VwLocalUp only.
    Session(const hostkit::EntryPoints &entry, StreamIo *input, CheckingHost &host, uint16_t fileId,
            std::optional<uint32_t> bufferKib = std::nullopt);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool allocated() const { return instance_ != nullptr; }
    bool readerCreated() const { return handle_ != nullptr; }
    int32_t openResult() const { return openResult_; }
    // True when the sequence got as far as a successful VwStreamOpen.
    bool opened() const { return openResult_ == 0; }

    const hostkit::EntryPoints &entry() const { return entry_; }
    FilterInstance *instance() const { return instance_; }
    ByteReader *handle() const { return handle_; }
    StreamIo *input() const { return input_; }
    CheckingHost &host() const { return host_; }

    void startSection();
    // One VwStreamRead.  Unless `checkStops` is off, a call that neither
    // ends its section nor had a stop answered, or that ends it after a
    // stop was answered, is reported to the host as a violation.
    void read(bool checkStops = true);
    uint64_t readCalls() const { return readCalls_; }

    // Records the current point without changing the instance (its live
    // save area is put back after VwStreamTell + VwGetData).
    Point save() const;
    // VwSetData + VwStreamSeek, and the host back to the point's mark; the
    // seek's result.
    int32_t restore(const Point &point);

    // VwDoSpecial over an announced object; reads it to its end in steps of
    // `chunk` bytes and closes it.  Checks what the embedded stream promises
    // (result 0 or -1, a failed call leaves no object, no more bytes than
    // the text had) and reports breaches to the host.  `result` receives
    // VwDoSpecial's result.
    std::vector<uint8_t> readObject(uint32_t start, uint32_t length, uint32_t chunk = 4096,
                                    int32_t *result = nullptr);

private:
    const hostkit::EntryPoints &entry_;
    StreamIo *input_;
    CheckingHost &host_;
    FilterInstance *instance_ = nullptr;
    ByteReader *handle_ = nullptr;
    int32_t openResult_ = -1;
    uint64_t readCalls_ = 0;
    uint64_t sectionsStarted_ = 0;
};

struct RunHooks {
    // After a VwStreamRead that did not end its section.
    std::function<void(Session &)> betweenReads;
    // After each VwStreamRead, for each object it announced.
    std::function<void(Session &, const Announcement &)> onObject;
    // After the VwStreamRead that ended a section (2 or 3).
    std::function<void(Session &, uint32_t)> afterSection;
    uint64_t maxReadCalls = 1u << 22;
    bool checkStops = true;
    // Go on from where the host stands (after a restore into a new
    // instance): no VwStreamSection first while its section is open.
    bool resume = false;
};

// Sections until PutBreak 2 (or a bound: reported to the host).  True when
// the document reached its end.
bool RunDocument(Session &session, const RunHooks &hooks = {});

// Convenience: the whole sequence over `bytes` in memory, all events kept.
struct PlainRun {
    int32_t openResult = -1;
    bool reachedEnd = false;
    uint64_t sections = 0;
    uint64_t readCalls = 0;
    uint64_t documentHash = 0;
    std::string violation;
    std::vector<hostkit::Event> events;
};
PlainRun RunPlain(std::string_view bytes, uint16_t fileId, const hostkit::StreamOptions &stream = {},
                  std::optional<uint32_t> bufferKib = std::nullopt, const RunHooks &hooks = {},
                  CheckingHost::BreakPolicy policy = {});

// 1196 when the first BEGIN line names VCALENDAR or a calendar entry, else 1141.
uint16_t FileIdOf(std::string_view bytes);

}  // namespace vcfrel
