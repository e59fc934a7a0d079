// VwDoSpecial and the EmbeddedStream operations: argument checks, the two
// host Open calls on the input's StreamIo, the failure paths, the close
// order, and the forwarding wrappers.
#include "support/support.h"

#include "input/reader.h"
#include "module/memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vcftest {
namespace {

using hostkit::OpenLogEntry;

// A card whose PHOTO data "QUJD" (= "ABC") starts at byte 35.
const std::string kCard = "BEGIN:VCARD\r\nPHOTO;ENCODING=BASE64:QUJD\r\nEND:VCARD\r\n";
// "BEGIN:VCARD" with its line end takes 13 bytes and "PHOTO;ENCODING=BASE64:" takes 22, which puts
// the Q at 35. Changing either line of the card moves it.
constexpr uint32_t kStart = 35;
constexpr uint32_t kLength = 7;   // as announced: QUJD CR LF and the E

// A marker that is compared but not dereferenced. It separates two outcomes: refused arguments and
// lack of memory leave out as it was, whereas a failing host Open sets it to null.
StreamIo *const kUntouched = reinterpret_cast<StreamIo *>(uintptr_t{0x5A5A5A5A});

// Copies a parameter block to bytes so that it can be compared with what the host logged. The type
// must be trivially copyable for memcpy.
template <typename T>
std::vector<uint8_t> Raw(const T &value) {
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The module's half of an EmbeddedStream: bytes 72 to 111.
struct Tail {
    // Three reserved words fill bytes 72 to 95, and the two pointers follow at 96 and 104. The
    // layout assumes 64-bit pointers and must change together with the module's own structure.
    uint64_t reserved[3];
    StreamIo *rangeObject;
    StreamIo *decodedObject;
};
Tail TailOf(StreamIo *object) {
    // The object must come from VwDoSpecial: the copy starts behind the StreamIo, and a plain
    // StreamIo has nothing there to read.
    Tail tail;
    std::memcpy(&tail, reinterpret_cast<const uint8_t *>(object) + sizeof(StreamIo), sizeof tail);
    return tail;
}

std::vector<uint8_t> RangeParams(StreamIo *input, uint64_t start, uint64_t length) {
    VcfRangeParams p{input, start, length};
    return Raw(p);
}
std::vector<uint8_t> DecodeParams(StreamIo *range) {
    VcfDecodeParams p{};
    // The second Open is given the range object and not the input, so the decoder sees the
    // announced bytes and no others.
    p.range = range;
    p.zero = 0;
    p.form = 2;
    return Raw(p);
}

TEST(DoSpecial, RefusesBadArgumentsWithoutAHostCall) {
    struct Case {
        const char *name;
        uint32_t offset;
        uint32_t length;
        uint32_t kind;
    };
    // The valid kind is 2, and its neighbours are tried on both sides. 0x102 has 2 as its low
    // byte, so a check that narrowed the kind to eight bits would let it through.
    const Case cases[] = {
        {"offset 0", 0, kLength, 2}, {"length 0", kStart, 0, 2}, {"kind 0", kStart, kLength, 0},
        {"kind 1", kStart, kLength, 1}, {"kind 3", kStart, kLength, 3}, {"kind 0x102", kStart, kLength, 0x102},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(kCard);
        StreamIo *out = kUntouched;
        EXPECT_EQ(h.entry().VwDoSpecial(h.handle(), c.offset, &out, c.length, nullptr, c.kind), -1);
        EXPECT_EQ(out, kUntouched);
        EXPECT_EQ(h.stream().counters().open, 0u);
        EXPECT_TRUE(h.stream().openLog().empty());
    }
}

TEST(DoSpecial, NullHandleOrNullOutIsRefused) {
    Harness h(kCard);
    StreamIo *out = kUntouched;
    EXPECT_EQ(h.entry().VwDoSpecial(nullptr, kStart, &out, kLength, nullptr, 2), -1);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(h.entry().VwDoSpecial(h.handle(), kStart, nullptr, kLength, nullptr, 2), -1);
    EXPECT_EQ(h.stream().counters().open, 0u);
}

TEST(DoSpecial, NoMemoryIsAFailureWithoutAHostCall) {
    Harness h(kCard);
    StreamIo *out = kUntouched;
    // Armed after the harness is built, so that its own allocations are not hit, and switched off
    // before the checks. That is why the result is kept in a variable. The open count of 0 shows
    // that memory is obtained before the host is asked for anything.
    vcf::testing::FailAllocationAt(1);
    const int32_t result = h.entry().VwDoSpecial(h.handle(), kStart, &out, kLength, nullptr, 2);
    vcf::testing::FailAllocationAt(0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(h.stream().counters().open, 0u);
}

TEST(DoSpecial, OpensARangeAndADecodingViewOnTheInput) {
    Harness h(kCard);
    StreamIo *out = kUntouched;
    // The fifth argument is a non-null value here and null in the other tests; the call succeeds
    // with both.
    ASSERT_EQ(h.entry().VwDoSpecial(h.handle(), kStart, &out, kLength, reinterpret_cast<void *>(1), 2), 0);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, kUntouched);

    const Tail tail = TailOf(out);
    EXPECT_EQ(tail.reserved[0] | tail.reserved[1] | tail.reserved[2], 0u);
    ASSERT_NE(tail.rangeObject, nullptr);
    ASSERT_NE(tail.decodedObject, nullptr);

    // A reference, so the entries that Close adds later appear in it as log[2] and log[3] without
    // another fetch.
    const auto &log = h.stream().openLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].op, OpenLogEntry::Op::Open);
    EXPECT_EQ(log[0].kind, 8u);
    EXPECT_EQ(log[0].flags, 9u);
    EXPECT_EQ(log[0].result, 0);
    EXPECT_EQ(log[0].params, RangeParams(h.faulty().io(), kStart, kLength));
    EXPECT_EQ(log[1].op, OpenLogEntry::Op::Open);
    EXPECT_EQ(log[1].kind, 19u);
    EXPECT_EQ(log[1].flags, 9u);
    EXPECT_EQ(log[1].result, 0);
    EXPECT_EQ(log[1].params, DecodeParams(tail.rangeObject));

