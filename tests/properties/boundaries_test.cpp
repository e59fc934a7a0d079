// Card boundaries: END looking for the next card, one section per card or
// calendar entry, and AGENT passing over a nested card.
#include "properties/render_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vcftest::props {
namespace {

constexpr uint16_t kCard = VCF_FILE_ID_VCARD;
constexpr uint16_t kCal = VCF_FILE_ID_VCALENDAR;

Lines Note(std::string_view text) { return Join({OpenLabelLine(79400), PlainValue(text), CloseValue()}); }
Lines Fn(std::string_view text) { return Join({OpenLabelLine(79393), PlainValue(text), CloseValue()}); }
Lines Summary(std::string_view text) { return Join({OpenLabelLine(79609), PlainValue(text), CloseValue()}); }
Lines Tel(std::string_view text) {
    return Join({OpenLabel(79406), {"SetStyle 1"}, NoTypeList(), PlainValue(text), CloseValue()});
}

// Each section's rendering pass as paragraphs, the closing break included.
std::vector<std::vector<Lines>> Sections(const std::string &text, uint16_t fileId = kCard) {
    const auto result = vcftest::Run(text, fileId);
    EXPECT_TRUE(result.reachedEnd);
    EXPECT_FALSE(result.hitLimit);
    std::vector<std::vector<Lines>> sections;
    for (std::size_t i = 0; i < result.sections; ++i)
        sections.push_back(SplitParagraphs(RenderingPass(SectionLines(result, i))));
    return sections;
}

const Lines kNext = {"PutBreak 3 0"};
const Lines kEnd = {"PutBreak 2 0"};

TEST(CardBoundaries, OneSectionPerCard) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::vector<Lines>> expected;
    };
    const std::vector<Case> cases = {
        {"one card", Card({"FN:A"}), {{Fn("A"), kEnd}}},
        {"two cards", Card({"FN:A"}) + Card({"FN:B"}), {{Fn("A"), kNext}, {Fn("B"), kEnd}}},
        {"three cards, lower-case begin", Card({"FN:A"}) + "begin:vcard\r\nFN:B\r\nend:vcard\r\n" + Card({"FN:C"}),
         {{Fn("A"), kNext}, {Fn("B"), kNext}, {Fn("C"), kEnd}}},
        {"text between cards renders nothing",
         Card({"FN:A"}) + "some words\r\nNOTE:between\r\n\r\n" + Card({"FN:B"}),
         {{Fn("A"), kNext}, {Fn("B"), kEnd}}},
        {"END as the last line with nothing after it", Card({"FN:A"}) + "\r\n\r\n", {{Fn("A"), kEnd}}},
        {"a card without END", "BEGIN:VCARD\r\nFN:A\r\nNOTE:n", {{Fn("A"), Note("n"), kEnd}}},
        {"BEGIN :VCARD is not found: the rest belongs to no card",
         Card({"FN:A"}) + "BEGIN :VCARD\r\nFN:B\r\nEND:VCARD\r\n", {{Fn("A"), kEnd}}},
        {"BEGIN;X=1:VCARD is not found either, the next begin: is",
         Card({"FN:A"}) + "BEGIN;X=1:VCARD\r\nFN:B\r\nEND:VCARD\r\n" + Card({"FN:C"}),
         {{Fn("A"), kNext}, {Fn("C"), kEnd}}},
        {"a 0xFF byte between cards is passed over",
         Card({"FN:A"}) + "\xFF\xFF junk \xFF\r\n" + Card({"FN:B"}), {{Fn("A"), kNext}, {Fn("B"), kEnd}}},
        {"a 0xFF byte in the END value", "BEGIN:VCARD\r\nFN:A\r\nEND:VC\xFF" "ARD\r\n" + Card({"FN:B"}),
         {{Fn("A"), kNext}, {Fn("B"), kEnd}}},
        {"the scan resumes right after a b that did not match",
         Card({"FN:A"}) + "b\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n", {{Fn("A"), kNext}, {Fn("B"), kEnd}}},
        {"a B that is not begin: is passed over",
         Card({"FN:A"}) + "Bogus: b\r\nBEGIN\r\nbegi\r\n" + Card({"FN:B"}), {{Fn("A"), kNext}, {Fn("B"), kEnd}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Sections(c.text), c.expected);
    }
}

TEST(CardBoundaries, BeginInsideANoteBetweenCardsStartsTheNextSection) {
    // The scan finds "begin:" anywhere.  The next section starts on its b;
    // its rendering pass starts one byte earlier, on the ":" before it, so
    // the rest of that line renders under an empty name.
    const std::string text = Card({"FN:A"}) + "NOTE:begin:x\r\n" + Card({"FN:B"});
    const auto sections = Sections(text);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0], (std::vector<Lines>{Fn("A"), kNext}));
    const Lines emptyName = Join({{"SetStyle 8", "SetStyle 0"}, Text("", false), {"SetStyle 1"},
                                  {"PutSpecialChar 5", "PutSpecialChar 1", "PutSpecialChar 1", "chars \"begin:x\""},
                                  CloseValue()});
    EXPECT_EQ(sections[1], (std::vector<Lines>{emptyName, Fn("B"), kEnd}));
}

