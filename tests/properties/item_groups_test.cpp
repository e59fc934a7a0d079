// Item groups (item1.TEL and the item1.X-ABLabel that names it): the label
// beside each property of its group, in the body and the summary block,
// wherever the label line stands; the label line then shows nothing.
// Every table is read in one piece, across refills of a few bytes and with
// a stop after every paragraph (RunCompactEveryWay); the compact form is
// render_helpers.h's.
#include "properties/render_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcftest::props {
namespace {

constexpr uint16_t kCard = VCF_FILE_ID_VCARD;

// An empty version leaves the VERSION line out altogether, which is how the 2.1 cases below are
// built; their expected body then starts without the Version paragraph. Each entry becomes one
// physical line, so a folded line is passed as two entries, the second starting with a space.
std::string CardOf(std::string_view version, std::initializer_list<std::string_view> lines) {
    std::string text = "BEGIN:VCARD\r\n";
    if (!version.empty()) text += "VERSION:" + std::string(version) + "\r\n";
    for (std::string_view l : lines) text += std::string(l) + "\r\n";
    return text + "END:VCARD\r\n";
}

// Counterpart of Para for a name that is shown as text and not by a label id. The list is passed
// already rendered, "/" for none or the result of List: Named("X-ABLabel", "/", "custom") gives
// "X-ABLabel/~~custom/".
std::string Named(std::string_view name, const std::string &list, std::string_view value) {
    return std::string(name) + list + "~~" + std::string(value) + "/";
}
std::string Version(std::string_view v) { return Para(VCF_LABEL_VERSION, "/", v); }

// These ids are positions in the run that starts at VCF_LABEL_TYPE_FIRST. A label inserted earlier
// in that run would make them stand for other types, so they have to move with it.
const uint32_t kHome = VCF_LABEL_TYPE_FIRST + 4;
const uint32_t kWork = VCF_LABEL_TYPE_FIRST + 5;
const uint32_t kInternet = VCF_LABEL_TYPE_FIRST + 22;

// A case covers the first section only. Each summary string has to equal one whole paragraph of
// the summary block; left empty, nothing is checked there, so a case can leave the rest of the
// block unstated.
struct Case {
    const char *name;
    std::string text;
    Paragraphs body;                  // the rendering pass of the first section
    std::vector<std::string> summary = {};   // paragraphs the summary block has among its own
};

// The assertions guard the index 0 used after them. As they return from this function, a card that
// fails to open also ends the cases after it. Indexing summaries[0] needs no check of its own,
// because RunCompact adds one entry to summaries and one to rendering for each section.
void Check(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The comparisons between the ways of reading happen inside this call. It returns the run
        // in one piece, so the expected body needs comparing only once.
        const CompactRun run = RunCompactEveryWay(c.text, kCard);
        ASSERT_EQ(run.openResult, 0);
        ASSERT_FALSE(run.rendering.empty());
        EXPECT_EQ(run.rendering[0], c.body);
        for (const std::string &s : c.summary) {
            const Paragraphs &head = run.summaries[0];
            EXPECT_NE(std::find(head.begin(), head.end(), s), head.end()) << s << "\n" << ::testing::PrintToString(head);
        }
    }
}

