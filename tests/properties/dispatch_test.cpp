// The rendering pass: which handler each property name reaches, and the
// paragraph of every labelled family (plain text, type list, component
// list, first component, unrecognised name).
#include "properties/render_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace vcftest::props {
namespace {

// One row of RunCases. The input has to render exactly one paragraph, so a row for a card that
// states its VERSION does not fit here: VERSION renders a paragraph too. Tests with such input
// keep a table of their own and look at index 1.
struct Case {
    const char *name;
    std::string input;   // a whole file
    // Has to agree with the wrapper that built the input: kCard beside Card, kCal beside Calendar.
    // It matters to the result, since some names are recognised under kCal alone.
    uint16_t fileId;
    Lines expected;      // the one paragraph it renders
};

// A plain labelled paragraph: label line, two tabs and the value, line break.
Lines Plain(uint32_t label, std::string_view value) {
    return Join({OpenLabelLine(label), PlainValue(value), CloseValue()});
}

// The paragraph of an unrecognised name: the name as the label, the
// parameters echoed in " ( " ... " )", the raw value with no character set.
Lines Unrecognised(std::string_view name, std::string_view params, Lines value) {
    // An unrecognised name has no label id, so its own characters stand where PutStringById would,
    // after SetStyle 8. The false given to Text keeps the line open, because the parentheses or
    // the closing PutSpecialChar 5 still follow on it.
    Lines head = Join({{"SetStyle 8", "SetStyle 0"}, Text(name, false), {"SetStyle 1"}});
    // The parameters are pasted in verbatim, with no character set before them. Quotes and
    // backslashes must therefore arrive already escaped, as the log shows them: a parameter ending
    // in one backslash is passed with two. Text given to Plain is written unescaped. Empty params
    // leave out the parentheses as well.
    if (!params.empty()) head = Join({head, Text(" ( ", false), {"chars \"" + std::string(params) + "\""}, Text(" )", false)});
    return Join({head, {"PutSpecialChar 5", "PutSpecialChar 1", "PutSpecialChar 1"}, value, CloseValue()});
}
// Shorthand for a value that comes out as a single run of characters. A tab or a byte above 127
// splits the run, and such rows must pass Lines to the other overload. The text is pasted verbatim
// here too, so quotes in it need their escape.
Lines Unrecognised(std::string_view name, std::string_view params, std::string_view value) {
    // An empty value contributes no line at all, not an empty chars line; the tabs and the close
    // around it remain.
    return Unrecognised(name, params, value.empty() ? Lines{} : Lines{"chars \"" + std::string(value) + "\""});
}

// Renders each row and compares the whole paragraph, so the order of the emitted calls counts as
// much as their content. The row's name goes into the trace and identifies a failure.
void RunCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto paragraphs = RenderedParagraphs(c.input, c.fileId);
        // Guards the index below. ASSERT returns from RunCases, so a wrong count skips the
        // remaining rows, while a mismatch found by EXPECT lets them run. The full rendering is
        // printed because the paragraph count alone says little.
        ASSERT_EQ(paragraphs.size(), 1u) << ::testing::PrintToString(Rendered(c.input, c.fileId));
        EXPECT_EQ(paragraphs[0], c.expected);
    }
}

constexpr uint16_t kCard = VCF_FILE_ID_VCARD;
constexpr uint16_t kCal = VCF_FILE_ID_VCALENDAR;

TEST(LabelledText, EveryPlainMemberCarriesItsLabel) {
    // calendarOnly chooses both the wrapper and the file id. A member with false is rendered
    // twice, once in a card and once in a calendar.
    struct Member {
        const char *name;
        uint32_t label;
        bool calendarOnly;
    };
    // The labels follow no formula that a test could compute: SUMMARY, PRIORITY and STATUS lie far
    // from the 793xx and 794xx ids. LOCATION has an id between two calendar ones, yet is marked
    // false because a card recognises it as well.
    const std::vector<Member> members = {
        {"FN", 79393, false},          {"BDAY", 79391, false},         {"MAILER", 79398, false},
        {"TZ", 79408, false},          {"VERSION", 79411, false},      {"TITLE", 79407, false},
        {"ROLE", 79404, false},        {"GEO", 79394, false},          {"LOCATION", 79373, false},
        {"URL", 79410, false},         {"UID", 79409, false},          {"NOTE", 79400, false},
        {"SUMMARY", 79609, true},      {"CLASS", VCF_LABEL_CLASS, true}, {"DCREATED", 79364, true},
        {"COMPLETED", 79365, true},    {"DESCRIPTION", 79366, true},   {"DUE", 79368, true},
        {"DTEND", 79369, true},        {"EXDATE", 79370, true},        {"EXRULE", 79371, true},
        {"LAST-MODIFIED", 79372, true}, {"M-ALARM", 79374, true},      {"RNUM", 79375, true},
        {"PRIORITY", 79543, true},     {"RELATED-TO", 79377, true},    {"RRULE", 79379, true},
        {"SEQUENCE", 79381, true},     {"DTSTART", 79382, true},       {"STATUS", 85564, true},
        {"TRANSP", 79383, true},
    };
    for (const Member &m : members) {
        // VERSION keeps a valid value so that the card stays 2.1.
        const std::string value = std::string(m.name) == "VERSION" ? "2.1" : "a value; with: marks";
        // The usual value holds a semicolon and a second colon on purpose. A handler that split
        // components would cut it after "a value", and one that looked for the last colon would
        // start at " marks"; the expected paragraph shows the text whole.
        const std::string line = std::string(m.name) + ":" + value;
        SCOPED_TRACE(line);
        const std::string input = m.calendarOnly ? Calendar({line}) : Card({line});
        const auto paragraphs = RenderedParagraphs(input, m.calendarOnly ? kCal : kCard);
        ASSERT_EQ(paragraphs.size(), 1u);
        EXPECT_EQ(paragraphs[0], Plain(m.label, value));
        // The comparison takes the whole vector, so an extra paragraph in the calendar fails as
        // surely as a different one.
        if (!m.calendarOnly) {
            // The vCard names render the same in a calendar.
            EXPECT_EQ(RenderedParagraphs(Calendar({line}), kCal), paragraphs);
        }
    }
}