    // The operations: the eight wrappers, Open copied from the view.
    EXPECT_EQ(out->Close, &DoCloseVCRD);
    EXPECT_EQ(out->Read, &DoReadVCRD);
    EXPECT_EQ(out->Write, &DoWriteVCRD);
    EXPECT_EQ(out->Seek, &DoSeekVCRD);
    EXPECT_EQ(out->Tell, &DoTellVCRD);
    EXPECT_EQ(out->GetInfo, &DoGetInfoVCRD);
    // Open takes no object argument, so a wrapper could not find the view to forward to. The
    // view's own pointer is handed out instead.
    EXPECT_EQ(out->Open, tail.decodedObject->Open);
    EXPECT_EQ(out->Seek64, &DoSeek64VCRD);
    EXPECT_EQ(out->Tell64, &DoTell64VCRD);

    // It reads the decoded bytes.
    uint8_t buffer[16] = {};
    uint32_t count = 0;
    // The announced length is 7, but "QUJD" decodes to three bytes and the trailing CR LF E add
    // nothing. A request for 16 bytes still returns 0, with count telling how many arrived.
    EXPECT_EQ(out->Read(out, buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), count), "ABC");

    // Close: the view first, then the range, each once.
    EXPECT_EQ(out->Close(out), 0);
    // The view reads through the range, so the range has to outlive it. Comparing the object
    // fields ties each Close to the Open that made it.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].op, OpenLogEntry::Op::Close);
    EXPECT_EQ(log[2].kind, 19u);
    EXPECT_EQ(log[2].object, log[1].object);
    EXPECT_EQ(log[3].op, OpenLogEntry::Op::Close);
    EXPECT_EQ(log[3].kind, 8u);
    EXPECT_EQ(log[3].object, log[0].object);
    EXPECT_EQ(h.stream().liveDerived(), 0u);
    EXPECT_EQ(h.stream().counters().close, 0u);   // the input itself is never closed
}

TEST(DoSpecial, FailingFirstOpenReleasesEverything) {
    hostkit::StreamFaults faults;
    // The first number picks the Open that fails: 1 here, the range, and 2 in the next test, the
    // decoding view.
    faults.openErrors = {1, 1};
    Harness h(kCard, faults);
    StreamIo *out = kUntouched;
    EXPECT_EQ(h.entry().VwDoSpecial(h.handle(), kStart, &out, kLength, nullptr, 2), -1);
    // The arguments were accepted, so out is written. Null keeps a caller from using an object
    // that was given up.
    EXPECT_EQ(out, nullptr);
    const auto &log = h.stream().openLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, 8u);
    EXPECT_NE(log[0].result, 0);
    EXPECT_EQ(h.stream().liveDerived(), 0u);

    // Nothing is left behind: the next call works.
    ASSERT_EQ(h.entry().VwDoSpecial(h.handle(), kStart, &out, kLength, nullptr, 2), 0);
    EXPECT_EQ(DoCloseVCRD(out), 0);
    EXPECT_EQ(h.stream().liveDerived(), 0u);
}