// The label takes the place of one more TYPE item and comes after the real ones: TYPE=HOME with
// the label custom gives the home id, then "custom". In the body the list stands between the
// property's label and its value; in the summary it follows the value, as in "555        ( custom,
// )/".
TEST(ItemGroups, TheLabelStandsBesideItsProperty) {
    // No expected body has a paragraph for the label line, because a label that was used leaves
    // nothing behind. In the case of two parts, a.TEL stays bare: the group is the whole name
    // before the last dot, so "a" is not "a.b". In the last case the label stands between its
    // properties, so those before it and the one after it are both covered, and empty components
    // still print their line.
    Check({
        {"the label after its property",
         CardOf("3.0", {"item1.TEL:555", "item1.X-ABLabel:custom"}),
         {Version("3.0"), Para(VCF_LABEL_TEL, List({"custom"}), "555"), "<2>"},
         {"555" + List({"custom"})}},
        {"the label before its property",
         CardOf("3.0", {"item1.X-ABLabel:custom", "item1.TEL;TYPE=HOME:555"}),
         {Version("3.0"), Para(VCF_LABEL_TEL, List({Id(kHome), "custom"}), "555"), "<2>"},
         {"555" + List({Id(kHome), "custom"})}},
        {"a group used by two properties, lines between",
         CardOf("3.0", {"item1.EMAIL;TYPE=INTERNET:a@b", "NOTE:n", "item1.X-ABLabel:Private", "item1.URL:http://x"}),
         {Version("3.0"), Para(VCF_LABEL_EMAIL, List({Id(kInternet), "Private"}), "a@b"),
          Para(VCF_LABEL_NOTE, "/", "n"), Para(VCF_LABEL_URL, List({"Private"}), "http://x"), "<2>"},
         {"a@b" + List({Id(kInternet), "Private"}), "http://x" + List({"Private"})}},
        {"group names match in any case",
         CardOf("4.0", {"ITEM1.X-ABDATE;VALUE=DATE-AND-OR-TIME:20190220", "item1.X-ABLABEL:_$!<Anniversary>!$_"}),
         {Version("4.0"), Para(VCF_LABEL_DATE, List({Id(VCF_LABEL_ANNIVERSARY)}), "20190220"), "<2>"}},
        {"a group of two parts",
         CardOf("3.0", {"a.b.TEL:1", "A.B.X-ABLabel:two", "a.TEL:2"}),
         {Version("3.0"), Para(VCF_LABEL_TEL, List({"two"}), "1"), Para(VCF_LABEL_TEL, "/", "2"), "<2>"}},
        {"every kind of paragraph shows it",
         CardOf("3.0", {"item1.ADR;TYPE=WORK:;;st;ci;;;", "item1.ORG:Acme;Sales", "item1.N:Doe;J",
                        "item1.X-FOO;TYPE=A:v", "item1.X-ABLabel:L", "item1.NOTE;ENCODING=QUOTED-PRINTABLE:a=3Db"}),
         {Version("3.0"),
          Id(VCF_LABEL_ADR) + List({Id(kWork), "L"}) + "~" + Id(VCF_LABEL_ADR_POBOX) + "~/~" +
              Id(VCF_LABEL_ADR_EXTENDED) + "~/~" + Id(VCF_LABEL_ADR_STREET) + "~st/~" + Id(VCF_LABEL_ADR_LOCALITY) +
              "~ci/~" + Id(VCF_LABEL_ADR_REGION) + "~/~" + Id(VCF_LABEL_ADR_POSTCODE) + "~/~" +
              Id(VCF_LABEL_ADR_COUNTRY) + "~/",
          Id(VCF_LABEL_ORG) + List({"L"}) + "~~Acme/~~Sales/",
          Id(VCF_LABEL_N) + List({"L"}) + "~" + Id(VCF_LABEL_N_FAMILY) + "~Doe/~" + Id(VCF_LABEL_N_GIVEN) + "~J/~" +
              Id(VCF_LABEL_N_ADDITIONAL) + "~/~" + Id(VCF_LABEL_N_PREFIX) + "~/~" + Id(VCF_LABEL_N_SUFFIX) + "~/",
          Named("X-FOO ( TYPE=A )", List({"L"}), "v"), Para(VCF_LABEL_NOTE, List({"L"}), "a=b"), "<2>"}},
    });
}

