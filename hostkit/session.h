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
// RunSession, below the class, drives a session's sections to the end with
// hooks; RecordSession is the whole sequence for the recording host, as the
// module's own tests use it.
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
        : Session(entry, input, static_cast<Host &>(host), RoutineTable<H>(), UserWordsOf(host), setup) {
        if constexpr (requires { host.takeAnnouncements(); }) take_ = &TakeFrom<H>;
    }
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
    // VwStreamRead calls since the last startSection.
    uint64_t sectionReadCalls() const { return sectionReadCalls_; }
    // VwStreamRead until the host saw the section end (the session run's
    // reading of one section, without hooks).  False when the module
    // returned more than `maxIdle` times in a row without ending it and
    // without having been asked to stop.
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

    // The objects the host completed announcing since the last call, for a
    // host that keeps them (a takeAnnouncements() member, as the checking
    // host has); none for any other.
    std::vector<ObjectAnnouncement> takeAnnouncements() {
        return take_ != nullptr ? take_(host_) : std::vector<ObjectAnnouncement>{};
    }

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
    template <typename H>
    static std::vector<ObjectAnnouncement> TakeFrom(Host &host) {
        return static_cast<H &>(host).takeAnnouncements();
    }

    const EntryPoints &entry_;
    StreamIo *input_;
    Host &host_;
    ReaderPositionFn readerPosition_ = nullptr;
    FilterInstance *instance_ = nullptr;
    ByteReader *handle_ = nullptr;
    int32_t openResult_ = -1;
    uint64_t readCalls_ = 0;
    uint64_t sectionReadCalls_ = 0;
    uint64_t sectionsStarted_ = 0;
    bool closed_ = false;
    StreamIo *returned_ = nullptr;
    std::vector<ObjectAnnouncement> (*take_)(Host &) = nullptr;
};

// ---------------------------------------------------------------------------
// The session run: every section to the end of the input, with hooks.
//
//   per section: beforeSection, VwStreamSection and VwStreamTell
//   (startSection), sectionStarted, then VwStreamRead until the section's
//   PutBreak 3 (another section follows) or 2 (the end of the input): after
//   each VwStreamRead the objects it announced go to onObject, and while the
//   section is open betweenReads runs before the next one; afterSection.
//
// Every driver of the filter runs this sequence: the recording host's
// whole sequence (RecordSession below), the checking host's documents
// (hostkit/checking_run.h), detection and vcftrace.  A hook may save and
// restore points, read on, or end the run (enough).  Bounds keep a faulty
// module from hanging the caller.

enum class RunEnd : uint8_t {
    NotOpened,    // VwStreamOpen had not accepted the input
    EndOfInput,   // a section ended with PutBreak 2
    Stuck,        // more than maxIdle VwStreamRead calls in a row neither ended the section nor had a stop answered
    Limit,        // maxReadCalls (reported to the host's onFault), maxReadCallsPerSection or maxSections
    Enough,       // the enough hook ended the run
};

struct RunOutcome {
    RunEnd end = RunEnd::NotOpened;
    uint64_t sections = 0;   // sections the run began (VwStreamSection)
    bool reachedEnd() const { return end == RunEnd::EndOfInput; }
};

struct RunHooks {
    // Before a section's VwStreamSection; `number` counts the session's
    // sections from 1.
    std::function<void(Session &, uint64_t number)> beforeSection;
    // After its VwStreamSection and VwStreamTell.
    std::function<void(Session &, uint64_t number)> sectionStarted;
    // Each object announced, after the VwStreamRead (or the betweenReads)
    // during which it was announced.  The objects come from `announced`
    // (those announced since its last call), or, unset, from the session's
    // host (Session::takeAnnouncements).
    std::function<void(Session &, const ObjectAnnouncement &)> onObject;
    std::function<std::vector<ObjectAnnouncement>()> announced;
    // After a VwStreamRead that did not end its section, before the next.
    // It may save and restore points and read on; the host's state then
    // says whether the section is still open.
    std::function<void(Session &)> betweenReads;
    // After a section ended (`end` 2 or 3), or when the run stops inside it
    // (0).  A hook that restores a point inside a section makes the run go
    // on reading that section.
    std::function<void(Session &, uint32_t end)> afterSection;
    // Asked before each section and each VwStreamRead: true ends the run.
    std::function<bool()> enough;

    // Bounds (0: none).  maxReadCalls counts the session's VwStreamRead
    // calls (the hooks' included); reaching it is a fault of the module.
    // The defaults check as the checking runs want (this bound, the stop
    // rule); a host that reads inputs of any size for real sets
    // maxReadCalls to 0 and checkStops to false, and bounds the reads
    // without a stop instead (maxIdle).
    uint64_t maxReadCalls = 1u << 22;
    uint64_t maxReadCallsPerSection = 0;
    uint64_t maxSections = 0;
    uint32_t maxIdle = 0;
    // Each VwStreamRead checked for the stop rule (see Session::read).
    bool checkStops = true;
    // Go on in the section the host stands in when it is open (a point
    // restored into this session after its first section): no
    // VwStreamSection before it.
    bool resume = false;
};

RunOutcome RunSession(Session &session, const RunHooks &hooks = {});

// Every section to the end of the input, as a host reads it with nothing
// to check: the number of sections, or -1 when one did not end (two
// VwStreamRead calls in a row without an end or a stop) or the session was
// not opened.
int64_t ReadToEnd(Session &session);

// ---------------------------------------------------------------------------
// The recording host's whole sequence: bring-up, VwStreamOpen(fileId) (also
// without a reader), the session run while the open result is 0, teardown;
// the events and the objects kept in a SessionResult.  Bounds on read calls
// per section and on sections keep a faulty module from hanging a test;
// reaching one sets SessionResult::hitLimit.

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
    // Where the session stands, for the hooks.
    void update() {
        section = static_cast<std::size_t>(session_.sectionsStarted() - 1);
        readCalls = static_cast<std::size_t>(session_.sectionReadCalls());
    }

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
SessionResult RecordSession(const EntryPoints &entry, StreamIo *stream, Recorder &recorder,
                            const SessionOptions &options = {});

}  // namespace hostkit
