// The byte reader: buffer size from the host option, where reading starts,
// positions across refills, repositioning, failures of the host stream, and
// the character readers (unfolding, escapes, the end of the input).
#include "trace.h"
#include "tests/support/cases.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using testcases::PrintTo;

using Op = vcftest::StreamCall::Op;
using inputtest::kEnd;
using vcf::Pending;
using vcf::S;

// Byte i is (i * 7 + i / 256) mod 256. The factor is odd, so a block of 256 bytes holds 256
// different values, and i / 256 shifts each following block by one: byte 0 is 0, byte 256 is 1,
// byte 2048 is 8. A reader that is off by a few bytes or by one buffer therefore delivers a
// different byte, not a lucky match.
std::string Pattern(std::size_t n) {
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return text;
}

// Goes through unsigned char because plain char may be signed: 0xAD would otherwise widen to
// 0xFFFFFFAD and not equal the byte value that ReadByte returns.
uint32_t Byte(const std::string &text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// ---------------------------------------------------------------------------
// Buffer size

struct BufferCase {
    const char *name;
    std::optional<std::vector<uint8_t>> option;   // the stored bytes; none = not set
    // The buffer size expected in the handle, which is also the size the first Read must ask for.
    uint32_t bytes;
};

// Lowest byte first, so 2097152 (0x200000) becomes 00 00 20 00. Cases that need a shorter or
// longer stored value spell out their bytes instead.
std::vector<uint8_t> Word(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

class BufferSizeTest : public ::testing::TestWithParam<BufferCase> {};

// The option has to be in place before the SpyHost is built, since the handle's bufferSize is
// checked before anything has been read. The same number must then show up as the size of the
// first Read and as the count of bytes buffered.
TEST_P(BufferSizeTest, ComesFromOption112) {
    const BufferCase &c = GetParam();
    std::optional<vcftest::ScopedBufferOption> option;
    // Clearing comes before the emplace: it gives the NotSet case a known start, and done
    // afterwards it would wipe the value under test.
    UTClearGlobalOption(VCF_OPTION_BUFFER_KIB);
    if (c.option) option.emplace(c.option->data(), static_cast<uint32_t>(c.option->size()));
    // Longer than the largest size in the table (65536), so the first Read can fill the whole
    // buffer and count can equal bufferSize.
    const std::string text = Pattern(70000);
    vcftest::SpyHost host(text);
    ASSERT_NE(host.handle(), nullptr);
    EXPECT_EQ(host.handle()->bufferSize, c.bytes);
    EXPECT_EQ(vcf::ReadByte(host.handle()), Byte(text, 0));
    const auto &calls = host.spy().calls();
    // Other host calls, such as a Tell, may come before the first Read, so it is searched for by
    // kind and not taken from the front of the list.
    const auto read = std::find_if(calls.begin(), calls.end(), [](const auto &call) { return call.op == Op::Read; });
    ASSERT_NE(read, calls.end());
    EXPECT_EQ(read->size, c.bytes);
    EXPECT_EQ(host.handle()->count, c.bytes);
}

// The option counts KiB and the product is kept to 32 bits. 4194304 * 1024 is 2^32, which wraps to
// 0 and gives the default 2048; 4194305 * 1024 wraps to 1024, which is used. 2097152 * 1024 is
// 2^31 and 0xFFFFFFFF * 1024 leaves 0xFFFFFC00; both also end at the default. Only the first word
// counts, so 8 followed by 99 gives 8192. Seventeen bytes of 1 would make 0x04040400 from their
// first word, so the 2048 expected there comes from the length alone.
INSTANTIATE_TEST_SUITE_P(
    Options, BufferSizeTest,
    ::testing::Values(BufferCase{"NotSet", std::nullopt, 2048}, BufferCase{"Kib64", Word(64), 65536},
                      BufferCase{"Kib1", Word(1), 1024}, BufferCase{"Zero", Word(0), 2048},
                      BufferCase{"WrapsToZero", Word(4194304), 2048},       // 4 GiB
                      BufferCase{"WrapsToOneKib", Word(4194305), 1024},
                      BufferCase{"TwoGiB", Word(2097152), 2048}, BufferCase{"AllBits", Word(0xFFFFFFFF), 2048},
                      BufferCase{"ShortValue", std::vector<uint8_t>{64, 0}, 65536},   // rest of the word zero
                      BufferCase{"TwoWords", std::vector<uint8_t>{8, 0, 0, 0, 99, 0, 0, 0}, 8192},
                      BufferCase{"SixteenBytesFit", std::vector<uint8_t>{8, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                 8192},
                      BufferCase{"SeventeenBytesDoNot", std::vector<uint8_t>(17, 1), 2048}),
    testcases::CaseName());

// ---------------------------------------------------------------------------
// Where reading starts, and positions across refills

TEST(Reader, EmptyStream) {
    vcftest::SpyHost host("");
    host.prepare(1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vcf::ReadByte(host.handle()), kEnd);
    EXPECT_EQ(vcf::ReaderPosition(host.handle()), 0u);
    EXPECT_EQ(vcf::ReadTokenStart(host.inst()), kEnd);
    uint8_t c = 0;
    EXPECT_EQ(vcf::ReadValueChar(host.inst(), &c), 1);
    EXPECT_EQ(c, 255);
}

// The first refill finds the stream at 500 where the reader wants 0, and corrects that with one
// absolute Seek. The position is 1 afterwards, although a whole buffer was fetched, because it
// counts bytes handed out and not bytes read from the host.
TEST(Reader, StreamLeftAt500IsReadFromZero) {
    const std::string text = Pattern(1000);
    hostkit::StreamOptions options;
    options.startPosition = 500;
    vcftest::SpyHost host(text, options);
    EXPECT_EQ(vcf::ReadByte(host.handle()), Byte(text, 0));
    const auto seeks = host.spy().seeks();
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].op, Op::Seek);
    EXPECT_EQ(seeks[0].mode, 0);
    EXPECT_EQ(seeks[0].position, 0u);
    EXPECT_EQ(vcf::ReaderPosition(host.handle()), 1u);
}

TEST(Reader, FailedTellStillReadsFromTheReadersPosition) {
    // A Tell that fails says nothing about where the stream stands.
    for (bool with64 : {false, true}) {
        SCOPED_TRACE(with64);
        const std::string text = Pattern(3000);
        hostkit::StreamOptions options;
        options.startPosition = 500;
        options.with64 = with64;
        hostkit::StreamFaults faults;
        faults.tellErrors.from = 1;
        vcftest::SpyHost host(text, options, faults);
        for (std::size_t i = 0; i < text.size(); ++i) ASSERT_EQ(vcf::ReadByte(host.handle()), Byte(text, i)) << i;
        EXPECT_EQ(vcf::ReadByte(host.handle()), kEnd);
    }
}

struct PositionCase {
    uint32_t kib;
    // Passed on as the shortReads fault, the most bytes one Read delivers; 0 leaves the reads
    // uncapped.
    uint32_t readCap;
};

class PositionTest : public ::testing::TestWithParam<PositionCase> {};

// The position is checked before each byte, so a refill that miscounts is caught at the byte where
// it happens. With a cap of 7 and a 2 KiB buffer the second refill must continue at 7; advancing
// by the 2048 bytes asked for would show at once.
TEST_P(PositionTest, ContinuousAcrossRefills) {
    const auto [kib, cap] = GetParam();
    vcftest::ScopedBufferOption option(kib);
    const std::string text = Pattern(5000);
    hostkit::StreamFaults faults;
    faults.shortReads = cap;
    vcftest::SpyHost host(text, {}, faults);
    ByteReader *r = host.handle();
    for (std::size_t i = 0; i < text.size(); ++i) {
        ASSERT_EQ(vcf::ReaderPosition(r), i);
        ASSERT_EQ(vcf::ReadByte(r), Byte(text, i)) << "byte " << i;
    }
    EXPECT_EQ(vcf::ReaderPosition(r), text.size());
    // Trying to read past the end must not push the position beyond the text, however often it is
    // repeated.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(vcf::ReadByte(r), kEnd);
        EXPECT_EQ(vcf::ReaderPosition(r), text.size());
    }
    // Reading went forward without a single seek.
    EXPECT_TRUE(host.spy().seeks().empty());
}

