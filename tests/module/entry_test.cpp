// The entry points that need no input: the routine table, the information
// codes, the instance record and its layout, the reader's bring-up and
// tear-down, routine registration, the user words and the save area; and
// the entry points' behaviour on null handles and objects.
#include "support/input_helpers.h"
#include "tests/support/cases.h"

#include "host/routines.h"
#include "module/memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

namespace {

using testcases::PrintTo;

using vcf::kSlotOfId;

// `auto *` makes this a function template, so an entry point of any signature converts to the
// `void *` that the table slots hold. The result is used for comparison and is not called.
void *Fn(auto *f) { return reinterpret_cast<void *>(f); }

// A recognisable value that no entry point has.
void *Mark(std::size_t slot) { return reinterpret_cast<void *>(uintptr_t{0x5A000} + slot); }

// ---------------------------------------------------------------------------
// VwGetRtns

struct TableCase {
    uint16_t version;
    bool base;          // slots 0..17 written
    bool doSpecial;     // slot 18
    // Set in the cases from version 23 on. Version 22 must leave the marks in these four slots, so
    // the flag stands for "written as null", not "unused".
    bool nulls19to22;
    bool nulls23to33;
};

// The model starts from the same marks that the test puts into the real table, so a slot that no
// flag covers is expected to keep its mark. Slots 34 and 35 are cleared without a flag, which
// means that even version 0 writes these two.
std::array<void *, VCF_RTN_TABLE_SLOTS> ExpectedTable(const TableCase &c) {
    std::array<void *, VCF_RTN_TABLE_SLOTS> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = Mark(i);
    t[34] = nullptr;
    t[35] = nullptr;
    if (c.base) {
        // The position in this list is the slot number, so an entry added or removed in the middle
        // shifts all later ones. Slots 15 and 16 are expected to be written as null, while 14 and
        // 17 hold SODummy; with c.base false, all eighteen keep their marks.
        const std::array<void *, 18> base = {
            Fn(&VwStreamOpen), Fn(&VwStreamSection), Fn(&VwStreamRead), Fn(&VwStreamTell),
            Fn(&VwStreamSeek), Fn(&VwGetInfo),       Fn(&VwGetData),    Fn(&VwSetData),
            Fn(&VwLocalUp),    Fn(&VwLocalDown),     Fn(&VwAllocProc),  Fn(&VwFreeProc),
            Fn(&VwSetUser),    Fn(&VwSetSoRtn),      Fn(&SODummy),      nullptr,
            nullptr,           Fn(&SODummy)};
        for (std::size_t i = 0; i < base.size(); ++i) t[i] = base[i];
    }
    if (c.doSpecial) t[18] = Fn(&VwDoSpecial);
    if (c.nulls19to22)
        for (std::size_t i = 19; i <= 22; ++i) t[i] = nullptr;
    if (c.nulls23to33)
        for (std::size_t i = 23; i <= 33; ++i) t[i] = nullptr;
    return t;
}

class RoutineTableTest : public ::testing::TestWithParam<TableCase> {};

// The table is filled with marks before the call because a zeroed one could not tell a slot set to
// null from a slot left alone. Comparing slot by slot puts the number of a wrong slot into the
// failure message.
TEST_P(RoutineTableTest, WritesExactlyTheSlotsOfTheVersion) {
    const TableCase &c = GetParam();
    std::array<void *, VCF_RTN_TABLE_SLOTS> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = Mark(i);
    VwGetRtns(table.data(), c.version);
    const auto expected = ExpectedTable(c);
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i], expected[i]) << "slot " << i;
}

