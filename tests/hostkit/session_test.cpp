// The session driver, run against a small scripted module.
//
// The scripted module reads its whole input at open.  It must begin with
// the line "FAKE"; then each line is a paragraph, "--" starts the next
// section, "obj S L" announces an object at input bytes S..S+L, and "hang"
// makes VwStreamRead return without output (a module that never ends a
// section).  Its save area holds its position (section, paragraph) and the
// mark VwStreamTell records; VwStreamSeek returns to the mark.
#include "hostkit/null_host.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace hostkit {
namespace {
namespace scripted {

// Overlays the first bytes of Instance::save. Position and mark both live there, so copying the
// save area out and back in moves the two together; the parsed paragraphs stay outside because
// nothing changes them after open.
struct State {   // the start of the save area
    uint32_t section, paragraph, markSection, markParagraph;
};

// What the opaque ByteReader handle points to. It borrows the stream and does not own it.
struct Reader {
    StreamIo *stream;
};

// A FilterInstance pointer from AllocProc is really one of these. The save area comes first, so it
// shares the alignment of the whole struct, which the cast to State in St() needs.
struct Instance {
    uint8_t save[VCF_SAVE_AREA_SIZE];
    Reader *reader = nullptr;
    std::vector<std::vector<std::string>> sections;
    // Indexed directly by routine id, 1 to 145, with slot 0 left empty. A null slot means the host
    // did not register that routine.
    HostRoutine routines[146] = {};
    uint64_t user1 = 0, user2 = 0;
    int seeks = 0;
};

// Up in AllocProc, down in FreeProc. The fixtures expect 0 at teardown, so a session that forgets
// to free its instance, or frees it twice, fails its test.
int gLiveInstances = 0;

Instance *In(FilterInstance *instance) { return reinterpret_cast<Instance *>(instance); }
State &St(Instance *in) { return *reinterpret_cast<State *>(in->save); }

// Calls a host routine with the two user words added after its own arguments, and does nothing if
// the slot is null. The cast is unchecked: Fn must be the signature that belongs to this id.
template <typename Fn, typename... A>
void Call(Instance *in, int id, A... args) {
    if (in->routines[id] != nullptr) reinterpret_cast<Fn>(in->routines[id])(args..., in->user1, in->user2);
}
// Separate from Call because the host's answer matters here. An unregistered routine counts as the
// answer 0, which lets the module read on.
int32_t PutBreak(Instance *in, uint32_t kind) {
    if (in->routines[VCF_RTN_PUT_BREAK] == nullptr) return 0;
    return reinterpret_cast<VcfPutBreakFn>(in->routines[VCF_RTN_PUT_BREAK])(kind, 0, in->user1, in->user2);
}

// Sends one input line to the host, either as characters or as an object announcement. The
// paragraph break is not sent here: StreamRead adds it after both kinds of line.
void Paragraph(Instance *in, const std::string &text) {
    if (text.rfind("obj ", 0) == 0) {
        // For "obj 10 9" the text after the first four characters is "10 9", giving start 10 and
        // length 9. Numbers that do not parse leave 0, which DoSpecial refuses.
        std::istringstream words(text.substr(4));
        uint32_t start = 0, length = 0;
        words >> start >> length;
        uint32_t id = 0;
        Call<VcfNewObjectIdFn>(in, VCF_RTN_NEW_OBJECT_ID, &id);
        // Three calls make one announcement: the byte range, then the form (2, the value DoSpecial
        // passes to the decoder), then the 194 call that completes it. The host sees the object
        // only after the last one.
        Call<VcfSetObjectInfoFn>(in, VCF_RTN_SET_OBJECT_INFO, 193u, 8u, start, length);
        Call<VcfSetObjectInfoFn>(in, VCF_RTN_SET_OBJECT_INFO, 193u, 8192u, 2u, 0u);
        Call<VcfSetObjectInfoFn>(in, VCF_RTN_SET_OBJECT_INFO, 194u, 0u, 0u, 0u);
        return;
    }
    // The inner cast keeps bytes above 0x7F positive. Where char is signed, 0xE9 would otherwise
    // reach the host as 0xFFFFFFE9.
    for (char c : text) Call<VcfPutCharFn>(in, VCF_RTN_PUT_CHAR, static_cast<uint32_t>(static_cast<uint8_t>(c)));
}

FilterInstance *AllocProc() {
    ++gLiveInstances;
    // The empty braces zero the save area and the routine table, so a new instance stands at
    // section 0, paragraph 0 with no routine registered.
    return reinterpret_cast<FilterInstance *>(new Instance{});
}
void FreeProc(FilterInstance *instance) {
    --gLiveInstances;
    delete In(instance);
}
// The caller holds the handle from here until LocalDown, which deletes it.
void LocalUp(StreamIo *stream, ByteReader **handleOut, FilterInstance *) {
    *handleOut = reinterpret_cast<ByteReader *>(new Reader{stream});
}
// Hands back the stream that LocalUp was given, which the tests compare with the one they passed
// in. The pointer is copied out before the reader is deleted.
void LocalDown(ByteReader *handle, StreamIo **streamOut) {
    auto *reader = reinterpret_cast<Reader *>(handle);
    *streamOut = reader->stream;
    delete reader;
}
// Kept only to be handed back with each host call. SessionTest checks after every test that the
// recorder counted no call with wrong words.
void SetUser(uint64_t w1, uint64_t w2, FilterInstance *instance) {
    In(instance)->user1 = w1;
    In(instance)->user2 = w2;
}
void SetSoRtn(int16_t id, HostRoutine routine, FilterInstance *instance) {
    // The bound keeps the write inside the 146 slots; other ids are ignored.
    if (id >= 1 && id <= 145) In(instance)->routines[id] = routine;
}
// The buffer must hold VCF_SAVE_AREA_SIZE bytes: the whole area is copied, not just the State at
// its start.
int32_t GetData(void *buffer, FilterInstance *instance) {
    std::memcpy(buffer, In(instance)->save, VCF_SAVE_AREA_SIZE);
    return 0;
}
// Replaces the mark along with the position, so a later StreamSeek goes to the mark as it was when
// the area was saved.
int32_t SetData(const void *buffer, FilterInstance *instance) {
    std::memcpy(In(instance)->save, buffer, VCF_SAVE_AREA_SIZE);
    return 0;
}
// Parses the whole input into sections up front. Afterwards StreamRead works from memory, and only
// DoSpecial goes back to the stream.
int32_t StreamOpen(ByteReader *handle, uint16_t, void *, void *info, FilterInstance *instance) {
    Instance *in = In(instance);
    in->reader = reinterpret_cast<Reader *>(handle);
    // Starts with one empty section, so back() below is valid for the first line, and an input of
    // just "FAKE" still has a section to read, which ends at once with the end of input.
    in->sections.assign(1, {});
    std::memset(in->save, 0, sizeof in->save);
    const std::vector<uint8_t> bytes = ReadAll(in->reader->stream);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::string line;
    // An empty input fails here too, since getline finds no line. The match is exact, so a
    // trailing carriage return would be refused.
    if (!std::getline(lines, line) || line != "FAKE") return VCF_OPEN_NOT_RECOGNISED;
    // A final newline adds no empty paragraph, but an empty line in the middle is one: a break
    // with no characters before it.
    while (std::getline(lines, line)) {
        if (line == "--") {
            in->sections.emplace_back();
        } else {
            in->sections.back().push_back(line);
        }
    }
    // Six bytes, so the terminating zero goes along; RunsEverySectionToTheEnd reads the name back
    // as a C string from offset 24.
    if (info != nullptr) std::memcpy(static_cast<uint8_t *>(info) + 24, "vCard", 6);
    return 0;
}
// Only announces the section. The position is moved on by StreamRead when it reaches a section's
// end, so starting a section without reading the last one to its end would not skip ahead.
int32_t StreamSection(ByteReader *, FilterInstance *instance) {
    Call<VcfStartSectionFn>(In(instance), VCF_RTN_START_SECTION, 0u, 0u, 0u);
    return 0;
}
// Reads paragraphs from the saved position until the host asks for a stop or the section ends. A
// stop after the last paragraph returns before the section's closing break, so with stops a
// section of two paragraphs takes three calls: "Ann", "Bob", then the break alone.
int32_t StreamRead(ByteReader *, FilterInstance *instance) {
    Instance *in = In(instance);
    State &st = St(in);
    // Reached when read again after the end of input: the end is reported once more instead of
    // indexing past the last section.
    if (st.section >= in->sections.size()) {
        PutBreak(in, VCF_BREAK_END_INPUT);
        return 0;
    }
    const auto &paragraphs = in->sections[st.section];
    while (st.paragraph < paragraphs.size()) {
        const std::string &text = paragraphs[st.paragraph];
        // Returns before the position moves, so each later call stops at this same line again.
        if (text == "hang") return 0;
        // Moved on before the host is called, so a return on its stop leaves the position at the
        // next paragraph and the resumed read does not repeat this one.
        ++st.paragraph;
        Paragraph(in, text);
        // Only the low 16 bits of the answer are looked at; 1 there means stop.
        if ((PutBreak(in, VCF_BREAK_PARAGRAPH) & 0xFFFF) == 1) return 0;
    }
    // A section with another after it ends with the section break and moves to paragraph 0 of the
    // next. The last one ends with the end-of-input break and sets the position one past the end,
    // which the check at the top catches.
    if (st.section + 1 < in->sections.size()) {
        PutBreak(in, VCF_BREAK_SECTION);
        ++st.section;
        st.paragraph = 0;
    } else {
        PutBreak(in, VCF_BREAK_END_INPUT);
        st.section = static_cast<uint32_t>(in->sections.size());
    }
    return 0;
}
// There is a single mark, and each call overwrites the one before.
int32_t StreamTell(ByteReader *, FilterInstance *instance) {
    State &st = St(In(instance));
    st.markSection = st.section;
    st.markParagraph = st.paragraph;
    return 0;
}
int32_t StreamSeek(ByteReader *, FilterInstance *instance) {
    State &st = St(In(instance));
    st.section = st.markSection;
    st.paragraph = st.markParagraph;
    ++In(instance)->seeks;
    return 0;
}
int32_t GetInfo(void *, uint16_t) { return 0; }
int32_t Dummy() { return 0; }

// The object the host reads an announced object through: forwards to the
// kind-19 object and closes both host objects.
struct Object {
    // Must stay the first member: the host gets a pointer to io, and ObjectRead and ObjectClose
    // cast it back to the whole Object.
    StreamIo io;
    StreamIo *range;
    StreamIo *decoded;
};
int32_t ObjectRead(StreamIo *self, uint8_t *buffer, uint32_t size, uint32_t *count) {
    StreamIo *d = reinterpret_cast<Object *>(self)->decoded;
    return d->Read(d, buffer, size, count);
}
// Closes the decoder before the range it reads from, then deletes the object, so the host's
// StreamIo pointer is dead after this call.
int32_t ObjectClose(StreamIo *self) {
    auto *object = reinterpret_cast<Object *>(self);
    object->decoded->Close(object->decoded);
    object->range->Close(object->range);
    delete object;
    return 0;
}
// Builds a readable object in two layers: a byte range of the input, then a base64 decoder over
// that range. On any failure it returns -1, leaves *out untouched and keeps nothing open.
int32_t DoSpecial(ByteReader *handle, uint32_t offset, StreamIo **out, uint32_t length, void *, uint32_t kind) {
    if (offset == 0 || length == 0 || kind != 2) return -1;
    StreamIo *input = reinterpret_cast<Reader *>(handle)->stream;
    auto *object = new Object{};
    VcfRangeParams rp{input, offset, length};
    // Both layers are opened through the input stream itself, so its open log and fault settings
    // see them.
    if (input->Open(&object->range, VCF_OPEN_RANGE, &rp, VCF_OPEN_FLAGS) != 0) {
        delete object;
        return -1;
    }
    VcfDecodeParams dp{};
    dp.range = object->range;
    dp.form = 2;
    if (input->Open(&object->decoded, VCF_OPEN_BASE64, &dp, VCF_OPEN_FLAGS) != 0) {
        // The range is already open at this point. Without this close it would stay counted in
        // liveDerived() after a failed decoder open.
        object->range->Close(object->range);
        delete object;
        return -1;
    }
    object->io.Read = &ObjectRead;
    object->io.Close = &ObjectClose;
    *out = &object->io;
    return 0;
}

// Stands in for the entry points of a real module. Apart from the live count, all state sits in
// the Instance and Reader passed to each call, so the sessions can share one table.
EntryPoints Entry() {
    EntryPoints ep;
    ep.VwStreamOpen = &StreamOpen;
    ep.VwStreamSection = &StreamSection;
    ep.VwStreamRead = &StreamRead;
    ep.VwStreamTell = &StreamTell;
    ep.VwStreamSeek = &StreamSeek;
    ep.VwGetInfo = &GetInfo;
    ep.VwGetData = &GetData;
    ep.VwSetData = &SetData;
    ep.VwLocalUp = &LocalUp;
    ep.VwLocalDown = &LocalDown;
    ep.VwAllocProc = &AllocProc;
    ep.VwFreeProc = &FreeProc;
    ep.VwSetUser = &SetUser;
    ep.VwSetSoRtn = &SetSoRtn;
    ep.SODummy = &Dummy;
    ep.VwDoSpecial = &DoSpecial;
    return ep;
}

}  // namespace scripted

// Runs RecordSession over a string input and keeps the stream and recorder for inspection
// afterwards.
class SessionTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(recorder_.badUserWordCalls(), 0u);
        EXPECT_EQ(scripted::gLiveInstances, 0);
    }
    SessionResult run(const std::string &input, const SessionOptions &options = {}) {
        // Replacing the stream destroys that of an earlier run, so returnedStream can be compared
        // only until the next run(). The events in a result stay usable, as the tests that compare
        // two runs rely on.
        stream_ = std::make_unique<MemoryStream>(input);
        recorder_.clear();
        return RecordSession(entry_, stream_->io(), recorder_, options);
    }
    // The events of one section as text. The range is half-open, and at() throws if the section
    // was never read.
    std::vector<std::string> sectionLines(const SessionResult &r, std::size_t section) const {
        const SectionRange &range = r.sectionRanges.at(section);
        return EventLines(std::span(r.events).subspan(range.begin, range.end - range.begin));
    }

    EntryPoints entry_ = scripted::Entry();
    Recorder recorder_;
    std::unique_ptr<MemoryStream> stream_;
};

