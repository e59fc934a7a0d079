// The session driver, the reading of announced objects and the recording
// host's whole sequence.
#include "hostkit/session.h"

#include <algorithm>
#include <optional>
#include <string>

namespace hostkit {

// ---------------------------------------------------------------------------
// Host and routines

void Host::onSectionStart(uint64_t) { setHostState(0, false); }

// Clears only the stop flag, so stopAnswered() speaks for the latest VwStreamRead alone. The
// section-end value stays as it was until the next section starts or a mark is restored.
void Host::onReadStart() { stopAnswered_ = false; }

void Host::onFault(const std::string &) {}

// Copies the two state values into a Mark of its own, so later reads don't alter it. Session::save
// keeps it in the Point, and Session::restore passes it to rollbackTo.
std::shared_ptr<const Host::Mark> Host::hostMark() const {
    auto m = std::make_shared<Mark>();
    m->sectionEnd = sectionEnd_;
    m->stopAnswered = stopAnswered_;
    return m;
}

void Host::rollbackTo(const Mark &mark) { setHostState(mark.sectionEnd, mark.stopAnswered); }

void RegisterTable(std::span<const RoutineSlot> table, SetSoRtnFn setSoRtn, FilterInstance *instance) {
    if (setSoRtn == nullptr) return;
    for (const RoutineSlot &slot : table) setSoRtn(static_cast<int16_t>(slot.id), slot.routine, instance);
}

void RegisterTable(std::span<const RoutineSlot> table, SetSoRtnFn setSoRtn, FilterInstance *instance,
                   std::span<const uint16_t> only) {
    if (setSoRtn == nullptr) return;
    // Registration follows the order of `only`, not of the table. An ID with no slot in the table
    // is passed over without a report.
    for (uint16_t id : only) {
        for (const RoutineSlot &slot : table)
            if (slot.id == id) setSoRtn(static_cast<int16_t>(id), slot.routine, instance);
    }
}

const char *RoutineName(uint16_t id) {
    for (const RoutineSlot &slot : RoutineTable<Host>())
        if (slot.id == id) return slot.name;
    return "";
}

// ---------------------------------------------------------------------------
// Objects

std::vector<uint8_t> ReadObject(const EntryPoints &entry, ByteReader *handle, uint32_t start, uint32_t length,
                                int32_t *result) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    // The callback returns true for each piece and appends it, so bytes delivered before a failure
    // are still returned. A caller has to look at `result` to tell a partial object from a whole
    // one.
    const ObjectRead r = ReadObjectInto(entry, handle, start, length, buffer, [&](const uint8_t *p, std::size_t n) {
        bytes.insert(bytes.end(), p, p + n);
        return true;
    });
    if (result != nullptr) *result = r.status;
    return bytes;
}

std::string ReadInputText(StreamIo *input, uint32_t start, uint32_t length, uint32_t most) {
    if (input == nullptr || input->Open == nullptr) return {};
    // `most` caps the request: a length of 10000 with a `most` of 4096 opens a range of 4096 bytes
    // and asks for that many in one Read.
    const uint32_t wanted = std::min(length, most);
    VcfRangeParams params{input, start, wanted};
    StreamIo *range = nullptr;
    if (input->Open(&range, VCF_OPEN_RANGE, &params, VCF_OPEN_FLAGS) != 0 || range == nullptr) return {};
    std::string text(wanted, '\0');
    uint32_t count = 0;
    // A failed Read counts as zero bytes and so gives an empty string, but the range stream is
    // still closed below.
    if (range->Read(range, reinterpret_cast<uint8_t *>(text.data()), wanted, &count) != 0) count = 0;
    range->Close(range);
    // Cuts the zero-filled string to what arrived. The min matters if count exceeds the request,
    // since resize would otherwise pad the text with NULs.
    text.resize(std::min(count, wanted));
    return text;
}

// ---------------------------------------------------------------------------
// Session

ScopedBufferKib::ScopedBufferKib(std::optional<uint32_t> kib) {
    if (!kib) return;
    const uint32_t value = *kib;
    // Remembers whether the option was accepted, so the destructor clears it only when this object
    // set it.
    set_ = UTSetGlobalOption(VCF_OPTION_BUFFER_KIB, &value, sizeof value) == 0;
}

ScopedBufferKib::~ScopedBufferKib() {
    if (set_) UTClearGlobalOption(VCF_OPTION_BUFFER_KIB);
}

