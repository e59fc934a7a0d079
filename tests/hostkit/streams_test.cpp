// Stream objects: reads, positions, the faults a wrapper injects, counters,
// ranges and the Open/Close bookkeeping of derived objects.
#include "hostkit/streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace hostkit {
namespace {

std::string AsText(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reads through the C interface in steps of `step` bytes until a Read
// delivers 0; returns the text and the number of Read calls.
std::pair<std::string, int> ReadInSteps(StreamIo *io, uint32_t step) {
    // Text gathers what each Read reports as delivered, not what was asked for, so short pieces
    // join up correctly. The call that delivers 0 is counted too, which is why callers expect one
    // call more than there are pieces.
    std::string text;
    std::vector<uint8_t> buffer(step);
    int calls = 0;
    for (;;) {
        // Preset above the largest step used here (4096), so a Read that succeeds without storing
        // a count trips the EXPECT_LE below instead of passing as data.
        uint32_t count = 12345;
        ++calls;
        EXPECT_EQ(io->Read(io, buffer.data(), step, &count), 0);
        if (count == 0) break;
        EXPECT_LE(count, step);
        text.append(buffer.begin(), buffer.begin() + count);
        // Ends the loop for a stream that keeps delivering and would hang the test. The longest
        // text read this way has 56 bytes, so at one byte a call a correct stream needs 57 calls.
        if (calls > 10000) break;
    }
    return {text, calls};
}

// Opens bytes [start, start + length) of `input` as a stream of their own. `out` starts as null
// and a refused Open does not store to it, so null means failure; pass `result` to see the status
// as well. The caller closes the object, or its root releases it.
StreamIo *OpenRange(StreamIo *input, uint64_t start, uint64_t length, int32_t *result = nullptr) {
    VcfRangeParams params{input, start, length};
    StreamIo *out = nullptr;
    const int32_t r = input->Open(&out, VCF_OPEN_RANGE, &params, VCF_OPEN_FLAGS);
    if (result != nullptr) *result = r;
    return out;
}

// Opens a base64 decoder over `range`. `via` is the stream whose Open is called and need not be
// the one `range` was opened on; the wrapper tests use that to check which route a call takes.
// Form 2 is the one that succeeds here; RefusesBadRequestsAndStoresNothing shows 0, 1 and 3
// refused.
StreamIo *OpenDecode(StreamIo *via, StreamIo *range, uint32_t form = 2, int32_t *result = nullptr) {
    // The braces zero the fields that are not set below, so the decoder does not see stray stack
    // bytes in them.
    VcfDecodeParams params{};
    params.range = range;
    params.form = form;
    StreamIo *out = nullptr;
    const int32_t r = via->Open(&out, VCF_OPEN_BASE64, &params, VCF_OPEN_FLAGS);
    if (result != nullptr) *result = r;
    return out;
}

// 56 bytes long. The expected call counts are worked out from this length, so the text can change
// without touching them.
const std::string kAlphabet = "The quick brown fox jumps over the lazy dog, 0123456789.";

// ---------------------------------------------------------------------------

class ReadCapTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ReadCapTest, DeliversEverythingInPiecesNoLargerThanTheCap) {
    const uint32_t cap = GetParam();
    StreamFaults faults;
    faults.shortReads = cap;
    MemoryStream real(kAlphabet);
    FaultyStream stream(real, faults);
    for (uint32_t step : {1u, 5u, 4096u}) {
        // The pass before left the stream at its end. The seek through the wrapper moves the real
        // stream back to the start for the next step size.
        ASSERT_EQ(stream.io()->Seek(stream.io(), 0, 0), 0);
        auto [text, calls] = ReadInSteps(stream.io(), step);
        EXPECT_EQ(text, kAlphabet) << "cap " << cap << " step " << step;
        // A cap of 0 means no cap. Otherwise the smaller of cap and step decides how much one Read
        // delivers.
        const uint32_t piece = cap == 0 ? step : std::min(cap, step);
        // Pieces rounded up, plus the final empty Read. With cap 7 and step 5 the piece is 5, so
        // 56 bytes take 12 reads and the total is 13; with step 4096 the piece is 7, giving 8 + 1
        // = 9.
        EXPECT_EQ(calls, static_cast<int>((kAlphabet.size() + piece - 1) / piece) + 1);
    }
}

// 0 leaves reads uncapped, and 64 is larger than the 56-byte text, so a cap that is never reached
// is covered too.
INSTANTIATE_TEST_SUITE_P(Caps, ReadCapTest, ::testing::Values(0u, 1u, 2u, 3u, 7u, 64u));

TEST(MemoryStreamTest, StartPositionAndSeeks) {
    std::string data(1000, '.');
    // The letters repeat every 26 bytes, so a read from a slightly wrong offset gives a different
    // text. Offset 500 is 19 * 26 + 6, which makes the expected four bytes "ghij".
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    StreamOptions options;
    options.startPosition = 500;
    MemoryStream stream(data, options);
    StreamIo *io = stream.io();

    uint32_t position = 0;
    ASSERT_EQ(io->Tell(io, &position), 0);
    EXPECT_EQ(position, 500u);
    uint8_t buffer[4];
    uint32_t count = 0;
    ASSERT_EQ(io->Read(io, buffer, 4, &count), 0);
    EXPECT_EQ(std::string(buffer, buffer + count), data.substr(500, 4));

    // Past the end: the seek succeeds, reads deliver nothing and succeed.
    ASSERT_EQ(io->Seek(io, 0, 5000), 0);
    // A nonzero preset shows that the Read at the end really stores 0 and does not just leave the
    // count alone.
    count = 99;
    EXPECT_EQ(io->Read(io, buffer, 4, &count), 0);
    EXPECT_EQ(count, 0u);
    // Only mode 0 is known.
    EXPECT_NE(io->Seek(io, 1, 0), 0);
    EXPECT_NE(io->Seek(io, 2, 0), 0);
}

TEST(MemoryStreamTest, ViewReadsCallerMemory) {
    const char text[] = "viewed bytes";
    // The array is 13 bytes with its terminating zero; the view takes 12, or the zero would show
    // up as data. `text` is declared before the stream and so outlives it.
    MemoryStream stream(MemoryStream::View{text, sizeof text - 1});
    EXPECT_EQ(AsText(ReadAll(stream.io())), "viewed bytes");
}

TEST(MemoryStreamTest, SixtyFourBitOperationsAndInfo24FollowTheOptions) {
    MemoryStream plain("abc");
    // Without with64 the two entries are null pointers, so code using a stream has to test them
    // before calling. GetInfo answers separately, from info24.
    EXPECT_EQ(plain.io()->Seek64, nullptr);
    EXPECT_EQ(plain.io()->Tell64, nullptr);
    EXPECT_EQ(plain.io()->GetInfo(plain.io(), VCF_INFO_64BIT, nullptr), 0);

    StreamOptions options;
    options.with64 = true;
    options.info24 = -1;
    MemoryStream wide("abc", options);
    ASSERT_NE(wide.io()->Seek64, nullptr);
    ASSERT_NE(wide.io()->Tell64, nullptr);
    EXPECT_EQ(wide.io()->GetInfo(wide.io(), VCF_INFO_64BIT, nullptr), -1);
    EXPECT_NE(wide.io()->GetInfo(wide.io(), 1, nullptr), 0);
    ASSERT_EQ(wide.io()->Seek64(wide.io(), 0, 2), 0);
    uint64_t position = 0;
    ASSERT_EQ(wide.io()->Tell64(wide.io(), &position), 0);
    EXPECT_EQ(position, 2u);

    options.with64 = false;
    // setOptions changes the operations of a live stream but does not rewind it: the position
    // stays at 2 although startPosition in these options is 0.
    wide.setOptions(options);
    EXPECT_EQ(wide.io()->Seek64, nullptr);
    EXPECT_EQ(wide.position(), 2u);
}

TEST(FaultInjectionTest, TellLiesByOne) {
    StreamOptions options;
    options.with64 = true;
    options.startPosition = 10;
    MemoryStream real(std::string(20, 'x'), options);
    StreamFaults faults;
    // The lie is only in the reported value. Both widths say 11 while the real stream stays at 10,
    // so reads still deliver the right bytes and only code that relies on Tell goes astray.
    faults.lyingTells = true;
    FaultyStream stream(real, faults);
    uint32_t p32 = 0;
    uint64_t p64 = 0;
    ASSERT_EQ(stream.io()->Tell(stream.io(), &p32), 0);
    ASSERT_EQ(stream.io()->Tell64(stream.io(), &p64), 0);
    EXPECT_EQ(p32, 11u);
    EXPECT_EQ(p64, 11u);
    EXPECT_EQ(real.position(), 10u);
}

// One fault window, and what each of the first six calls returns.
struct FaultCase {
    // Number of the first failing call, counted from 1; 0 switches the window off.
    uint64_t from;
    // How many calls fail from there on. With a nonzero `from`, 0 means no end: {4, 0} fails the
    // fourth call and all later ones, while {3, 2} fails just calls 3 and 4.
    uint64_t count;
    // Index 0 is the first call. The tests loop over this list, so its length also sets how many
    // calls are made.
    std::vector<bool> fails;
};

const std::vector<FaultCase> kFaultCases = {
    {0, 0, {false, false, false, false, false, false}},
    {1, 1, {true, false, false, false, false, false}},
    {3, 2, {false, false, true, true, false, false}},
    {4, 0, {false, false, false, true, true, true}},
};

TEST(FaultInjectionTest, ReadFailsInItsWindowAndLeavesThePosition) {
    for (const FaultCase &c : kFaultCases) {
        StreamFaults faults;
        // One byte per call makes any byte lost to a failed call visible. With {3, 2}, calls 1, 2,
        // 5 and 6 succeed and must give "abcd"; had the failures consumed input it would be
        // "abef".
        faults.shortReads = 1;
        faults.readErrors = {c.from, c.count};
        MemoryStream real("abcdefgh");
        FaultyStream stream(real, faults);
        std::string got;
        for (std::size_t call = 0; call < c.fails.size(); ++call) {
            uint8_t b = 0;
            uint32_t count = 77;
            const int32_t r = stream.io()->Read(stream.io(), &b, 1, &count);
            EXPECT_EQ(r != 0, c.fails[call]) << "from " << c.from << " call " << call + 1;
            if (r == 0) {
                got += static_cast<char>(b);
            } else {
                // A failed Read still stores its count, replacing the 77 with 0, so a caller that
                // looks only at the count sees no data.
                EXPECT_EQ(count, 0u);
            }
        }
        // Failed calls consumed nothing: the successful ones read in order.
        EXPECT_EQ(got, std::string("abcdefgh").substr(0, got.size()));
        // Failed calls are counted as well. Call numbers would otherwise stand still inside a
        // window and it could not end.
        EXPECT_EQ(real.counters().read, c.fails.size());
    }
}

TEST(FaultInjectionTest, SeekAndSeek64ShareOneWindow) {
    for (const FaultCase &c : kFaultCases) {
        StreamOptions options;
        options.with64 = true;
        MemoryStream real("abcdefgh", options);
        StreamFaults faults;
        faults.seekErrors = {c.from, c.count};
        FaultyStream stream(real, faults);
        StreamIo *io = stream.io();
        for (std::size_t call = 0; call < c.fails.size(); ++call) {
            const uint32_t target = static_cast<uint32_t>(call + 1);
            // Odd calls use Seek and even ones Seek64. With {3, 2} the shared count fails one of
            // each, calls 3 and 4; if each operation had its own count, the first failure would
            // come at call 5, the third Seek.
            const int32_t r = call % 2 == 0 ? io->Seek(io, 0, target) : io->Seek64(io, 0, target);
            EXPECT_EQ(r != 0, c.fails[call]) << "from " << c.from << " call " << call + 1;
            if (r == 0) {
                EXPECT_EQ(real.position(), target);
            }
        }
        EXPECT_EQ(real.counters().seek, 3u);
        EXPECT_EQ(real.counters().seek64, 3u);
        // The list holds the requested targets, including those of seeks that failed and moved
        // nothing.
        EXPECT_EQ(real.seekTargets(), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
    }
}

TEST(FaultInjectionTest, TellFailsInItsWindow) {
    for (const FaultCase &c : kFaultCases) {
        StreamFaults faults;
        faults.tellErrors = {c.from, c.count};
        MemoryStream real("abc");
        FaultyStream stream(real, faults);
        for (std::size_t call = 0; call < c.fails.size(); ++call) {
            uint32_t position = 99;
            const int32_t r = stream.io()->Tell(stream.io(), &position);
            EXPECT_EQ(r != 0, c.fails[call]);
            // Unlike Read with its count, a failing Tell leaves the caller's variable as it was.
            // Nothing moves the stream here, so the calls that succeed report 0.
            EXPECT_EQ(position, r != 0 ? 99u : 0u);
        }
    }
}

TEST(CountersTest, EveryOperationIsCountedAndCloseKeepsTheRoot) {
    StreamOptions options;
    options.with64 = true;
    MemoryStream stream("0123456789", options);
    StreamIo *io = stream.io();
    uint8_t buffer[4];
    uint32_t count = 0;
    uint32_t p32 = 0;
    uint64_t p64 = 0;
    io->Read(io, buffer, 4, &count);
    io->Read(io, buffer, 4, &count);
    // The streams are read-only: Write is refused and stores a count of 0, but it still goes into
    // the counters.
    EXPECT_NE(io->Write(io, buffer, 4, &count), 0);
    EXPECT_EQ(count, 0u);
    io->Seek(io, 0, 7);
    io->Seek64(io, 0, 3);
    io->Tell(io, &p32);
    io->Tell64(io, &p64);
    io->Tell64(io, &p64);
    io->GetInfo(io, VCF_INFO_64BIT, nullptr);
    EXPECT_EQ(io->Close(io), 0);
    // Still usable after Close: the host owns the input.
    ASSERT_EQ(io->Read(io, buffer, 4, &count), 0);
    // The last seek went to 3, and neither the Tell calls nor Close moved the stream, so four
    // bytes from offset 3 are due.
    EXPECT_EQ(std::string(buffer, buffer + count), "3456");

    const Counters &c = stream.counters();
    EXPECT_EQ(c.read, 3u);
    EXPECT_EQ(c.write, 1u);
    EXPECT_EQ(c.seek, 1u);
    EXPECT_EQ(c.seek64, 1u);
    EXPECT_EQ(c.tell, 1u);
    EXPECT_EQ(c.tell64, 2u);
    EXPECT_EQ(c.getInfo, 1u);
    EXPECT_EQ(c.close, 1u);
    EXPECT_EQ(c.open, 0u);
    // Both seek widths go into one list in the order of the calls.
    EXPECT_EQ(stream.seekTargets(), (std::vector<uint64_t>{7, 3}));

    stream.resetCounters();
    EXPECT_EQ(stream.counters().read, 0u);
    EXPECT_TRUE(stream.seekTargets().empty());
    // Only the records are cleared. The position stays at 7, where the Read after Close left it: 3
    // + 4.
    EXPECT_EQ(stream.position(), 7u);
}

TEST(CountersTest, BadArgumentsFailWithoutCrashing) {
    MemoryStream stream("abc");
    StreamIo *io = stream.io();
    uint32_t count = 5;
    EXPECT_NE(io->Read(io, nullptr, 4, &count), 0);
    EXPECT_NE(io->Read(io, reinterpret_cast<uint8_t *>(&count), 1, nullptr), 0);
    EXPECT_NE(io->Tell(io, nullptr), 0);
    // A record that copied the operations is not taken for the stream.
    StreamIo foreign = *io;
    // The copy has the same function pointers but another address, so recognising a stream takes
    // more than comparing its operations. Null gives null rather than a crash.
    EXPECT_EQ(StreamObject::FromIo(&foreign), nullptr);
    EXPECT_EQ(StreamObject::FromIo(io), &stream);
    EXPECT_EQ(StreamObject::FromIo(nullptr), nullptr);
}

TEST(FileStreamTest, ReadsAFileWithCapsAnd64BitPositions) {
    const std::string path = ::testing::TempDir() + "hostkit_file_stream.txt";
    {
        // The inner block closes the file before it is opened for reading, so that all buffered
        // bytes have been written.
        std::ofstream out(path, std::ios::binary);
        out << kAlphabet;
    }
    StreamOptions options;
    options.with64 = true;
    std::string error;
    auto file = FileStream::Open(path, options, &error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->size(), kAlphabet.size());
    StreamFaults faults;
    faults.shortReads = 3;
    FaultyStream stream(*file, faults);
    auto [text, calls] = ReadInSteps(stream.io(), 10);
    EXPECT_EQ(text, kAlphabet);
    // The cap of 3 is below the step of 10 and decides: (56 + 2) / 3 = 19 pieces, plus the empty
    // Read, makes 20 calls.
    EXPECT_EQ(calls, static_cast<int>((kAlphabet.size() + 2) / 3) + 1);
    ASSERT_EQ(stream.io()->Seek64(stream.io(), 0, 4), 0);
    EXPECT_EQ(AsText(ReadAll(stream.io())), kAlphabet.substr(4));
    std::remove(path.c_str());

    // The file has just been removed, so Open returns null and names the path in the error text. A
    // directory is refused in the same way below.
    EXPECT_EQ(FileStream::Open(path, {}, &error), nullptr);
    EXPECT_NE(error.find(path), std::string::npos);
    EXPECT_EQ(FileStream::Open(::testing::TempDir(), {}, &error), nullptr);
}

// ---------------------------------------------------------------------------
// Kind 8

struct RangeCase {
    uint64_t start;
    uint64_t length;
    std::string expected;
};

TEST(RangeTest, ReadsItsBytesClippedAtTheInputEnd) {
    // {8, 10} is cut to the two bytes left, and {12, 5} starts past the end yet opens and reads as
    // empty. In the last case start + length wraps round to 4 in 64 bits, so an end taken from the
    // plain sum would lie before the start.
    const std::vector<RangeCase> cases = {
        {2, 3, "234"}, {0, 10, "0123456789"}, {8, 10, "89"}, {12, 5, ""}, {3, 0, ""},
        {5, ~uint64_t{0}, "56789"},
    };
    for (bool with64 : {false, true}) {
        for (uint32_t cap : {0u, 1u}) {
            StreamOptions options;
            options.with64 = with64;
            MemoryStream real("0123456789", options);
            StreamFaults faults;
            faults.shortReads = cap;
            FaultyStream input(real, faults);
            // All cases share one input and none rewinds it, which works because a range positions
            // the input itself before reading.
            for (const RangeCase &c : cases) {
                StreamIo *range = OpenRange(input.io(), c.start, c.length);
                ASSERT_NE(range, nullptr);
                auto [text, calls] = ReadInSteps(range, 4);
                EXPECT_EQ(text, c.expected) << c.start << "+" << c.length << " with64 " << with64;
                EXPECT_EQ(range->Close(range), 0);
            }
            EXPECT_EQ(real.liveDerived(), 0u);
        }
    }
}

TEST(RangeTest, SeeksTheSharedInputBeforeEveryRead) {
    StreamOptions options;
    options.with64 = true;
    MemoryStream input("0123456789abcdef", options);
    StreamIo *range = OpenRange(input.io(), 4, 8);
    ASSERT_NE(range, nullptr);
    uint8_t buffer[3];
    uint32_t count = 0;
    std::string text;
    for (int i = 0; i < 3; ++i) {
        // Someone else moves the input in between.
        input.io()->Seek(input.io(), 0, 0);
        ASSERT_EQ(range->Read(range, buffer, 3, &count), 0);
        text.append(buffer, buffer + count);
    }
    // The range covers offsets 4 to 11, so the three reads deliver 3, 3 and 2 bytes.
    EXPECT_EQ(text, "456789ab");
    EXPECT_EQ(input.counters().seek64, 3u);
    // The zeros are the loop's own Seek calls. The range keeps its own position and adds its
    // start: 4 + 0, 4 + 3 and 4 + 6. Without these seeks it would read from wherever the last user
    // left the input.
    EXPECT_EQ(input.seekTargets(), (std::vector<uint64_t>{0, 4, 0, 7, 0, 10}));

    // Seek and Tell are relative to the range.
    ASSERT_EQ(range->Seek(range, 0, 6), 0);
    uint32_t position = 0;
    ASSERT_EQ(range->Tell(range, &position), 0);
    EXPECT_EQ(position, 6u);
    EXPECT_EQ(AsText(ReadAll(range)), "ab");
    EXPECT_EQ(range->GetInfo(range, VCF_INFO_64BIT, nullptr), 0);
    EXPECT_NE(range->Write(range, buffer, 1, &count), 0);
    range->Close(range);
}

TEST(RangeTest, InputFaultsReachTheRange) {
    StreamFaults faults;
    // The range seeks its input before reading, so a fault on the first seek surfaces as a failed
    // Read of the range. Its own position must not advance, or the retry below would miss bytes.
    faults.seekErrors = {1, 1};
    MemoryStream real("0123456789");
    FaultyStream input(real, faults);
    StreamIo *range = OpenRange(input.io(), 2, 4);
    ASSERT_NE(range, nullptr);
    uint8_t buffer[4];
    uint32_t count = 9;
    EXPECT_NE(range->Read(range, buffer, 4, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(AsText(ReadAll(range)), "2345");   // the retry seeks again
    range->Close(range);
}

// ---------------------------------------------------------------------------
// The wrapper around the real stream

TEST(FaultyStreamTest, WithoutFaultsItPassesEveryCallOn) {
    StreamOptions options;
    options.with64 = true;
    options.info24 = -1;
    MemoryStream real("0123456789", options);
    FaultyStream stream(real);
    StreamIo *io = stream.io();
    ASSERT_NE(io->Seek64, nullptr);
    ASSERT_NE(io->Tell64, nullptr);
    // The wrapper is recognised as an object in its own right, not as the stream behind it. The
    // counters below, by contrast, are kept on the real stream.
    EXPECT_EQ(StreamObject::FromIo(io), &stream);
    uint8_t buffer[4];
    uint32_t count = 0;
    ASSERT_EQ(io->Read(io, buffer, 4, &count), 0);
    EXPECT_EQ(std::string(buffer, buffer + count), "0123");
    ASSERT_EQ(io->Seek64(io, 0, 7), 0);
    uint64_t p64 = 0;
    ASSERT_EQ(io->Tell64(io, &p64), 0);
    EXPECT_EQ(p64, 7u);
    EXPECT_EQ(io->GetInfo(io, VCF_INFO_64BIT, nullptr), -1);
    EXPECT_NE(io->Write(io, buffer, 1, &count), 0);
    EXPECT_EQ(io->Close(io), 0);
    const Counters &c = real.counters();
    EXPECT_EQ(c.read, 1u);
    EXPECT_EQ(c.seek64, 1u);
    EXPECT_EQ(c.tell64, 1u);
    EXPECT_EQ(c.getInfo, 1u);
    EXPECT_EQ(c.write, 1u);
    EXPECT_EQ(c.close, 1u);
    EXPECT_EQ(real.position(), 7u);

    MemoryStream narrow("abc");
    FaultyStream wrapped(narrow);
    // The wrapper mirrors which operations the real stream has. Offering Seek64 over a stream
    // without it would promise something that cannot be passed on.
    EXPECT_EQ(wrapped.io()->Seek64, nullptr);
    EXPECT_EQ(wrapped.io()->Tell64, nullptr);
}

TEST(FaultyStreamTest, ObjectsOpenedThroughItMeetItsFaults) {
    MemoryStream real("0123456789TWFu");
    StreamFaults faults;
    faults.readErrors.from = 1;   // every Read
    FaultyStream stream(real, faults);
    uint8_t buffer[4];
    uint32_t count = 9;
    StreamIo *through = OpenRange(stream.io(), 2, 4);
    ASSERT_NE(through, nullptr);
    EXPECT_NE(through->Read(through, buffer, 4, &count), 0);
    EXPECT_EQ(count, 0u);
    // Opened on the real stream: no faults.
    StreamIo *beside = OpenRange(real.io(), 2, 4);
    ASSERT_NE(beside, nullptr);
    EXPECT_EQ(AsText(ReadAll(beside)), "2345");
    // An Open with an object opened through the wrapper as its base goes
    // through the wrapper too.
    StreamFaults failingOpen;
    // Windows use call numbers since the counters began, and the real stream counts Opens from
    // both routes. Two have been made, so this aims at number 3, the very next one.
    failingOpen.openErrors = {real.counters().open + 1, 1};
    // setFaults replaces the whole set, so the read faults from above end here.
    stream.setFaults(failingOpen);
    EXPECT_EQ(OpenDecode(real.io(), through), nullptr);
    EXPECT_EQ(real.openLog().back().result, -1);
    // Objects opened on the real stream do not, whatever the window says.
    failingOpen.openErrors = {real.counters().open + 1, 0};
    stream.setFaults(failingOpen);
    StreamIo *range = OpenRange(real.io(), 10, 4);
    ASSERT_NE(range, nullptr);
    StreamIo *decoded = OpenDecode(real.io(), range);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(AsText(ReadAll(decoded)), "Man");
    decoded->Close(decoded);
    range->Close(range);
    beside->Close(beside);
    through->Close(through);
    EXPECT_EQ(real.liveDerived(), 0u);
}

TEST(FaultyStreamTest, ObjectsOpenedThroughAWrapperThatWentFailSafely) {
    MemoryStream real("TWFuTWFu");
    auto stream = std::make_unique<FaultyStream>(real);
    StreamIo *range = OpenRange(stream->io(), 0, 8);
    ASSERT_NE(range, nullptr);
    StreamIo *decoded = OpenDecode(stream->io(), range);
    ASSERT_NE(decoded, nullptr);
    // The derived objects are booked on the real stream, which lives on, so they outlast the
    // wrapper. What they lose is the route for their calls: these must fail rather than follow a
    // pointer to the destroyed wrapper.
    stream.reset();
    uint8_t buffer[8];
    uint32_t count = 0;
    EXPECT_NE(range->Read(range, buffer, 8, &count), 0);   // it read through the wrapper
    EXPECT_EQ(OpenDecode(real.io(), range), nullptr);       // and opened through it
    // The refused Open added nothing, and both objects can still be closed without the wrapper.
    EXPECT_EQ(real.liveDerived(), 2u);
    decoded->Close(decoded);
    range->Close(range);
    EXPECT_EQ(real.liveDerived(), 0u);
}

// ---------------------------------------------------------------------------
// Open and Close bookkeeping

TEST(OpenTest, RefusesBadRequestsAndStoresNothing) {
    MemoryStream input("TWFu");
    MemoryStream other("x");
    StreamIo foreign = *other.io();   // same operations, not a hostkit object
    // Only compared, not dereferenced. It shows that a refused Open leaves the caller's pointer
    // untouched, which null could not tell apart from a stored null.
    StreamIo *const sentinel = reinterpret_cast<StreamIo *>(0x1234);

    VcfRangeParams range{input.io(), 0, 4};
    VcfRangeParams nullBase{nullptr, 0, 4};
    VcfRangeParams foreignBase{&foreign, 0, 4};
    StreamIo *out = sentinel;
    // Kinds 7 and 20 lie directly beside the two known ones, 8 and 19.
    EXPECT_NE(input.io()->Open(&out, 7, &range, 9), 0);
    EXPECT_NE(input.io()->Open(&out, 20, &range, 9), 0);
    EXPECT_NE(input.io()->Open(&out, VCF_OPEN_RANGE, nullptr, 9), 0);
    EXPECT_NE(input.io()->Open(nullptr, VCF_OPEN_RANGE, &range, 9), 0);
    EXPECT_NE(input.io()->Open(&out, VCF_OPEN_RANGE, &nullBase, 9), 0);
    EXPECT_NE(input.io()->Open(&out, VCF_OPEN_RANGE, &foreignBase, 9), 0);
    EXPECT_EQ(out, sentinel);

    StreamIo *r = OpenRange(input.io(), 0, 4);
    ASSERT_NE(r, nullptr);
    for (uint32_t form : {0u, 1u, 3u}) {
        int32_t result = 0;
        EXPECT_EQ(OpenDecode(input.io(), r, form, &result), nullptr);
        EXPECT_NE(result, 0);
    }
    EXPECT_EQ(OpenDecode(input.io(), nullptr), nullptr);
    r->Close(r);
    EXPECT_EQ(input.liveDerived(), 0u);
}

TEST(OpenTest, LogsKindsFlagsParamsAndCloseOrder) {
    MemoryStream input("PHOTO:TWFu\r\n");
    // "PHOTO:" takes 6 bytes, and a length of 5 covers "TWFu" and the carriage return after it.
    // The decoder skips that and still gives "Man".
    StreamIo *range = OpenRange(input.io(), 6, 5);
    ASSERT_NE(range, nullptr);
    // The second Open goes through the input too, with the range as base.
    StreamIo *decoded = OpenDecode(input.io(), range);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(input.liveDerived(), 2u);
    EXPECT_EQ(AsText(ReadAll(decoded)), "Man");
    decoded->Close(decoded);
    range->Close(range);

    const auto &log = input.openLog();
    ASSERT_EQ(log.size(), 4u);
    using Op = OpenLogEntry::Op;
    EXPECT_EQ(log[0].op, Op::Open);
    EXPECT_EQ(log[0].kind, 8u);
    EXPECT_EQ(log[0].flags, 9u);
    // Objects are numbered from 1 in the order they are opened; a failed Open is logged with 0
    // instead, as FailsTheNthOpen checks.
    EXPECT_EQ(log[0].object, 1u);
    ASSERT_EQ(log[0].params.size(), 24u);
    VcfRangeParams p8;
    // The log keeps the parameters as raw bytes, so they can be checked after the caller's struct
    // is gone. memcpy brings them back without assuming alignment; 24 bytes are one 8-byte pointer
    // and two 64-bit numbers.
    std::memcpy(&p8, log[0].params.data(), sizeof p8);
    EXPECT_EQ(p8.input, input.io());
    EXPECT_EQ(p8.start, 6u);
    EXPECT_EQ(p8.length, 5u);
    EXPECT_EQ(log[1].op, Op::Open);
    EXPECT_EQ(log[1].kind, 19u);
    EXPECT_EQ(log[1].object, 2u);
    EXPECT_EQ(log[1].params.size(), 40u);
    // Closes are logged in the order they happen, the decoder ahead of the range it reads from.
    EXPECT_EQ(log[2].op, Op::Close);
    EXPECT_EQ(log[2].kind, 19u);
    EXPECT_EQ(log[3].op, Op::Close);
    EXPECT_EQ(log[3].kind, 8u);
    EXPECT_EQ(input.counters().open, 2u);
    EXPECT_EQ(input.liveDerived(), 0u);
}

TEST(OpenTest, FailsTheNthOpen) {
    for (const FaultCase &c : kFaultCases) {
        StreamFaults faults;
        faults.openErrors = {c.from, c.count};
        MemoryStream real("TWFu");
        FaultyStream input(real, faults);
        for (std::size_t call = 0; call < c.fails.size(); ++call) {
            int32_t result = 0;
            StreamIo *range = OpenRange(input.io(), 0, 4, &result);
            EXPECT_EQ(range == nullptr, c.fails[call]) << "from " << c.from << " call " << call + 1;
            EXPECT_EQ(result != 0, c.fails[call]);
            if (range != nullptr) range->Close(range);
        }
        // Refused Opens count as well, so the total is the number of attempts, not of objects
        // made.
        EXPECT_EQ(real.counters().open, c.fails.size());
        EXPECT_EQ(real.liveDerived(), 0u);
    }

    // The second Open (the decoder) fails: nothing is made, the failure is
    // logged with its result.
    StreamFaults faults;
    faults.openErrors = {2, 1};
    MemoryStream real("TWFu");
    FaultyStream input(real, faults);
    StreamIo *range = OpenRange(input.io(), 0, 4);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(OpenDecode(input.io(), range), nullptr);
    range->Close(range);
    ASSERT_EQ(real.openLog().size(), 3u);
    EXPECT_EQ(real.openLog()[1].kind, 19u);
    EXPECT_NE(real.openLog()[1].result, 0);
    EXPECT_EQ(real.openLog()[1].object, 0u);
    EXPECT_EQ(real.openLog()[2].op, OpenLogEntry::Op::Close);
    EXPECT_EQ(real.liveDerived(), 0u);
}

TEST(OpenTest, ClosingTheRangeFirstLeavesTheDecoderFailingSafely) {
    MemoryStream input("TWFuTWFu");
    StreamIo *range = OpenRange(input.io(), 0, 8);
    StreamIo *decoded = OpenDecode(input.io(), range);
    ASSERT_NE(decoded, nullptr);
    // The decoder still has this range as its source. Its Read has to notice that the range is
    // gone and fail, and closing it afterwards must still work.
    range->Close(range);
    uint8_t buffer[8];
    uint32_t count = 0;
    EXPECT_NE(decoded->Read(decoded, buffer, 8, &count), 0);
    decoded->Close(decoded);
}

TEST(OpenTest, DerivedObjectsLeftOpenAreReleasedWithTheirRoot) {
    auto input = std::make_unique<MemoryStream>("TWFu");
    StreamIo *range = OpenRange(input->io(), 0, 4);
    ASSERT_NE(OpenDecode(input->io(), range), nullptr);
    EXPECT_EQ(input->liveDerived(), 2u);
    input.reset();   // the leak checker would report the two objects otherwise
}

// ---------------------------------------------------------------------------
// VirtualStream

constexpr uint64_t kGiB = uint64_t{1} << 30;

// The low byte of offset * 7 repeats every 256 bytes and would hide an offset cut to 32 bits; the
// second term exposes it. At 5 GiB + 3 the byte is 21 + 13 = 34, while the cut offset, 1 GiB + 3,
// would give 21.
uint8_t PatternByte(uint64_t offset) { return static_cast<uint8_t>(offset * 7 + (offset >> 32) * 13); }

TEST(VirtualStreamTest, ReadsAbove4GiB) {
    // The content is computed for the offsets asked for, so a stream of 8 GiB needs no memory of
    // that size.
    VirtualStream stream(8 * kGiB, [](uint64_t offset, uint8_t *out, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) out[i] = PatternByte(offset + i);
    });
    StreamIo *io = stream.io();
    ASSERT_NE(io->Seek64, nullptr);
    const uint64_t at = 5 * kGiB + 3;
    ASSERT_EQ(io->Seek64(io, 0, at), 0);
    uint8_t buffer[100];
    uint32_t count = 0;
    ASSERT_EQ(io->Read(io, buffer, sizeof buffer, &count), 0);
    ASSERT_EQ(count, sizeof buffer);
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(buffer[i], PatternByte(at + i)) << i;
    uint64_t p64 = 0;
    ASSERT_EQ(io->Tell64(io, &p64), 0);
    EXPECT_EQ(p64, at + 100);
    // The 32-bit Tell cannot say where it is.
    uint32_t p32 = 7;
    EXPECT_NE(io->Tell(io, &p32), 0);
    EXPECT_EQ(p32, 7u);

    // The end of the stream clips reads.
    ASSERT_EQ(io->Seek64(io, 0, 8 * kGiB - 10), 0);
    ASSERT_EQ(io->Read(io, buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(count, 10u);
}

TEST(VirtualStreamTest, RangeAndDecoderAbove4GiB) {
    // Content: "QUJD" repeated, which decodes to "ABC" repeated.
    VirtualStream stream(6 * kGiB, [](uint64_t offset, uint8_t *out, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>("QUJD"[(offset + i) % 4]);
    });
    // A multiple of 4, so the range starts on a "Q" and its 16 characters decode to 12 bytes.
    const uint64_t start = 4 * kGiB + 400;
    StreamIo *range = OpenRange(stream.io(), start, 16);
    ASSERT_NE(range, nullptr);
    StreamIo *decoded = OpenDecode(stream.io(), range);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(AsText(ReadAll(decoded)), "ABCABCABCABC");
    // The text alone would not reveal a start cut to 32 bits: offset 400 is a multiple of 4 too
    // and decodes to the same bytes. The recorded seek target does.
    EXPECT_EQ(stream.seekTargets().front(), start);
    decoded->Close(decoded);
    range->Close(range);

    // Near the end: the range is clipped to the 8 bytes left.
    range = OpenRange(stream.io(), 6 * kGiB - 8, 100);
    EXPECT_EQ(AsText(ReadAll(range)), "QUJDQUJD");
    range->Close(range);

    // Without Seek64 a range above 4 GiB cannot be positioned.
    StreamOptions narrow;
    VirtualStream small(6 * kGiB, nullptr, narrow);
    range = OpenRange(small.io(), start, 16);
    uint8_t buffer[4];
    uint32_t count = 0;
    // The Open goes through and the failure comes here, when the range has to seek. The start does
    // not fit the 32-bit Seek, and the Read must fail rather than wrap round to offset 400.
    EXPECT_NE(range->Read(range, buffer, 4, &count), 0);
    range->Close(range);
}

}  // namespace
}  // namespace hostkit