// With no stops, each section takes one read. The break kinds in the text are 1 for a paragraph, 3
// for a section with another after it and 2 for the end of input.
TEST_F(SessionTest, RunsEverySectionToTheEnd) {
    const SessionResult r = run("FAKE\nAnn\nBob\n--\nCy\n");
    EXPECT_TRUE(r.allocated);
    EXPECT_TRUE(r.readerCreated);
    EXPECT_EQ(r.openResult, 0);
    EXPECT_EQ(r.sections, 2u);
    EXPECT_TRUE(r.reachedEnd);
    EXPECT_FALSE(r.hitLimit);
    EXPECT_EQ(r.readCalls, 2u);
    EXPECT_EQ(r.returnedStream, stream_->io());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.streamInfo.data()) + 24), "vCard");
    EXPECT_EQ(sectionLines(r, 0), (std::vector<std::string>{"StartSection 0 0 0", "chars \"Ann\"", "PutBreak 1 0",
                                                            "chars \"Bob\"", "PutBreak 1 0", "PutBreak 3 0"}));
    EXPECT_EQ(sectionLines(r, 1),
              (std::vector<std::string>{"StartSection 0 0 0", "chars \"Cy\"", "PutBreak 1 0", "PutBreak 2 0"}));
    EXPECT_EQ(r.events, recorder_.events());
}