Session::Session(const EntryPoints &entry, StreamIo *input, Host &host, std::span<const RoutineSlot> routines,
                 std::pair<uint64_t, uint64_t> userWords, const SessionSetup &setup)
    : entry_(entry), input_(input), host_(host), readerPosition_(setup.readerPosition) {
    // Both early returns leave instance_ null and openResult_ at -1, so allocated() and opened()
    // are false and close() has nothing to release.
    if (entry_.VwAllocProc == nullptr) return;
    instance_ = entry_.VwAllocProc();
    if (instance_ == nullptr) return;
    {
        // The inner block limits the option to the VwLocalUp call; it is cleared before any
        // routine is registered or the stream is opened.
        ScopedBufferKib option(setup.bufferKib);
        entry_.VwLocalUp(input, &handle_, instance_);
    }
    if (setup.onlyRoutines) {
        RegisterTable(routines, entry_.VwSetSoRtn, instance_, *setup.onlyRoutines);
    } else {
        RegisterTable(routines, entry_.VwSetSoRtn, instance_);
    }
    entry_.VwSetUser(userWords.first, userWords.second, instance_);
    // Without a reader the open is skipped and openResult_ stays -1. A caller that wants
    // VwStreamOpen tried even then sets setup.open to false and calls open() itself, as
    // RecordSession does.
    if (setup.open && handle_ != nullptr) open(setup.fileId, setup.streamInfo);
}

Session::~Session() { close(); }

// May be called repeatedly: the first call does the teardown and later ones, the destructor's
// included, return the same stream. The reader goes down before the instance is freed. With no
// reader the result is null.
StreamIo *Session::close() {
    if (closed_) return returned_;
    closed_ = true;
    if (handle_ != nullptr) {
        entry_.VwLocalDown(handle_, &returned_);
        if (returned_ != input_) host_.onFault("VwLocalDown handed back another stream");
        handle_ = nullptr;
    }
    if (instance_ != nullptr) entry_.VwFreeProc(instance_);
    instance_ = nullptr;
    return returned_;
}

int32_t Session::open(uint16_t fileId, void *streamInfo) {
    if (instance_ == nullptr) return openResult_;
    openResult_ = entry_.VwStreamOpen(handle_, fileId, nullptr, streamInfo, instance_);
    return openResult_;
}

// The start position is taken before VwStreamSection is called. The counter's increment comes
// first in the condition, so sections are counted even when there is no readerPosition_ function.
void Session::startSection() {
    // The first section starts at the start of the input (its BEGIN line was
    // read by VwStreamOpen); every later one where the reader stands, on the
    // B of its BEGIN.
    const uint64_t start =
        sectionsStarted_++ == 0 || readerPosition_ == nullptr || handle_ == nullptr ? 0 : readerPosition_(handle_);
    sectionReadCalls_ = 0;
    // Must come before the module calls: the base Host clears the previous section's end here.
    // With a leftover end of 3, ReadOn would take the new section as finished and read nothing.
    host_.onSectionStart(start);
    entry_.VwStreamSection(handle_, instance_);
    entry_.VwStreamTell(handle_, instance_);
}

void Session::read(bool checkStops) {
    host_.onReadStart();
    entry_.VwStreamRead(handle_, instance_);
    ++readCalls_;
    ++sectionReadCalls_;
    if (!checkStops) return;
    // Exactly two outcomes pass: the section ended and no stop was answered, or a stop was
    // answered and the section is still open. Neither or both goes to onFault, and the run carries
    // on.
    const bool ended = host_.sectionEnd() != 0;
    if (!ended && !host_.stopAnswered())
        host_.onFault("VwStreamRead returned without ending its section and without a stop");
    if (ended && host_.stopAnswered()) host_.onFault("VwStreamRead ended its section after a stop was answered");
}

Session::Point Session::save() const {
    Point point;
    // The live save area is copied before VwStreamTell overwrites it. The second VwGetData then
    // picks up what the Tell wrote, which is what VwStreamSeek needs after a restore.
    std::array<uint8_t, VCF_SAVE_AREA_SIZE> live{};
    entry_.VwGetData(live.data(), instance_);
    entry_.VwStreamTell(handle_, instance_);
    entry_.VwGetData(point.area.data(), instance_);
    entry_.VwSetData(live.data(), instance_);   // the Tell changed only the live save area
    point.mark = host_.hostMark();
    return point;
}

