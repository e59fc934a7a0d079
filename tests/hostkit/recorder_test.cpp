// The recording host: registration, the trampolines and the readable form.
// The routines are called here the way the filter calls them: through the
// pointers handed to a VwSetSoRtn, with the user words last.
#include "hostkit/recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>

namespace hostkit {
namespace {

// A stand-in VwSetSoRtn that keeps what is registered.
std::map<int16_t, HostRoutine> *gRegistered = nullptr;
// Holds the instance from the latest registration, so a test can check that it was passed through
// unchanged.
FilterInstance *gInstanceSeen = nullptr;

// A plain function has no place for test state, so it writes through the globals. gRegistered must
// point to a map before any registration, and a repeated ID replaces the earlier routine.
void CaptureSetSoRtn(int16_t id, HostRoutine routine, FilterInstance *instance) {
    (*gRegistered)[id] = routine;
    gInstanceSeen = instance;
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to come before registerRoutines, which calls CaptureSetSoRtn, and that
        // dereferences the pointer.
        gRegistered = &registered_;
        recorder_.registerRoutines(&CaptureSetSoRtn, fakeInstance());
        // The pair identifies this Recorder. Each routine call in the tests passes both words, in
        // this order, after its own arguments.
        std::tie(u1_, u2_) = recorder_.userWords();
    }
    void TearDown() override {
        // Runs after each test of the fixture, so a test that passes wrong words on purpose must
        // call clear() before it ends.
        EXPECT_EQ(recorder_.badUserWordCalls(), 0u);
        gRegistered = nullptr;
    }
    // A recognisable address, not an object: the capture function stores it for comparison and
    // nothing may read through it.
    static FilterInstance *fakeInstance() { return reinterpret_cast<FilterInstance *>(0x1000); }

    template <typename Fn>
    Fn routine(int16_t id) {
        // Uses find because operator[] would insert a null routine for an unknown ID and change
        // the size that the registration test checks. A missing ID is reported as a failure and
        // yields null, which the caller must not call.
        auto it = registered_.find(id);
        EXPECT_NE(it, registered_.end()) << id;
        return it == registered_.end() ? nullptr : reinterpret_cast<Fn>(it->second);
    }
    void putText(const char *text) {
        // Going through uint8_t stops sign extension where char is signed: the byte 0xE9 must
        // arrive as 0xE9, not as 0xFFFFFFE9.
        for (const char *p = text; *p; ++p) routine<VcfPutCharFn>(1)(static_cast<uint8_t>(*p), u1_, u2_);
    }
    std::vector<std::string> lines() const { return EventLines(recorder_.events()); }