TEST_F(SessionTest, AnUnrecognisedInputReadsNoSection) {
    const SessionResult r = run("NOPE\n");
    EXPECT_EQ(r.openResult, VCF_OPEN_NOT_RECOGNISED);
    EXPECT_EQ(r.sections, 0u);
    EXPECT_EQ(r.readCalls, 0u);
    EXPECT_EQ(r.returnedStream, stream_->io());   // torn down all the same
}

// Stopping changes how many calls are needed but not what is recorded. The first section takes
// three reads (Ann, Bob, its end) and the second two (Cy, its end), five in all against two
// without stops.
TEST_F(SessionTest, StopsAtEveryParagraphAndResumes) {
    SessionOptions options;
    options.stopAtEveryParagraph = true;
    std::vector<uint32_t> kindsSeen;
    options.breakPolicy = [&](uint32_t kind, std::size_t) {
        kindsSeen.push_back(kind);
        return 0;
    };
    const SessionResult stopping = run("FAKE\nAnn\nBob\n--\nCy\n", options);
    const SessionResult plain = run("FAKE\nAnn\nBob\n--\nCy\n");
    // One call per paragraph, plus one per section end.
    EXPECT_EQ(stopping.readCalls, 5u);
    EXPECT_EQ(stopping.events, plain.events);
    EXPECT_EQ(plain.readCalls, 2u);   // the first session's policy did not stay behind
    // Only the other kinds reach the test's own policy.
    EXPECT_EQ(kindsSeen, (std::vector<uint32_t>{3, 2}));
}