TEST(LabelledText, CalendarOnlyNamesInACardAreUnrecognised) {
    // Holds the calendar names with a plain label and those with special handling, such as the
    // alarms and ATTENDEE. "Summary" is there for its case: the name is echoed as written, so a
    // label in capitals would fail. RDATE and RESOURCES, which are component lists in a calendar,
    // must leave "a;b" in one piece.
    const std::vector<std::string> names = {
        "SUMMARY",  "CLASS",      "DCREATED",  "COMPLETED", "DESCRIPTION", "DALARM",
        "DUE",      "DTEND",      "EXDATE",    "EXRULE",   "LAST-MODIFIED", "M-ALARM", "RNUM",
        "PRIORITY", "PALARM",     "RELATED-TO", "RDATE",   "RRULE",     "RESOURCES",   "SEQUENCE",
        "DTSTART",  "STATUS",     "TRANSP",    "ATTENDEE", "AALARM",    "MALARM",      "ATTACH",
        "Summary",
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const auto paragraphs = RenderedParagraphs(Card({name + ":a;b"}), kCard);
        ASSERT_EQ(paragraphs.size(), 1u);
        EXPECT_EQ(paragraphs[0], Unrecognised(name, "", "a;b"));
    }
    // CATEGORIES of a card has its label, its value one text as written.
    const auto categories = RenderedParagraphs(Card({"CATEGORIES:a;b"}), kCard);
    ASSERT_EQ(categories.size(), 1u);
    // The same name in a calendar is a component list, where "WORK;MEETING" takes two lines. In a
    // card the semicolon is ordinary text, so the expected value is a single PlainValue under the
    // CATEGORIES label.
    EXPECT_EQ(categories[0], Join({OpenLabelLine(VCF_LABEL_CATEGORIES), PlainValue("a;b"), CloseValue()}));
}

TEST(LabelledText, NamesMatchInAnyCaseButOnlyWhole) {
    // One expectation serves all spellings, because the label is written from its id and the
    // input's case leaves no trace. SetStyle 1 is spelled out since the type list part comes
    // between label and value.
    const Lines tel = Join({OpenLabel(79406), {"SetStyle 1"}, NoTypeList(), PlainValue("555"), CloseValue()});
    // ENDX and TELX begin with a known name: a prefix match would close the card early or print
    // the telephone label. In the last row the hex escape stops at the L because L is no hex
    // digit; a letter from A to F in its place would be read into the escape. The byte itself
    // splits the name into three runs.
    RunCases({
        {"TEL", Card({"TEL:555"}), kCard, tel},
        {"Tel", Card({"Tel:555"}), kCard, tel},
        {"tEL", Card({"tEL:555"}), kCard, tel},
        {"TEL in a calendar", Calendar({"TEL:555"}), kCal, tel},
        {"a group prefix is not part of the name", Card({"home.TEL:555"}), kCard, tel},
        {"ENDX is not END", Card({"ENDX:1"}), kCard, Unrecognised("ENDX", "", "1")},
        {"TELX", Card({"TELX:555"}), kCard, Unrecognised("TELX", "", "555")},
        {"X- row is not a keyword", Card({"X-:v"}), kCard, Unrecognised("X-", "", "v")},
        {"a byte above 127 where a letter stands",
         Card({"T\xC9L:5"}),
         kCard,
         Join({{"SetStyle 8", "SetStyle 0", "SetCharSet 0x00030100", "chars \"T\"", "char U+00C9", "chars \"L\"",
                "SetStyle 1", "PutSpecialChar 5", "PutSpecialChar 1", "PutSpecialChar 1", "chars \"5\""},
               CloseValue()})},
    });
}