// The caps fall on both sides of the buffer size: 1 forces a refill for each byte, 1000 and 1023
// cut a refill short, and 1025 is more than a 1 KiB buffer can ask for, so it changes nothing.
INSTANTIATE_TEST_SUITE_P(Buffers, PositionTest,
                         ::testing::Values(PositionCase{1, 0}, PositionCase{2, 0}, PositionCase{1, 1},
                                           PositionCase{2, 7}, PositionCase{1, 1000}, PositionCase{2, 1023},
                                           PositionCase{1, 1025}, PositionCase{4, 3}),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // two numbers are joined with words: kib2cap7.
                             return "kib" + std::to_string(info.param.kib) + "cap" + std::to_string(info.param.readCap);
                         });

struct WidthCase {
    const char *name;
    bool with64;
    // With -1 the reader stays with the 32-bit operations even though the stream has the 64-bit
    // ones; 0 lets it use them.
    int32_t info24;
    bool uses64;
};

class PositionWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(PositionWidthTest, SixtyFourBitOperationsOnlyWhenOffered) {
    const WidthCase &c = GetParam();
    const std::string text = Pattern(3000);
    hostkit::StreamOptions options;
    options.with64 = c.with64;
    options.info24 = c.info24;
    // Starting away from 0 forces the first refill to seek; without it there would be no Seek or
    // Seek64 whose width could be checked.
    options.startPosition = 500;
    vcftest::SpyHost host(text, options);
    for (std::size_t i = 0; i < text.size(); ++i) ASSERT_EQ(vcf::ReadByte(host.handle()), Byte(text, i));
    const auto &spy = host.spy();
    EXPECT_EQ(spy.count(Op::Tell64) > 0, c.uses64);
    EXPECT_EQ(spy.count(Op::Tell) > 0, !c.uses64);
    const auto seeks = spy.seeks();
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].op, c.uses64 ? Op::Seek64 : Op::Seek);
    EXPECT_EQ(seeks[0].position, 0u);
    // Repositioning (below 4 GiB) always uses the 32-bit Seek.
    host.spy().clear();
    // After 3000 bytes the buffer holds [2048, 3000), so target 10 lies outside it and needs a
    // real host call.
    EXPECT_EQ(vcf::RepositionReader(host.handle(), 10), 0);
    ASSERT_EQ(host.spy().seeks().size(), 1u);
    EXPECT_EQ(host.spy().seeks()[0].op, Op::Seek);
}