// The versions stand on both sides of each step: 0 and 1 for the base slots, 18 and 19 for
// VwDoSpecial, 22 and 23 for the first group of nulls, 29 and 30 for the second. 65535 checks that
// the largest version is treated like 30. When a step moves, move its pair with it.
INSTANTIATE_TEST_SUITE_P(Versions, RoutineTableTest,
                         ::testing::Values(TableCase{0, false, false, false, false},
                                           TableCase{1, true, false, false, false},
                                           TableCase{18, true, false, false, false},
                                           TableCase{19, true, true, false, false},
                                           TableCase{22, true, true, false, false},
                                           TableCase{23, true, true, true, false},
                                           TableCase{29, true, true, true, false},
                                           TableCase{30, true, true, true, true},
                                           TableCase{65535, true, true, true, true}),
                         [](const auto &info) { return "v" + std::to_string(info.param.version); });

// ---------------------------------------------------------------------------
// VwGetInfo

struct InfoCase {
    uint16_t code;
    // 1 for a code that is answered and 0 for one that is not. The cases with 0 have an empty
    // `written`, so they also demand an untouched buffer.
    int32_t result;
    std::vector<uint8_t> written;   // the bytes at the start of the buffer
};

// `withNul` is the number of bytes to take with the terminating NUL counted, so an eight-character
// text needs 9. It must not exceed the size of the literal, since the bytes are read straight from
// `s`.
std::vector<uint8_t> Text(const char *s, std::size_t withNul) {
    return std::vector<uint8_t>(s, s + withNul);
}

class InfoTest : public ::testing::TestWithParam<InfoCase> {};

// The buffer is larger than the longest answer, which has 12 bytes, and is filled with 0xAA first.
// Bytes past `written` must still be 0xAA, so an answer that is one byte too long fails at the
// index of that byte.
TEST_P(InfoTest, AnswersWithExactBytesAndWritesNothingElse) {
    const InfoCase &c = GetParam();
    std::array<uint8_t, 32> buffer;
    buffer.fill(0xAA);
    EXPECT_EQ(VwGetInfo(buffer.data(), c.code), c.result);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const uint8_t expected = i < c.written.size() ? c.written[i] : 0xAA;
        EXPECT_EQ(buffer[i], expected) << "byte " << i;
    }
}

// Numbers are listed byte by byte with the low byte first: 7200 is 0x1C20 and appears as 0x20,
// 0x1C. Code 7 answers with two 16-bit values in a row. Codes 0, 14, 255 and 65535 cover the
// outside of the answered range 1 to 13.
INSTANTIATE_TEST_SUITE_P(
    Codes, InfoTest,
    ::testing::Values(InfoCase{0, 0, {}}, InfoCase{1, 1, {0x20, 0x1C}},            // 7200
                      InfoCase{2, 1, {0xC8, 0x31}},                                // 12744
                      InfoCase{3, 1, {0x90, 0x12}},                                // 4752
                      InfoCase{4, 1, {0x90, 0x01}},                                // 400
                      InfoCase{5, 1, {0xB8, 0x01}},                                // 440
                      InfoCase{6, 1, {0x02, 0x00}},
                      InfoCase{7, 1, {0x75, 0x04, 0xAC, 0x04}},                    // 1141, 1196
                      InfoCase{8, 1, Text("Apr 15 2016", 12)}, InfoCase{9, 1, Text("14:32:06", 9)},
                      InfoCase{10, 1, {0, 0}}, InfoCase{11, 1, {0, 0}},
                      InfoCase{12, 1, {0x78, 0x56, 0x34, 0x12}}, InfoCase{13, 1, {0, 0, 0, 0}},
                      InfoCase{14, 0, {}}, InfoCase{255, 0, {}}, InfoCase{65535, 0, {}}),
    [](const auto &info) { return "code" + std::to_string(info.param.code); });

// ---------------------------------------------------------------------------
// The instance record