TEST(DoSpecial, FailingSecondOpenClosesTheRangeOnce) {
    hostkit::StreamFaults faults;
    faults.openErrors = {2, 1};
    Harness h(kCard, faults);
    StreamIo *out = kUntouched;
    EXPECT_EQ(h.entry().VwDoSpecial(h.handle(), kStart, &out, kLength, nullptr, 2), -1);
    EXPECT_EQ(out, nullptr);
    const auto &log = h.stream().openLog();
    // Open range, failed Open of the view, Close of the range. No Close of kind 19 may appear,
    // since that Open produced no object.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].kind, 8u);
    EXPECT_EQ(log[0].result, 0);
    EXPECT_EQ(log[1].op, OpenLogEntry::Op::Open);
    EXPECT_EQ(log[1].kind, 19u);
    EXPECT_NE(log[1].result, 0);
    EXPECT_EQ(log[2].op, OpenLogEntry::Op::Close);
    EXPECT_EQ(log[2].kind, 8u);
    EXPECT_EQ(log[2].object, log[0].object);
    EXPECT_EQ(h.stream().liveDerived(), 0u);
}

TEST(DoSpecial, OffsetResolvesNearTheReaderAbove4GiB) {
    // A 5 GiB input with the reader at 4 GiB + 1000: a 32-bit offset names
    // the position with those low bits nearest the reader.
    constexpr uint64_t k4GiB = uint64_t{1} << 32;
    // 5 * 4 GiB / 4 is 5 GiB. The bytes come from the callback on demand, so the size costs no
    // memory.
    hostkit::VirtualStream input(5 * k4GiB / 4, [](uint64_t, uint8_t *out, uint32_t n) { std::memset(out, 'A', n); });
    const auto entry = hostkit::LinkedEntryPoints();
    FilterInstance *inst = entry.VwAllocProc();
    ByteReader *handle = nullptr;
    entry.VwLocalUp(input.io(), &handle, inst);
    ASSERT_NE(handle, nullptr);
    // The offset is resolved relative to the reader, so the reader must be moved before the first
    // VwDoSpecial.
    ASSERT_EQ(vcf::RepositionReader(handle, k4GiB + 1000), 0);

    struct Case {
        uint32_t offset;
        uint64_t expected;
    };
    // The reader is at 4 GiB + 1000. Offset 1016 could mean 1016 or 4 GiB + 1016, and the second
    // is 16 bytes away. 0xFFFFFF00 is 4 GiB - 256 as it stands, 1256 bytes below the reader, while
    // the next candidate is almost 4 GiB above. So the nearest position can lie on either side of
    // the boundary.
    const Case cases[] = {{1016, k4GiB + 1016}, {1, k4GiB + 1}, {0xFFFFFF00u, k4GiB - 256}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        StreamIo *out = nullptr;
        ASSERT_EQ(entry.VwDoSpecial(handle, c.offset, &out, 8, nullptr, 2), 0);
        const auto &log = input.openLog();
        ASSERT_GE(log.size(), 2u);
        // The log keeps growing with the opens and closes of earlier rounds. Counted from the end,
        // the last two entries are this round's, the range first, as long as the object has not
        // been closed yet.
        EXPECT_EQ(log[log.size() - 2].params, RangeParams(input.io(), c.expected, 8));
        EXPECT_EQ(DoCloseVCRD(out), 0);
    }
    // There is no Harness to clean up here. The handle goes down before its instance is freed, and
    // the input's StreamIo is handed back unchanged.
    StreamIo *back = nullptr;
    entry.VwLocalDown(handle, &back);
    entry.VwFreeProc(inst);
    EXPECT_EQ(back, input.io());
}