TEST(CardBoundaries, SecondSectionHasItsOwnSummary) {
    const auto result = vcftest::Run(Card({"FN:Alice", "TEL:1"}) + Card({"FN:Bob"}));
    ASSERT_EQ(result.sections, 2u);
    const Lines second = SectionLines(result, 1);
    ASSERT_GE(second.size(), 6u);
    // Section setup without the style definitions, then the summary name.
    EXPECT_EQ(Lines(second.begin(), second.begin() + 6),
              (Lines{"StartSection 0 0 0", "SetTextOptionA 1 0", "SetTextOptionB 1 0", "SetStyle 3",
                     "SetCharSet 0x00030100", "chars \"Bob\""}));
    for (const std::string &line : second) EXPECT_NE(line, "chars \"Alice\"");
}

TEST(CardBoundaries, CalendarEntriesAreSections) {
    const std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:1.0\r\n"
        "BEGIN:VEVENT\r\nSUMMARY:one\r\nEND:VEVENT\r\n"
        "BEGIN:VTODO\r\nSUMMARY:two\r\nEND:VTODO\r\n"
        "BEGIN:VEVENT\r\nSUMMARY:three\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    const Lines version = Join({OpenLabelLine(79411), PlainValue("1.0"), CloseValue()});
    // The first section holds the calendar's own properties and the first
    // entry; END:VEVENT then END:VCALENDAR and nothing else ends the input.
    EXPECT_EQ(Sections(text, kCal), (std::vector<std::vector<Lines>>{
                                        {version, Summary("one"), kNext},
                                        {Summary("two"), kNext},
                                        {Summary("three"), kEnd},
                                    }));
}

TEST(Agent, NestedCardIsPassedOver) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<Lines> expected;
    };
    const std::vector<Case> cases = {
        {"a nested card", Card({"FN:Outer", "AGENT:", "BEGIN:VCARD", "N:Friday;Fred", "END:VCARD", "NOTE:after"}),
         {Fn("Outer"), Note("after"), kEnd}},
        {"nested BEGIN on the AGENT line's next line, in lower case",
         Card({"AGENT:", "begin:vcard", "TEL:9", "end:vcard", "TEL:1"}), {Tel("1"), kEnd}},
        {"depth 2: both ENDs are needed",
         Card({"AGENT:", "BEGIN:VCARD", "AGENT:", "BEGIN:VCARD", "N:Deep", "END:VCARD", "N:Mid", "END:VCARD",
               "NOTE:after"}),
         {Note("after"), kEnd}},
        {"BEGIN directly followed by END", Card({"AGENT:", "BEGIN:VCARD", "END:VCARD", "NOTE:after"}),
         {Note("after"), kEnd}},
        {"an END with parameters or a group does not count",
         Card({"AGENT:", "BEGIN:VCARD", "END;X=1:VCARD", "a.END:VCARD", "END:VCARD", "NOTE:after"}),
         {Note("after"), kEnd}},
        {"AGENT:CID:x, then TEL: the TEL line is rendered", Card({"AGENT:CID:x", "TEL:555"}), {Tel("555"), kEnd}},
        // The line after AGENT ends its token at the line end, which reads
        // the next line's first character ahead; reading the line again
        // must not deliver that character first.
        {"a line without colon after AGENT is read again as it stands", Card({"AGENT:x", "Fred", ":orphan"}),
         {Join({{"SetStyle 8", "SetStyle 0"}, Text("", false), {"SetStyle 1"},
                {"PutSpecialChar 5", "PutSpecialChar 1", "PutSpecialChar 1", "chars \"orphan\""}, CloseValue()}),
          kEnd}},
        {"an AGENT value with a parameter", Card({"AGENT;VALUE=URL:http://a", "NOTE:n"}), {Note("n"), kEnd}},
        {"nested card without END: the rest is skipped",
         "BEGIN:VCARD\r\nAGENT:\r\nBEGIN:VCARD\r\nN:x\r\nNOTE:never", {kEnd}},
        {"nested card without END swallows the outer END",
         Card({"AGENT:", "BEGIN:VCARD", "N:x", "NOTE:no"}) + "NOTE:still this card\r\n",
         {Note("still this card"), kEnd}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto sections = Sections(c.text);
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0], c.expected);
    }
}

TEST(Agent, NestingDeeperThanSixteenBitsIsCounted) {
    // 65536 nested BEGIN lines: a 16-bit depth would wrap to 0 at the last
    // one and let the nested ENDs end the outer card.
    constexpr std::size_t kDepth = 65536;
    std::string text = "BEGIN:VCARD\r\nAGENT:\r\n";
    for (std::size_t i = 0; i < kDepth; ++i) text += "BEGIN:VCARD\r\n";
    for (std::size_t i = 0; i < kDepth; ++i) text += "END:VCARD\r\n";
    text += "NOTE:after\r\nEND:VCARD\r\n";
    const auto sections = Sections(text);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0], (std::vector<Lines>{Note("after"), kEnd}));
}