TEST(ItemGroups, LabelsInWordsAndAsWritten) {
    // The second member is what the list shows: an id where the written name has a translated
    // label, otherwise plain text.
    struct Label {
        const char *written;
        std::string shown;
    };
    // Pager, Work and Home share the labels of the TYPE values and Anniversary that of the
    // property; "home" in small letters finds the same label as "Home". The wrapper is taken off
    // only when it is complete and holds a name, so an empty or unclosed one stays as written.
    // Spaces before the text are dropped and those after it kept, and the value's backslash
    // escapes are decoded: "a\, b" shows as "a, b".
    const std::vector<Label> labels = {
        {"_$!<HomePage>!$_", Id(VCF_LABEL_WORD_HOME_PAGE)},
        {"_$!<Other>!$_", Id(VCF_LABEL_WORD_OTHER)},
        {"_$!<Mobile>!$_", Id(VCF_LABEL_WORD_MOBILE)},
        {"_$!<Main>!$_", Id(VCF_LABEL_WORD_MAIN)},
        {"_$!<HomeFAX>!$_", Id(VCF_LABEL_WORD_HOME_FAX)},
        {"_$!<WorkFAX>!$_", Id(VCF_LABEL_WORD_WORK_FAX)},
        {"_$!<OtherFAX>!$_", Id(VCF_LABEL_WORD_OTHER_FAX)},
        {"_$!<Pager>!$_", Id(VCF_LABEL_TYPE_FIRST + 11)},
        {"_$!<iPhone>!$_", Id(VCF_LABEL_WORD_IPHONE)},
        {"_$!<Anniversary>!$_", Id(VCF_LABEL_ANNIVERSARY)},
        {"_$!<Spouse>!$_", Id(VCF_LABEL_WORD_SPOUSE)},
        {"_$!<Child>!$_", Id(VCF_LABEL_WORD_CHILD)},
        {"_$!<Mother>!$_", Id(VCF_LABEL_WORD_MOTHER)},
        {"_$!<Father>!$_", Id(VCF_LABEL_WORD_FATHER)},
        {"_$!<Parent>!$_", Id(VCF_LABEL_WORD_PARENT)},
        {"_$!<Brother>!$_", Id(VCF_LABEL_WORD_BROTHER)},
        {"_$!<Sister>!$_", Id(VCF_LABEL_WORD_SISTER)},
        {"_$!<Friend>!$_", Id(VCF_LABEL_WORD_FRIEND)},
        {"_$!<Relative>!$_", Id(VCF_LABEL_WORD_RELATIVE)},
        {"_$!<Partner>!$_", Id(VCF_LABEL_WORD_PARTNER)},
        {"_$!<Assistant>!$_", Id(VCF_LABEL_WORD_ASSISTANT)},
        {"_$!<AssistantPhone>!$_", Id(VCF_LABEL_WORD_ASSISTANT_PHONE)},
        {"_$!<Manager>!$_", Id(VCF_LABEL_WORD_MANAGER)},
        {"_$!<School>!$_", Id(VCF_LABEL_WORD_SCHOOL)},
        {"_$!<Work>!$_", Id(kWork)},
        {"_$!<Home>!$_", Id(kHome)},
        {"_$!<home>!$_", Id(kHome)},
        // Any other name shows the name; any other text as written.
        {"_$!<Summer house>!$_", "Summer house"},
        {"_$!<>!$_", "_$!<>!$_"},
        {"_$!<Home>", "_$!<Home>"},
        {"GRAND_CENTRAL", "GRAND_CENTRAL"},
        {"  padded  ", "padded  "},
        {"a\\, b", "a, b"},
    };
    // Each label gets a card of its own, so no group or label is carried over from the entry
    // before it.
    for (const Label &l : labels) {
        SCOPED_TRACE(l.written);
        const std::string text = CardOf("3.0", {"item7.TEL:1", "item7.X-ABLabel:" + std::string(l.written)});
        const CompactRun run = RunCompactEveryWay(text, kCard);
        ASSERT_FALSE(run.rendering.empty());
        EXPECT_EQ(run.rendering[0], (Paragraphs{Version("3.0"), Para(VCF_LABEL_TEL, List({l.shown}), "1"), "<2>"}));
    }
    // Read under the label line's own ENCODING and CHARSET, and whole
    // however long.
    const std::string longLabel(300, 'x');
    // The first two cards have no VERSION line. In the first, =C3=BC has to become the one
    // character U+00FC. In the second, the byte C0 has to come through as C0 although the TEL line
    // names UTF-8; Compact leaves SetCharSet out, so it is the character code that is compared
    // here, not the set.
    Check({
        {"quoted-printable UTF-8 in a 2.1 card",
         CardOf("", {"item1.TEL:1", "item1.X-ABLabel;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:B=C3=BCro"}),
         {Para(VCF_LABEL_TEL, List({"B{char U+00FC}ro"}), "1"), "<2>"}},
        {"the label's CHARSET, not the property's",
         CardOf("", {"item1.TEL;CHARSET=UTF-8:1", "item1.X-ABLabel;CHARSET=windows-1251:\xC0"}),
         {Para(VCF_LABEL_TEL, List({"{char U+00C0}"}), "1"), "<2>"}},
        {"a long label whole", CardOf("3.0", {"item1.TEL:1", "item1.X-ABLabel:" + longLabel}),
         {Version("3.0"), Para(VCF_LABEL_TEL, List({longLabel}), "1"), "<2>"}},
        {"a folded label", CardOf("3.0", {"item1.TEL:1", "item1.X-ABLabel:fol", " ded"}),
         {Version("3.0"), Para(VCF_LABEL_TEL, List({"folded"}), "1"), "<2>"}},
    });
}