TEST(InstanceLayout, RegionsSitAtTheirFixedOffsets) {
    // These offsets are a contract about raw memory: VwGetData and VwSetData copy the first 7200
    // bytes of the instance as they stand. A member added to one of the regions has to be paid for
    // inside that region, or everything behind it moves.
    EXPECT_EQ(offsetof(FilterInstance, save), 0u);
    EXPECT_EQ(sizeof(vcf::SaveArea), 7200u);
    EXPECT_EQ(offsetof(FilterInstance, work), 7200u);
    EXPECT_EQ(offsetof(FilterInstance, routines), 12744u);
    // The slots are pointers, so this offset depends on the platform: with 8-byte pointers it is
    // 12744 + 145 * 8 = 13904. The check also fails if padding appears between the slots and the
    // first user word.
    EXPECT_EQ(offsetof(FilterInstance, userWord1), 12744u + 145 * sizeof(void *));
    EXPECT_EQ(offsetof(FilterInstance, userWord2), offsetof(FilterInstance, userWord1) + 8);
    // selfPointer has to be the last member with no padding behind it. Other tests treat
    // everything below its offset as the rest of the record.
    EXPECT_EQ(offsetof(FilterInstance, selfPointer) + sizeof(void *), sizeof(FilterInstance));
    // The first-pass record closes the save area.
    EXPECT_EQ(offsetof(vcf::SaveArea, record) + sizeof(vcf::FirstPassRecord), 7200u);
    // What resuming needs is inside the save area.
    EXPECT_EQ(offsetof(vcf::SaveAreaHead, parseState), 0u);
    // The strict comparison keeps the end of charsetName, the last head field checked here, below
    // the start of the first-pass record. Growing the head into the record would make the two
    // overwrite each other.
    EXPECT_LT(offsetof(vcf::SaveAreaHead, charsetName) + sizeof(vcf::Text), offsetof(vcf::SaveArea, record));
}

// The non-zero bytes are counted through a byte pointer, so padding between members is covered
// too, and a dirty block gives one failure instead of thousands. The scan stops at selfPointer,
// the one field that must not be zero.
TEST(Allocation, GivesAZeroedBlockThatKnowsItsOwnAddress) {
    FilterInstance *inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->selfPointer, inst);
    const auto *bytes = reinterpret_cast<const uint8_t *>(inst);
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < offsetof(FilterInstance, selfPointer); ++i) nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    VwFreeProc(inst);
}

// The argument picks which of the following allocations fails, and 0 switches the failure off. It
// is switched off before the expectation, so that nothing later in the process runs with it still
// armed.
TEST(Allocation, NoMemoryGivesNull) {
    vcf::testing::FailAllocationAt(1);
    FilterInstance *inst = VwAllocProc();
    vcf::testing::FailAllocationAt(0);
    EXPECT_EQ(inst, nullptr);
}

TEST(Allocation, FreeReleasesTheBlockNamedBySelfPointer) {
    FilterInstance *real = VwAllocProc();
    ASSERT_NE(real, nullptr);
    // A copy elsewhere names the real block: that block is released, not
    // the copy (releasing the copy, which is not a heap block, would crash).
    static FilterInstance copy;
    // The copy takes over selfPointer along with everything else, so it still points to `real`.
    // That is the situation under test: the argument and the block to release are two different
    // addresses.
    std::memcpy(static_cast<void *>(&copy), real, sizeof copy);
    VwFreeProc(&copy);
    // A record whose selfPointer is null is left alone.
    copy.selfPointer = nullptr;
    // The first call has already released `real`. Without the null written just before, the copy
    // would still name that block, and this call would release it a second time.
    VwFreeProc(&copy);
    VwFreeProc(nullptr);
}

// ---------------------------------------------------------------------------
// VwLocalUp, VwLocalDown

std::array<HostRoutine, vcf::kRoutineSlots> Slots(const FilterInstance *inst) { return inst->routines; }