INSTANTIATE_TEST_SUITE_P(Streams, PositionWidthTest,
                         ::testing::Values(WidthCase{"With64", true, 0, true},
                                           WidthCase{"With64ButInfoSaysNo", true, -1, false},
                                           WidthCase{"Without64", false, 0, false}),
                         testcases::CaseName());

// ---------------------------------------------------------------------------
// Repositioning

struct RepositionCase {
    uint64_t target;
    bool inside;   // inside the buffer [2048, 4096) that the reader holds
};

class RepositionTest : public ::testing::TestWithParam<RepositionCase> {};

// 2500 reads take two refills and leave the reader at 2500 inside its second buffer. A target in
// that buffer only moves the reader's own position, while one outside costs exactly one absolute
// Seek, made at once and without a Tell. The byte read next then comes from memory or from a
// single new Read.
TEST_P(RepositionTest, InsideTheBufferCostsNoHostCall) {
    const RepositionCase &c = GetParam();
    const std::string text = Pattern(5000);
    vcftest::SpyHost host(text);
    ByteReader *r = host.handle();
    for (int i = 0; i < 2500; ++i) vcf::ReadByte(r);
    host.spy().clear();
    EXPECT_EQ(vcf::RepositionReader(r, c.target), 0);
    EXPECT_EQ(vcf::ReaderPosition(r), c.target);
    if (c.inside) {
        EXPECT_TRUE(host.spy().calls().empty());
    } else {
        ASSERT_EQ(host.spy().calls().size(), 1u);
        EXPECT_EQ(host.spy().calls()[0].op, Op::Seek);
        EXPECT_EQ(host.spy().calls()[0].mode, 0);
        EXPECT_EQ(host.spy().calls()[0].position, c.target);
    }
    host.spy().clear();
    // Target 5000 is the end of the text: the reposition succeeds, the read answers kEnd, and the
    // position stays at 5000 and does not become 5001.
    EXPECT_EQ(vcf::ReadByte(r), c.target < text.size() ? Byte(text, c.target) : kEnd);
    EXPECT_EQ(vcf::ReaderPosition(r), std::min<uint64_t>(c.target + 1, text.size()));
    // The refill after a seek finds the stream where it wants it.
    EXPECT_TRUE(host.spy().seeks().empty());
    EXPECT_EQ(host.spy().count(Op::Read), c.inside ? 0u : 1u);
}

