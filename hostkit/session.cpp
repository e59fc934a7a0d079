// The session driver, the reading of announced objects and the recording
// host's whole sequence.
#include "hostkit/session.h"

#include <algorithm>

namespace hostkit {

// ---------------------------------------------------------------------------
// Host and routines

void Host::onSectionStart(uint64_t) { setHostState(0, false); }

// The section end is left alone, because one section may take several reads and must still count
// as ended after the read that closed it.
void Host::onReadStart() { stopAnswered_ = false; }

void Host::onFault(const std::string &) {}

// The base mark copies the two flags that noteBreak() keeps. It is shared and const, so one saved
// point can be copied and restored more than once.
std::shared_ptr<const Host::Mark> Host::hostMark() const {
    auto m = std::make_shared<Mark>();
    m->sectionEnd = sectionEnd_;
    m->stopAnswered = stopAnswered_;
    return m;
}

// Going back to a point inside an open section sets sectionEnd() to 0 again, which lets the loop
// in Session::readSection() run once more.
void Host::rollbackTo(const Mark &mark) { setHostState(mark.sectionEnd, mark.stopAnswered); }

void RegisterTable(std::span<const RoutineSlot> table, SetSoRtnFn setSoRtn, FilterInstance *instance) {
    if (setSoRtn == nullptr) return;
    for (const RoutineSlot &slot : table) setSoRtn(static_cast<int16_t>(slot.id), slot.routine, instance);
}

// Registration follows the order of `only`, not of the table. An ID listed twice is registered
// twice with the same routine, and an empty list registers nothing.
void RegisterTable(std::span<const RoutineSlot> table, SetSoRtnFn setSoRtn, FilterInstance *instance,
                   std::span<const uint16_t> only) {
    if (setSoRtn == nullptr) return;
    for (uint16_t id : only) {
        for (const RoutineSlot &slot : table)
            if (slot.id == id) setSoRtn(static_cast<int16_t>(id), slot.routine, instance);
    }
}

// The names do not depend on the host class, so the table of the plain Host serves for every host.
// The result points to a string literal and need not be freed.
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
    // An object longer than the buffer arrives in pieces, which are appended in the order they
    // come.
    const ObjectRead r = ReadObjectInto(entry, handle, start, length, buffer, [&](const uint8_t *p, std::size_t n) {
        bytes.insert(bytes.end(), p, p + n);
        return true;
    });
    // This hands out `status`, while Session::readObject() hands out `special`, so the two results
    // must not be compared with each other.
    if (result != nullptr) *result = r.status;
    return bytes;
}

// Reads through a range stream opened on the input. With length 500 and most 80, 80 bytes are
// asked for. A failed open or read gives an empty string, and a short read gives the bytes that
// came.
std::string ReadInputText(StreamIo *input, uint32_t start, uint32_t length, uint32_t most) {
    if (input == nullptr || input->Open == nullptr) return {};
    const uint32_t wanted = std::min(length, most);
    VcfRangeParams params{input, start, wanted};
    StreamIo *range = nullptr;
    if (input->Open(&range, VCF_OPEN_RANGE, &params, VCF_OPEN_FLAGS) != 0 || range == nullptr) return {};
    std::string text(wanted, '\0');
    uint32_t count = 0;
    if (range->Read(range, reinterpret_cast<uint8_t *>(text.data()), wanted, &count) != 0) count = 0;
    range->Close(range);
    // `count` comes from the stream; the min keeps a larger value from padding the text with zero
    // bytes beyond what was asked for.
    text.resize(std::min(count, wanted));
    return text;
}

// ---------------------------------------------------------------------------
// Session

ScopedBufferKib::ScopedBufferKib(std::optional<uint32_t> kib) {
    if (!kib) return;
    const uint32_t value = *kib;
    // Success is remembered so that the destructor clears the option only when this object really
    // set it.
    set_ = UTSetGlobalOption(VCF_OPTION_BUFFER_KIB, &value, sizeof value) == 0;
}

ScopedBufferKib::~ScopedBufferKib() {
    if (set_) UTClearGlobalOption(VCF_OPTION_BUFFER_KIB);
}

Session::Session(const EntryPoints &entry, StreamIo *input, Host &host, std::span<const RoutineSlot> routines,
                 std::pair<uint64_t, uint64_t> userWords, const SessionSetup &setup)
    : entry_(entry), input_(input), host_(host), readerPosition_(setup.readerPosition) {
    if (entry_.VwAllocProc == nullptr) return;
    instance_ = entry_.VwAllocProc();
    if (instance_ == nullptr) return;
    {
        // The option is process-wide, so its scope is held to the VwLocalUp call and ends before
        // any routine is registered.
        ScopedBufferKib option(setup.bufferKib);
        entry_.VwLocalUp(input, &handle_, instance_);
    }
    // A list that is present but empty registers no routines; an absent list registers all of
    // them.
    if (setup.onlyRoutines) {
        RegisterTable(routines, entry_.VwSetSoRtn, instance_, *setup.onlyRoutines);
    } else {
        RegisterTable(routines, entry_.VwSetSoRtn, instance_);
    }
    // The words must be in place before open() and any read, since the routines find their host
    // through them.
    entry_.VwSetUser(userWords.first, userWords.second, instance_);
    if (setup.open && handle_ != nullptr) open(setup.fileId, setup.streamInfo);
}