// VwLocalUp may change the routine slots and nothing else. The test therefore registers a routine
// and sets the user words beforehand, then checks that the routine is gone while the words, the
// save area, the working state and selfPointer are as before. For a host this means: register
// routines after VwLocalUp.
TEST(LocalUp, ResetsEveryFillableSlotAndNothingElse) {
    hostkit::MemoryStream stream("BEGIN:VCARD\r\n");
    FilterInstance *inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    // Registered before VwLocalUp: lost.
    VwSetSoRtn(5, reinterpret_cast<HostRoutine>(Mark(5)), inst);
    VwSetUser(11, 22, inst);
    // The snapshot ends where the routine slots begin, because those are meant to change. What
    // follows the slots is checked field by field further down.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(inst),
                                reinterpret_cast<uint8_t *>(inst) + offsetof(FilterInstance, routines));
    ByteReader *handle = nullptr;
    VwLocalUp(stream.io(), &handle, inst);
    ASSERT_NE(handle, nullptr);
    const auto slots = Slots(inst);
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        // 126 and 127 are where 119 and 120 would stand.
        const HostRoutine expected = (slot == 126 || slot == 127) ? nullptr : vcf::DummyRoutine();
        EXPECT_EQ(slots[slot], expected) << "slot " << slot;
    }
    EXPECT_EQ(std::memcmp(before.data(), inst, before.size()), 0);
    EXPECT_EQ(inst->userWord1, 11u);
    EXPECT_EQ(inst->userWord2, 22u);
    EXPECT_EQ(inst->selfPointer, inst);
    // The reader has not touched the stream yet.
    EXPECT_EQ(stream.counters().read + stream.counters().seek + stream.counters().tell, 0u);

    StreamIo *back = nullptr;
    // VwLocalDown hands the stream back through its second argument instead of closing it. The
    // close count of 0 fixes that ownership rule: the stream stays with the caller.
    VwLocalDown(handle, &back);
    EXPECT_EQ(back, stream.io());
    EXPECT_EQ(stream.counters().close, 0u);
    VwFreeProc(inst);
}

class LocalUpFailureTest : public ::testing::TestWithParam<uint64_t> {};

// Allocation 1 is the reader record, 2 its buffer.
TEST_P(LocalUpFailureTest, NoMemoryGivesANullHandleAndStillResetsTheSlots) {
    hostkit::MemoryStream stream("BEGIN:VCARD\r\n");
    FilterInstance *inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    // The handle starts as a non-null mark, so the null expected later must have been written by
    // VwLocalUp itself. A handle that started as null would let a bring-up that forgets the
    // out-parameter pass.
    ByteReader *handle = reinterpret_cast<ByteReader *>(Mark(0));
    // The failure is armed after VwAllocProc, so that the instance's own allocation is not the one
    // that fails and the count starts with the reader.
    vcf::testing::FailAllocationAt(GetParam());
    VwLocalUp(stream.io(), &handle, inst);
    vcf::testing::FailAllocationAt(0);
    EXPECT_EQ(handle, nullptr);
    // kSlotOfId turns a routine ID into its slot; for ID 5 that is slot 9. The two samples show
    // that the slots are reset even when no reader could be made.
    EXPECT_EQ(inst->routines[static_cast<std::size_t>(kSlotOfId[5])], vcf::DummyRoutine());
    EXPECT_EQ(inst->routines[0], vcf::DummyRoutine());
    // The null handle is harmless everywhere a host may pass it.
    std::array<uint8_t, 64> info;
    info.fill(0xAA);
    EXPECT_EQ(VwStreamOpen(nullptr, VCF_FILE_ID_VCARD, nullptr, info.data(), inst), -1);
    for (uint8_t b : info) EXPECT_EQ(b, 0xAA);
    // With a null handle there is no stream to return, so VwLocalDown must leave the caller's
    // variable as it was. The mark would reveal even a null written there.
    StreamIo *back = reinterpret_cast<StreamIo *>(Mark(1));
    VwLocalDown(nullptr, &back);
    EXPECT_EQ(back, reinterpret_cast<StreamIo *>(Mark(1)));
    VwFreeProc(inst);
}