// 2048 and 4095 are the first and last bytes of the buffer, 2047 and 4096 their neighbours
// outside. An off-by-one in the range check would turn up as a missing or an extra Seek.
INSTANTIATE_TEST_SUITE_P(Targets, RepositionTest,
                         ::testing::Values(RepositionCase{2048, true}, RepositionCase{2500, true},
                                           RepositionCase{3000, true}, RepositionCase{4095, true},
                                           RepositionCase{4096, false}, RepositionCase{2047, false},
                                           RepositionCase{0, false}, RepositionCase{4999, false},
                                           RepositionCase{5000, false}),
                         [](const auto &info) { return "at" + std::to_string(info.param.target); });

// Three seeks are expected: to 0 for the first refill, to 3000 by RepositionReader, and to 3000
// again when the next refill asks Tell and gets a wrong answer. The repeat does no harm because
// the target is absolute.
TEST(Reposition, RefillSeeksAgainWhenTellDisagrees) {
    const std::string text = Pattern(5000);
    hostkit::StreamFaults faults;
    faults.lyingTells = true;
    vcftest::SpyHost host(text, {}, faults);
    ByteReader *r = host.handle();
    EXPECT_EQ(vcf::ReadByte(r), Byte(text, 0));   // Tell says 1: seek to 0
    ASSERT_EQ(vcf::RepositionReader(r, 3000), 0);
    EXPECT_EQ(vcf::ReadByte(r), Byte(text, 3000));
    const auto seeks = host.spy().seeks();
    ASSERT_EQ(seeks.size(), 3u);
    EXPECT_EQ(seeks[1].position, 3000u);
    EXPECT_EQ(seeks[2].position, 3000u);
}

// The new position is kept even though the call reports an error. The stream is still at 0, so the
// next refill sees that it is not at 3000 and seeks again, this time with success. A caller that
// ignores the error still gets the right byte.
TEST(Reposition, FailedSeekIsReportedAndRetriedByTheNextRefill) {
    const std::string text = Pattern(5000);
    hostkit::StreamFaults faults;
    faults.seekErrors = {1, 1};
    vcftest::SpyHost host(text, {}, faults);
    ByteReader *r = host.handle();
    EXPECT_NE(vcf::RepositionReader(r, 3000), 0);
    EXPECT_EQ(vcf::ReaderPosition(r), 3000u);
    EXPECT_EQ(vcf::ReadByte(r), Byte(text, 3000));
    const auto seeks = host.spy().seeks();
    ASSERT_EQ(seeks.size(), 2u);
    EXPECT_EQ(seeks[1].position, 3000u);
    EXPECT_EQ(seeks[1].result, 0);
}

