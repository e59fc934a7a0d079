// The routines generated for a host class: one table of the 17 routine IDs,
// each reaching the host's member through the user words, PutBreak telling
// the session driver what was answered; and the null and counting hosts.
#include "hostkit/null_host.h"
#include "hostkit/routines.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace hostkit {
namespace {

// Handles two routines and leaves the others to Host's empty ones.
struct Probe : Host {
    std::string chars;
    std::vector<uint32_t> breaks;
    // The value putBreak returns for the calls that follow; tests set it before each call that
    // needs another answer.
    int32_t answer = 0;
    // Keeps the low byte only, which is enough for the ASCII characters these tests send.
    void putChar(uint32_t code) { chars += static_cast<char>(code); }
    int32_t putBreak(uint32_t kind, uint32_t) {
        breaks.push_back(kind);
        return answer;
    }
};

// Casts the untyped routine back to its real signature. Fn must be the type that belongs to the
// ID, because the compiler cannot check the pair.
template <typename Fn, typename H>
Fn RoutineOf(uint16_t id) {
    return reinterpret_cast<Fn>(RoutineFor<H>(id));
}

TEST(Routines, OneTableOfTheSeventeenIds) {
    const auto table = RoutineTable<Probe>();
    ASSERT_EQ(table.size(), kRoutineIds.size());
    std::set<HostRoutine> distinct;
    // The table must follow the order of kRoutineIds, so position i stands for the same routine in
    // both.
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].id, kRoutineIds[i]);
        EXPECT_STRNE(table[i].name, "");
        EXPECT_STREQ(table[i].name, RoutineName(table[i].id));
        // The set drops duplicates, so a size below the table's would reveal one function serving
        // two IDs.
        distinct.insert(table[i].routine);
    }
    EXPECT_EQ(distinct.size(), table.size()) << "every ID has its own routine";
    // 121 is not in the ID list. The lookup then gives a null routine and an empty name, not a
    // null name.
    EXPECT_EQ(RoutineFor<Probe>(121), nullptr);
    EXPECT_STREQ(RoutineName(121), "");
    // A host class of its own has routines of its own.
    EXPECT_NE(RoutineFor<Probe>(VCF_RTN_PUT_CHAR), RoutineFor<NullHost>(VCF_RTN_PUT_CHAR));
}

TEST(Routines, TheUserWordsLeadToTheHost) {
    Probe probe, other;
    const auto [u1, u2] = UserWordsOf(probe);
    const auto putChar = RoutineOf<VcfPutCharFn, Probe>(VCF_RTN_PUT_CHAR);
    const auto putBreak = RoutineOf<VcfPutBreakFn, Probe>(VCF_RTN_PUT_BREAK);
    const auto setStyle = RoutineOf<VcfSetStyleFn, Probe>(VCF_RTN_SET_STYLE);
    putChar('a', u1, u2);
    setStyle(3, u1, u2);   // Host's own empty routine
    probe.answer = 1;
    EXPECT_EQ(putBreak(VCF_BREAK_PARAGRAPH, 0, u1, u2), 1);
    // Words that do not match reach nobody, and PutBreak never says stop.
    putChar('b', u1, u2 + 1);
    putChar('c', u2, u1);
    putChar('d', 0, 0);
    // probe.answer is still 1, so the 0 shows that the host was not asked.
    EXPECT_EQ(putBreak(VCF_BREAK_PARAGRAPH, 0, u1, 0), 0);
    const auto [o1, o2] = UserWordsOf(other);
    // The same function now reaches the other Probe: the routine belongs to the class and the
    // words pick the object.
    putChar('e', o1, o2);
    EXPECT_EQ(probe.chars, "a");
    EXPECT_EQ(probe.breaks, (std::vector<uint32_t>{VCF_BREAK_PARAGRAPH}));
    EXPECT_EQ(other.chars, "e");
}