int32_t Session::restore(const Point &point) {
    // An area of the wrong size is refused before the instance or the host is touched, so -1 from
    // here leaves both as they were.
    if (point.area.size() != VCF_SAVE_AREA_SIZE) return -1;
    entry_.VwSetData(point.area.data(), instance_);
    const int32_t result = entry_.VwStreamSeek(handle_, instance_);
    // Runs after the seek and whatever its result, so the mark has the last word on the host's
    // state. A point without a mark leaves the host alone.
    if (point.mark) host_.rollbackTo(*point.mark);
    return result;
}

std::vector<uint8_t> Session::readObject(uint32_t start, uint32_t length, uint32_t chunk, int32_t *result) {
    std::vector<uint8_t> bytes;
    // At least one byte, so a `chunk` of 0 reads in one-byte steps instead of handing over an
    // empty buffer.
    std::vector<uint8_t> buffer(std::max<uint32_t>(chunk, 1));
    const ObjectRead r = readObjectInto(start, length, buffer, [&](const uint8_t *p, std::size_t n) {
        bytes.insert(bytes.end(), p, p + n);
        return true;
    });
    if (result != nullptr) *result = r.special;
    return bytes;
}

// ---------------------------------------------------------------------------
// The session run

namespace {

// The objects the last call announced, to the onObject hook.
void HandOver(Session &session, const RunHooks &hooks) {
    // Without an onObject hook the announcements are not taken, so a host that keeps them still
    // has them after the run.
    if (!hooks.onObject) return;
    // The list is fetched once, before the first hook call. Objects announced while a hook reads
    // on are left for the next HandOver.
    for (const ObjectAnnouncement &a : hooks.announced ? hooks.announced() : session.takeAnnouncements())
        hooks.onObject(session, a);
}

// Whether a bound or the enough hook stops the run before the next
// VwStreamRead.
std::optional<RunEnd> StopBeforeRead(Session &session, const RunHooks &hooks) {
    if (hooks.enough && hooks.enough()) return RunEnd::Enough;
    // Compared before the call is made: with a bound of 3, three calls go through and the fourth
    // is refused. The count belongs to the session, so a second run on it starts from the calls
    // already made.
    if (hooks.maxReadCalls != 0 && session.readCalls() >= hooks.maxReadCalls) {
        session.host().onFault("no end of input after " + std::to_string(hooks.maxReadCalls) +
                               " VwStreamRead calls");
        return RunEnd::Limit;
    }
    if (hooks.maxReadCallsPerSection != 0 && session.sectionReadCalls() >= hooks.maxReadCallsPerSection)
        return RunEnd::Limit;
    return std::nullopt;
}

// VwStreamRead until the open section ends; what stopped the run inside
// it, if anything did.
std::optional<RunEnd> ReadOn(Session &session, const RunHooks &hooks) {
    const Host &host = session.host();
    uint32_t idle = 0;
    // A section that has already ended is not read at all. The condition is tested again after
    // betweenReads, because that hook may have ended or reopened the section.
    while (host.sectionEnd() == 0) {
        if (const std::optional<RunEnd> stop = StopBeforeRead(session, hooks)) return stop;
        session.read(hooks.checkStops);
        HandOver(session, hooks);
        if (host.sectionEnd() != 0) break;
        // The module returns early only when asked to stop.
        if (hooks.maxIdle != 0) {
            // With maxIdle 2, two fruitless returns in a row are tolerated and the third gives
            // Stuck. A return after an answered stop sets the count back to 0. Reads made by the
            // betweenReads hook are not counted.
            if (host.stopAnswered()) {
                idle = 0;
            } else if (++idle > hooks.maxIdle) {
                return RunEnd::Stuck;
            }
        }
        if (hooks.betweenReads) {
            hooks.betweenReads(session);
            // A second hand-over, for objects announced by reads the hook made itself.
            HandOver(session, hooks);
        }
    }
    return std::nullopt;
}

// Begins the next section, unless a bound or the enough hook stops the run.
std::optional<RunEnd> BeginSection(Session &session, const RunHooks &hooks, RunOutcome &outcome) {
    if (hooks.enough && hooks.enough()) return RunEnd::Enough;
    if (hooks.maxSections != 0 && outcome.sections >= hooks.maxSections) return RunEnd::Limit;
    // startSection has not yet raised the counter, hence the + 1. This number covers the whole
    // session, whereas outcome.sections counts only this run.
    const uint64_t number = session.sectionsStarted() + 1;
    if (hooks.beforeSection) hooks.beforeSection(session, number);
    session.startSection();
    ++outcome.sections;
    if (hooks.sectionStarted) hooks.sectionStarted(session, number);
    return std::nullopt;
}

}  // namespace