Session::~Session() { close(); }

// May be called repeatedly: later calls, including the one from the destructor, return the stream
// remembered from the first. The host must outlive the Session, because onFault() can still be
// called here.
StreamIo *Session::close() {
    if (closed_) return returned_;
    closed_ = true;
    if (handle_ != nullptr) {
        // The reader goes down before the instance it was created with is freed.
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

void Session::startSection() {
    // The first section starts at the start of the input (its BEGIN line was
    // read by VwStreamOpen); every later one where the reader stands, on the
    // B of its BEGIN.
    const uint64_t start =
        sectionsStarted_++ == 0 || readerPosition_ == nullptr || handle_ == nullptr ? 0 : readerPosition_(handle_);
    // The host is reset before the module is called. Otherwise the end of the previous section
    // would still be set, and noteBreak() keeps the first end it sees, so the new one would be
    // lost.
    host_.onSectionStart(start);
    entry_.VwStreamSection(handle_, instance_);
    entry_.VwStreamTell(handle_, instance_);
}

void Session::read(bool checkStops) {
    // Must come before VwStreamRead, or a stop answered in the previous read would be taken for
    // one from this read.
    host_.onReadStart();
    entry_.VwStreamRead(handle_, instance_);
    ++readCalls_;
    if (!checkStops) return;
    // A proper return has exactly one of two causes: the section ended or a stop was answered. The
    // host's answer to a section-ending break does not count as a stop, because noteBreak()
    // handles those kinds in its first branch.
    const bool ended = host_.sectionEnd() != 0;
    if (!ended && !host_.stopAnswered())
        host_.onFault("VwStreamRead returned without ending its section and without a stop");
    if (ended && host_.stopAnswered()) host_.onFault("VwStreamRead ended its section after a stop was answered");
}

// Returns true at once if the section has already ended. `maxIdle` limits consecutive reads that
// neither end the section nor follow a stop: with 2, the third such read in a row gives false, and
// with 0 the first does.
bool Session::readSection(uint32_t maxIdle) {
    uint32_t idle = 0;
    while (host_.sectionEnd() == 0) {
        read(false);
        if (host_.sectionEnd() != 0) break;
        // The module returns early only when asked to stop.
        if (host_.stopAnswered()) {
            idle = 0;
        } else if (++idle > maxIdle) {
            return false;
        }
    }
    return true;
}

// Two copies of the save area are taken: `live` before the Tell, to be put back, and the point's
// own after it, holding the current position. The caller's view of the live area is therefore
// unchanged by saving.
Session::Point Session::save() const {
    Point point;
    std::array<uint8_t, VCF_SAVE_AREA_SIZE> live{};
    entry_.VwGetData(live.data(), instance_);
    entry_.VwStreamTell(handle_, instance_);
    entry_.VwGetData(point.area.data(), instance_);
    entry_.VwSetData(live.data(), instance_);   // the Tell changed only the live save area
    point.mark = host_.hostMark();
    return point;
}

int32_t Session::restore(const Point &point) {
    // A point whose area has the wrong size is refused before the module or the host is touched.
    if (point.area.size() != VCF_SAVE_AREA_SIZE) return -1;
    // VwStreamSeek takes no position argument, so the saved area has to be set first.
    entry_.VwSetData(point.area.data(), instance_);
    const int32_t result = entry_.VwStreamSeek(handle_, instance_);
    // The host is rolled back whatever the seek returned, so callers need to check the result. A
    // Recorder keeps the events logged after the point; dropping them takes a separate truncate().
    if (point.mark) host_.rollbackTo(*point.mark);
    return result;
}

std::vector<uint8_t> Session::readObject(uint32_t start, uint32_t length, uint32_t chunk, int32_t *result) {
    std::vector<uint8_t> bytes;
    // A chunk of 0 becomes 1, so the buffer is never empty.
    std::vector<uint8_t> buffer(std::max<uint32_t>(chunk, 1));
    const ObjectRead r = readObjectInto(start, length, buffer, [&](const uint8_t *p, std::size_t n) {
        bytes.insert(bytes.end(), p, p + n);
        return true;
    });
    if (result != nullptr) *result = r.special;
    return bytes;
}

// Returns the number of sections, counting the one that ended the input, or -1 if the session is
// not open or a section stops making progress. In the latter case the count so far is not
// reported.
int64_t ReadToEnd(Session &session) {
    if (!session.opened()) return -1;
    int64_t sections = 0;
    for (;;) {
        session.startSection();
        if (!session.readSection()) return -1;
        ++sections;
        if (session.host().sectionEnd() == VCF_BREAK_END_INPUT) return sections;
    }
}

// ---------------------------------------------------------------------------
// The recording host's whole sequence

namespace {

// Walks the Recorder's events as they arrive and collects the object
// announcements among them.
struct EventScanner {
    std::size_t next = 0;
    // Keeps its state between scans, so an announcement made of several SetObjectInfo calls is
    // completed even when they are spread over two reads.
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
                // The index is that of the event that completed the announcement, counted from the
                // start of the Recorder's whole log, not of the section.
                a.eventIndex = next;
                found.push_back(a);
            }
        }
    }
};

}  // namespace