    std::map<int16_t, HostRoutine> registered_;
    Recorder recorder_;
    uint64_t u1_ = 0, u2_ = 0;
};

TEST_F(RecorderTest, RegistersTheSeventeenRoutines) {
    ASSERT_EQ(registered_.size(), kRoutineIds.size());
    for (uint16_t id : kRoutineIds) {
        // The ID list is unsigned while the registration function takes int16_t, hence the casts
        // for each lookup.
        ASSERT_EQ(registered_.count(static_cast<int16_t>(id)), 1u) << id;
        EXPECT_EQ(registered_[static_cast<int16_t>(id)], Recorder::Routine(id));
        EXPECT_STRNE(RoutineName(id), "");
    }
    EXPECT_EQ(gInstanceSeen, fakeInstance());
    EXPECT_EQ(Recorder::Routine(121), nullptr);
    EXPECT_EQ(Recorder::Routine(0), nullptr);

    std::map<int16_t, HostRoutine> some;
    // Redirects the capture to a fresh map, so that the second registration is counted apart from
    // the full one made in SetUp.
    gRegistered = &some;
    const std::vector<uint16_t> ids = {1, 5, 121, 146};
    recorder_.registerRoutines(&CaptureSetSoRtn, fakeInstance(), ids);
    // Of the four IDs, 121 and 146 are dropped without an error, which leaves 1 and 5.
    EXPECT_EQ(some.size(), 2u);   // IDs the filter does not call are skipped
    EXPECT_EQ(some.count(1), 1u);
    EXPECT_EQ(some.count(5), 1u);
}

// Calls and expected lines match one to one and in order, twenty of each. A call added here needs
// its line at the same place in the list.
TEST_F(RecorderTest, EveryRoutineHasItsLine) {
    TabStopRecord stop{2, 0, 0, 2160};
    StyleDefinition style{28, 3, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    ObjectTagRecord tag{0, 1, 0};
    uint32_t id = 0;

    routine<VcfStartSectionFn>(18)(0, 0, 0, u1_, u2_);
    routine<VcfSetTextOptionFn>(88)(1, 0, u1_, u2_);
    routine<VcfSetTextOptionFn>(89)(1, 0, u1_, u2_);
    // The record's words print in decimal, but 0xFFFFFFFF prints in hex; the tag itself prints as
    // eight hex digits.
    routine<VcfBeginTagFn>(49)(VCF_TAG_STYLE, 3, &style, u1_, u2_);
    routine<VcfSetFormatAttributeFn>(141)(8, 2, 1, 0, u1_, u2_);
    routine<VcfSetCharHeightFn>(3)(44, u1_, u2_);
    routine<VcfSetTabStopFn>(4)(&stop, u1_, u2_);
    // A null record is still logged, as the word null in place of the braces.
    routine<VcfSetTabStopFn>(4)(nullptr, u1_, u2_);
    routine<VcfEndTagFn>(50)(VCF_TAG_STYLE, 3, u1_, u2_);
    routine<VcfSetStyleFn>(138)(8, u1_, u2_);
    routine<VcfPutStringByIdFn>(97)(VCF_LABEL_NOTE, u1_, u2_);
    routine<VcfPutSpecialCharFn>(2)(5, u1_, u2_);
    routine<VcfSetCharSetFn>(90)(VCF_CHARSET_UTF8, u1_, u2_);
    routine<VcfSetCharSetFn>(90)(VCF_CHARSET_DEFAULT, u1_, u2_);
    // This routine also writes back: the first number handed out is 1, which is checked through id
    // below.
    routine<VcfNewObjectIdFn>(96)(&id, u1_, u2_);
    routine<VcfSetObjectInfoFn>(99)(193, 8, 120, 456, u1_, u2_);
    routine<VcfBeginTagFn>(49)(VCF_TAG_OBJECT, 1, &tag, u1_, u2_);
    // For a tag the recorder does not know, no record is printed although a pointer is passed. The
    // next call is the reverse case, a known tag with a null record, which prints null.
    routine<VcfBeginTagFn>(49)(0x12345678u, 2, &tag, u1_, u2_);
    routine<VcfBeginTagFn>(49)(VCF_TAG_STYLE, 4, nullptr, u1_, u2_);
    routine<VcfPutBreakFn>(5)(1, 0, u1_, u2_);

    const std::vector<std::string> expected = {
        "StartSection 0 0 0",
        "SetTextOptionA 1 0",
        "SetTextOptionB 1 0",
        "BeginTag 0xA008001C 3 {28,3,0,0,0xFFFFFFFF,0xFFFFFFFF,0}",
        "SetFormatAttribute 8 2 1 0",
        "SetCharHeight 44",
        "SetTabStop {2,0,0,2160}",
        "SetTabStop null",
        "EndTag 0xA008001C 3",
        "SetStyle 8",
        "PutStringById 79400",
        "PutSpecialChar 5",
        "SetCharSet 0x14B00000",
        "SetCharSet 0x00030100",
        "NewObjectId 1",
        "SetObjectInfo 193 8 120 456",
        "BeginTag 0x8003000C 1 {0,1,0}",
        "BeginTag 0x12345678 2",
        "BeginTag 0xA008001C 4 null",
        "PutBreak 1 0",
    };
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(id, 1u);

    // The records are kept byte for byte.
    const Event &styleEvent = recorder_.events()[3];
    // Index 3 is the fourth call above, the BeginTag with the style record. Adding a call before
    // it shifts this index.
    ASSERT_EQ(styleEvent.record.size(), sizeof style);
    EXPECT_EQ(std::memcmp(styleEvent.record.data(), &style, sizeof style), 0);
    // The last argument is 1 where the call passed a record pointer. The address is not kept, so
    // logs from different runs can be compared.
    EXPECT_EQ(styleEvent.args, (std::vector<uint64_t>{VCF_TAG_STYLE, 3, 1}));
}

// Each character is its own event, and the grouping happens when the log is formatted.
// Neighbouring printable ASCII characters share one line; another character or another routine
// ends the run.
TEST_F(RecorderTest, CharactersAreGroupedAndOthersNamed) {
    putText("John \"J\\S\" Smith");
    routine<VcfPutCharFn>(1)(0xE9, u1_, u2_);
    routine<VcfPutCharFn>(1)(0x0A, u1_, u2_);
    putText("x");
    // 0x7F is ASCII but not printable, so it gets a line of its own just as 0x0A does.
    routine<VcfPutCharFn>(1)(0x7F, u1_, u2_);
    routine<VcfPutCharFn>(1)(0x20AC, u1_, u2_);
    // Splits the text as well: without this call "ab" would still start a new run, but only
    // because U+20AC stands before it.
    routine<VcfPutSpecialCharFn>(2)(1, u1_, u2_);
    putText("ab");

    const std::vector<std::string> expected = {
        R"(chars "John \"J\\S\" Smith")", "char U+00E9", "char U+000A", "chars \"x\"", "char U+007F",
        "char U+20AC", "PutSpecialChar 1", "chars \"ab\"",
    };
    EXPECT_EQ(lines(), expected);
    std::string joined;
    // FormatEvents ends each line with a newline, the last one included.
    for (const std::string &line : expected) joined += line + "\n";
    EXPECT_EQ(FormatEvents(recorder_.events()), joined);
    // A slice of the log formats on its own.
    EXPECT_EQ(EventLines(std::span(recorder_.events()).subspan(0, 5)), (std::vector<std::string>{"chars \"John \""}));
}

TEST_F(RecorderTest, GraphicShowsItsIdAndWhatDiffersFromThePlacementRecord) {
    // The words set below, apart from the ID word, are the values the formatter expects. A word
    // that matches is left out of the line, so the first call prints only the ID.
    GraphicRecord g{};
    g.words[0] = 196;
    g.words[2] = 1;
    for (int w : {17, 22, 27, 32}) g.words[w] = 1;
    g.words[35] = 4;
    g.words[VCF_GRAPHIC_ID_WORD] = 7;
    g.words[41] = 0xFFFFFFFFu;
    g.words[48] = 0xFFFFFFFFu;
    auto put = routine<VcfPutGraphicFn>(45);
    put(&g, u1_, u2_);
    // Changes the same record after it was passed. The first line must still show the old
    // contents, so the recorder has to copy the record during the call.
    g.words[3] = 5;
    // Zero is printed here because the expected value of word 48 is 0xFFFFFFFF: a word is shown
    // when it differs, not when it is nonzero.
    g.words[48] = 0;
    put(&g, u1_, u2_);
    put(nullptr, u1_, u2_);
    EXPECT_EQ(lines(), (std::vector<std::string>{"PutGraphic {id=7}", "PutGraphic {id=7 w3=5 w48=0}",
                                                 "PutGraphic null"}));
}

TEST_F(RecorderTest, PutBreakAnswersByPolicyAndObjectIdsCount) {
    auto brk = routine<VcfPutBreakFn>(5);
    EXPECT_EQ(brk(1, 0, u1_, u2_), 0);   // default: go on
    std::vector<std::pair<uint32_t, std::size_t>> asked;
    // The index counts the PutBreak calls from 0 and includes those made before the policy was
    // set. The default call above took index 0, so the policy first sees 1.
    recorder_.setBreakPolicy([&](uint32_t kind, std::size_t index) {
        asked.emplace_back(kind, index);
        return kind == 1 ? 1 : 0;
    });
    EXPECT_EQ(brk(1, 0, u1_, u2_), 1);
    EXPECT_EQ(brk(3, 0, u1_, u2_), 0);
    EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, std::size_t>>{{1, 1}, {3, 2}}));
    EXPECT_EQ(recorder_.breakCalls(), 3u);

    // The exception must not travel into the calling filter. It is counted, and the answer falls
    // back to 0, which means go on.
    recorder_.setBreakPolicy([](uint32_t, std::size_t) -> int32_t { throw std::runtime_error("policy"); });
    EXPECT_EQ(brk(1, 0, u1_, u2_), 0);
    EXPECT_EQ(recorder_.callbackErrors(), 1u);

    auto newId = routine<VcfNewObjectIdFn>(96);
    uint32_t a = 0, b = 0, c = 0;
    newId(&a, u1_, u2_);
    newId(&b, u1_, u2_);
    // A null pointer is logged but uses up no number, so c receives 3 and not 4.
    newId(nullptr, u1_, u2_);
    newId(&c, u1_, u2_);
    EXPECT_EQ((std::vector<uint32_t>{a, b, c}), (std::vector<uint32_t>{1, 2, 3}));
    const auto all = lines();
    // The PutBreak lines come first in the log, so only the last four lines are compared.
    EXPECT_EQ(std::vector<std::string>(all.end() - 4, all.end()),
              (std::vector<std::string>{"NewObjectId 1", "NewObjectId 2", "NewObjectId null", "NewObjectId 3"}));
}

