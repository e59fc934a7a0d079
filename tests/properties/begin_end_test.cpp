// BEGIN and END lines: their values read as names, cards written inside a
// card, and the calendar's lines between two entries.  Every table is read
// in one piece, across refills of a few bytes and with a stop after every
// paragraph (RunCompactEveryWay); the compact form is render_helpers.h's.
#include "properties/render_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcftest::props {
namespace {

// The tests feed whole files to the filter and compare everything it renders, section by section.
// Lines2, ICal and VCal10 build the input, the small functions from Prop to Named and the
// constants after them build the expected paragraphs, and Check runs the tables. Depth is written
// as leading "~" marks, one for each level inside the entry or card. A section closes with "<3>"
// when another one follows and with "<2>" when it is the last, so a wrong split shows up in the
// closing marks too.
constexpr uint16_t kCard = VCF_FILE_ID_VCARD;
constexpr uint16_t kCal = VCF_FILE_ID_VCALENDAR;

// Adds nothing but the line ends, the last line included, so it also serves for fragments and for
// broken nesting. An empty string in the list becomes a blank line.
std::string Lines2(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view l : lines) {
        text += l;
        text += "\r\n";
    }
    return text;
}
// With VERSION:2.0 the entries are expected to show a heading (kEvent, kTodo) of their own.
std::string ICal(std::initializer_list<std::string_view> lines) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + Lines2(lines) + "END:VCALENDAR\r\n";
}
// With VERSION:1.0 no such heading is expected: a section holds just the properties of its entry,
// after the version in the first one.
std::string VCal10(std::initializer_list<std::string_view> lines) {
    return "BEGIN:VCALENDAR\r\nVERSION:1.0\r\n" + Lines2(lines) + "END:VCALENDAR\r\n";
}

// The marks in `tabs` go before the label, one for each level of nesting: with "~" the line
// ACTION:AUDIO becomes "~#", the label's number, then "/~~AUDIO/".
std::string Prop(uint32_t label, std::string_view value, std::string_view tabs = "") {
    return std::string(tabs) + "#" + std::to_string(label) + "/~~" + std::string(value) + "/";
}
std::string Summary(std::string_view v, std::string_view tabs = "") { return Prop(VCF_LABEL_SUMMARY, v, tabs); }
std::string Fn(std::string_view v, std::string_view tabs = "") { return Prop(VCF_LABEL_FN, v, tabs); }
std::string Note(std::string_view v, std::string_view tabs = "") { return Prop(VCF_LABEL_NOTE, v, tabs); }
std::string Tel(std::string_view v, std::string_view tabs = "") { return Prop(VCF_LABEL_TEL, v, tabs); }
// N with a family name only: the other four components shown empty.
std::string Family(std::string_view v, std::string_view tabs = "") {
    // N is a single paragraph with a labelled part for each component, so `tabs` is put before the
    // first part only, not before the others.
    std::string out = std::string(tabs) + "#" + std::to_string(VCF_LABEL_N) + "/~#" +
                      std::to_string(VCF_LABEL_N_FAMILY) + "~" + std::string(v) + "/";
    // Counts through the labels from given name to suffix, which therefore have to be consecutive
    // numbers in the order in which the components are shown.
    for (uint32_t label = VCF_LABEL_N_GIVEN; label <= VCF_LABEL_N_SUFFIX; ++label)
        out += "~#" + std::to_string(label) + "~/";
    return out;
}
// An unrecognised name and its value.
std::string Named(std::string_view name, std::string_view v, std::string_view tabs = "") {
    // Takes no parameters, since no unrecognised line in these tables carries any. The name is
    // expected just as the caller spells it.
    return std::string(tabs) + std::string(name) + "/~~" + std::string(v) + "/";
}

