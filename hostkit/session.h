// The session driver: the host call sequence over one input, step by step,
// for any host (hostkit::Host) -- the recording host, the checking host, the
// null and counting hosts and vcfview all drive the filter through it.
//
//   Session s(entry, input, host, setup);   VwAllocProc, VwLocalUp (option 112
//                                           around it), VwSetSoRtn for the
//                                           host's routines, VwSetUser,
//                                           VwStreamOpen (setup.open)
//   s.startSection();                       VwStreamSection, VwStreamTell
//   s.read();                               VwStreamRead
//   s.readSection();                        VwStreamRead until the section ends
//   Point p = s.save();  s.restore(p);      VwStreamTell + VwGetData /
//                                           VwSetData + VwStreamSeek
//   s.readObject(...)                       VwDoSpecial and the object's Read
//   ~Session (or close())                   VwLocalDown, VwFreeProc
//
// What the driver notices of the module's promises (a VwStreamRead that
// returns without ending its section and without a stop, a stream handed
// back that is not the input, an object that yields too much) goes to the
// host's onFault.
//
// RunSession, at the end, is the whole sequence for the recording host, as
// the module's own tests use it.
#pragma once

#include "hostkit/loader.h"
#include "hostkit/objects.h"
#include "hostkit/recorder.h"
#include "hostkit/routines.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace hostkit {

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

using ReaderPositionFn = uint64_t (*)(const ByteReader *reader);

struct SessionSetup {
    uint16_t fileId = VCF_FILE_ID_VCARD;
    // VwStreamOpen when the bring-up gave a reader; otherwise call open().
    bool open = true;
    // Option 112 around VwLocalUp.
    std::optional<uint32_t> bufferKib;
    // Register only these routine IDs (all 17 when not set).
    std::optional<std::vector<uint16_t>> onlyRoutines;
    // Where VwStreamOpen writes its stream information (may be null).
    void *streamInfo = nullptr;
    // Where the reader stands, for the section starts the host is told
    // (only a driver linked with the filter's core can know); 0 without it.
    ReaderPositionFn readerPosition = nullptr;
};

class Session {
public:
    // A point of the input: the 7200-byte save area and the host's side.
    struct Point {
        std::vector<uint8_t> area = std::vector<uint8_t>(VCF_SAVE_AREA_SIZE);
        std::shared_ptr<const Host::Mark> mark;
    };

    template <typename H>
    Session(const EntryPoints &entry, StreamIo *input, H &host, const SessionSetup &setup = {})
        : Session(entry, input, static_cast<Host &>(host), RoutineTable<H>(), UserWordsOf(host), setup) {}
    template <typename H>
    Session(const EntryPoints &entry, StreamIo *input, H &host, uint16_t fileId,
            std::optional<uint32_t> bufferKib = std::nullopt)
        : Session(entry, input, host, Setup(fileId, bufferKib)) {}
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool allocated() const { return instance_ != nullptr; }
    bool readerCreated() const { return handle_ != nullptr; }
    int32_t openResult() const { return openResult_; }
    // True when the sequence got as far as a successful VwStreamOpen.
    bool opened() const { return openResult_ == 0; }

    const EntryPoints &entry() const { return entry_; }
    FilterInstance *instance() const { return instance_; }
    ByteReader *handle() const { return handle_; }
    StreamIo *input() const { return input_; }
    Host &host() const { return host_; }

    // VwStreamOpen (needs an instance); its result.
    int32_t open(uint16_t fileId, void *streamInfo = nullptr);

    // The host's onSectionStart, VwStreamSection, VwStreamTell.
    void startSection();
    uint64_t sectionsStarted() const { return sectionsStarted_; }
    // One VwStreamRead.  With `checkStops`, a call that neither ends its
    // section nor had a stop answered, or that ends it after a stop was
    // answered, is reported to the host's onFault.
    void read(bool checkStops = true);
    uint64_t readCalls() const { return readCalls_; }
    // VwStreamRead until the host saw the section end.  False when the
    // module returned `maxIdle` times in a row without ending it and without
    // having been asked to stop.
    bool readSection(uint32_t maxIdle = 2);

    // Records the current point without changing the instance (its live
    // save area is put back after VwStreamTell + VwGetData).
    Point save() const;
    // VwSetData + VwStreamSeek, and the host back to the point's mark; the
    // seek's result.
    int32_t restore(const Point &point);

    // Reads an announced object; see ReadObjectInto.  Broken promises go to
    // the host's onFault.
    template <typename OnBytes>
    ObjectRead readObjectInto(uint32_t start, uint32_t length, std::span<uint8_t> buffer, OnBytes &&onBytes) {
        ObjectRead r = ReadObjectInto(entry_, handle_, start, length, buffer, std::forward<OnBytes>(onBytes));
        if (!r.fault.empty()) host_.onFault(r.fault);
        return r;
    }
    // The same, keeping the bytes; read in steps of `chunk` bytes.
    // `result` receives VwDoSpecial's result.
    std::vector<uint8_t> readObject(uint32_t start, uint32_t length, uint32_t chunk = 4096,
                                    int32_t *result = nullptr);