// -4 means that no object was given. An object whose view lacks the operation gives -1 instead, as
// MissingOperationsOfTheViewAnswerMinusOne shows.
TEST(DoSpecial, WrappersGivenNoObjectAnswerMinusFour) {
    uint8_t buffer[4];
    uint32_t count = 0;
    uint32_t pos32 = 0;
    uint64_t pos64 = 0;
    EXPECT_EQ(DoCloseVCRD(nullptr), -4);
    EXPECT_EQ(DoReadVCRD(nullptr, buffer, 4, &count), -4);
    EXPECT_EQ(DoWriteVCRD(nullptr, buffer, 4, &count), -4);
    EXPECT_EQ(DoSeekVCRD(nullptr, 0, 0), -4);
    EXPECT_EQ(DoTellVCRD(nullptr, &pos32), -4);
    EXPECT_EQ(DoGetInfoVCRD(nullptr, 24, nullptr), -4);
    EXPECT_EQ(DoSeek64VCRD(nullptr, 0, 0), -4);
    EXPECT_EQ(DoTell64VCRD(nullptr, &pos64), -4);
}

// ---- a host of our own: every call recorded, every result distinct ------

struct Call {
    // One recorded host call. The arguments are widened to 64 bits, pointers included, so that
    // calls with different signatures fit in one list and can be compared in order.
    std::string op;
    StreamIo *self = nullptr;
    std::vector<uint64_t> args;
    bool operator==(const Call &) const = default;
};

struct FakeObject {
    StreamIo io;          // first: what the module sees
    int serial;
};

struct FakeHost {
    StreamIo input{};
    std::vector<Call> calls;
    // The bytes are copied at the time of the call, because the block is passed by pointer and
    // need not exist once Open has returned.
    std::vector<std::vector<uint8_t>> openParams;
    std::vector<FakeObject *> objects;
    bool decodedWithoutOperations = false;
    int openFailsAt = 0;   // 1 or 2: that Open fails
};
// The fakes are plain functions and Open gets no object, so they can find their state just through
// this pointer. SetUp sets it and TearDown clears it; a fake called outside that span would follow
// null.
FakeHost *gHost = nullptr;

uint64_t U(const void *p) { return reinterpret_cast<uintptr_t>(p); }

int32_t FakeClose(StreamIo *self) {
    // The result 101 is easy to recognise, so the tests can tell that DoCloseVCRD answers 0 of its
    // own and does not pass it on.
    gHost->calls.push_back({"Close", self, {}});
    return 101;
}
int32_t FakeRead(StreamIo *self, uint8_t *buffer, uint32_t size, uint32_t *count) {
    gHost->calls.push_back({"Read", self, {U(buffer), size, U(count)}});
    *count = 3;
    return 7;
}
int32_t FakeWrite(StreamIo *self, const uint8_t *buffer, uint32_t size, uint32_t *count) {
    gHost->calls.push_back({"Write", self, {U(buffer), size, U(count)}});
    return 8;
}
int32_t FakeSeek(StreamIo *self, int32_t mode, uint32_t position) {
    // The mode goes through uint32_t first, so a negative one would be recorded as its 32-bit
    // pattern and not spread over 64 bits.
    gHost->calls.push_back({"Seek", self, {static_cast<uint64_t>(static_cast<uint32_t>(mode)), position}});
    return -9;
}
int32_t FakeTell(StreamIo *self, uint32_t *position) {
    gHost->calls.push_back({"Tell", self, {U(position)}});
    *position = 1234;
    return 10;
}
int32_t FakeGetInfo(StreamIo *self, uint32_t code, void *info) {
    gHost->calls.push_back({"GetInfo", self, {code, U(info)}});
    return 11;
}
int32_t FakeSeek64(StreamIo *self, int32_t mode, uint64_t position) {
    gHost->calls.push_back({"Seek64", self, {static_cast<uint64_t>(static_cast<uint32_t>(mode)), position}});
    return 12;
}
int32_t FakeTell64(StreamIo *self, uint64_t *position) {
    gHost->calls.push_back({"Tell64", self, {U(position)}});
    *position = 5678;
    return 13;
}