SessionResult RunSession(const EntryPoints &entry, StreamIo *stream, Recorder &recorder,
                         const SessionOptions &options) {
    SessionResult result;
    if (!entry.complete()) return result;

    // The session's policy answers while it runs; the Recorder's own after.
    struct PolicyRestore {
        // Declared before the Session and so destroyed after it: the session's policy stays in
        // force through closing, and the Recorder's own comes back on every return path.
        Recorder &recorder;
        Recorder::BreakPolicy own;
        ~PolicyRestore() { recorder.setBreakPolicy(std::move(own)); }
    } restorePolicy{recorder, recorder.breakPolicy()};
    if (options.stopAtEveryParagraph || options.breakPolicy) {
        recorder.setBreakPolicy([inner = options.breakPolicy, stopAll = options.stopAtEveryParagraph](
                                    uint32_t kind, std::size_t index) -> int32_t {
            // Paragraph breaks are answered here without asking the inner policy; other kinds
            // still reach it, or get 0 when there is none.
            if (stopAll && kind == VCF_BREAK_PARAGRAPH) return 1;
            return inner ? inner(kind, index) : 0;
        });
    }

    SessionSetup setup;
    // Opening is put off so that the stream info lands in the result and the earlier steps can be
    // reported separately.
    setup.open = false;
    setup.onlyRoutines = options.onlyRoutines;
    Session session(entry, stream, recorder, setup);
    if (!session.allocated()) return result;
    result.allocated = true;
    result.readerCreated = session.readerCreated();
    result.openResult = session.open(options.fileId, result.streamInfo.data());

    SessionContext ctx(session, recorder);
    auto handleObjects = [&](std::vector<ObjectAnnouncement> &found) {
        for (const ObjectAnnouncement &a : found) {
            result.announcements.push_back(a);
            if (options.readObjects && a.fact == VCF_OBJINFO_RANGE) {
                ObjectData data;
                data.announcement = a;
                data.bytes = ReadObject(entry, session.handle(), a.start, a.length, &data.result);
                result.objects.push_back(std::move(data));
            }
            if (options.onObject) options.onObject(ctx, a);
        }
        // The list is reused by the next scan, so leaving it filled would report the same objects
        // again.
        found.clear();
    };

    if (result.openResult == 0) {
        while (!result.reachedEnd) {
            // Tested before a section starts. With a limit of 2, an input of exactly two sections
            // sets reachedEnd and leaves the loop without hitLimit.
            if (result.sections >= options.maxSections) {
                result.hitLimit = true;
                break;
            }
            SectionRange range;
            range.begin = recorder.events().size();
            ctx.section = result.sections;
            ctx.readCalls = 0;
            // A new scanner for each section keeps a half-finished announcement from running into
            // the next one.
            EventScanner scanner;
            scanner.next = range.begin;
            std::vector<ObjectAnnouncement> found;

            session.startSection();
            ++result.sections;
            for (;;) {
                if (ctx.readCalls >= options.maxReadCallsPerSection) {
                    result.hitLimit = true;
                    break;
                }
                session.read(false);
                ++ctx.readCalls;
                ++result.readCalls;
                scanner.scan(recorder.events(), ctx.section, found);
                handleObjects(found);
                // Tested before the hook, so betweenReads is not called once the section has
                // ended.
                if (recorder.sectionEnd() != 0) break;
                if (options.betweenReads) {
                    options.betweenReads(ctx);
                    // The hook gets the session through the context and may cause further events
                    // or end the section itself, hence the second scan and test.
                    scanner.scan(recorder.events(), ctx.section, found);
                    handleObjects(found);
                    if (recorder.sectionEnd() != 0) break;
                }
            }
            range.end = recorder.events().size();
            result.sectionRanges.push_back(range);
            if (recorder.sectionEnd() == VCF_BREAK_END_INPUT) result.reachedEnd = true;
            if (result.hitLimit) break;
        }
    }

    // Closed before the events are copied, so the copy is taken once the module has finished. It
    // holds the whole log, including events from before this run.
    result.returnedStream = session.close();
    result.events = recorder.events();
    return result;
}

}  // namespace hostkit