// This string and the four after it carry their label numbers as literals, so they have to be
// changed by hand if the labels are ever renumbered.
const std::string kVersion20 = "#79411/~~2.0/";
const std::string kVersion10 = "#79411/~~1.0/";
const std::string kEvent = "#90100/";
const std::string kTodo = "#90101/";
// The mark is part of the constant, because an alarm sits one level inside its entry.
const std::string kAlarm = "~#90105/";
// Holds the mark for the first level already; a card two levels down is written as "~" +
// kNestedCard.
const std::string kNestedCard = "~#" + std::to_string(VCF_LABEL_CARD) + "/";

// One expected list for each section, in order. The file id comes last and defaults to the
// calendar, so only the card cases have to name it.
struct Case {
    const char *name;
    std::string text;
    std::vector<Paragraphs> expected;   // the rendering pass of every section
    uint16_t fileId = kCal;
};

// Compares the number of sections as well as their paragraphs. The checks do not abort, so one
// failing case leaves the rest of the table running, and the trace names the case. Opening must
// succeed and the end must be reached even for the malformed inputs.
void Check(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CompactRun run = RunCompactEveryWay(c.text, c.fileId);
        EXPECT_EQ(run.openResult, 0);
        EXPECT_TRUE(run.reachedEnd);
        EXPECT_EQ(run.rendering, c.expected);
    }
}