RunOutcome RunSession(Session &session, const RunHooks &hooks) {
    RunOutcome outcome;
    if (!session.opened()) return outcome;
    // False only when resuming, with a section started and the host not at its end. If the host's
    // section has ended, a resumed run begins the next one as usual.
    bool begin = !(hooks.resume && session.sectionsStarted() != 0 && session.host().sectionEnd() == 0);
    for (;;) {
        std::optional<RunEnd> stop;
        if (begin) stop = BeginSection(session, hooks, outcome);
        if (stop) {
            outcome.end = *stop;
            return outcome;
        }
        stop = ReadOn(session, hooks);
        // Also runs when a bound or the enough hook stopped the run inside the section; the end
        // value passed is then 0.
        if (hooks.afterSection) hooks.afterSection(session, session.host().sectionEnd());
        // Read again after the hook, which may have restored a point. If the section ended with 2
        // and the hook went back inside it, `end` is now 0 and the loop reads on instead of
        // returning.
        const uint32_t end = session.host().sectionEnd();
        if (stop || end == VCF_BREAK_END_INPUT) {
            outcome.end = stop.value_or(RunEnd::EndOfInput);
            return outcome;
        }
        // A hook that went back into the open section: it is read on.
        begin = end != 0;
    }
}

// Needs startSection first. No onObject hook is set, so announcements stay with the host for
// takeAnnouncements. maxIdle is the only bound here; 0 means reading until the section ends.
bool Session::readSection(uint32_t maxIdle) {
    RunHooks hooks;
    hooks.maxReadCalls = 0;
    hooks.maxIdle = maxIdle;
    hooks.checkStops = false;
    return !ReadOn(*this, hooks).has_value();
}

int64_t ReadToEnd(Session &session) {
    RunHooks hooks;
    hooks.maxReadCalls = 0;
    hooks.maxIdle = 2;
    hooks.checkStops = false;
    const RunOutcome run = RunSession(session, hooks);
    // Any other end, such as Stuck or NotOpened, gives -1, even if some sections were read to
    // their end.
    return run.reachedEnd() ? static_cast<int64_t>(run.sections) : -1;
}

// ---------------------------------------------------------------------------
// The recording host's whole sequence

namespace {

// Walks the Recorder's events as they arrive and collects the object
// announcements among them.
struct EventScanner {
    // Both fields last from one scan to the next, so an announcement whose events are spread over
    // several VwStreamRead calls is still put together. Recording replaces the scanner at each
    // section start.
    std::size_t next = 0;
    AnnouncementReader reader;

    void scan(const std::vector<Event> &events, std::size_t section, std::vector<ObjectAnnouncement> &found) {
        next = std::min(next, events.size());   // a hook may have truncated
        for (; next < events.size(); ++next) {
            const Event &e = events[next];
            if (e.routine != VCF_RTN_SET_OBJECT_INFO || e.args.size() < 4) continue;
            if (reader.add(static_cast<uint32_t>(e.args[0]), static_cast<uint32_t>(e.args[1]),
                           static_cast<uint32_t>(e.args[2]), static_cast<uint32_t>(e.args[3]))) {
                ObjectAnnouncement a = reader.completed();
                a.section = section;
                // The index of the event that completed the announcement, not of the one that
                // began it.
                a.eventIndex = next;
                found.push_back(a);
            }
        }
    }
};

// The session's policy answers while it runs; the Recorder's own after.
class ScopedBreakPolicy {
public:
    ScopedBreakPolicy(Recorder &recorder, const SessionOptions &options)
        : recorder_(recorder), own_(recorder.breakPolicy()) {
        // With neither option set, the Recorder's own policy stays installed and answers during
        // the session.
        if (!options.stopAtEveryParagraph && !options.breakPolicy) return;
        recorder.setBreakPolicy([inner = options.breakPolicy, stopAll = options.stopAtEveryParagraph](
                                    uint32_t kind, std::size_t index) -> int32_t {
            // stopAtEveryParagraph wins over the options' policy, which is not asked about
            // paragraph breaks at all in that case.
            if (stopAll && kind == VCF_BREAK_PARAGRAPH) return 1;
            return inner ? inner(kind, index) : 0;
        });
    }
    ~ScopedBreakPolicy() { recorder_.setBreakPolicy(std::move(own_)); }
    ScopedBreakPolicy(const ScopedBreakPolicy &) = delete;
    ScopedBreakPolicy &operator=(const ScopedBreakPolicy &) = delete;

private:
    Recorder &recorder_;
    Recorder::BreakPolicy own_;
};

// The hooks that keep a SessionResult: each section's range of events, the
// announcements (found among the events) and the objects read back, and
// the options' own hooks.
struct Recording {
    const SessionOptions &options;
    Recorder &recorder;
    SessionResult &result;
    SessionContext ctx;
    EventScanner scanner;
    SectionRange range;

