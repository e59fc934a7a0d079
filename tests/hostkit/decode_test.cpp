// The kind-19 base64 view: the decoding rule, chunk boundaries, positions.
#include "hostkit/streams.h"

#include "tests/support/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace hostkit {
namespace {

// Opens range + decoder over `input` bytes [start, start + length).
struct Decoded {
    StreamIo *range = nullptr;
    StreamIo *view = nullptr;
    Decoded(StreamObject &input, uint64_t start, uint64_t length) {
        VcfRangeParams rp{input.io(), start, length};
        EXPECT_EQ(input.io()->Open(&range, VCF_OPEN_RANGE, &rp, VCF_OPEN_FLAGS), 0);
        VcfDecodeParams dp{};
        dp.range = range;
        dp.form = 2;
        EXPECT_EQ(input.io()->Open(&view, VCF_OPEN_BASE64, &dp, VCF_OPEN_FLAGS), 0);
    }
    ~Decoded() {
        if (view) view->Close(view);
        if (range) range->Close(range);
    }
};

std::vector<uint8_t> DecodeAll(const std::string &text, const StreamFaults &faults = {}, uint32_t step = 4096,
                               const StreamOptions &options = {}) {
    MemoryStream real(text, options);
    FaultyStream input(real, faults);
    Decoded d(input, 0, text.size());
    int32_t result = 1;
    std::vector<uint8_t> bytes = ReadAll(d.view, &result, step);
    EXPECT_EQ(result, 0);
    return bytes;
}

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// An encoder independent of the one under test.
using testbase64::Encode;

// Folds base64 text the way cards carry it: CRLF and a leading blank.
std::string Fold(const std::string &text, std::size_t width) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += width) {
        if (i != 0) out += (i / width) % 2 ? "\r\n " : "\n\t";
        out += text.substr(i, width);
    }
    return out;
}

struct DecodeCase {
    const char *name;
    std::string text;
    std::vector<uint8_t> expected;
};

TEST(DecodeTest, FollowsTheDecodingRule) {
    const std::vector<DecodeCase> cases = {
        {"whole groups", "TWFuTWFu", Bytes("ManMan")},
        {"one pad", "TWFuTWE=", Bytes("ManMa")},
        {"two pads", "TWFuTQ==", Bytes("ManM")},
        {"blanks and line breaks", "TW\r\nFu \tTW\n  Fu", Bytes("ManMan")},
        {"stops at the first =", "TQ==TWFu", Bytes("M")},
        {"stops at a foreign byte", "TWFu-TWFu", Bytes("Man")},
        {"stops at a byte above 127", "TWFu\xC8TWFu", Bytes("Man")},
        // A last group without its padding decodes as a padded one would;
        // a single last character holds no whole byte.
        {"unpadded group of three at the end", "TWFuTWE", Bytes("ManMa")},
        {"unpadded group of two at the end", "TWFuTQ", Bytes("ManM")},
        {"unpadded group of two, then blanks", "TWFuTQ\r\n \r\n", Bytes("ManM")},
        {"unpadded group before a foreign byte", "TWFuTW:X", Bytes("ManM")},
        {"unpadded group of three before a foreign byte", "TWFuTWE;X", Bytes("ManMa")},
        {"single character at the end is dropped", "TWFuT", Bytes("Man")},
        {"single character before a foreign byte is dropped", "TWFuT-", Bytes("Man")},
        {"one character before = is dropped", "TWFuT=", Bytes("Man")},
        {"empty", "", {}},
        {"only blanks", " \r\n\t", {}},
        {"known bytes", "AAECAwQFBgcICQoLDA0ODw==", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"top bits", "/+/+", {0xFF, 0xEF, 0xFE}},
    };
    for (const DecodeCase &c : cases) {
        EXPECT_EQ(DecodeAll(c.text), c.expected) << c.name;
        StreamFaults tiny;
        tiny.shortReads = 1;
        EXPECT_EQ(DecodeAll(c.text, tiny, 1), c.expected) << c.name << " (byte by byte)";
    }
}