// Open as reached through the input, and (distinct) as reached through a
// derived object: the module must use the input's.
int32_t OpenFrom(const char *via, StreamIo **out, uint32_t kind, void *params, uint32_t flags) {
    // The first field holds the route in place of an operation name, and self stays null because
    // Open is not told which object it was reached through.
    gHost->calls.push_back({via, nullptr, {kind, flags}});
    const std::size_t size = kind == VCF_OPEN_RANGE ? sizeof(VcfRangeParams) : sizeof(VcfDecodeParams);
    const auto *bytes = static_cast<const uint8_t *>(params);
    gHost->openParams.emplace_back(bytes, bytes + size);
    // The parameters are stored before this check, so the size counts the current Open as well:
    // the first one sees 1. With openFailsAt at 0 the comparison cannot match. On failure out is
    // left alone and no object is made.
    if (static_cast<int>(gHost->openParams.size()) == gHost->openFailsAt) return 55;
    auto *object = new FakeObject{};
    object->serial = static_cast<int>(gHost->objects.size()) + 1;
    // Strips the decoding view alone. The range keeps its operations, so its Close can still be
    // observed.
    const bool bare = kind == VCF_OPEN_BASE64 && gHost->decodedWithoutOperations;
    if (!bare) {
        // The values follow the member order of StreamIo. The Open slot is null here and is filled
        // in below, for a bare object too, so a bare view still has that one operation.
        object->io = {FakeClose, FakeRead, FakeWrite, FakeSeek, FakeTell, FakeGetInfo, nullptr, FakeSeek64, FakeTell64};
    }
    object->io.Open = [](StreamIo **o, uint32_t k, void *p, uint32_t f) { return OpenFrom("OpenViaObject", o, k, p, f); };
    gHost->objects.push_back(object);
    *out = &object->io;
    return 0;
}
int32_t InputOpen(StreamIo **out, uint32_t kind, void *params, uint32_t flags) {
    return OpenFrom("OpenViaInput", out, kind, params, flags);
}