TEST(LabelledText, ValueEncodingChoosesTheEmitter) {
    // The first two rows carry the same characters, "a=3Db", and differ in the parameter alone.
    // Hex 3D is "=", so decoding gives "a=b" and plain text keeps all five characters. In the last
    // row the bytes C3 A9 join into U+00E9, and the closing SetCharSet goes back to the set that
    // plain text uses.
    RunCases({
        {"quoted-printable is decoded", Card({"NOTE;ENCODING=QUOTED-PRINTABLE:a=3Db"}), kCard, Plain(79400, "a=b")},
        {"plain text keeps = as it stands", Card({"NOTE:a=3Db"}), kCard, Plain(79400, "a=3Db")},
        {"leading blanks dropped in plain text", Card({"NOTE:   Ann"}), kCard, Plain(79400, "Ann")},
        {"empty value: the whole paragraph", Card({"NOTE:"}), kCard, Plain(79400, "")},
        {"utf-8 value between its character-set bracket",
         Card({"NOTE;CHARSET=utf-8:\xC3\xA9"}),
         kCard,
         Join({OpenLabelLine(79400),
               {"PutSpecialChar 1", "PutSpecialChar 1", "SetCharSet 0x14B00000", "char U+00E9",
                "SetCharSet 0x00030100"},
               CloseValue()})},
    });
}

TEST(LabelledText, TypeListStandsOnTheLabelLine) {
    auto typed = [](uint32_t label, Lines typeList, std::string_view value) {
        // The type list part is passed in ready made, because three outcomes differ: a list of
        // label ids, empty parentheses, or the plain line break of NoTypeList.
        return Join({OpenLabel(label), {"SetStyle 1"}, typeList, PlainValue(value), CloseValue()});
    };
    // HOME is 79428 and VOICE 79431 whichever comes first in the input. TYPE=GIF counts as a type
    // given but has no label here, so it yields TypeList({}) and not NoTypeList. In the last row
    // "=0D=0A" decodes to CR LF, which comes out as one line break followed by two fresh tabs, so
    // that the second line is indented like the first.
    RunCases({
        {"TEL with two types", Card({"TEL;HOME;VOICE:555"}), kCard, typed(79406, TypeList({79428, 79431}), "555")},
        {"table order, not input order", Card({"TEL;VOICE;HOME:555"}), kCard,
         typed(79406, TypeList({79428, 79431}), "555")},
        {"TYPE= form", Card({"TEL;TYPE=CELL;TYPE=pref:1"}), kCard, typed(79406, TypeList({79430, 79434}), "1")},
        {"no TYPE: a line break", Card({"TEL:555"}), kCard, typed(79406, NoTypeList(), "555")},
        {"picture format only: empty parentheses", Card({"TEL;TYPE=GIF:1"}), kCard, typed(79406, TypeList({}), "1")},
        {"EMAIL", Card({"EMAIL;INTERNET;PREF:a@b.c"}), kCard, typed(79392, TypeList({79430, 79446}), "a@b.c")},
        {"EMAIL without TYPE", Card({"EMAIL:a@b.c"}), kCard, typed(79392, NoTypeList(), "a@b.c")},
        {"LABEL with an x- type", Card({"LABEL;TYPE=X-SUMMER:Beach 1"}), kCard,
         typed(79397, TypeList({}, "X-SUMMER"), "Beach 1")},
        {"x- type after ordinary ones", Card({"TEL;WORK;TYPE=X-DESK:2"}), kCard,
         typed(79406, TypeList({79429}, "X-DESK"), "2")},
        {"quoted-printable value", Card({"LABEL;WORK;ENCODING=QUOTED-PRINTABLE:a=0D=0Ab"}), kCard,
         Join({OpenLabel(79397), {"SetStyle 1"}, TypeList({79429}), PlainValue("a"),
               {"PutSpecialChar 5", "PutSpecialChar 1", "PutSpecialChar 1", "chars \"b\""}, CloseValue()})},
    });
}

// A component list: every non-empty component on a line of its own.
Lines Components(uint32_t label, std::initializer_list<std::string_view> parts) {
    // Callers list just the components they expect to see and leave out the empty ones. With an
    // empty list the paragraph is the label and the closing break, which is what "ORG:;;" expects.
    // The true given to Text ends the line after each part.
    Lines lines = OpenLabelLine(label);
    for (std::string_view part : parts) lines = Join({lines, {"PutSpecialChar 1", "PutSpecialChar 1"}, Text(part, true)});
    return Join({lines, {"PutBreak 1 0"}});
}