TEST_F(RecorderTest, WrongUserWordsAreCountedNotRecorded) {
    auto put = routine<VcfPutCharFn>(1);
    auto brk = routine<VcfPutBreakFn>(5);
    // This policy would answer 1, so the 0 expected below shows that it was not asked.
    recorder_.setBreakPolicy([](uint32_t, std::size_t) { return 1; });
    // Three kinds of wrong words follow: one word off by one, the two swapped, and both zero. With
    // the PutBreak call that makes four bad calls.
    put('a', u1_, u2_ + 1);
    put('b', u2_, u1_);
    put('c', 0, 0);
    EXPECT_EQ(brk(1, 0, u1_, 0), 0);   // no Recorder found: never "stop"
    EXPECT_TRUE(recorder_.events().empty());
    EXPECT_EQ(recorder_.badUserWordCalls(), 4u);

    // A second Recorder tells its calls apart from the first's.
    Recorder other;
    auto [o1, o2] = other.userWords();
    // The routine was taken from the first Recorder's registration and still reaches the second
    // one: the words choose the Recorder, not the function pointer.
    put('z', o1, o2);
    EXPECT_TRUE(recorder_.events().empty());
    EXPECT_EQ(EventLines(other.events()), (std::vector<std::string>{"chars \"z\""}));

    recorder_.clear();   // the count starts again, for the TearDown check
}