// Runs the module against FakeHost. The fixture opens one handle per test, and host_.objects holds
// the range at 0 and the decoding view at 1 after a successful VwDoSpecial.
class ForwardingTest : public ::testing::Test {
protected:
    void SetUp() override {
        gHost = &host_;
        host_.input.Open = InputOpen;   // nothing else: VwDoSpecial must not read
        inst_ = entry_.VwAllocProc();
        entry_.VwLocalUp(&host_.input, &handle_, inst_);
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override {
        StreamIo *back = nullptr;
        entry_.VwLocalDown(handle_, &back);
        entry_.VwFreeProc(inst_);
        // FakeClose frees nothing, so a closed object can still be compared by address. They are
        // deleted here, after the module has let go of the handle and the instance.
        for (FakeObject *o : host_.objects) delete o;
        gHost = nullptr;
    }
    StreamIo *Open() {
        StreamIo *out = kUntouched;
        EXPECT_EQ(entry_.VwDoSpecial(handle_, 100, &out, 50, nullptr, 2), 0);
        // Drops the two recorded Opens, so a test's expected list starts with its own first call.
        // The objects and their parameters stay.
        host_.calls.clear();
        return out;
    }

    hostkit::EntryPoints entry_ = hostkit::LinkedEntryPoints();
    FakeHost host_;
    FilterInstance *inst_ = nullptr;
    ByteReader *handle_ = nullptr;
};

TEST_F(ForwardingTest, BothOpensGoThroughTheInput) {
    StreamIo *out = kUntouched;
    ASSERT_EQ(entry_.VwDoSpecial(handle_, 100, &out, 50, nullptr, 2), 0);
    // Stops the test before the indexed accesses below if an object is missing.
    ASSERT_EQ(host_.objects.size(), 2u);
    EXPECT_EQ(host_.calls, (std::vector<Call>{{"OpenViaInput", nullptr, {8, 9}}, {"OpenViaInput", nullptr, {19, 9}}}));
    EXPECT_EQ(host_.openParams[0], RangeParams(&host_.input, 100, 50));
    EXPECT_EQ(host_.openParams[1], DecodeParams(&host_.objects[0]->io));
    EXPECT_EQ(TailOf(out).rangeObject, &host_.objects[0]->io);
    EXPECT_EQ(TailOf(out).decodedObject, &host_.objects[1]->io);
    EXPECT_EQ(out->Open, host_.objects[1]->io.Open);
    host_.calls.clear();
    EXPECT_EQ(DoCloseVCRD(out), 0);   // the hosts' Close results are not passed on
    // Both fakes answered 101. A result from the view does not keep the range from being closed.
    EXPECT_EQ(host_.calls, (std::vector<Call>{{"Close", &host_.objects[1]->io, {}}, {"Close", &host_.objects[0]->io, {}}}));
}

TEST_F(ForwardingTest, EveryWrapperForwardsToTheViewUnchanged) {
    StreamIo *out = Open();
    StreamIo *view = &host_.objects[1]->io;
    uint8_t buffer[8];
    uint32_t count = 0;
    uint32_t pos32 = 0;
    uint64_t pos64 = 0;
    int info = 0;
    EXPECT_EQ(out->Read(out, buffer, 8, &count), 7);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(out->Write(out, buffer, 5, &count), 8);
    EXPECT_EQ(out->Seek(out, 1, 77), -9);
    EXPECT_EQ(out->Tell(out, &pos32), 10);
    EXPECT_EQ(pos32, 1234u);
    EXPECT_EQ(out->GetInfo(out, 24, &info), 11);
    EXPECT_EQ(out->Seek64(out, 2, uint64_t{1} << 40), 12);
    EXPECT_EQ(out->Tell64(out, &pos64), 13);
    EXPECT_EQ(pos64, 5678u);
    // The recorded self is the view although the wrappers were called with the outer object.
    // Buffer and count are compared by address, so copying through a temporary would fail. The
    // second count argument is the same variable that Read had set to 3.
    const std::vector<Call> expected = {
        {"Read", view, {U(buffer), 8, U(&count)}},   {"Write", view, {U(buffer), 5, U(&count)}},
        {"Seek", view, {1, 77}},                     {"Tell", view, {U(&pos32)}},
        {"GetInfo", view, {24, U(&info)}},           {"Seek64", view, {2, uint64_t{1} << 40}},
        {"Tell64", view, {U(&pos64)}},
    };
    EXPECT_EQ(host_.calls, expected);
    EXPECT_EQ(DoCloseVCRD(out), 0);
}

TEST_F(ForwardingTest, MissingOperationsOfTheViewAnswerMinusOne) {
    // Must be set before Open(), because the operations are filled in when the object is created.
    host_.decodedWithoutOperations = true;
    StreamIo *out = Open();
    uint8_t buffer[8];
    uint32_t count = 0;
    uint32_t pos32 = 0;
    uint64_t pos64 = 0;
    EXPECT_EQ(DoReadVCRD(out, buffer, 8, &count), -1);
    EXPECT_EQ(DoWriteVCRD(out, buffer, 8, &count), -1);
    EXPECT_EQ(DoSeekVCRD(out, 0, 1), -1);
    EXPECT_EQ(DoTellVCRD(out, &pos32), -1);
    EXPECT_EQ(DoGetInfoVCRD(out, 24, nullptr), -1);
    EXPECT_EQ(DoSeek64VCRD(out, 0, 1), -1);
    EXPECT_EQ(DoTell64VCRD(out, &pos64), -1);
    // An operation missing from the view is not tried on the range instead; the host hears
    // nothing.
    EXPECT_TRUE(host_.calls.empty());
    // A view without Close: only the range is closed.
    EXPECT_EQ(DoCloseVCRD(out), 0);
    EXPECT_EQ(host_.calls, (std::vector<Call>{{"Close", &host_.objects[0]->io, {}}}));
}

TEST_F(ForwardingTest, FailuresOfAnyOpenResultAreFailures) {
    // A result other than 0 from either Open; the range is closed through
    // its own Close when the second one fails.
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        host_.calls.clear();
        // openFailsAt is compared with the size of this list, so it has to start empty in each
        // round. The objects are kept, since TearDown still has to delete them.
        host_.openParams.clear();
        host_.openFailsAt = failing;
        StreamIo *out = kUntouched;
        EXPECT_EQ(entry_.VwDoSpecial(handle_, 100, &out, 50, nullptr, 2), -1);
        EXPECT_EQ(out, nullptr);
        if (failing == 1) {
            EXPECT_EQ(host_.calls, (std::vector<Call>{{"OpenViaInput", nullptr, {8, 9}}}));
        } else {
            ASSERT_FALSE(host_.objects.empty());
            // The round that fails at the first Open creates nothing, so back() is the range made
            // in this one. It is closed once, and there is no view to close.
            EXPECT_EQ(host_.calls, (std::vector<Call>{{"OpenViaInput", nullptr, {8, 9}},
                                                      {"OpenViaInput", nullptr, {19, 9}},
                                                      {"Close", &host_.objects.back()->io, {}}}));
        }
    }
}

}  // namespace
}  // namespace vcftest