TEST(LabelledText, ComponentListsShowNonEmptyComponents) {
    // ORG with nine components loses "h" and "i" past the seventh. The quoted-printable row fixes
    // the order of work: "A=3Bx;B" is split first, at its one literal semicolon, and then 3B is
    // decoded to ";", giving "A;x" and "B". Decoding first would have produced three components.
    RunCases({
        {"ORG", Card({"ORG:ACME;;Sales"}), kCard, Components(79401, {"ACME", "Sales"})},
        {"ORG with nine components shows seven", Card({"ORG:a;b;c;d;e;f;g;h;i"}), kCard,
         Components(79401, {"a", "b", "c", "d", "e", "f", "g"})},
        {"ORG with only empty components: the label alone", Card({"ORG:;;"}), kCard, Components(79401, {})},
        {"ORG blanks: leading dropped, trailing kept", Card({"ORG:  A  ;\tB"}), kCard, Components(79401, {"A  ", "B"})},
        {"ORG quoted-printable: an encoded ; does not split", Card({"ORG;ENCODING=QUOTED-PRINTABLE:A=3Bx;B"}), kCard,
         Components(79401, {"A;x", "B"})},
        {"CATEGORIES", Calendar({"CATEGORIES:WORK;MEETING"}), kCal, Components(85562, {"WORK", "MEETING"})},
        {"RDATE", Calendar({"RDATE:19960402T010000Z;19960403T010000Z"}), kCal,
         Components(79378, {"19960402T010000Z", "19960403T010000Z"})},
        {"RESOURCES", Calendar({"RESOURCES:EASEL;;PROJECTOR"}), kCal, Components(79380, {"EASEL", "PROJECTOR"})},
    });
}

// Declared ahead because the two escape tests below use it, while its definition stands next to
// the tests of REV.
Lines Rev(std::string_view value);

// "\\:" is a colon from 2.0 on, in values and wherever the reader reads; in
// 2.1 the backslash is shown.
TEST(LabelledText, EscapedColonIsAColon) {
    // Writes the file out with the given VERSION as its first property. VERSION renders a
    // paragraph of its own, so the line under test is found at index 1.
    auto card = [](const char *version, std::string_view line) {
        return "BEGIN:VCARD\r\nVERSION:" + std::string(version) + "\r\n" + std::string(line) + "\r\nEND:VCARD\r\n";
    };
    struct ColonCase {
        const char *name;
        std::string input;
        Lines paragraph;   // the paragraph after VERSION
    };
    // In the source "\\:" stands for two characters, a backslash and a colon. The last row traces
    // to parameter "P=a\" and value "b:v": the parameter ends at the first colon. Its expected
    // backslash is doubled because Unrecognised pastes the parameters as the log shows them.
    const std::vector<ColonCase> cases = {
        {"URL, 3.0", card("3.0", "URL:http\\://example.com/a"), Plain(79410, "http://example.com/a")},
        {"NOTE, 3.0", card("3.0", "NOTE:at 10\\:30"), Plain(79400, "at 10:30")},
        {"URL, 2.1 keeps the backslash", card("2.1", "URL:http\\://example.com/a"),
         Plain(79410, "http\\://example.com/a")},
        {"REV, 3.0", card("3.0", "REV:2024-01-15T10\\:15\\:00Z"), Rev("2024-01-15T10:15:00Z")},
        {"ORG component, 3.0", card("3.0", "ORG:A\\:B;C"), Components(79401, {"A:B", "C"})},
        {"unrecognised value, 3.0", card("3.0", "X-SITE:http\\://x.org"), Unrecognised("X-SITE", "", "http://x.org")},
        // A parameter knows no escapes: the backslash is a character of it,
        // and the colon ends it.
        {"ends a parameter, 3.0", card("3.0", "X-A;P=a\\:b:v"), Unrecognised("X-A", "P=a\\\\", "b:v")},
    };
    for (const ColonCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto paragraphs = RenderedParagraphs(c.input);
        // Two paragraphs: VERSION and the line under test. This check also protects the index that
        // follows.
        ASSERT_EQ(paragraphs.size(), 2u);
        EXPECT_EQ(paragraphs[1], c.paragraph);
    }
    // The summary's URL entry shows it too.
    const auto section = SectionLines(vcftest::Run(card("3.0", "URL:http\\://example.com/a")), 0);
    // Two occurrences are needed, one from the summary and one from the rendered paragraph. A
    // count of 1 means that one of the two still reads the value in another way.
    EXPECT_EQ(std::count(section.begin(), section.end(), "chars \"http://example.com/a\""), 2);
}