// At every stop, reads one step ahead, then puts both module and recording back. If anything were
// missing from the saved point, the real reads that follow would differ from the reference run.
TEST_F(SessionTest, SaveReadOnRestoreGivesTheSameOutput) {
    SessionOptions options;
    options.stopAtEveryParagraph = true;
    std::vector<std::vector<Event>> readAhead;
    options.betweenReads = [&](SessionContext &ctx) {
        const SavedPoint point = ctx.save();
        // An ASSERT inside a hook leaves only the lambda, not the test, and needs the lambda to
        // return void.
        ASSERT_EQ(point.area.size(), static_cast<std::size_t>(VCF_SAVE_AREA_SIZE));
        const std::size_t mark = ctx.recorder.events().size();
        ctx.read();
        readAhead.emplace_back(ctx.recorder.events().begin() + static_cast<long>(mark), ctx.recorder.events().end());
        // Drops the events read ahead; otherwise they would stand in the recording twice.
        // restore() then puts the module's position back to match.
        ctx.recorder.truncate(mark);
        EXPECT_EQ(ctx.restore(point), 0);
    };
    const std::string input = "FAKE\nAnn\nBob\nDee\n--\nCy\n";
    const SessionResult restored = run(input, options);
    SessionOptions stopOnly;
    stopOnly.stopAtEveryParagraph = true;
    const SessionResult reference = run(input, stopOnly);
    EXPECT_EQ(restored.events, reference.events);
    EXPECT_EQ(restored.readCalls, reference.readCalls);
    // What was read ahead is what the session then read for real.
    ASSERT_EQ(readAhead.size(), 4u);
    EXPECT_EQ(EventLines(readAhead[0]), (std::vector<std::string>{"chars \"Bob\"", "PutBreak 1 0"}));
    EXPECT_EQ(EventLines(readAhead[2]), (std::vector<std::string>{"PutBreak 3 0"}));
    EXPECT_EQ(EventLines(readAhead[3]), (std::vector<std::string>{"PutBreak 2 0"}));
}

TEST_F(SessionTest, SavingDoesNotMoveTheLiveMark) {
    // save() records a point without changing the instance: the section's
    // own mark (set by the driver's VwStreamTell) survives it.
    SessionOptions options;
    options.stopAtEveryParagraph = true;
    int restores = 0;
    options.betweenReads = [&](SessionContext &ctx) {
        ctx.save();
        // Only the first gap seeks. Seeking at each one would return to "Ann" for ever.
        if (restores++ == 0) {
            // Back to the section start through the live mark.
            ASSERT_EQ(ctx.entry.VwStreamSeek(ctx.handle, ctx.instance), 0);
        }
    };
    const SessionResult r = run("FAKE\nAnn\nBob\n", options);
    // "Ann" appears twice because the seek went to the section start. Had save() moved the mark,
    // it would have pointed past "Ann", and the seek would have repeated nothing.
    EXPECT_EQ(sectionLines(r, 0), (std::vector<std::string>{"StartSection 0 0 0", "chars \"Ann\"", "PutBreak 1 0",
                                                            "chars \"Ann\"", "PutBreak 1 0", "chars \"Bob\"",
                                                            "PutBreak 1 0", "PutBreak 2 0"}));
}