// ---------------------------------------------------------------------------
// Failures of the host stream look like the end of the input and are retried

struct FailureCase {
    const char *name;
    hostkit::StreamOptions options;
    hostkit::StreamFaults faults;
    std::size_t failsAt;     // the byte whose refill fails
    bool readSkipped;        // the failing refill makes no Read
};

// Calls are counted from 1, so FailingReads(2, 1) lets the first Read through, fails the second
// and lets the third through.
hostkit::StreamFaults FailingReads(uint64_t from, uint64_t count) {
    hostkit::StreamFaults f;
    f.readErrors = {from, count};
    return f;
}

hostkit::StreamFaults FailingSeek() {
    hostkit::StreamFaults f;
    f.seekErrors = {1, 1};
    return f;
}

// A stream already at 0 gives the first refill no reason to seek, so the seek failure needs this
// start to come about.
hostkit::StreamOptions LeftAt500() {
    hostkit::StreamOptions o;
    o.startPosition = 500;
    return o;
}

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

// A failed refill must leave an empty buffer and an unchanged position. With count at 0 the next
// ReadByte has to refill and cannot serve old bytes, and with the position kept it resumes at the
// byte that was missed.
TEST_P(FailureTest, LooksLikeTheEndAndTheNextReadTriesAgain) {
    const FailureCase &c = GetParam();
    const std::string text = Pattern(5000);
    vcftest::SpyHost host(text, c.options, c.faults);
    ByteReader *r = host.handle();
    for (std::size_t i = 0; i < c.failsAt; ++i) ASSERT_EQ(vcf::ReadByte(r), Byte(text, i));
    const std::size_t reads = host.spy().count(Op::Read);
    EXPECT_EQ(vcf::ReadByte(r), kEnd);
    EXPECT_EQ(r->count, 0u);
    EXPECT_EQ(vcf::ReaderPosition(r), c.failsAt);
    // When the Seek fails the refill stops there: a Read from the wrong place would deliver bytes
    // from 500 on as if they were the start.
    EXPECT_EQ(host.spy().count(Op::Read), reads + (c.readSkipped ? 0 : 1));
    for (std::size_t i = c.failsAt; i < text.size(); ++i) ASSERT_EQ(vcf::ReadByte(r), Byte(text, i)) << i;
    EXPECT_EQ(vcf::ReadByte(r), kEnd);
}

// In SecondRead the first Read supplies bytes 0 to 2047 from the default buffer, so the failure
// shows at byte 2048.
INSTANTIATE_TEST_SUITE_P(Faults, FailureTest,
                         ::testing::Values(FailureCase{"FirstRead", {}, FailingReads(1, 1), 0, false},
                                           FailureCase{"SecondRead", {}, FailingReads(2, 1), 2048, false},
                                           FailureCase{"FirstSeek", LeftAt500(), FailingSeek(), 0, true}),
                         testcases::CaseName());

// Each of the three calls makes its own attempt, so the fourth succeeds. The reader must not
// remember a failure as a final end of input.
TEST(Failure, RepeatedFailuresKeepAnsweringTheEnd) {
    const std::string text = Pattern(100);
    vcftest::SpyHost host(text, {}, FailingReads(1, 3));
    ByteReader *r = host.handle();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vcf::ReadByte(r), kEnd);
    EXPECT_EQ(vcf::ReadByte(r), Byte(text, 0));
}

// ---------------------------------------------------------------------------
// The character readers

class CharTest : public ::testing::TestWithParam<inputtest::CharCase> {};

TEST_P(CharTest, DeliversCharactersAndStatuses) {
    const auto &c = GetParam();
    vcftest::SpyHost host(c.input);
    const auto r = inputtest::ReadChars(host, c);
    EXPECT_EQ(inputtest::Show(r.chars), inputtest::Show(c.chars));
    EXPECT_EQ(r.statuses, c.statuses);
    EXPECT_EQ(r.next, c.next);
}