// An escaped ";" (2.0, 3.0) stays inside its component and an escaped ","
// is a comma there; in 2.1 a backslash is an ordinary character.
TEST(LabelledText, EscapedSemicolonStaysInsideItsComponent) {
    // Hides the outer Case inside this test. It holds one line and a version in place of a whole
    // file, so RunCases cannot take it and the loop below builds the file.
    struct Case {
        const char *name;
        const char *version;
        std::string line;
        uint16_t fileId;
        Lines paragraph;   // the paragraph after VERSION
    };
    // The lines that open an address paragraph. The parts follow, each with a label of its own,
    // and so the Components helper does not fit.
    const Lines street = {"SetStyle 7", "SetStyle 0", "PutStringById 79388", "SetStyle 1", "PutSpecialChar 5"};
    // Builds an address from its parts in input order. Empty parts have to be passed as "", since
    // a part's position decides its label.
    auto adr = [&](std::initializer_list<std::string_view> parts) {
        Lines lines = street;
        std::size_t i = 0;
        for (std::string_view part : parts) {
            // The label id is 79417 plus the position, and empty parts advance it too. In {"", "",
            // "Evil city;Semicolon", ...} the city is at position 2 and gets 79419; a full list of
            // seven ends at 79423.
            const Lines line = SubLabelLine(79417 + static_cast<uint32_t>(i++), part);
            lines.insert(lines.end(), line.begin(), line.end());
        }
        lines.push_back("PutBreak 1 0");
        return lines;
    };
    // If the escaped semicolon split the address, "Semicolon" would land in the fourth part and
    // push "way" to the fifth. In the fold row the backslash ends one line and the semicolon
    // begins the next: the fold has to be removed before the escape is recognised, and it leaves
    // no blank behind. The row ending in "C\" has a backslash with nothing after it, which is
    // shown.
    const std::vector<Case> cases = {
        {"ORG, 3.0", "3.0", "ORG:Smith\\; Jones;Sales", kCard, Components(79401, {"Smith; Jones", "Sales"})},
        {"ORG, 3.0, one component", "3.0", "ORG:A\\;B", kCard, Components(79401, {"A;B"})},
        {"ORG, 2.1: an escaped ';' stays inside, without its backslash", "2.1", "ORG:A\\;B", kCard,
         Components(79401, {"A;B"})},
        {"ORG, 2.1: another backslash is shown", "2.1", "ORG:A\\,B;C\\", kCard, Components(79401, {"A\\,B", "C\\"})},
        {"ORG, 3.0, escaped comma", "3.0", "ORG:A\\,B;C", kCard, Components(79401, {"A,B", "C"})},
        {"ADR: no part moves to the next field", "3.0", "ADR:;;Evil city\\;Semicolon;way;NC", kCard,
         adr({"", "", "Evil city;Semicolon", "way", "NC", "", ""})},
        {"ADR, escape across a fold", "3.0", "ADR:;;Evil city\\\r\n ;Semicolon;way", kCard,
         adr({"", "", "Evil city;Semicolon", "way", "", "", ""})},
        {"REV keeps an escaped ';'", "3.0", "REV:2020\\;x;rest", kCard, Rev("2020;x")},
        {"CATEGORIES", "3.0", "CATEGORIES:A\\;B;C", kCal, Components(85562, {"A;B", "C"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string kind = c.fileId == kCal ? "VCALENDAR" : "VCARD";
        // The row's line goes in unchanged, so the fold inside one of them reaches the reader as
        // written. BEGIN, END and the file id follow from the same field and cannot disagree.
        const std::string text = "BEGIN:" + kind + "\r\nVERSION:" + c.version + "\r\n" + c.line + "\r\nEND:" + kind + "\r\n";
        const auto paragraphs = RenderedParagraphs(text, c.fileId);
        ASSERT_EQ(paragraphs.size(), 2u);
        EXPECT_EQ(paragraphs[1], c.paragraph);
    }
    // The summary block reads components the same way.
    const auto section = SectionLines(
        vcftest::Run(Card({"VERSION:3.0", "N:Doe\\;Smith;Jo", "ADR:;;Evil city\\;Semicolon;way;NC"})), 0);
    // "way" is among the searched texts because it is the part that would move if the escape
    // before "Semicolon" were missed.
    for (const char *shown : {"chars \"Doe;Smith\"", "chars \"Evil city;Semicolon\"", "chars \"way\""})
        EXPECT_EQ(std::count(section.begin(), section.end(), shown), 2) << shown;   // summary and rendering
}

// REV: the first component, never decoded.
Lines Rev(std::string_view value) {
    // An empty REV still gets its two tabs and an empty Text, unlike a component list, which drops
    // empty components and leaves the label alone.
    return Join({OpenLabelLine(79403), {"PutSpecialChar 1", "PutSpecialChar 1"}, Text(value, true), {"PutBreak 1 0"}});
}

TEST(LabelledText, RevShowsItsFirstComponent) {
    // The colons of a time are data, since the name ended at the first one. The last row shows
    // where REV differs from NOTE: with the same ENCODING parameter NOTE turns "a=3Db" into "a=b",
    // and REV keeps it.
    RunCases({
        {"a time with colons is shown whole", Card({"REV:1995-10-31T22:27:10Z"}), kCard, Rev("1995-10-31T22:27:10Z")},
        {"a ; cuts the value", Card({"REV:2020;rest;more"}), kCard, Rev("2020")},
        {"leading blanks dropped", Card({"REV:  \t2020"}), kCard, Rev("2020")},
        {"empty", Card({"REV:"}), kCard, Rev("")},
        {"not decoded as quoted-printable", Card({"REV;ENCODING=QUOTED-PRINTABLE:a=3Db"}), kCard, Rev("a=3Db")},
    });
}

TEST(LabelledText, RevConsumesTheRestOfItsValue) {
    // The text after the ";" (folded over two lines) leaves no trace; the
    // next property renders normally.
    const auto paragraphs = RenderedParagraphs(Card({"REV:2020;rest", " more;and more", "NOTE:next"}));
    // A remainder left unread would show up as a third paragraph or spoil the NOTE, so both the
    // count and the second paragraph are checked.
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_EQ(paragraphs[0], Rev("2020"));
    EXPECT_EQ(paragraphs[1], Plain(79400, "next"));
}

TEST(UnrecognisedName, NameIsTheLabelAndParametersAreEchoed) {
    // Raw output keeps leading blanks, where NOTE drops them. A tab becomes PutSpecialChar 1 and
    // splits the run. Byte 0xFF read as a signed char is -1, the usual end-of-file value, so it is
    // tried in name, parameter and value. With US-ASCII the bytes C3 A9 stay two characters and
    // are not joined into one.
    RunCases({
        {"parameters echoed", Card({"X-FOO;TYPE=A;B:val"}), kCard, Unrecognised("X-FOO", "TYPE=A;B", "val")},
        {"no parameters, no parentheses", Card({"X-FOO:bar"}), kCard, Unrecognised("X-FOO", "", "bar")},
        {"case kept, group prefix dropped", Card({"item1.X-Custom;x-p=1:v"}), kCard,
         Unrecognised("X-Custom", "x-p=1", "v")},
        {"empty name: empty label", Card({":orphan"}), kCard, Unrecognised("", "", "orphan")},
        {"leading blanks are written", Card({"X-A:  v"}), kCard, Unrecognised("X-A", "", "  v")},
        {"a tab in the value", Card({"X-A:a\tb"}), kCard,
         Unrecognised("X-A", "", Lines{"chars \"a\"", "PutSpecialChar 1", "chars \"b\""})},
        {"empty value", Card({"X-A;P=1:"}), kCard, Unrecognised("X-A", "P=1", "")},
        {"a 0xFF byte is data in name, parameters and value",
         Card({"X-\xFF;P=\xFF:\xFF z"}),
         kCard,
         Join({{"SetStyle 8", "SetStyle 0", "SetCharSet 0x00030100", "chars \"X-\"", "char U+00FF", "SetStyle 1",
                "SetCharSet 0x00030100", "chars \" ( P=\"", "char U+00FF", "SetCharSet 0x00030100", "chars \" )\"",
                "PutSpecialChar 5", "PutSpecialChar 1", "PutSpecialChar 1", "char U+00FF", "chars \" z\""},
               CloseValue()})},
        // A CHARSET that selects nothing of its own leaves the bytes raw.
        {"bytes of an unknown set go out undecoded", Card({"X-U;CHARSET=US-ASCII:\xC3\xA9"}), kCard,
         Unrecognised("X-U", "CHARSET=US-ASCII", Lines{"char U+00C3", "char U+00A9"})},
    });
}

// An unrecognised name's value is decoded when its line says how: through
// EmitQuotedPrintableValue for quoted-printable, through EmitValue when the
// CHARSET in force selects a set of its own (base64 aside).  The label and
// the parameter echo stay as they are.
TEST(UnrecognisedName, ValueDecodedWhenItsLineSaysHow) {
    // The opening of a label whose line is under UTF-8: the set is chosen before the name, where a
    // plain label chooses 0x00030100.
    const Lines utf8Open = {"SetStyle 8", "SetStyle 0", "SetCharSet 0x14B00000"};
    // label, echo and line break under UTF-8: the name and the parentheses
    // are texts under the CHARSET in force, the parameters raw bytes.
    auto utf8Head = [&](std::string_view name, std::string_view params) {
        // Each text under UTF-8 selects its set and puts 0x00030100 back afterwards. The
        // parameters stand between two such texts with no set of their own, so they go out under
        // the restored one.
        return Join({utf8Open, {"chars \"" + std::string(name) + "\"", "SetCharSet 0x00030100", "SetStyle 1",
                                "SetCharSet 0x14B00000", "chars \" ( \"", "SetCharSet 0x00030100",
                                "chars \"" + std::string(params) + "\"", "SetCharSet 0x14B00000", "chars \" )\"",
                                "SetCharSet 0x00030100", "PutSpecialChar 5"}});
    };
    const Lines tabs = {"PutSpecialChar 1", "PutSpecialChar 1"};
    const Lines head = {"SetStyle 8", "SetStyle 0"};
    // The same head that Unrecognised builds, cut after its line break. The rows then supply the
    // tabs and the value, because a decoded value opens with a SetCharSet that a raw one does not
    // have.
    auto plainHead = [&](std::string_view name, std::string_view params) {
        Lines h = Join({head, Text(name, false), {"SetStyle 1"}});
        if (!params.empty()) h = Join({h, Text(" ( ", false), {"chars \"" + std::string(params) + "\""}, Text(" )", false)});
        return Join({h, {"PutSpecialChar 5"}});
    };
    // The soft break joins "  a=" and "b" to "  ab" and keeps the leading blanks, while the row
    // that goes through EmitValue drops its blank. E5 8D 81 gives 5000 + 340 + 1 in hex, hence
    // U+5341. For windows-1251 the byte E0 keeps its number and the selected set gives it meaning.
    // "QUJD" stays undecoded even under UTF-8.
    RunCases({
        {"quoted-printable is decoded", Card({"X-Q;ENCODING=QUOTED-PRINTABLE:a=3Db"}), kCard,
         Join({plainHead("X-Q", "ENCODING=QUOTED-PRINTABLE"), tabs, {"SetCharSet 0x00030100", "chars \"a=b\""},
               CloseValue()})},
        {"bare quoted-printable, soft line break", Card({"X-Q;QUOTED-PRINTABLE:  a=", "b"}), kCard,
         Join({plainHead("X-Q", "QUOTED-PRINTABLE"), tabs, {"SetCharSet 0x00030100", "chars \"  ab\""},
               CloseValue()})},
        {"quoted-printable UTF-8", Card({"X-ANDROID-CUSTOM;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=8D=81"}), kCard,
         Join({utf8Head("X-ANDROID-CUSTOM", "CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE"), tabs,
               {"SetCharSet 0x14B00000", "char U+5341", "SetCharSet 0x00030100"}, CloseValue()})},
        {"a CHARSET of its own: EmitValue, leading blanks dropped", Card({"X-U;CHARSET=utf-8: \xC3\xA9"}), kCard,
         Join({utf8Head("X-U", "CHARSET=utf-8"), tabs, {"SetCharSet 0x14B00000", "char U+00E9", "SetCharSet 0x00030100"},
               CloseValue()})},
        {"windows-1251", Card({"X-W;CHARSET=windows-1251:\xE0"}), kCard,
         Join({{"SetStyle 8", "SetStyle 0", "SetCharSet 0x14E30100", "chars \"X-W\"", "SetCharSet 0x00030100",
                "SetStyle 1", "SetCharSet 0x14E30100", "chars \" ( \"", "SetCharSet 0x00030100",
                "chars \"CHARSET=windows-1251\"", "SetCharSet 0x14E30100", "chars \" )\"", "SetCharSet 0x00030100",
                "PutSpecialChar 5"},
               tabs, {"SetCharSet 0x14E30100", "char U+00E0", "SetCharSet 0x00030100"}, CloseValue()})},
        {"base64 stays raw whatever the CHARSET", Card({"X-B;ENCODING=BASE64;CHARSET=utf-8:QUJD"}), kCard,
         Join({utf8Head("X-B", "ENCODING=BASE64;CHARSET=utf-8"), tabs, {"chars \"QUJD\""}, CloseValue()})},
        {"in a calendar too", Calendar({"X-Q;ENCODING=QUOTED-PRINTABLE:=41"}), kCal,
         Join({plainHead("X-Q", "ENCODING=QUOTED-PRINTABLE"), tabs, {"SetCharSet 0x00030100", "chars \"A\""},
               CloseValue()})},
    });
    // A 2.0 card: every line is under utf-8, so its X- values decode too.
    const auto paragraphs = RenderedParagraphs(Card({"VERSION:2.0", "X-A:\xC3\xA9"}));
    ASSERT_EQ(paragraphs.size(), 2u);
    // Takes the value and the close and leaves the label out of the comparison. The five lines are
    // counted from the end, so the paragraph must hold at least that many.
    const Lines tail(paragraphs[1].end() - 5, paragraphs[1].end());
    EXPECT_EQ(tail, (Lines{"SetCharSet 0x14B00000", "char U+00E9", "SetCharSet 0x00030100", "PutSpecialChar 5",
                           "PutBreak 1 0"}));
}

// Quoted parameter values (2.0, 3.0): the tokenizer takes ":", ";" and
// blanks inside the quotes as part of the value, and the echo stops at the
// same ":" the tokenizer stopped at, showing the quotes as written.  2.1
// knows no quoting.
TEST(UnrecognisedName, QuotedParameterValues) {
    struct QuotedCase {
        const char *name;
        const char *version;
        std::string line;
        Lines paragraph;   // the paragraph after VERSION
    };
    // The expected quotes carry a backslash because the log escapes them and Unrecognised adds no
    // escapes. Under 2.1 the line is cut at the colon inside the quotes: the parameters are
    // LABEL="a and the value is b":v. In the last row the comma separates two types although both
    // stand within one pair of quotes, giving 79429 and 79431.
    const std::vector<QuotedCase> cases = {
        {"colon inside quotes, 3.0", "3.0", "X-A;LABEL=\"a:b\":v", Unrecognised("X-A", "LABEL=\\\"a:b\\\"", "v")},
        {"semicolon and blanks inside quotes", "3.0", "X-A;P=\"x; y\";Q=1:v",
         Unrecognised("X-A", "P=\\\"x; y\\\";Q=1", "v")},
        {"a colon after the quotes ends the parameters", "3.0", "X-A;P=\"x\":a:b",
         Unrecognised("X-A", "P=\\\"x\\\"", "a:b")},
        {"2.1: the first colon ends them", "2.1", "X-A;LABEL=\"a:b\":v", Unrecognised("X-A", "LABEL=\\\"a", "b\\\":v")},
        {"quoted CHARSET selects its set", "3.0", "NOTE;CHARSET=\"windows-1251\":\xE0",
         Join({OpenLabelLine(79400), {"PutSpecialChar 1", "PutSpecialChar 1", "SetCharSet 0x14E30100", "char U+00E0",
                                      "SetCharSet 0x00030100"},
               CloseValue()})},
        {"quoted TYPE list", "3.0", "TEL;TYPE=\"WORK,VOICE\":5",
         Join({OpenLabel(79406), {"SetStyle 1"}, TypeList({79429, 79431}), PlainValue("5"), CloseValue()})},
    };
    for (const QuotedCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto paragraphs = RenderedParagraphs(Card({std::string("VERSION:") + c.version, c.line}));
        ASSERT_EQ(paragraphs.size(), 2u);
        EXPECT_EQ(paragraphs[1], c.paragraph);
    }
    // A quote left open runs to the line's end: that line has no value, and
    // the next line is read as usual.
    const auto open = RenderedParagraphs(Card({"VERSION:3.0", "X-A;P=\"a:b", "NOTE:next"}));
    // VERSION and NOTE make the two paragraphs; the line with the open quote adds none. Had the
    // quote run on past its line, NOTE would be missing.
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1], Plain(79400, "next"));
}

TEST(UnrecognisedName, FollowingLineIsReadNormally) {
    // The echo moves the reader back to the parameters; the value and the
    // next line must still be read from the right place.
    const auto paragraphs = RenderedParagraphs(Card({"X-FOO;A=1;B=2:v1", "NOTE:after"}));
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_EQ(paragraphs[0], Unrecognised("X-FOO", "A=1;B=2", "v1"));
    EXPECT_EQ(paragraphs[1], Plain(79400, "after"));
}

TEST(Dispatch, MsCardPictureRendersAsPhoto) {
    for (const char *value : {";VALUE=URL:http://example.com/a.jpg", ":text", ";VALUE=CID:part1"}) {
        SCOPED_TRACE(value);
        // The two names are compared with each other, so this test need not know how a picture
        // reference renders. That works as long as no file offset is in the output: the names
        // differ by nine characters, and embedded data, announced by offset, is spelled out below.
        const auto ms = RenderedParagraphs(Card({std::string("MS-CARDPICTURE") + value}));
        ASSERT_EQ(ms.size(), 1u);
        EXPECT_EQ(ms, RenderedParagraphs(Card({std::string("PHOTO") + value})));
    }
    // Embedded data is announced as PHOTO's is.
    const std::string ms = Card({"ms-cardpicture;ENCODING=BASE64:QUJD", "NOTE:x"});
    const auto paragraphs = RenderedParagraphs(ms);
    ASSERT_EQ(paragraphs.size(), 2u);
    // Offsets are searched for in the finished file, so they stay right if the wrapper changes.
    // The length runs up to the first byte of the NOTE line and so takes in the line end after the
    // data. Neither search text may occur earlier in the file.
    const uint32_t start = static_cast<uint32_t>(ms.find("QUJD"));
    const uint32_t end = static_cast<uint32_t>(ms.find("NOTE"));
    EXPECT_EQ(paragraphs[0], Join({OpenLabelLine(79402), Graphic(start, end - start, 1), CloseValue()}));
    EXPECT_EQ(paragraphs[1], Plain(79400, "x"));
}

TEST(Dispatch, BeginInsideACardRendersNothing) {
    // (BEGIN:VCARD opens a card nested in the card: boundaries_test.cpp.)
    const auto paragraphs =
        RenderedParagraphs(Card({"NOTE:a", "BEGIN:VCALENDAR", "begin;X-P=1:folded", " on", "NOTE:b"}));
    // The second BEGIN is in small letters, has a parameter and is folded. Its continuation " on"
    // must be consumed with it, or it would surface between the two notes.
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_EQ(paragraphs[0], Plain(79400, "a"));
    EXPECT_EQ(paragraphs[1], Plain(79400, "b"));
}

TEST(Dispatch, EveryLineGetsFreshParameters) {
    // TYPE, ENCODING and the parameter echo of one line never reach the next.
    const auto paragraphs = RenderedParagraphs(
        Card({"TEL;HOME;ENCODING=QUOTED-PRINTABLE:1=3D", "TEL:2=3D", "X-A;P=1:x", "X-B:y"}));
    // The first two lines are alike but for the parameters: "1=3D" is decoded to "1=", and "2=3D"
    // stays as it is with no type list. A leftover ENCODING or TYPE would change the second. The
    // X- lines do the same for the parameter echo.
    ASSERT_EQ(paragraphs.size(), 4u);
    EXPECT_EQ(paragraphs[0], Join({OpenLabel(79406), {"SetStyle 1"}, TypeList({79428}), PlainValue("1="), CloseValue()}));
    EXPECT_EQ(paragraphs[1], Join({OpenLabel(79406), {"SetStyle 1"}, NoTypeList(), PlainValue("2=3D"), CloseValue()}));
    EXPECT_EQ(paragraphs[2], Unrecognised("X-A", "P=1", "x"));
    EXPECT_EQ(paragraphs[3], Unrecognised("X-B", "", "y"));
}

}  // namespace
}  // namespace vcftest::props
