// TYPE values that are no keyword: shown as written after the labels, in
// the body and in the summary block, which reads them again from the line
// of each phone and e-mail slot.
#include "render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using rendertest::Cat;
using rendertest::Chars;
using rendertest::L;
using Lines = std::vector<std::string>;

constexpr const char *kUtf8 = "SetCharSet 0x14B00000";
constexpr const char *kDefault = "SetCharSet 0x00030100";
constexpr const char *k1251 = "SetCharSet 0x14E30100";
constexpr const char *kSep = "PutSpecialChar 6";

// EmitText of `text` under `set`: the set, the characters, and the default
// set after a set of its own.
Lines Text(const char *set, const std::string &text) {
    Lines lines = {set};
    if (!text.empty()) lines.push_back(Chars(text));
    if (std::string(set) != kDefault) lines.push_back(kDefault);
    return lines;
}

// A type list: its labels, then its texts, each followed by the separator.
Lines TypeList(std::vector<uint32_t> labels, std::vector<std::string> texts, const char *set = kDefault) {
    Lines lines = Text(set, "        ( ");
    for (uint32_t label : labels) {
        lines.push_back("PutStringById " + std::to_string(label));
        lines.push_back(kSep);
    }
    for (const std::string &text : texts) {
        const Lines t = Text(set, text);
        lines.insert(lines.end(), t.begin(), t.end());
        lines.push_back(kSep);
    }
    const Lines close = Text(set, " )");
    lines.insert(lines.end(), close.begin(), close.end());
    lines.push_back("PutSpecialChar 5");
    return lines;
}