INSTANTIATE_TEST_SUITE_P(Allocations, LocalUpFailureTest, ::testing::Values(1u, 2u));

// The save area is filled with 0x3C first, because on a fresh zeroed instance a stray clearing
// would go unnoticed. The unknown ID 1142 is tried next to the two known ones: a null handle gives
// -1 whatever the ID is.
TEST(NullHandles, StreamOpenWritesNeitherInstanceNorInfo) {
    FilterInstance *inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    std::vector<uint8_t> area(VCF_SAVE_AREA_SIZE, 0x3C);
    VwSetData(area.data(), inst);
    std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(inst),
                                reinterpret_cast<uint8_t *>(inst) + sizeof(FilterInstance));
    std::array<uint8_t, 64> info;
    info.fill(0xAA);
    for (uint16_t id : {uint16_t{VCF_FILE_ID_VCARD}, uint16_t{VCF_FILE_ID_VCALENDAR}, uint16_t{1142}}) {
        EXPECT_EQ(VwStreamOpen(nullptr, id, nullptr, info.data(), inst), -1);
        EXPECT_EQ(std::memcmp(before.data(), inst, before.size()), 0);
        for (uint8_t b : info) EXPECT_EQ(b, 0xAA);
    }
    VwFreeProc(inst);
}

// ---------------------------------------------------------------------------
// VwDoSpecial and the embedded-stream operations on missing objects