TEST_F(SessionTest, AnnouncedObjectsAreReadAndHooked) {
    const std::string prefix = "FAKE\nDATA TWFuTWFu\n";
    // 10 here: five bytes of "FAKE" and its newline, then five of "DATA ". The announced length 9
    // covers the eight base64 characters and the newline after them.
    const std::size_t start = prefix.find("TWFu");
    const std::string input = prefix + "obj " + std::to_string(start) + " 9\nLast\n";
    SessionOptions options;
    options.readObjects = true;
    std::vector<std::string> hooked;
    options.onObject = [&](SessionContext &ctx, const ObjectAnnouncement &a) {
        // Starts at a value other than 0, so the check below proves that ReadObject wrote the
        // result.
        int32_t result = 1;
        const auto bytes = ReadObject(ctx.entry, ctx.handle, a.start, a.length, &result);
        EXPECT_EQ(result, 0);
        hooked.emplace_back(bytes.begin(), bytes.end());
    };
    const SessionResult r = run(input, options);
    ASSERT_EQ(r.announcements.size(), 1u);
    const ObjectAnnouncement &a = r.announcements[0];
    EXPECT_EQ(a.fact, 8u);
    EXPECT_EQ(a.start, start);
    EXPECT_EQ(a.length, 9u);
    EXPECT_EQ(a.form, 2u);
    EXPECT_EQ(a.section, 0u);
    // The event index points at the call that completed the announcement, not at the first of the
    // three.
    EXPECT_EQ(r.events.at(a.eventIndex).args, (std::vector<uint64_t>{194, 0, 0, 0}));
    ASSERT_EQ(r.objects.size(), 1u);
    EXPECT_EQ(r.objects[0].result, 0);
    EXPECT_EQ(std::string(r.objects[0].bytes.begin(), r.objects[0].bytes.end()), "ManMan");
    EXPECT_EQ(hooked, (std::vector<std::string>{"ManMan"}));
    // Both readings opened and closed their two objects, the decoder first.
    const auto &log = stream_->openLog();
    // The object is read twice, once by the driver for readObjects and once by the hook, and each
    // reading logs two opens and two closes.
    ASSERT_EQ(log.size(), 8u);
    for (std::size_t i = 0; i < log.size(); i += 4) {
        EXPECT_EQ(log[i].kind, 8u);
        EXPECT_EQ(log[i + 1].kind, 19u);
        EXPECT_EQ(log[i + 2].op, OpenLogEntry::Op::Close);
        EXPECT_EQ(log[i + 2].kind, 19u);
        EXPECT_EQ(log[i + 3].kind, 8u);
    }
    EXPECT_EQ(stream_->liveDerived(), 0u);
}

// A failed reading returns no bytes and passes on the module's -1. No session is needed, since
// ReadObject uses only the entry table and a handle, here a Reader on the stack.
TEST_F(SessionTest, ReadObjectReportsFailures) {
    StreamFaults faults;
    faults.openErrors = {2, 1};   // the kind-19 Open
    MemoryStream real("FAKE\nTWFu\n");
    FaultyStream input(real, faults);
    scripted::Reader reader{input.io()};
    auto *handle = reinterpret_cast<ByteReader *>(&reader);
    int32_t result = 0;
    EXPECT_TRUE(ReadObject(entry_, handle, 5, 4, &result).empty());
    EXPECT_EQ(result, -1);
    // The range had been opened before the decoder failed, so 0 here shows that DoSpecial closed
    // it.
    EXPECT_EQ(real.liveDerived(), 0u);
    // Offset 0 is turned away before any Open, so this call does not touch the count the fault
    // goes by.
    EXPECT_TRUE(ReadObject(entry_, handle, 0, 4, &result).empty());   // refused by the module
    EXPECT_EQ(result, -1);
    // The fault window has passed: the object reads.
    const auto bytes = ReadObject(entry_, handle, 5, 4, &result);
    // "FAKE" and its newline take five bytes, so offset 5 with length 4 is exactly "TWFu", which
    // decodes to "Man".
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Man");
    EXPECT_EQ(real.liveDerived(), 0u);
}

TEST_F(SessionTest, BoundsStopAModuleThatNeverEnds) {
    SessionOptions options;
    options.maxReadCallsPerSection = 5;
    SessionResult r = run("FAKE\nAnn\nhang\n", options);
    EXPECT_TRUE(r.hitLimit);
    EXPECT_FALSE(r.reachedEnd);
    // The first call delivers "Ann" and returns at the hang line; the other four bring nothing.
    // The section never ends, but it still counts as started.
    EXPECT_EQ(r.readCalls, 5u);
    EXPECT_EQ(r.sections, 1u);

    SessionOptions fewSections;
    fewSections.maxSections = 2;
    r = run("FAKE\nA\n--\nB\n--\nC\n", fewSections);
    // The input has a third section, so stopping after two is a limit and not the end.
    EXPECT_TRUE(r.hitLimit);
    EXPECT_EQ(r.sections, 2u);
    EXPECT_EQ(r.sectionRanges.size(), 2u);
}

// Without their routines, the module's characters and section starts vanish in Call, while the
// breaks still arrive.
TEST_F(SessionTest, OnlyTheChosenRoutinesAreRegistered) {
    SessionOptions options;
    options.onlyRoutines = std::vector<uint16_t>{VCF_RTN_PUT_BREAK};
    const SessionResult r = run("FAKE\nAnn\n", options);
    EXPECT_EQ(EventLines(r.events), (std::vector<std::string>{"PutBreak 1 0", "PutBreak 2 0"}));
}

}  // namespace
}  // namespace hostkit