    // VwLocalDown and VwFreeProc (once); the stream VwLocalDown handed back.
    StreamIo *close();

private:
    Session(const EntryPoints &entry, StreamIo *input, Host &host, std::span<const RoutineSlot> routines,
            std::pair<uint64_t, uint64_t> userWords, const SessionSetup &setup);
    static SessionSetup Setup(uint16_t fileId, std::optional<uint32_t> bufferKib) {
        SessionSetup s;
        s.fileId = fileId;
        s.bufferKib = bufferKib;
        return s;
    }

    const EntryPoints &entry_;
    StreamIo *input_;
    Host &host_;
    ReaderPositionFn readerPosition_ = nullptr;
    FilterInstance *instance_ = nullptr;
    ByteReader *handle_ = nullptr;
    int32_t openResult_ = -1;
    uint64_t readCalls_ = 0;
    uint64_t sectionsStarted_ = 0;
    bool closed_ = false;
    StreamIo *returned_ = nullptr;
};

// Every section to the end of the input: startSection, then readSection.
// The number of sections, or -1 when one did not end (or the session was
// not opened).
int64_t ReadToEnd(Session &session);

// ---------------------------------------------------------------------------
// The whole sequence for the recording host.
//
//   bring-up, VwStreamOpen(fileId) (also without a reader),
//   then, while the open result is 0, per section:
//     VwStreamSection, VwStreamTell, VwStreamRead ... until the section's
//     PutBreak 3 (another section follows) or 2 (end of input);
//     between two VwStreamRead calls of a section the betweenReads hook runs;
//     after each VwStreamRead the objects announced by it are handed to the
//     object hook (and read, when readObjects is set)
//   VwLocalDown, VwFreeProc.
// Bounds on read calls per section and on sections keep a faulty module
// from hanging a test; reaching one sets SessionResult::hitLimit.

// An object read by the driver (readObjects): its announcement, the result
// of ReadObject and the decoded bytes.
struct ObjectData {
    ObjectAnnouncement announcement;
    int32_t result = 0;
    std::vector<uint8_t> bytes;
};

using SavedPoint = Session::Point;

// What a hook can reach while the session runs.
class SessionContext {
public:
    const EntryPoints &entry;
    ByteReader *handle;
    FilterInstance *instance;
    Recorder &recorder;
    std::size_t section = 0;     // 0-based index of the current section
    std::size_t readCalls = 0;   // VwStreamRead calls of the driver in this section so far

    // Records the current point (see Session::save).
    SavedPoint save() const { return session_.save(); }
    // Returns to a point: VwSetData, then VwStreamSeek; the seek's result.
    int32_t restore(const SavedPoint &point) const { return session_.restore(point); }
    // One VwStreamRead call.
    int32_t read() const { return entry.VwStreamRead(handle, instance); }

    SessionContext(Session &session, Recorder &recorder)
        : entry(session.entry()), handle(session.handle()), instance(session.instance()), recorder(recorder),
          session_(session) {}

private:
    Session &session_;
};

struct SessionOptions {
    uint16_t fileId = VCF_FILE_ID_VCARD;
    // Installed on the Recorder for the session when set (the Recorder's
    // own policy is put back at the end); otherwise its own policy answers.
    Recorder::BreakPolicy breakPolicy;
    // Answer 1 (stop) to every PutBreak 1; the driver then calls
    // VwStreamRead again.  Other kinds go to breakPolicy (or 0).
    bool stopAtEveryParagraph = false;
    // Register only these routine IDs (all 17 when not set).
    std::optional<std::vector<uint16_t>> onlyRoutines;
    std::size_t maxReadCallsPerSection = 1u << 20;
    std::size_t maxSections = 1u << 20;
    // Called after a VwStreamRead that did not end its section, before the
    // next one.  It may read on (ctx.read()), restore a point and truncate
    // the Recorder; the driver looks for announced objects in the events
    // recorded after the hook.
    std::function<void(SessionContext &)> betweenReads;
    // Called once per announced object, after the VwStreamRead that
    // announced it.
    std::function<void(SessionContext &, const ObjectAnnouncement &)> onObject;
    // Read every announced graphic (fact 8) with ReadObject into
    // SessionResult::objects.
    bool readObjects = false;
};

struct SectionRange {
    std::size_t begin = 0;   // index of the section's first event
    std::size_t end = 0;     // one past its last
};

struct SessionResult {
    bool allocated = false;       // VwAllocProc gave an instance
    bool readerCreated = false;   // VwLocalUp gave a handle
    int32_t openResult = -1;
    std::array<uint8_t, 64> streamInfo{};   // as VwStreamOpen filled it
    std::size_t sections = 0;     // sections read (begun with VwStreamSection)
    bool reachedEnd = false;      // PutBreak 2 was seen
    bool hitLimit = false;        // a bound stopped the session
    std::size_t readCalls = 0;    // VwStreamRead calls by the driver
    StreamIo *returnedStream = nullptr;   // what VwLocalDown handed back
    std::vector<Event> events;    // the Recorder's events at the end
    std::vector<SectionRange> sectionRanges;
    std::vector<ObjectAnnouncement> announcements;
    std::vector<ObjectData> objects;
};

// Runs the sequence above over `stream`.  The Recorder keeps its events too.
SessionResult RunSession(const EntryPoints &entry, StreamIo *stream, Recorder &recorder,
                         const SessionOptions &options = {});

}  // namespace hostkit