// The name starts after any blanks and stops at the first character that cannot belong to it, such
// as a colon, semicolon, comma, blank or a byte of a non-ASCII letter. "END:VEVENT,VTODO" thus
// closes the VEVENT, and "BEGIN:X-THING:extra" shows X-THING alone. BEGIN and END are matched by
// that name without regard to case; were the rest of the line compared too, "BEGIN:VEVENT:" would
// open nothing and two entries would run together.
TEST(ComponentNames, TheValueOfBeginAndEndIsAName) {
    Check({
        {"two events written BEGIN:VEVENT: are two entries",
         VCal10({"BEGIN:VEVENT:", "SUMMARY:one", "END:VEVENT", "BEGIN:VEVENT:", "SUMMARY:two", "END:VEVENT"}),
         {{kVersion10, Summary("one"), "<3>"}, {Summary("two"), "<2>"}}},
        {"and in iCalendar, each with its heading",
         ICal({"BEGIN:VEVENT:", "SUMMARY:one", "END:VEVENT:", "BEGIN:VTODO:", "END:VTODO"}),
         {{kVersion20, kEvent, Summary("one"), "<3>"}, {kTodo, "<2>"}}},
        {"blanks before the name, any case, anything after it",
         ICal({"BEGIN: vevent;x=1", "BEGIN:\tVALARM junk", "ACTION:AUDIO", "END:  Valarm:", "SUMMARY:s",
               "END:VEVENT,VTODO"}),
         {{kVersion20, kEvent, kAlarm, Prop(VCF_LABEL_ACTION, "AUDIO", "~"), Summary("s"), "<2>"}}},
        {"a name the filter does not know is shown as far as it goes",
         ICal({"BEGIN:VEVENT", "BEGIN:X-THING:extra", "X-A:1", "END:x-thing;more", "END:VEVENT"}),
         {{kVersion20, kEvent, "~X-THING/", Named("X-A", "1", "~"), "<2>"}}},
        {"a letter that is no name character ends the name",
         ICal({"BEGIN:VEVENT", "BEGIN:VALARM\xC3\xA9", "ACTION:AUDIO", "END:VALARM", "END:VEVENT"}),
         {{kVersion20, kEvent, kAlarm, Prop(VCF_LABEL_ACTION, "AUDIO", "~"), "<2>"}}},
        {"a first line BEGIN:VCALENDAR: opens the calendar",
         "BEGIN:VCALENDAR:\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:a\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         {{kVersion20, kEvent, Summary("a"), "<2>"}}},
        {"a fragment whose first line is BEGIN:VEVENT:",
         Lines2({"BEGIN:VEVENT:", "SUMMARY:a", "END:VEVENT", "BEGIN:VEVENT:", "END:VEVENT"}),
         {{kEvent, Summary("a"), "<3>"}, {kEvent, "<2>"}}},
        {"cards written BEGIN:VCARD: and END:VCARD:",
         Lines2({"BEGIN:VCARD:", "FN:A", "END:VCARD:", "BEGIN:VCARD:", "FN:B", "END:VCARD:"}),
         {{Fn("A"), "<3>"}, {Fn("B"), "<2>"}},
         kCard},
        {"an AGENT's card begun BEGIN:VCARD: is passed over as before",
         Lines2({"BEGIN:VCARD", "AGENT:", "BEGIN:VCARD:", "FN:Agent", "END:VCARD:", "FN:A", "END:VCARD"}),
         {{Fn("A"), "<2>"}},
         kCard},
    });
}

// A BEGIN:VCARD inside a card opens a level, not a section, and the next END:VCARD closes the
// innermost level. With N:parent, the nested N:nest1 and TEL:1 the marks go from none to one and
// back to none. When an END is missing, the only one there closes the nested card, so NOTE:after
// counts as the parent's. Other names neither open nor close a level, and a card after AGENT: is
// skipped up to its own END, which must not close the card around it. The last case leaves out
// kCard on purpose: as a calendar the inner card shows its raw name.
TEST(NestedCards, TheParentGoesOnAfterTheNestedCard) {
    Check({
        {"the parent's TEL after the nested card",
         Lines2({"BEGIN:VCARD", "N:parent", "BEGIN:VCARD", "N:nest1", "END:VCARD", "TEL:1", "END:VCARD"}),
         {{Family("parent"), kNestedCard, Family("nest1", "~"), Tel("1"), "<2>"}},
         kCard},
        {"two nested cards, one section, and the next card a section of its own",
         Lines2({"BEGIN:VCARD", "VERSION:3.0", "FN:P", "BEGIN:VCARD", "FN:one", "END:VCARD", "NOTE:between",
                 "begin:vcard", "FN:two", "end:vcard", "TEL:1", "END:VCARD", "BEGIN:VCARD", "FN:next", "END:VCARD"}),
         {{Prop(VCF_LABEL_VERSION, "3.0"), Fn("P"), kNestedCard, Fn("one", "~"), Note("between"), kNestedCard,
           Fn("two", "~"), Tel("1"), "<3>"},
          {Fn("next"), "<2>"}},
         kCard},
        {"a card in a nested card: two levels",
         Lines2({"BEGIN:VCARD", "BEGIN:VCARD", "FN:one", "BEGIN:VCARD", "FN:two", "END:VCARD", "NOTE:one again",
                 "END:VCARD", "NOTE:parent", "END:VCARD"}),
         {{kNestedCard, Fn("one", "~"), "~" + kNestedCard, Fn("two", "~~"), Note("one again", "~"), Note("parent"),
           "<2>"}},
         kCard},
        {"the nested END in any case, with blanks, parameters or text after the name",
         Lines2({"BEGIN:VCARD", "BEGIN:VCARD", "END;X=1: vcard:", "NOTE:a", "BEGIN:VCARD", "end:VCard;x", "NOTE:b",
                 "END:VCARD"}),
         {{kNestedCard, Note("a"), kNestedCard, Note("b"), "<2>"}},
         kCard},
        {"inside a nested card an END of another name is passed over",
         Lines2({"BEGIN:VCARD", "BEGIN:VCARD", "NOTE:in", "END:VCALENDAR", "END:", "NOTE:still in", "END:VCARD",
                 "NOTE:out", "END:VCARD"}),
         {{kNestedCard, Note("in", "~"), Note("still in", "~"), Note("out"), "<2>"}},
         kCard},
        {"a BEGIN of another name opens no card",
         Lines2({"BEGIN:VCARD", "BEGIN:VCALENDAR", "NOTE:a", "END:VCARD", "BEGIN:VCARD", "NOTE:b", "END:VCARD"}),
         {{Note("a"), "<3>"}, {Note("b"), "<2>"}},
         kCard},
        {"a nested card without END takes the parent's, and the input ends in the parent",
         Lines2({"BEGIN:VCARD", "FN:P", "BEGIN:VCARD", "FN:N", "END:VCARD", "NOTE:after"}),
         {{Fn("P"), kNestedCard, Fn("N", "~"), Note("after"), "<2>"}},
         kCard},
        {"an AGENT inside a nested card passes over its own card",
         Lines2({"BEGIN:VCARD", "BEGIN:VCARD", "AGENT:", "BEGIN:VCARD", "FN:agent", "END:VCARD", "FN:nested",
                 "END:VCARD", "FN:parent", "END:VCARD"}),
         {{kNestedCard, Fn("nested", "~"), Fn("parent"), "<2>"}},
         kCard},
        {"a vCard file read as a calendar keeps the calendar's rules",
         Lines2({"BEGIN:VCARD", "BEGIN:VCARD", "NOTE:in", "END:VCARD", "NOTE:out", "END:VCARD"}),
         {{"~VCARD/", Note("in", "~"), Note("out"), "<2>"}}},
    });
}

TEST(NestedCards, NestedPropertiesNeverTakeTheParentsSummary) {
    // The summary of a card with a card inside it is the summary of the
    // card without it: the parent's own lines after the nested card count,
    // the nested card's never.
    const std::string nested = "BEGIN:VCARD\r\nN:Inner;Ida\r\nFN:Ida Inner\r\nTITLE:t\r\nORG:o\r\nADR:;;s;c;;;\r\n"
                               "LABEL:l\r\nTEL:9\r\nEMAIL:i@x\r\nURL:http://i\r\nBEGIN:VCARD\r\nTEL:8\r\nEND:VCARD\r\n"
                               "END:VCARD\r\n";
    // The parent's lines are kept in two halves so that the same nested card can be put first,
    // between them, or alone.
    struct SummaryCase {
        const char *name;
        std::string before;   // the parent's lines before the nested card
        std::string after;    // and after it
    };
    // The nested card and the card inside it bring values of their own, TEL:9 and TEL:8 among
    // them. In the last case the parent has nothing to offer, so a filter that fell back on the
    // nested card would be caught there.
    const std::vector<SummaryCase> cases = {
        {"the nested card first", "", "N:Outer;Otto\r\nTEL:1\r\nEMAIL:o@x\r\n"},
        {"the nested card between the parent's lines", "N:Outer;Otto\r\nTEL:1\r\n", "TEL:2\r\nURL:http://o\r\n"},
        {"a parent of nothing but the nested card", "", ""},
    };
    for (const SummaryCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The two texts differ by the nested card alone, so any difference between the summaries
        // must come from it.
        const std::string with = "BEGIN:VCARD\r\n" + c.before + nested + c.after + "END:VCARD\r\n";
        const std::string without = "BEGIN:VCARD\r\n" + c.before + c.after + "END:VCARD\r\n";
        const CompactRun withRun = RunCompactEveryWay(with, kCard);
        // One summary means one section: the nested card must not count as a card of its own.
        // Stops this test at once, as comparing the rest would say little.
        ASSERT_EQ(withRun.summaries.size(), 1u);
        // The card without the nested one supplies the expected value, so the test does not depend
        // on how a summary is worded or which line wins.
        EXPECT_EQ(withRun.summaries, RunCompact(without, kCard).summaries);
    }
}

// Property lines met after an entry's END are held for the section of the next BEGIN and stand
// before its heading, as X-WR-CALNAME and METHOD do in the first case. Blank lines, lines without
// a colon and END lines give no paragraph; " end : x" counts as an END line, ENDING:1 as a
// property. If no entry follows, the lines are dropped and the section before them closes with
// "<2>", not "<3>". The END of an alarm only leaves its level, so SUMMARY:a still belongs to the
// event. Cards do not share this rule: NOTE:between is lost.
TEST(LinesBetweenEntries, StartTheNextSection) {
    Check({
        {"iCalendar: X-WR-CALNAME and METHOD after the first event, before the next heading",
         ICal({"PRODID:p", "BEGIN:VEVENT", "SUMMARY:one", "END:VEVENT", "X-WR-CALNAME:Work", "METHOD:PUBLISH",
               "BEGIN:VEVENT", "SUMMARY:two", "END:VEVENT"}),
         {{kVersion20, Named("PRODID", "p"), kEvent, Summary("one"), "<3>"},
          {Named("X-WR-CALNAME", "Work"), Prop(VCF_LABEL_METHOD, "PUBLISH"), kEvent, Summary("two"), "<2>"}}},
        {"vCalendar 1.0: a TZ between a to-do and an event",
         VCal10({"BEGIN:VTODO", "SUMMARY:one", "END:VTODO", "", "TZ:+01", "", "BEGIN:VEVENT", "SUMMARY:two",
                 "END:VEVENT"}),
         {{kVersion10, Summary("one"), "<3>"}, {Prop(VCF_LABEL_TZ, "+01"), Summary("two"), "<2>"}}},
        {"blank lines and a line without colon only: as before",
         VCal10({"BEGIN:VEVENT", "END:VEVENT", "  ", "", "some words", "BEGIN:VEVENT", "SUMMARY:two",
                 "END:VEVENT"}),
         {{kVersion10, "<3>"}, {Summary("two"), "<2>"}}},
        {"a line whose value holds begin: is kept whole",
         ICal({"BEGIN:VEVENT", "END:VEVENT", "X-NOTE:begin:x", "BEGIN:VEVENT", "END:VEVENT"}),
         {{kVersion20, kEvent, "<3>"}, {Named("X-NOTE", "begin:x"), kEvent, "<2>"}}},
        {"a second calendar: its properties come first, as they did",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:a\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"
         "BEGIN:VCALENDAR\r\nPRODID:p\r\nX-WR-CALNAME:c\r\nBEGIN:VEVENT\r\nSUMMARY:b\r\nEND:VEVENT\r\n"
         "END:VCALENDAR\r\n",
         {{kVersion20, kEvent, Summary("a"), "<3>"},
          {Named("PRODID", "p"), Named("X-WR-CALNAME", "c"), kEvent, Summary("b"), "<2>"}}},
        {"END lines between count for nothing, the property after them starts the section",
         VCal10({"BEGIN:VEVENT", "END:VEVENT", "END:VCALENDAR", " end : x", "ENDING:1", "BEGIN:VEVENT",
                 "END:VEVENT"}),
         {{kVersion10, "<3>"}, {Named("ENDING", "1"), "<2>"}}},
        {"lines after the last entry stay unshown: no section follows",
         ICal({"BEGIN:VEVENT", "SUMMARY:a", "END:VEVENT", "X-WR-CALNAME:late"}),
         {{kVersion20, kEvent, Summary("a"), "<2>"}}},
        {"after an alarm's END the entry goes on; after the entry's, the next section",
         ICal({"BEGIN:VEVENT", "BEGIN:VALARM", "END:VALARM", "SUMMARY:a", "END:VEVENT", "CALSCALE:GREGORIAN",
               "BEGIN:VTODO", "END:VTODO"}),
         {{kVersion20, kEvent, kAlarm, Summary("a"), "<3>"},
          {Prop(VCF_LABEL_CALSCALE, "GREGORIAN"), kTodo, "<2>"}}},
        {"vCards: text between cards is still not shown",
         Lines2({"BEGIN:VCARD", "FN:A", "END:VCARD", "NOTE:between", "BEGIN:VCARD", "FN:B", "END:VCARD"}),
         {{Fn("A"), "<3>"}, {Fn("B"), "<2>"}},
         kCard},
    });
}

}  // namespace
}  // namespace vcftest::props