namespace hostkit {
namespace {

// What the driver tells a host of the module's broken promises, and the
// objects announced to it.
struct FaultLog : CountingHost {
    std::vector<std::string> faults;
    // Returned for paragraph breaks only: 1 makes StreamRead stop after each paragraph, 0 lets it
    // run on. Other breaks always get 0.
    int32_t answer = 0;
    void onFault(const std::string &what) override { faults.push_back(what); }
    int32_t putBreak(uint32_t kind, uint32_t zero) {
        // Passes the call to the base as well, because this method replaces its handling and the
        // tests read count() for these breaks.
        CountingHost::onCall(routine::PutBreak{}, kind, zero);
        return kind == VCF_BREAK_PARAGRAPH ? answer : 0;
    }
    void setObjectInfo(uint32_t item, uint32_t kind, uint32_t a, uint32_t b) {
        CountingHost::onCall(routine::SetObjectInfo{}, item, kind, a, b);
        // add() is fed one call at a time and returns true once they make a whole announcement, so
        // the three calls of an "obj" line leave one entry.
        if (reader.add(item, kind, a, b)) found.push_back(reader.completed());
    }
    // Empties the list as it returns it, so each announcement is handed out once.
    std::vector<ObjectAnnouncement> takeAnnouncements() { return std::exchange(found, {}); }
    AnnouncementReader reader;
    std::vector<ObjectAnnouncement> found;
};

TEST(SessionSteps, ReadToTheEndAndCount) {
    const EntryPoints entry = scripted::Entry();
    MemoryStream input(std::string("FAKE\nAnn\nBob\n--\nCy\n"));
    FaultLog host;
    {
        // The inner block ends the session before the live count is checked, and the host and
        // input outlive it.
        Session session(entry, input.io(), host, VCF_FILE_ID_VCARD);
        ASSERT_TRUE(session.opened());
        EXPECT_EQ(ReadToEnd(session), 2);
        EXPECT_EQ(session.sectionsStarted(), 2u);
        EXPECT_EQ(session.close(), input.io());
    }
    EXPECT_EQ(host.count(VCF_RTN_PUT_CHAR), 8u);
    EXPECT_EQ(host.count(VCF_RTN_PUT_BREAK), 5u);   // three paragraphs, two section ends
    EXPECT_EQ(host.count(VCF_RTN_START_SECTION), 2u);
    EXPECT_TRUE(host.faults.empty());
    EXPECT_EQ(scripted::gLiveInstances, 0);
}

TEST(SessionSteps, StopsResumeAndAModuleThatHangsIsNoticed) {
    const EntryPoints entry = scripted::Entry();
    {
        // Stops at every paragraph: the section still ends.
        MemoryStream input(std::string("FAKE\nAnn\nBob\n"));
        FaultLog host;
        host.answer = 1;
        Session session(entry, input.io(), host, VCF_FILE_ID_VCARD);
        session.startSection();
        EXPECT_TRUE(session.readSection());
        EXPECT_EQ(session.readCalls(), 3u);
        EXPECT_TRUE(host.faults.empty());
    }
    {
        MemoryStream input(std::string("FAKE\nAnn\nhang\n"));
        FaultLog host;
        Session session(entry, input.io(), host, VCF_FILE_ID_VCARD);
        session.startSection();
        EXPECT_FALSE(session.readSection(2));
        // Three calls with an argument of 2: the first still brings "Ann", and the next two return
        // from the hang line with nothing.
        EXPECT_EQ(session.readCalls(), 3u);
        // One checked read: returning without an end and without a stop is a fault.
        session.read();
        ASSERT_EQ(host.faults.size(), 1u);
        EXPECT_NE(host.faults[0].find("without ending its section and without a stop"), std::string::npos);
    }
}

// A point covers the host's view as well as the module's position. Reading to the break sets
// sectionEnd(); restoring must clear it, or the section would look finished while the module
// stands at its start.
TEST(SessionSteps, RestoringAPointPutsTheHostBack) {
    const EntryPoints entry = scripted::Entry();
    MemoryStream input(std::string("FAKE\nAnn\n--\nBob\n"));
    FaultLog host;
    Session session(entry, input.io(), host, VCF_FILE_ID_VCARD);
    session.startSection();
    const Session::Point start = session.save();
    ASSERT_TRUE(session.readSection());
    EXPECT_EQ(host.sectionEnd(), uint32_t{VCF_BREAK_SECTION});
    EXPECT_EQ(session.restore(start), 0);
    EXPECT_EQ(host.sectionEnd(), 0u) << "the section is open again at the point";
    ASSERT_TRUE(session.readSection());
    EXPECT_EQ(host.count(VCF_RTN_PUT_CHAR), 6u);   // "Ann" twice
}

// The session run, its hooks and what ends it.
class SessionRunTest : public ::testing::Test {
protected:
    // A session over `input`, opened; the log names each hook as it runs.
    Session &open(const std::string &input) {
        // The old session goes first because it still uses the stream replaced on the next line.
        // The host is kept, so its counts add up over several open() calls in one test.
        session_.reset();
        input_ = std::make_unique<MemoryStream>(input);
        session_.emplace(entry_, input_->io(), host_, VCF_FILE_ID_VCARD);
        return *session_;
    }
    // Hooks that only write to the log. Tests replace single ones or add limits before the run.
    RunHooks logged() {
        RunHooks hooks;
        hooks.beforeSection = [this](Session &, uint64_t n) { log_.push_back("before " + std::to_string(n)); };
        hooks.sectionStarted = [this](Session &, uint64_t n) { log_.push_back("started " + std::to_string(n)); };
        hooks.betweenReads = [this](Session &) { log_.push_back("between"); };
        hooks.afterSection = [this](Session &, uint32_t end) { log_.push_back("after " + std::to_string(end)); };
        return hooks;
    }
    void TearDown() override {
        // Members are destroyed only after TearDown, so without this reset the instance would
        // still be live at the check below.
        session_.reset();
        EXPECT_EQ(scripted::gLiveInstances, 0);
    }