TEST(Routines, PutBreakTellsTheDriverWhatWasAnswered) {
    struct Case {
        const char *what;
        std::vector<std::pair<uint32_t, int32_t>> breaks;   // kind, answer
        uint32_t sectionEnd;
        bool stop;
    };
    // A stop is an answer whose low 16 bits equal 1: 0x10001 gives 1 and stops, while 0x10000
    // gives 0 and the value 2 is not 1, so both go on. A section end is remembered by its first
    // kind, so 3 followed by 2 stays 3, and an answer of 1 to an end is not taken as a stop.
    const std::vector<Case> cases = {
        {"go on", {{1, 0}, {1, 2}}, 0, false},
        {"a stop", {{1, 1}}, 0, true},
        {"a stop with a high half", {{1, 0x10001}}, 0, true},
        {"only the low half decides", {{1, 0x10000}}, 0, false},
        {"the section ends", {{1, 0}, {3, 0}}, VCF_BREAK_SECTION, false},
        {"the first end counts", {{3, 0}, {2, 0}}, VCF_BREAK_SECTION, false},
        {"an end is no stop", {{2, 1}}, VCF_BREAK_END_INPUT, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Probe probe;
        const auto [u1, u2] = UserWordsOf(probe);
        const auto putBreak = RoutineOf<VcfPutBreakFn, Probe>(VCF_RTN_PUT_BREAK);
        // Plays the session driver's part: it announces the section and then the read before any
        // break arrives.
        probe.onSectionStart(0);
        probe.onReadStart();
        for (const auto &[kind, answer] : c.breaks) {
            probe.answer = answer;
            // The answer must come back whole, high half included; the masking affects only what
            // the host remembers.
            EXPECT_EQ(putBreak(kind, 0, u1, u2), answer);
        }
        EXPECT_EQ(probe.sectionEnd(), c.sectionEnd);
        EXPECT_EQ(probe.stopAnswered(), c.stop);
        // A mark and a rollback carry that state.
        const std::shared_ptr<const Host::Mark> mark = probe.hostMark();
        // Wipes the section end after the mark was taken, so that the rollback has something to
        // restore.
        probe.onSectionStart(0);
        EXPECT_EQ(probe.sectionEnd(), 0u);
        probe.rollbackTo(*mark);
        EXPECT_EQ(probe.sectionEnd(), c.sectionEnd);
        EXPECT_EQ(probe.stopAnswered(), c.stop);
    }
}

TEST(Routines, CountingAndNullHosts) {
    CountingHost counting;
    const auto [u1, u2] = UserWordsOf(counting);
    // PUT_CHAR appears twice, so the counts must come out as 2 and 1.
    for (uint16_t id : {VCF_RTN_PUT_CHAR, VCF_RTN_PUT_CHAR, VCF_RTN_SET_STYLE})
        reinterpret_cast<VcfPutCharFn>(RoutineFor<CountingHost>(id))('x', u1, u2);
    uint32_t object = 0;
    RoutineOf<VcfNewObjectIdFn, CountingHost>(VCF_RTN_NEW_OBJECT_ID)(&object, u1, u2);
    const auto putBreak = RoutineOf<VcfPutBreakFn, CountingHost>(VCF_RTN_PUT_BREAK);
    EXPECT_EQ(putBreak(VCF_BREAK_END_INPUT, 0, u1, u2), 0);
    EXPECT_EQ(counting.count(VCF_RTN_PUT_CHAR), 2u);
    EXPECT_EQ(counting.count(VCF_RTN_SET_STYLE), 1u);
    EXPECT_EQ(counting.count(VCF_RTN_PUT_BREAK), 1u);
    EXPECT_EQ(counting.count(121), 0u);
    // Two characters, one style, one object ID and one break make 5.
    EXPECT_EQ(counting.total(), 5u);
    EXPECT_EQ(object, 1u);
    EXPECT_EQ(counting.sectionEnd(), uint32_t{VCF_BREAK_END_INPUT});

    NullHost null;
    const auto [n1, n2] = UserWordsOf(null);
    const auto newId = RoutineOf<VcfNewObjectIdFn, NullHost>(VCF_RTN_NEW_OBJECT_ID);
    uint32_t a = 0, b = 0;
    newId(&a, n1, n2);
    // Passing null uses up no number, so b gets 2. Even the host that ignores output has to hand
    // out distinct IDs.
    newId(nullptr, n1, n2);
    newId(&b, n1, n2);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
}

}  // namespace
}  // namespace hostkit