bool Contains(const Lines &haystack, const Lines &needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

constexpr uint32_t kTel = VCF_LABEL_TEL;
constexpr uint32_t kEmail = VCF_LABEL_EMAIL;
constexpr uint32_t kHome = 79428;
constexpr uint32_t kWork = 79429;
constexpr uint32_t kCell = 79434;
constexpr uint32_t kInternet = 79446;

struct Case {
    const char *name;
    std::string version;
    std::vector<std::string> lines;   // the card's lines after BEGIN and VERSION
    // Sequences that the body, and the summary block, hold.
    std::vector<Lines> body;
    std::vector<Lines> summary;
};

// The body's start of a TEL or EMAIL paragraph and its type list.
Lines Opened(uint32_t label, const Lines &typeList) {
    return Cat({L("SetStyle 8", "SetStyle 0", "PutStringById " + std::to_string(label), "SetStyle 1"), typeList});
}
// A summary line: the value as EmitText-like characters, then the type list.
Lines Entry(const std::string &value, const Lines &typeList, const char *set = kDefault) {
    return Cat({Text(set, value), typeList});
}

std::string CardOf(const Case &c, std::size_t padding) {
    std::string text = "BEGIN:VCARD\r\nVERSION:" + c.version + "\r\n";
    // A note that puts the middle of the first line across the end of the
    // reader's first 2 KiB.
    if (padding > 0) {
        const std::size_t at = text.size() + 7 + c.lines[0].size() / 2;
        text += "NOTE:" + std::string(padding > at ? padding - at : 1, 'n') + "\r\n";
    }
    for (const std::string &line : c.lines) text += line + "\r\n";
    return text + "END:VCARD\r\n";
}

TEST(TypeValuesAsWritten, BodyAndSummary) {
    const std::string long70(70, 'y');
    const Case cases[] = {
        {"an x- value and a keyword in one list", "3.0", {"TEL;TYPE=X-FOO,cell:1"},
         {Opened(kTel, TypeList({kCell}, {"X-FOO"}))}, {Entry("1", TypeList({kCell}, {"X-FOO"}))}},
        {"a word that is no keyword", "3.0", {"EMAIL;TYPE=school:a@b"},
         {Opened(kEmail, TypeList({}, {"school"}))}, {Entry("a@b", TypeList({}, {"school"}))}},
        {"a bare x- parameter of 2.1 before a keyword", "2.1", {"TEL;X-CUSTOM;CELL:2"},
         {Opened(kTel, TypeList({kCell}, {"X-CUSTOM"}))}, {Entry("2", TypeList({kCell}, {"X-CUSTOM"}))}},
        {"bare words in their order after the labels", "2.1", {"TEL;WhatsApp;CELL;main;HOME:3"},
         {Opened(kTel, TypeList({kHome, kCell}, {"WhatsApp", "main"}))},
         {Entry("3", TypeList({kHome, kCell}, {"WhatsApp", "main"}))}},
        {"an x- value, then a TYPE with a keyword", "2.1", {"TEL;TYPE=X-A;TYPE=HOME:4"},
         {Opened(kTel, TypeList({kHome}, {"X-A"}))}, {Entry("4", TypeList({kHome}, {"X-A"}))}},
        {"the first four kept, the fifth dropped", "3.0", {"TEL;TYPE=a,b;c;TYPE=d,e:5"},
         {Opened(kTel, TypeList({}, {"a", "b", "c", "d"}))}, {Entry("5", TypeList({}, {"a", "b", "c", "d"}))}},
        {"a long value cut at 63 characters", "3.0", {"TEL;TYPE=" + long70 + ":6"},
         {Opened(kTel, TypeList({}, {std::string(63, 'y')}))}, {Entry("6", TypeList({}, {std::string(63, 'y')}))}},
        {"a list folded inside", "3.0", {"TEL;TYPE=X-A,", " cell:7"},
         {Opened(kTel, TypeList({kCell}, {"X-A"}))}, {Entry("7", TypeList({kCell}, {"X-A"}))}},
        {"quoted in 3.0", "3.0", {"TEL;TYPE=\"x-a,work\":8"},
         {Opened(kTel, TypeList({kWork}, {"x-a"}))}, {Entry("8", TypeList({kWork}, {"x-a"}))}},
        {"4.0 escapes decoded in both", "4.0", {"TEL;TYPE=\"x-a^'b,cell\":9"},
         {Opened(kTel, TypeList({kCell}, {"x-a\"b"}, kUtf8))},
         {Entry("9", TypeList({kCell}, {"x-a\"b"}, kUtf8), kUtf8)}},
        // The summary reads only the TYPE values again: a CHARSET, VALUE or
        // ENCODING of the line keeps doing what it did.
        {"a CHARSET on the line stays out of the summary", "2.1",
         {"TEL;CHARSET=UTF-8;TYPE=X-A:10", "EMAIL;INTERNET;X-B:e", "NOTE;CHARSET=windows-1251:n"},
         {Opened(kTel, TypeList({}, {"X-A"}, kUtf8)), Opened(kEmail, TypeList({kInternet}, {"X-B"}, kUtf8))},
         {Cat({Entry("10", TypeList({}, {"X-A"}, k1251), k1251), L("PutBreak 1 0", "SetStyle 6"),
               Entry("e", TypeList({kInternet}, {"X-B"}, k1251), k1251)})}},
        {"a quoted-printable value", "2.1", {"TEL;ENCODING=QUOTED-PRINTABLE;TYPE=X-A:=31=32"},
         {Opened(kTel, TypeList({}, {"X-A"}))}, {Entry("12", TypeList({}, {"X-A"}))}},
        {"a slot without such values after one with", "2.1", {"TEL;TYPE=X-A:13", "TEL;HOME:14", "TEL:15"},
         {Opened(kTel, TypeList({kHome}, {}))},
         {Cat({Entry("13", TypeList({}, {"X-A"})), Entry("14", TypeList({kHome}, {})), Text(kDefault, "15"),
               L("PutSpecialChar 5")})}},
        // Parameters of a line that never reaches its value stay for the
        // next line's, which the summary reads from the first line on.
        {"a line that ends inside a parameter", "2.1", {"TEL;X-A;B", "TEL;X-C:16"},
         {Opened(kTel, TypeList({}, {"X-A", "X-C"}))}, {Entry("16", TypeList({}, {"X-A", "X-C"}))}},
        {"a line that ends after a parameter: the next line's name is one too", "2.1", {"TEL;X-A;", "TEL;X-B:17"},
         {Opened(kTel, TypeList({}, {"X-A", "TEL", "X-B"}))}, {Entry("17", TypeList({}, {"X-A", "TEL", "X-B"}))}},
        {"an address shows them in the body", "2.1", {"ADR;HOME;X-OTHER:;;s;c;;;"},
         {Cat({L("SetStyle 7", "SetStyle 0", "PutStringById " + std::to_string(VCF_LABEL_ADR), "SetStyle 1"),
               TypeList({kHome}, {"X-OTHER"})})},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t padding : {std::size_t{0}, std::size_t{2048}}) {
            SCOPED_TRACE(padding == 0 ? "plain" : "across a refill");
            const std::string text = CardOf(c, padding);
            const auto plain = vcftest::Run(text);
            const Lines summary = rendertest::SummaryLines(plain);
            const Lines body = rendertest::RenderingLines(plain);
            for (const Lines &want : c.body) EXPECT_TRUE(Contains(body, want)) << ::testing::PrintToString(body);
            for (const Lines &want : c.summary) EXPECT_TRUE(Contains(summary, want)) << ::testing::PrintToString(summary);
            // Stopped after every paragraph, and read a few bytes at a time:
            // the same events.
            hostkit::SessionOptions stopping;
            stopping.stopAtEveryParagraph = true;
            EXPECT_EQ(vcftest::Lines(vcftest::Run(text, VCF_FILE_ID_VCARD, stopping)), vcftest::Lines(plain));
            hostkit::StreamFaults trickle;
            trickle.shortReads = 5;
            EXPECT_EQ(vcftest::Lines(vcftest::Run(text, VCF_FILE_ID_VCARD, {}, trickle)), vcftest::Lines(plain));
        }
    }
}

}  // namespace