    const EntryPoints entry_ = scripted::Entry();
    FaultLog host_;
    std::unique_ptr<MemoryStream> input_;
    // Declared after the input and the host, so it is destroyed before them.
    std::optional<Session> session_;
    std::vector<std::string> log_;
};

TEST_F(SessionRunTest, HooksRunInOrderOverEverySection) {
    host_.answer = 1;   // a stop after every paragraph: reads in between
    // "between" runs only between two reads of the same section: two gaps for the three reads of
    // the first section, one for the two of the second. The number after "after" is the kind of
    // break that ended the section.
    const RunOutcome run = RunSession(open("FAKE\nAnn\nBob\n--\nCy\n"), logged());
    EXPECT_EQ(run.end, RunEnd::EndOfInput);
    EXPECT_TRUE(run.reachedEnd());
    EXPECT_EQ(run.sections, 2u);
    EXPECT_EQ(log_, (std::vector<std::string>{"before 1", "started 1", "between", "between", "after 3", "before 2",
                                              "started 2", "between", "after 2"}));
    EXPECT_EQ(session_->readCalls(), 5u);
    EXPECT_EQ(host_.count(VCF_RTN_START_SECTION), 2u);
    EXPECT_TRUE(host_.faults.empty());
}

TEST_F(SessionRunTest, AnUnopenedSessionReadsNothing) {
    const RunOutcome run = RunSession(open("NOPE\n"), logged());
    EXPECT_EQ(run.end, RunEnd::NotOpened);
    EXPECT_EQ(run.sections, 0u);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(session_->readCalls(), 0u);
}

TEST_F(SessionRunTest, WhatEndsTheRun) {
    struct Case {
        const char *what;
        std::string input;
        void (*set)(RunHooks &);
        RunEnd end;
        uint64_t sections;
        uint64_t reads;
        std::size_t faults;
    };
    // In the first two rows each read that returns at the hang line is a fault. Idle count 2 gives
    // three reads, the first of which still brought "Ann", and three faults; four allowed reads
    // give four faults plus one for reaching the bound. The third row turns that check off and so
    // expects none.
    const Case cases[] = {
        {"a module that returns without cause, seen by the idle count", "FAKE\nAnn\nhang\n",
         [](RunHooks &h) { h.maxIdle = 2; }, RunEnd::Stuck, 1, 3, 3},
        {"the bound on all read calls, a fault", "FAKE\nAnn\nhang\n", [](RunHooks &h) { h.maxReadCalls = 4; },
         RunEnd::Limit, 1, 4, 5},
        {"the bound per section", "FAKE\nAnn\nhang\n",
         [](RunHooks &h) {
             h.maxReadCallsPerSection = 3;
             h.checkStops = false;
         },
         RunEnd::Limit, 1, 3, 0},
        {"the bound on sections", "FAKE\nA\n--\nB\n--\nC\n", [](RunHooks &h) { h.maxSections = 2; },
         RunEnd::Limit, 2, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Host and log are shared by all rows, so what the last row left must go first.
        log_.clear();
        host_.faults.clear();
        RunHooks hooks = logged();
        c.set(hooks);
        const RunOutcome run = RunSession(open(c.input), hooks);
        EXPECT_EQ(run.end, c.end);
        EXPECT_EQ(run.sections, c.sections);
        EXPECT_EQ(session_->readCalls(), c.reads);
        EXPECT_EQ(host_.faults.size(), c.faults);
        // The section the run stopped in, or the last one it read, is closed.
        ASSERT_FALSE(log_.empty());
        // The section bound is met after a whole section, whose break was 3. The other rows stop
        // inside an open section, which has no break yet and reports 0.
        EXPECT_EQ(log_.back(), c.end == RunEnd::Limit && c.sections == 2 ? "after 3" : "after 0");
        if (c.faults == 5) {
            EXPECT_EQ(host_.faults.back(), "no end of input after 4 VwStreamRead calls");
        }
    }
}

TEST_F(SessionRunTest, EnoughEndsTheRunBeforeAReadOrASection) {
    host_.answer = 1;
    RunHooks hooks = logged();
    // Asked after the "between" hook and before the next read: "Ann" gives three characters, so
    // "Bob" is never read and the section closes with 0.
    hooks.enough = [this] { return host_.count(VCF_RTN_PUT_CHAR) >= 3; };
    const RunOutcome run = RunSession(open("FAKE\nAnn\nBob\n--\nCy\n"), hooks);
    EXPECT_EQ(run.end, RunEnd::Enough);
    EXPECT_EQ(session_->readCalls(), 1u);   // "Ann", then enough
    EXPECT_EQ(log_, (std::vector<std::string>{"before 1", "started 1", "between", "after 0"}));

    log_.clear();
    // The host still counts the section start of the first run, so sectionEnd() decides here. It
    // is 0 until the break of section 1, and the run then ends before section 2 begins.
    hooks.enough = [this] { return host_.count(VCF_RTN_START_SECTION) >= 1 && host_.sectionEnd() != 0; };
    host_.answer = 0;
    EXPECT_EQ(RunSession(open("FAKE\nAnn\n--\nCy\n"), hooks).end, RunEnd::Enough);
    EXPECT_EQ(log_, (std::vector<std::string>{"before 1", "started 1", "after 3"}));
}

TEST_F(SessionRunTest, AnnouncedObjectsComeFromTheHost) {
    const std::string prefix = "FAKE\nDATA TWFuTWFu\n";
    const std::string input =
        prefix + "obj " + std::to_string(prefix.find("TWFu")) + " 9\n--\nobj 1 4\nobj 2 4\n";
    RunHooks hooks;
    std::vector<std::string> seen;
    hooks.onObject = [&](Session &s, const ObjectAnnouncement &a) {
        // Section number, start and length. With no announced hook set, the run takes the
        // announcements from the host, and both objects of the second section arrive under number
        // 2.
        seen.push_back(std::to_string(s.sectionsStarted()) + ":" + std::to_string(a.start) + "+" +
                       std::to_string(a.length));
    };
    EXPECT_TRUE(RunSession(open(input), hooks).reachedEnd());
    EXPECT_EQ(seen, (std::vector<std::string>{"1:10+9", "2:1+4", "2:2+4"}));

    // A hook of the caller's own in place of the host's record.
    seen.clear();
    int asked = 0;
    hooks.announced = [&asked] {
        ++asked;
        // One default announcement on the first call and none after. Only "1:0+0" is seen, so the
        // host's own record is not used alongside the hook.
        return std::vector<ObjectAnnouncement>(asked == 1 ? 1 : 0);
    };
    EXPECT_TRUE(RunSession(open(input), hooks).reachedEnd());
    EXPECT_EQ(seen, (std::vector<std::string>{"1:0+0"}));
    EXPECT_EQ(asked, 2);   // once per VwStreamRead
}

TEST_F(SessionRunTest, AHookThatGoesBackIntoASectionHasItReadOn) {
    // The first section is read twice: its end restores the point taken at
    // its start, and the run reads on from there without a new section.
    std::optional<Session::Point> start;
    RunHooks hooks = logged();
    hooks.sectionStarted = [&](Session &s, uint64_t) {
        // Taken in the first section only; the start of the second must not overwrite it.
        if (!start) start = s.save();
    };
    bool replayed = false;
    hooks.afterSection = [&](Session &s, uint32_t end) {
        log_.push_back("after " + std::to_string(end));
        // Without this guard every end of the first section would go back to its start, and the
        // run would not finish.
        if (replayed) return;
        replayed = true;
        ASSERT_EQ(s.restore(*start), 0);
    };
    const RunOutcome run = RunSession(open("FAKE\nAnn\n--\nBob\n"), hooks);
    EXPECT_TRUE(run.reachedEnd());
    EXPECT_EQ(run.sections, 2u);
    // The replayed section gives a second "after 3" but no second "before 1". No "started" lines
    // appear because that hook was replaced above.
    EXPECT_EQ(log_, (std::vector<std::string>{"before 1", "after 3", "after 3", "before 2", "after 2"}));
    EXPECT_EQ(host_.count(VCF_RTN_PUT_CHAR), 9u);   // "Ann" twice, "Bob"
}

TEST_F(SessionRunTest, ResumingGoesOnInTheOpenSection) {
    Session &session = open("FAKE\nAnn\nBob\n--\nCy\n");
    host_.answer = 1;
    session.startSection();
    session.read();   // "Ann", then a stop
    const Session::Point point = session.save();
    // Reads on to the section's end, so that the restore below has something to undo: "Bob" comes
    // once here and once more in the run.
    ASSERT_TRUE(session.readSection());
    ASSERT_EQ(session.restore(point), 0);
    host_.answer = 0;
    RunHooks hooks = logged();
    hooks.resume = true;
    const RunOutcome run = RunSession(session, hooks);
    EXPECT_TRUE(run.reachedEnd());
    EXPECT_EQ(run.sections, 1u);   // only the second was begun by the run
    EXPECT_EQ(log_, (std::vector<std::string>{"after 3", "before 2", "started 2", "after 2"}));
    // One start by hand above and one by the run. Resuming announces no new start for the section
    // that is already open.
    EXPECT_EQ(host_.count(VCF_RTN_START_SECTION), 2u);
    EXPECT_EQ(host_.count(VCF_RTN_PUT_CHAR), 3u + 3u + 3u + 2u);   // Ann, Bob twice, Cy
}

}  // namespace
}  // namespace hostkit