TEST(Agent, CardAfterACardWithAnAgentIsASectionOfItsOwn) {
    const auto sections =
        Sections(Card({"AGENT:", "BEGIN:VCARD", "FN:Nested", "END:VCARD", "FN:A"}) + Card({"FN:B"}));
    EXPECT_EQ(sections, (std::vector<std::vector<Lines>>{{Fn("A"), kNext}, {Fn("B"), kEnd}}));
}

TEST(Agent, CollectingPassEndsAtTheNestedEnd) {
    // The collecting pass does not know nested cards: the nested N is
    // recorded, the nested END ends the collection, and the outer FN after
    // it never reaches the summary; the rendering pass still shows it.
    const auto result =
        vcftest::Run(Card({"AGENT:", "BEGIN:VCARD", "N:Friday;Fred", "END:VCARD", "FN:Outer", "TEL:1"}));
    ASSERT_EQ(result.sections, 1u);
    const Lines section = SectionLines(result, 0);
    const Lines rendering = RenderingPass(section);
    const Lines summary(section.begin(), section.end() - static_cast<std::ptrdiff_t>(rendering.size()));
    // The name entry built from N (prefix, given, additional, family, suffix).
    const Lines name = {"SetStyle 3", "SetCharSet 0x00030100", "PutSpecialChar 6", "SetCharSet 0x00030100",
                        "chars \"Fred\"", "PutSpecialChar 6", "SetCharSet 0x00030100", "PutSpecialChar 6",
                        "SetCharSet 0x00030100", "chars \"Friday\"", "PutSpecialChar 6", "SetCharSet 0x00030100",
                        "PutBreak 1 0"};
    EXPECT_NE(std::search(summary.begin(), summary.end(), name.begin(), name.end()), summary.end())
        << ::testing::PrintToString(summary);
    EXPECT_EQ(std::find(summary.begin(), summary.end(), "chars \"Outer\""), summary.end());
    EXPECT_EQ(std::find(summary.begin(), summary.end(), "chars \"1\""), summary.end());
    EXPECT_EQ(SplitParagraphs(rendering), (std::vector<Lines>{Fn("Outer"), Tel("1"), kEnd}));
}

}  // namespace
}  // namespace vcftest::props

namespace vcftest::props {
namespace {

TEST(StopAndResume, EveryHandlerStopsAfterItsParagraphAndGoesOn) {
    // A host that answers 1 to every paragraph break gets the same events
    // as one that never stops, with a read call per rendered paragraph.
    const std::vector<std::pair<std::string, uint16_t>> inputs = {
        {Card({"N:Doe;John", "FN:John Doe", "ADR;HOME:;;1 Main St;Town", "TEL;CELL:1", "EMAIL:a@b.c", "ORG:A;B",
               "REV:2020;x", "X-FOO;P=1:bar", "PHOTO;VALUE=URL:http://p", "LOGO;ENCODING=BASE64:QUJD",
               "KEY;TYPE=PGP:k", "AGENT:", "BEGIN:VCARD", "FN:nested", "END:VCARD", "NOTE:last"}) +
             Card({"FN:second", "SOUND;ENCODING=BASE64:QUJD", " RA=="}),
         kCard},
        {"BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:s\r\nATTENDEE;ROLE=OWNER:j\r\n"
         "DALARM:t;s;r;d;e\r\nATTACH;VALUE=BINARY;ENCODING=BASE64:QUJD\r\nCATEGORIES:A;B\r\nEND:VEVENT\r\n"
         "BEGIN:VTODO\r\nMALARM:t;;;m;n\r\nATTACH;VALUE=BINARY;ENCODING=BASE64;X-FILENAME=f:QUJD\r\nEND:VTODO\r\n"
         "END:VCALENDAR\r\n",
         kCal},
    };
    for (const auto &[text, fileId] : inputs) {
        SCOPED_TRACE(text.substr(0, 40));
        const auto plain = vcftest::Run(text, fileId);
        hostkit::SessionOptions stopping;
        stopping.stopAtEveryParagraph = true;
        const auto stopped = vcftest::Run(text, fileId, stopping);
        EXPECT_TRUE(stopped.reachedEnd);
        EXPECT_EQ(stopped.sections, plain.sections);
        EXPECT_EQ(Lines(vcftest::Lines(stopped)), Lines(vcftest::Lines(plain)));
        // Each rendered paragraph ends one read call.
        std::size_t paragraphs = 0;
        for (std::size_t i = 0; i < plain.sections; ++i)
            for (const std::string &line : RenderingPass(SectionLines(plain, i))) paragraphs += line == "PutBreak 1 0";
        EXPECT_GE(stopped.readCalls, paragraphs);
    }
}

}  // namespace
}  // namespace vcftest::props