// A label line disappears only if it labels something. In each other case it is shown like any
// unknown property, and the properties keep the plain "/" of an empty list.
TEST(ItemGroups, WhatLabelsNothingShowsAsBefore) {
    const std::string customLabel = Named("X-ABLabel", "/", "custom");
    // The first card of two ends in "<3>" because another section follows, where a last section
    // ends in "<2>". In the nested case the EMAIL after the inner END:VCARD still gets "parent",
    // so the inner item1 neither replaces nor ends the outer one. The AGENT's card prints nothing,
    // and its TEL does not count as a use of the outer label.
    Check({
        {"a label without a property of its group",
         CardOf("3.0", {"item1.X-ABLabel:custom", "item2.TEL:1"}),
         {Version("3.0"), customLabel, Para(VCF_LABEL_TEL, "/", "1"), "<2>"}},
        {"a label without a group", CardOf("3.0", {"X-ABLabel:custom", "TEL:1"}),
         {Version("3.0"), customLabel, Para(VCF_LABEL_TEL, "/", "1"), "<2>"}},
        {"an empty label", CardOf("3.0", {"item1.TEL:1", "item1.X-ABLabel:"}),
         {Version("3.0"), Para(VCF_LABEL_TEL, "/", "1"), Named("X-ABLabel", "/", ""), "<2>"}},
        {"a second label of the group: the first labels it",
         CardOf("3.0", {"item1.X-ABLabel:first", "item1.TEL:1", "item1.X-ABLabel:second"}),
         {Version("3.0"), Para(VCF_LABEL_TEL, List({"first"}), "1"), Named("X-ABLabel", "/", "second"), "<2>"}},
        {"a group belongs to its card",
         "BEGIN:VCARD\r\nitem1.X-ABLabel:one\r\nEND:VCARD\r\nBEGIN:VCARD\r\nitem1.TEL:1\r\nEND:VCARD\r\n",
         {Named("X-ABLabel", "/", "one"), "<3>"}},
        {"a card nested in the card has groups of its own",
         CardOf("3.0", {"item1.X-ABLabel:parent", "BEGIN:VCARD", "item1.TEL:1", "item1.X-ABLabel:nested",
                        "END:VCARD", "item1.EMAIL:e"}),
         {Version("3.0"), "~" + Id(VCF_LABEL_CARD) + "/", "~" + Id(VCF_LABEL_TEL) + "/~~1/",
          "~X-ABLabel/~~nested/", Para(VCF_LABEL_EMAIL, List({"parent"}), "e"), "<2>"}},
        {"an AGENT's card has no part in the card's groups",
         CardOf("", {"item1.X-ABLabel:lost?", "AGENT:", "BEGIN:VCARD", "item1.TEL:1", "END:VCARD", "FN:A"}),
         {Named("X-ABLabel", "/", "lost?"), Para(VCF_LABEL_FN, "/", "A"), "<2>"}},
    });
    // The second card of the first case stands on its own.
    const CompactRun two = RunCompactEveryWay(
        "BEGIN:VCARD\r\nitem1.X-ABLabel:one\r\nEND:VCARD\r\nBEGIN:VCARD\r\nitem1.TEL:1\r\nEND:VCARD\r\n", kCard);
    // Two cards make two sections; the count is asserted first because the next line reads the
    // second one.
    ASSERT_EQ(two.rendering.size(), 2u);
    EXPECT_EQ(two.rendering[1], (Paragraphs{Para(VCF_LABEL_TEL, "/", "1"), "<2>"}));
}