// An input whose Open hands out objects that have nothing but Close.
struct BareObjects {
    // Both objects share this counter, and being static it outlives a single test. It therefore
    // has to be reset right before the calls that are to be counted.
    static inline int closes = 0;
    static int32_t Close(StreamIo *) {
        ++closes;
        return 0;
    }
    // Close is the first member and the eight after it are null. An operation called through one
    // of them without a check would crash the test rather than return a wrong value.
    static inline StreamIo range{&Close, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    static inline StreamIo decoded{&Close, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // Each kind other than VCF_OPEN_RANGE yields `decoded`. The remaining arguments are ignored
    // and the open succeeds without fail, so the results seen by the test come from the module and
    // not from the input.
    static int32_t Open(StreamIo **out, uint32_t kind, void *, uint32_t) {
        *out = kind == VCF_OPEN_RANGE ? &range : &decoded;
        return 0;
    }
};

// The first half passes no object at all and expects VCF_NO_OBJECT; the second passes a real
// object whose operations are missing and expects -1. `object` starts as a mark so that a failed
// VwDoSpecial can be seen to leave it alone.
TEST(NullHandles, DoSpecialAndEmbeddedOperations) {
    StreamIo *object = reinterpret_cast<StreamIo *>(Mark(2));
    EXPECT_EQ(VwDoSpecial(nullptr, 10, &object, 20, nullptr, 2), -1);
    EXPECT_EQ(object, reinterpret_cast<StreamIo *>(Mark(2)));

    uint8_t byte = 0;
    uint32_t count = 0;
    uint64_t wide = 0;
    EXPECT_EQ(DoCloseVCRD(nullptr), VCF_NO_OBJECT);
    EXPECT_EQ(DoReadVCRD(nullptr, &byte, 1, &count), VCF_NO_OBJECT);
    EXPECT_EQ(DoWriteVCRD(nullptr, &byte, 1, &count), VCF_NO_OBJECT);
    EXPECT_EQ(DoSeekVCRD(nullptr, 0, 0), VCF_NO_OBJECT);
    EXPECT_EQ(DoTellVCRD(nullptr, &count), VCF_NO_OBJECT);
    EXPECT_EQ(DoGetInfoVCRD(nullptr, 24, nullptr), VCF_NO_OBJECT);
    EXPECT_EQ(DoSeek64VCRD(nullptr, 0, 0), VCF_NO_OBJECT);
    EXPECT_EQ(DoTell64VCRD(nullptr, &wide), VCF_NO_OBJECT);

    // An object whose view lacks every operation: each wrapper answers -1.
    StreamIo input{};
    // Open is the one member set; the others are null from the empty initialiser. VwLocalUp and
    // VwLocalDown thus have to manage without reading, seeking or closing the input.
    input.Open = &BareObjects::Open;
    FilterInstance *inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    ByteReader *handle = nullptr;
    VwLocalUp(&input, &handle, inst);
    ASSERT_NE(handle, nullptr);
    object = nullptr;
    ASSERT_EQ(VwDoSpecial(handle, 10, &object, 20, nullptr, 2), 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(DoReadVCRD(object, &byte, 1, &count), -1);
    EXPECT_EQ(DoWriteVCRD(object, &byte, 1, &count), -1);
    EXPECT_EQ(DoSeekVCRD(object, 0, 0), -1);
    EXPECT_EQ(DoTellVCRD(object, &count), -1);
    EXPECT_EQ(DoGetInfoVCRD(object, 24, nullptr), -1);
    EXPECT_EQ(DoSeek64VCRD(object, 0, 0), -1);
    EXPECT_EQ(DoTell64VCRD(object, &wide), -1);
    BareObjects::closes = 0;
    EXPECT_EQ(DoCloseVCRD(object), 0);
    // One DoCloseVCRD leads to two Close calls, as VwDoSpecial obtained more than one object from
    // the input. The shared counter shows the number of calls, not which object each one closed.
    EXPECT_EQ(BareObjects::closes, 2);
    StreamIo *back = nullptr;
    VwLocalDown(handle, &back);
    EXPECT_EQ(back, &input);
    VwFreeProc(inst);
}

// ---------------------------------------------------------------------------
// VwSetSoRtn

struct Registration {
    // Signed, so that the cases can pass negative IDs such as -1 and -32768, which must be ignored
    // and not used as an index.
    int16_t id;
    HostRoutine routine;   // null: the host passes null
};

// Values from a different range than Mark, one per number: R(145) is 0x7B091. They are stored and
// compared, and must not be called, so no test that uses them may run a read.
HostRoutine R(uintptr_t n) { return reinterpret_cast<HostRoutine>(uintptr_t{0x7B000} + n); }

struct RegistrationCase {
    const char *name;
    // Replayed in this order, which matters: some cases differ from each other in nothing but the
    // order of their calls.
    std::vector<Registration> calls;
    // Lists just the slots that should differ from, or are worth stating against, the state after
    // VwLocalUp. The keys index kSlotOfId directly, so they must be IDs with a slot of their own,
    // not one of the holes.
    std::map<int, HostRoutine> changed;   // routine ID -> expected slot content
};

class RegistrationTest : public ::testing::TestWithParam<RegistrationCase> {};

// The expectation is a copy of the slots taken after VwLocalUp and before the first registration,
// with `changed` laid over it. Comparing all slots then also catches a registration that lands in
// a slot the case does not mention.
TEST_P(RegistrationTest, StoresExactlyWhereTheRulesSay) {
    const RegistrationCase &c = GetParam();
    hostkit::MemoryStream stream("");
    FilterInstance *inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    ByteReader *handle = nullptr;
    VwLocalUp(stream.io(), &handle, inst);
    auto expected = Slots(inst);
    for (const auto &[id, routine] : c.changed) expected[static_cast<std::size_t>(kSlotOfId[id])] = routine;
    for (const Registration &r : c.calls) VwSetSoRtn(r.id, r.routine, inst);
    const auto actual = Slots(inst);
    for (std::size_t slot = 0; slot < actual.size(); ++slot) EXPECT_EQ(actual[slot], expected[slot]) << "slot " << slot;
    VwLocalDown(handle, nullptr);
    VwFreeProc(inst);
}

// ID 121 also writes the slot of ID 4, while ID 4 writes its own slot alone. So 4 with R(1), then
// 121 with R(2), leaves R(2) in both; in the reverse order the slot of 4 ends with R(1) and that
// of 121 keeps R(2). A null routine is stored as the dummy, through 121 in both slots.
INSTANTIATE_TEST_SUITE_P(
    Rules, RegistrationTest,
    ::testing::Values(
        RegistrationCase{"OutOfRangeIgnored", {{0, R(1)}, {-1, R(2)}, {146, R(3)}, {-32768, R(4)}, {32767, R(5)}}, {}},
        RegistrationCase{"HolesIgnored", {{119, R(1)}, {120, R(2)}}, {}},
        RegistrationCase{"NullBecomesDummy", {{97, R(1)}, {97, nullptr}}, {{97, vcf::DummyRoutine()}}},
        RegistrationCase{"TabStopThen121", {{4, R(1)}, {121, R(2)}}, {{4, R(2)}, {121, R(2)}}},
        RegistrationCase{"121ThenTabStop", {{121, R(2)}, {4, R(1)}}, {{4, R(1)}, {121, R(2)}}},
        RegistrationCase{"Null121", {{4, R(1)}, {121, nullptr}}, {{4, vcf::DummyRoutine()}, {121, vcf::DummyRoutine()}}},
        RegistrationCase{"SameIdTwice", {{5, R(1)}, {5, R(2)}}, {{5, R(2)}}},
        RegistrationCase{"FirstAndLast", {{1, R(1)}, {145, R(2)}, {138, R(3)}}, {{1, R(1)}, {145, R(2)}, {138, R(3)}}}),
    testcases::CaseName());

TEST(Registration, EveryIdHasASlotOfItsOwnInTheFixedOrder) {
    hostkit::MemoryStream stream("");
    FilterInstance *inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    ByteReader *handle = nullptr;
    VwLocalUp(stream.io(), &handle, inst);
    // IDs go in ascending order, so 4 is registered before 121 and then overwritten by it. The
    // counts below rely on that; a descending loop would leave R(4) in place.
    for (int id = 1; id <= 145; ++id) VwSetSoRtn(static_cast<int16_t>(id), R(static_cast<uintptr_t>(id)), inst);
    std::map<HostRoutine, int> seen;
    // Counting how often each value occurs proves that no two IDs share a slot without naming
    // every position: an ID that landed on another's slot would leave some slot with the dummy,
    // which is ruled out below.
    for (std::size_t slot = 0; slot < vcf::kRoutineSlots; ++slot) ++seen[inst->routines[slot]];
    // 143 routines (121 also fills the slot of 4, whose own routine is
    // replaced) and the two holes.
    EXPECT_EQ(seen[nullptr], 2);
    EXPECT_EQ(seen[R(121)], 2);
    EXPECT_EQ(seen.count(R(4)), 0u);
    EXPECT_EQ(seen.count(vcf::DummyRoutine()), 0u);
    // Slot positions the host relies on.
    const std::array<std::pair<std::size_t, int>, 9> fixed = {
        {{0, 1}, {1, 138}, {2, 139}, {3, 129}, {6, 2}, {9, 5}, {126, 0}, {128, 121}, {144, 145}}};
    // In this list an ID of 0 stands for a slot that must be null, here slot 126. The other pairs
    // name the ID whose routine has to be found in the slot.
    for (const auto &[slot, id] : fixed)
        EXPECT_EQ(inst->routines[slot], id == 0 ? nullptr : R(static_cast<uintptr_t>(id))) << "slot " << slot;
    EXPECT_EQ(inst->routines[8], R(121));
    VwLocalDown(handle, nullptr);
    VwFreeProc(inst);
}

TEST(Registration, UnregisteredRoutinesAreSkippedAndNeverAskToStop) {
    // Only PutChar is registered: every other slot holds SODummy, nothing is
    // called through it, and an unanswered PutBreak never stops the read.
    hostkit::MemoryStream stream("BEGIN:VCARD\r\nFN:A\r\nNOTE:b\r\nTEL:1\r\nEND:VCARD\r\n");
    hostkit::Recorder recorder;
    FilterInstance *inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    ByteReader *handle = nullptr;
    VwLocalUp(stream.io(), &handle, inst);
    const std::array<uint16_t, 1> only = {VCF_RTN_PUT_CHAR};
    // This has to follow VwLocalUp, which would otherwise replace the registration with the dummy.
    recorder.registerRoutines(&VwSetSoRtn, inst, only);
    const auto words = recorder.userWords();
    VwSetUser(words.first, words.second, inst);
    ASSERT_EQ(VwStreamOpen(handle, VCF_FILE_ID_VCARD, nullptr, nullptr, inst), 0);
    VwStreamSection(handle, inst);
    VwStreamTell(handle, inst);
    EXPECT_EQ(VwStreamRead(handle, inst), 0);
    EXPECT_EQ(vcf::S(inst).passCount, 2);
    // Without this check the loop below would also pass on an empty recording, for instance if
    // PutChar had not been registered at all.
    ASSERT_FALSE(recorder.events().empty());
    for (const hostkit::Event &e : recorder.events()) EXPECT_EQ(e.routine, VCF_RTN_PUT_CHAR);
    VwLocalDown(handle, nullptr);
    VwFreeProc(inst);
}

// ---------------------------------------------------------------------------
// VwSetUser, VwGetData, VwSetData

TEST(UserWords, ReachEveryOutputCall) {
    vcftest::SpyHost host("BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n");
    ASSERT_EQ(host.open(), 0);
    host.section();
    host.tell();
    host.read();
    EXPECT_GT(host.eventCount(), 9u);
    EXPECT_EQ(host.recorder().badUserWordCalls(), 0u);
    // The two words differ in every byte and use all 64 bits, so truncating one to 32 bits or
    // swapping the two would be noticed.
    VwSetUser(0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, host.inst());
    EXPECT_EQ(host.inst()->userWord1, 0x0123456789ABCDEFull);
    EXPECT_EQ(host.inst()->userWord2, 0xFEDCBA9876543210ull);
}

// Spare bytes and different patterns on each side expose a copy of the wrong length. One byte too
// many in VwSetData would put 0xE3, the pattern at index 7200, over the 0x01 that follows the save
// area; one too many in VwGetData would put that 0x01 over 0xEE in `out`.
TEST(SaveArea, RoundTripCopiesExactly7200Bytes) {
    FilterInstance *inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    auto *bytes = reinterpret_cast<uint8_t *>(inst);
    // The pattern stops short of selfPointer, because VwFreeProc releases the block that this
    // field names. The routine slots do get garbage, which is harmless as long as nothing is
    // called through them.
    const std::size_t tail = offsetof(FilterInstance, selfPointer) - VCF_SAVE_AREA_SIZE;
    for (std::size_t i = 0; i < tail; ++i) bytes[VCF_SAVE_AREA_SIZE + i] = static_cast<uint8_t>(i * 13 + 1);
    std::vector<uint8_t> after(bytes + VCF_SAVE_AREA_SIZE, bytes + VCF_SAVE_AREA_SIZE + tail);

    std::vector<uint8_t> in(VCF_SAVE_AREA_SIZE + 16);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(VwSetData(in.data(), inst), 0);
    std::vector<uint8_t> out(VCF_SAVE_AREA_SIZE + 16, 0xEE);
    EXPECT_EQ(VwGetData(out.data(), inst), 0);

    EXPECT_TRUE(std::equal(in.begin(), in.begin() + VCF_SAVE_AREA_SIZE, out.begin()));
    for (std::size_t i = VCF_SAVE_AREA_SIZE; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
    EXPECT_TRUE(std::equal(after.begin(), after.end(), bytes + VCF_SAVE_AREA_SIZE));
    EXPECT_EQ(inst->selfPointer, inst);
    VwFreeProc(inst);
}

}  // namespace