    // The hooks capture `this`, so the Recording must stay in place and outlive the run that uses
    // them.
    RunHooks hooks() {
        RunHooks h;
        h.maxReadCalls = 0;
        // maxIdle keeps its default of 0, so this bound is what ends a section the module keeps
        // returning from without finishing.
        h.maxReadCallsPerSection = options.maxReadCallsPerSection;
        h.maxSections = options.maxSections;
        h.checkStops = false;
        h.beforeSection = [this](Session &, uint64_t) {
            range.begin = recorder.events().size();
            // A fresh scanner drops any half-built announcement from the section before, so its
            // events can't be joined to this section's.
            scanner = EventScanner{};
            scanner.next = range.begin;
        };
        h.announced = [this] {
            std::vector<ObjectAnnouncement> found;
            // Comes before the scan because ctx.section is stamped on each announcement found.
            ctx.update();
            scanner.scan(recorder.events(), ctx.section, found);
            return found;
        };
        h.onObject = [this](Session &session, const ObjectAnnouncement &a) { object(session, a); };
        if (options.betweenReads) {
            h.betweenReads = [this](Session &) {
                ctx.update();
                options.betweenReads(ctx);
            };
        }
        // Also called when a bound stops the run mid-section, so the last range may cover an
        // unfinished section.
        h.afterSection = [this](Session &, uint32_t) {
            range.end = recorder.events().size();
            result.sectionRanges.push_back(range);
        };
        return h;
    }

    void object(Session &session, const ObjectAnnouncement &a) {
        result.announcements.push_back(a);
        if (options.readObjects && a.fact == VCF_OBJINFO_RANGE) {
            ObjectData data;
            data.announcement = a;
            // The object is read before the options' onObject hook is called, so the hook can move
            // the reader without affecting these bytes.
            data.bytes = ReadObject(session.entry(), session.handle(), a.start, a.length, &data.result);
            result.objects.push_back(std::move(data));
        }
        if (!options.onObject) return;
        ctx.update();
        options.onObject(ctx, a);
    }
};

}  // namespace

SessionResult RecordSession(const EntryPoints &entry, StreamIo *stream, Recorder &recorder,
                            const SessionOptions &options) {
    SessionResult result;
    if (!entry.complete()) return result;
    // Declared before the session and so destroyed after it: the session's policy answers through
    // teardown, on the early return too.
    const ScopedBreakPolicy policy(recorder, options);

    SessionSetup setup;
    setup.open = false;
    setup.onlyRoutines = options.onlyRoutines;
    Session session(entry, stream, recorder, setup);
    if (!session.allocated()) return result;
    result.allocated = true;
    result.readerCreated = session.readerCreated();
    result.openResult = session.open(options.fileId, result.streamInfo.data());

    // Built only after the bring-up, because SessionContext copies the handle and instance
    // pointers when constructed.
    Recording recording{options, recorder, result, SessionContext(session, recorder), {}, {}};
    // A refused open skips the run only; the session is still closed and the events recorded so
    // far are still returned.
    if (result.openResult == 0) {
        const RunOutcome run = RunSession(session, recording.hooks());
        result.sections = static_cast<std::size_t>(run.sections);
        result.reachedEnd = run.reachedEnd();
        result.hitLimit = run.end == RunEnd::Limit;
    }
    result.readCalls = static_cast<std::size_t>(session.readCalls());
    result.returnedStream = session.close();
    // Taken after close(), so events recorded during the teardown are included.
    result.events = recorder.events();
    return result;
}

}  // namespace hostkit