TEST_F(RecorderTest, TruncateAndClear) {
    putText("abc");
    routine<VcfPutBreakFn>(5)(1, 0, u1_, u2_);
    // The log holds a, b, c and the break; the first two events are kept.
    recorder_.truncate(2);
    EXPECT_EQ(lines(), (std::vector<std::string>{"chars \"ab\""}));
    // A length beyond the end leaves the log as it is and does not pad it.
    recorder_.truncate(10);
    EXPECT_EQ(recorder_.events().size(), 2u);
    // truncate drops events but does not take back the break count, although the PutBreak event is
    // gone. Only clear resets both.
    EXPECT_EQ(recorder_.breakCalls(), 1u);
    recorder_.clear();
    EXPECT_TRUE(recorder_.events().empty());
    EXPECT_EQ(recorder_.breakCalls(), 0u);
}

TEST(FormatTest, UnknownRoutinesAndOddRecords) {
    std::vector<Event> events = {
        {7, {1, 2}, {}},
        {VCF_RTN_SET_TAB_STOP, {1}, {1, 2, 3}},
        {VCF_RTN_PUT_CHAR, {0x10000}, {}},
    };
    // An unknown ID falls back to its number and plain arguments. Three bytes cannot fill a tab
    // stop record, so they print as hex. Code points are padded to four digits but may be longer,
    // as U+10000 shows.
    EXPECT_EQ(EventLines(events), (std::vector<std::string>{"Routine 7 1 2", "SetTabStop {hex 010203}", "char U+10000"}));
}

}  // namespace
}  // namespace hostkit
