// Buffer edges hide faults: the reader and tokenizer cases again, with Read
// capped at a few bytes (so that every few bytes a refill happens) and with
// small buffers, and whole sessions that must not depend on either.
#include "trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Edge {
    uint32_t kib;
    uint32_t readCap;
};

std::string EdgeName(const ::testing::TestParamInfo<Edge> &info) {
    return "kib" + std::to_string(info.param.kib) + "cap" + std::to_string(info.param.readCap);
}

const auto kEdges = ::testing::Values(Edge{1, 1}, Edge{1, 2}, Edge{1, 3}, Edge{2, 7}, Edge{1, 64}, Edge{2, 64},
                                      Edge{1, 1000});

class BufferEdgeTest : public ::testing::TestWithParam<Edge> {
protected:
    hostkit::StreamFaults Faults() const {
        hostkit::StreamFaults o;
        o.shortReads = GetParam().readCap;
        return o;
    }
};

TEST_P(BufferEdgeTest, CharacterCases) {
    vcftest::ScopedBufferOption option(GetParam().kib);
    for (const auto &c : inputtest::CharCases()) {
        SCOPED_TRACE(c.name);
        vcftest::SpyHost host(c.input, {}, Faults());
        const auto r = inputtest::ReadChars(host, c);
        EXPECT_EQ(inputtest::Show(r.chars), inputtest::Show(c.chars));
        EXPECT_EQ(r.statuses, c.statuses);
        EXPECT_EQ(r.next, c.next);
    }
}

TEST_P(BufferEdgeTest, TokenCases) {
    vcftest::ScopedBufferOption option(GetParam().kib);
    for (const auto &c : inputtest::TokenCases()) {
        SCOPED_TRACE(c.name);
        vcftest::SpyHost host(c.input, {}, Faults());
        host.prepare(c.version);
        EXPECT_EQ(inputtest::Trace(host), c.trace);
    }
}

// The same lines behind a first line of growing length, so that each of
// their bytes in turn falls on a refill boundary.
TEST_P(BufferEdgeTest, EscapesAndFoldsAtEveryOffset) {
    vcftest::ScopedBufferOption option(GetParam().kib);
    const std::string body = "X:a\\,b\r\n c\\\r\n\\n\r\nY:\xFF\r\n";
    for (std::size_t pad = 0; pad < 9; ++pad) {
        SCOPED_TRACE(pad);
        const std::string text = "P:" + std::string(pad, 'p') + "\r\n" + body;
        vcftest::SpyHost host(text, {}, Faults());
        host.prepare(3);
        std::vector<std::string> values;
        uint8_t ch;
        std::string value;
        for (int i = 0; i < 60; ++i) {
            const uint16_t status = vcf::ReadValueChar(host.inst(), &ch);
            if (vcf::IsEndOfInput(status, ch)) break;
            value += static_cast<char>(ch);
            if (status != 0) {
                values.push_back(inputtest::Show(value));
                value.clear();
            }
        }
        ASSERT_FALSE(values.empty());
        values.erase(values.begin());
        // A backslash that starts a line is read ahead as the pending
        // character and comes back plain.
        EXPECT_EQ(values, (std::vector<std::string>{"X:a,bc\\x5C\\x0D", "\\x5Cn\\x0D", "Y:\\xFF\\x0D"}));
    }
}

const std::vector<std::string> &Sessions() {
    static const std::vector<std::string> texts = {
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8:D\xC3\xB6" "e;J\r\nFN:John\r\nTEL;HOME:1\r\nTEL;WORK:2\r\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE:a=3Db=\r\nc\r\nADR;INTL:;;S;C\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Second\r\nNOTE:x\\,y\r\n z\r\nEND:VCARD\r\n",
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:S\r\nDTSTART:20240101\r\nEND:VEVENT\r\n"
        "BEGIN:VTODO\r\nSUMMARY:T\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
    };
    return texts;
}

TEST_P(BufferEdgeTest, SessionsDoNotDependOnBufferEdges) {
    std::vector<std::vector<std::string>> reference;
    for (const auto &text : Sessions()) reference.push_back(vcftest::Lines(vcftest::Run(text, vcftest::FileIdFor(text))));
    vcftest::ScopedBufferOption option(GetParam().kib);
    for (std::size_t i = 0; i < Sessions().size(); ++i) {
        SCOPED_TRACE(i);
        const std::string &text = Sessions()[i];
        const auto result = vcftest::Run(text, vcftest::FileIdFor(text), {}, Faults());
        EXPECT_TRUE(result.reachedEnd);
        EXPECT_EQ(vcftest::Lines(result), reference[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, BufferEdgeTest, kEdges, EdgeName);

// An escaped ";" inside a component, with 1 KiB buffers, moved byte by byte
// across the first refill, plain and split by a fold: it never separates,
// in the summary block or in the rendering pass.
TEST(BufferEdges, EscapedSemicolonAcrossARefillAndAFold) {
    const std::string head = "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:";
    const std::string tail = "\r\nEND:VCARD\r\n";
    for (const std::string escape : {"\\;", "\\\r\n ;", "\\\n\t;"}) {
        for (std::size_t at = 1016; at <= 1028; ++at) {
            // The ORG line's backslash stands at byte `at`.
            const std::string org = "ORG:A" + escape + "B;C";
            const std::size_t pad = at - head.size() - 2 - 5;
            const std::string text = head + std::string(pad, 'n') + "\r\n" + org + tail;
            ASSERT_EQ(text[at], '\\');
            SCOPED_TRACE(inputtest::Show(escape) + " at " + std::to_string(at));
            vcftest::ScopedBufferOption option(1);
            const auto lines = vcftest::Lines(vcftest::Run(text));
            // Summary (once) and rendering pass (once) show A;B and C.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "chars \"A;B\""), 2);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "chars \"C\""), 2);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "chars \"A\""), 0);
        }
    }
}

}  // namespace