TEST(DecodeTest, AnnouncedRangeOfUnpaddedDataBeforeTheNextLine) {
    // The range ends where the next line starts: its unpadded last group
    // holds the last bytes, whatever letter the next line begins with.
    struct Case {
        const char *data;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {{"TWFuTWFu", Bytes("ManMan")}, {"TWFuTWE", Bytes("ManMa")}, {"TWFuTQ", Bytes("ManM")}};
    for (const Case &c : cases) {
        const std::string card = std::string("PHOTO;ENCODING=b:") + c.data + "\r\nTEL:1\r\n";
        const std::size_t start = card.find(':') + 1;
        const std::size_t end = card.find("TEL");
        MemoryStream input(card);
        Decoded d(input, start, end - start);
        EXPECT_EQ(ReadAll(d.view), c.expected) << c.data;
    }
}

class DecodeChunkTest : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t>> {};

TEST_P(DecodeChunkTest, LargeFoldedDataAtEveryChunkSize) {
    const auto [cap, step] = GetParam();
    std::mt19937 random(42);
    std::vector<uint8_t> data(9001);
    for (uint8_t &b : data) b = static_cast<uint8_t>(random());
    const std::string text = Fold(Encode(data), 76) + "\r\n\r\nEND:VCARD\r\n";
    StreamFaults faults;
    faults.shortReads = cap;
    StreamOptions options;
    options.with64 = cap % 2 == 1;
    EXPECT_EQ(DecodeAll(text, faults, step, options), data);
}

INSTANTIATE_TEST_SUITE_P(Chunks, DecodeChunkTest,
                         ::testing::Combine(::testing::Values(0u, 1u, 7u, 4096u), ::testing::Values(1u, 3u, 4096u)));

// The vector path decodes 16 digits at a time where the processor has it;
// whatever the bytes, and wherever a raw read cuts them, it must give what
// the byte-by-byte path gives.
TEST(DecodeTest, VectorPathDecodesAsTheTablePath) {
    auto bothPaths = [](const std::string &text, uint32_t cap, uint32_t step, const std::string &what) {
        StreamFaults faults;
        faults.shortReads = cap;
        const std::vector<uint8_t> fast = DecodeAll(text, faults, step);
        EXPECT_TRUE(SetBase64Vectors(false));
        const std::vector<uint8_t> plain = DecodeAll(text, faults, step);
        SetBase64Vectors(true);
        EXPECT_EQ(fast, plain) << what << " (read cap " << cap << ", step " << step << ")";
    };
    // Every byte value in every place of a window of digits, in whole
    // windows and in windows cut by short raw reads.
    const std::string digits = "TWFuIGlzIGRpc3Rpbmd1aXNoZWQsIG5vdCBvbmx5";
    for (int value = 0; value < 256; ++value) {
        for (std::size_t at = 0; at < 20; ++at) {
            std::string text = digits;
            text[at] = static_cast<char>(value);
            bothPaths(text, 0, 4096, "byte " + std::to_string(value) + " at " + std::to_string(at));
            if (value % 16 == 0) bothPaths(text, 17, 5, "byte " + std::to_string(value) + " at " + std::to_string(at));
        }
    }
    // Folded data with a blank, a line break, "=" or a foreign byte put in
    // at every place, read in several piece sizes.
    std::mt19937 random(7);
    std::vector<uint8_t> data(150);
    for (uint8_t &b : data) b = static_cast<uint8_t>(random());
    const std::string folded = Fold(Encode(data), 74);
    const char *const intruders[] = {" ", "\r\n ", "\n\t\t", "=", "-", "\x80", "\xFF"};
    for (const char *intruder : intruders) {
        for (std::size_t at = 0; at <= folded.size(); ++at) {
            const std::string text = folded.substr(0, at) + intruder + folded.substr(at);
            const std::string what = "intruder " + std::to_string(intruder[0]) + " at " + std::to_string(at);
            bothPaths(text, 0, 4096, what);
            bothPaths(text, static_cast<uint32_t>(16 + at % 23), static_cast<uint32_t>(1 + at % 7), what);
        }
    }
}

TEST(DecodeTest, SeeksAndTellsOnDecodedPositions) {
    std::vector<uint8_t> data(5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 5);
    MemoryStream input(Fold(Encode(data), 64));
    Decoded d(input, 0, input.size());
    StreamIo *view = d.view;

    auto readAt = [&](uint64_t at, uint32_t n) {
        EXPECT_EQ(view->Seek64(view, 0, at), 0);
        std::vector<uint8_t> out(n);
        uint32_t count = 0;
        EXPECT_EQ(view->Read(view, out.data(), n, &count), 0);
        out.resize(count);
        return out;
    };
    auto slice = [&](std::size_t at, std::size_t n) {
        return std::vector<uint8_t>(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    };
    EXPECT_EQ(readAt(4000, 10), slice(4000, 10));   // forward, across chunks
    EXPECT_EQ(readAt(5, 10), slice(5, 10));         // backward: decoded again
    EXPECT_EQ(readAt(15, 3), slice(15, 3));
    uint32_t position = 0;
    ASSERT_EQ(view->Tell(view, &position), 0);
    EXPECT_EQ(position, 18u);
    EXPECT_EQ(readAt(4995, 100), slice(4995, 5));   // clipped at the end
    EXPECT_EQ(readAt(9000, 10), std::vector<uint8_t>{});
    ASSERT_EQ(view->Seek(view, 0, 0), 0);
    EXPECT_EQ(ReadAll(view), data);
    EXPECT_NE(view->Seek(view, 1, 0), 0);
    EXPECT_EQ(view->GetInfo(view, VCF_INFO_64BIT, nullptr), 0);
}

TEST(DecodeTest, InputReadFailuresReachTheCaller) {
    StreamFaults faults;
    faults.shortReads = 4;
    faults.readErrors = {2, 2};
    MemoryStream real("TWFuTWFuTWFu");
    FaultyStream input(real, faults);
    Decoded d(input, 0, 12);
    uint8_t buffer[32];
    uint32_t count = 0;
    // Raw read 1 decodes; raw read 2 fails: what was decoded is delivered.
    ASSERT_EQ(d.view->Read(d.view, buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(std::string(buffer, buffer + count), "Man");
    // Raw read 3 fails with nothing decoded: the caller sees the failure.
    count = 9;
    EXPECT_NE(d.view->Read(d.view, buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(count, 0u);
    // The failed chunks are read again: nothing is lost.
    EXPECT_EQ(ReadAll(d.view), Bytes("ManMan"));
}

}  // namespace
}  // namespace hostkit