INSTANTIATE_TEST_SUITE_P(Cases, CharTest, ::testing::ValuesIn(inputtest::CharCases()),
                         testcases::CaseName());

// At a line break the reader looks one byte ahead, because a blank there would continue the line.
// Whatever it finds has to wait for the next token. A waiting byte 0xFF and a waiting end would
// look alike in pendingChar, so hasPendingChar tells them apart.
TEST(CharReaders, EndOfInputIsPendingApartFromTheByteFF) {
    {
        vcftest::SpyHost host("A\r\n\xFF");
        host.prepare(1);
        uint8_t c;
        vcf::ReadValueChar(host.inst(), &c);
        EXPECT_EQ(vcf::ReadValueChar(host.inst(), &c), 1);
        EXPECT_EQ(S(host.inst()).hasPendingChar, Pending::Char);
        EXPECT_EQ(S(host.inst()).pendingChar, 0xFF);
        EXPECT_EQ(vcf::ReadTokenStart(host.inst()), 0xFFu);
    }
    {
        vcftest::SpyHost host("A\r\n");
        host.prepare(1);
        uint8_t c;
        vcf::ReadValueChar(host.inst(), &c);
        EXPECT_EQ(vcf::ReadValueChar(host.inst(), &c), 1);
        EXPECT_EQ(S(host.inst()).hasPendingChar, Pending::EndOfInput);
        host.spy().clear();
        EXPECT_EQ(vcf::ReadTokenStart(host.inst()), kEnd);
        EXPECT_EQ(S(host.inst()).hasPendingChar, Pending::None);
        EXPECT_TRUE(host.spy().calls().empty());   // answered from the pending state
    }
}

TEST(CharReaders, TokenStartSkipsBlanksAndLooksAtAPendingCharacterFirst) {
    vcftest::SpyHost host(" \t\r\n\r\n  X");
    host.prepare(1);
    S(host.inst()).hasPendingChar = Pending::Char;
    S(host.inst()).pendingChar = 'Q';
    // The pending character answers alone: the position is still 0, so nothing was taken from the
    // stream.
    EXPECT_EQ(vcf::ReadTokenStart(host.inst()), static_cast<uint32_t>('Q'));
    EXPECT_EQ(vcf::ReaderPosition(host.handle()), 0u);
    // A pending blank is skipped like the blanks after it.
    S(host.inst()).hasPendingChar = Pending::Char;
    S(host.inst()).pendingChar = ' ';
    EXPECT_EQ(vcf::ReadTokenStart(host.inst()), static_cast<uint32_t>('X'));
    EXPECT_EQ(S(host.inst()).hasPendingChar, Pending::None);
    // A stale pendingChar is not looked at when nothing is pending.
    S(host.inst()).pendingChar = 'Z';
    // X was the last byte, so the end is the only right answer here; returning Z would mean that
    // pendingChar was used without its flag.
    EXPECT_EQ(vcf::ReadTokenStart(host.inst()), kEnd);
}

// The first two calls deliver A and B; the third passes the line break and takes C as its
// look-ahead. ReadByte works on the handle alone and so goes on with D, leaving C where it waits.
// Code that mixes the two kinds of reader gets bytes out of order.
TEST(CharReaders, ByteReaderIgnoresThePendingCharacter) {
    vcftest::SpyHost host("AB\r\nCD");
    host.prepare(1);
    uint8_t c;
    vcf::ReadValueChar(host.inst(), &c);
    vcf::ReadValueChar(host.inst(), &c);
    EXPECT_EQ(vcf::ReadValueChar(host.inst(), &c), 1);   // C pending
    EXPECT_EQ(vcf::ReadByte(host.handle()), static_cast<uint32_t>('D'));
    EXPECT_EQ(S(host.inst()).hasPendingChar, Pending::Char);
}

}  // namespace