// The first 32 groups are kept: the 33rd group's label line shows itself,
// its property shows no label, and nothing else changes.
TEST(ItemGroups, ThirtyThreeGroups) {
    // Both orders are run because the 33rd group is met through its label line in one and through
    // its property in the other, and the limit has to act the same way on both.
    for (const bool labelFirst : {false, true}) {
        SCOPED_TRACE(labelFirst ? "labels before their properties" : "labels after their properties");
        std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        Paragraphs expected = {Version("3.0")};
        for (int n = 1; n <= 33; ++n) {
            const std::string group = "item" + std::to_string(n);
            const std::string tel = group + ".TEL:" + std::to_string(n) + "\r\n";
            const std::string label = group + ".X-ABLabel:L" + std::to_string(n) + "\r\n";
            text += labelFirst ? label + tel : tel + label;
            const std::string value = std::to_string(n);
            // Groups 1 to 32 print one paragraph each. Group 33 prints two, a bare TEL and the
            // label line itself, in the order in which they stand in the card.
            if (n <= 32) {
                expected.push_back(Para(VCF_LABEL_TEL, List({"L" + value}), value));
            } else {
                const std::string shown = Named("X-ABLabel", "/", "L33");
                if (labelFirst) expected.push_back(shown);
                expected.push_back(Para(VCF_LABEL_TEL, "/", value));
                if (!labelFirst) expected.push_back(shown);
            }
        }
        text += "END:VCARD\r\n";
        expected.push_back("<2>");
        const CompactRun run = RunCompactEveryWay(text, kCard);
        ASSERT_EQ(run.rendering.size(), 1u);
        EXPECT_EQ(run.rendering[0], expected);
        // The summary's ten phones, each with its label.
        const Paragraphs &head = run.summaries[0];
        // The phones share one paragraph, each ending in the "/" of its list: "1        ( L1, )/2
        // ( L2, )/" and so on. As the whole paragraph has to match, an eleventh phone in it would
        // fail the test.
        std::string phones;
        for (int n = 1; n <= 10; ++n) phones += std::to_string(n) + List({"L" + std::to_string(n)});
        EXPECT_NE(std::find(head.begin(), head.end(), phones), head.end()) << ::testing::PrintToString(head);
    }
}

// The hash the groups are kept by (FNV-1a over the folded name): two
// names of one hash are told apart by the names themselves.
uint32_t Fnv(std::string_view s) {
    uint32_t h = 2166136261u;
    // The cast keeps bytes above 0x7F from being sign-extended into the xor where char is signed,
    // and the unsigned product wraps at 32 bits, as FNV-1a requires.
    for (const char c : s) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}
TEST(ItemGroups, NamesThatShareAHash) {
    // The first two of g0, g1, ... to share a hash.
    const std::string a = "g115728";
    const std::string b = "G2169004";   // in capitals: folded, the hash is that of a
    // Without a real collision the cases below would show nothing about names that share a hash.
    // Fnv does no folding itself, so the second name is spelled in small letters here.
    ASSERT_EQ(Fnv(a), Fnv("g2169004"));
    // In the second case both groups have a property before either label arrives: "la" goes to the
    // first, while "lb" is shown as a line of its own and its TEL stays bare. In the third the
    // label comes first, and the TEL whose group merely shares its hash must not take it.
    Check({
        {"the other group takes no label that is not its own",
         CardOf("3.0", {a + ".TEL:1", a + ".X-ABLabel:la", b + ".TEL:2"}),
         {Version("3.0"), Para(VCF_LABEL_TEL, List({"la"}), "1"), Para(VCF_LABEL_TEL, "/", "2"), "<2>"},
         {"1" + List({"la"}) + "2/"}},
        {"the label of a second group of one hash shows itself",
         CardOf("3.0", {a + ".TEL:1", b + ".TEL:2", a + ".X-ABLabel:la", b + ".X-ABLabel:lb"}),
         {Version("3.0"), Para(VCF_LABEL_TEL, List({"la"}), "1"), Para(VCF_LABEL_TEL, "/", "2"),
          Named("X-ABLabel", "/", "lb"), "<2>"}},
        {"a label whose group has only a name of the same hash",
         CardOf("3.0", {b + ".X-ABLabel:lb", a + ".TEL:1"}),
         {Version("3.0"), Named("X-ABLabel", "/", "lb"), Para(VCF_LABEL_TEL, "/", "1"), "<2>"}},
    });
}

}  // namespace
}  // namespace vcftest::props
