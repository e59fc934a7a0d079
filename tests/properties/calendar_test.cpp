// Calendar components: entries that end at their own END, components nested
// in them rendered in place, the robustness rules for BEGIN and END lines
// that do not match, headings and label tabs, the iCalendar labels and
// parameters, attachments, and files that begin with an entry.
//
// Most tables compare a compact form of each paragraph, read off the events
// of the recording host:
//   #N       PutStringById N          ~   PutSpecialChar 1 (a tab)
//   /        PutSpecialChar 5         ,   PutSpecialChar 6 (a separator)
//   text     the characters
// SetStyle, SetCharSet and the paragraph break are left out; a section ends
// with <3> (another follows) or <2> (the end of the input).
#include "properties/render_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vcftest::props {
namespace {

// Serves as the default file id of the helpers below. iCalendar 2.0 text is opened under this same
// id as vCalendar 1.0 text, so the two versions differ here by the VERSION line in the input and
// not by the id.
constexpr uint16_t kCal = VCF_FILE_ID_VCALENDAR;

// Turns a recorded chars line back into its text. The loop starts at 7, just past the opening
// quote, and stops before the last character, the closing quote. For chars "a\"b" it takes a,
// steps over the backslash, takes the quote, then b, which gives a"b.
std::string Unquote(const std::string &line) {
    // chars "..." with \" and \\ escaped
    std::string out;
    for (std::size_t i = 7; i + 1 < line.size(); ++i) {
        // The bound keeps the step from landing on the closing quote: a backslash that is the last
        // character inside the quotes is added as it stands.
        if (line[i] == '\\' && i + 2 < line.size()) ++i;
        out += line[i];
    }
    return out;
}

// Joins the events of one paragraph in the notation described at the top of the file. Text goes in
// unescaped, so the slash in Europe/Berlin looks the same as a PutSpecialChar 5, and an expected
// string has to be read with its input beside it.
std::string Compact(const Lines &paragraph) {
    std::string out;
    for (const std::string &line : paragraph) {
        // Dropping these lines keeps the expected tables short, but it also means that no test
        // comparing compact strings notices a changed style, character set or paragraph break.
        if (line.rfind("SetStyle ", 0) == 0 || line.rfind("SetCharSet ", 0) == 0 || line == "PutBreak 1 0") continue;
        // 14 is the length of "PutStringById " with its blank, so "PutStringById 90100" becomes
        // #90100.
        if (line.rfind("PutStringById ", 0) == 0) out += "#" + line.substr(14);
        else if (line.rfind("chars \"", 0) == 0) out += Unquote(line);
        else if (line == "PutSpecialChar 1") out += "~";
        else if (line == "PutSpecialChar 5") out += "/";
        else if (line == "PutSpecialChar 6") out += ",";
        else if (line == "PutBreak 3 0") out += "<3>";
        else if (line == "PutBreak 2 0") out += "<2>";
        else out += "{" + line + "}";
    }
    return out;
}

using Paragraphs = std::vector<std::string>;

// The rendering pass of every section, one compact string per paragraph.
std::vector<Paragraphs> Rendering(const std::string &text, uint16_t fileId = kCal) {
    // These checks do not end the function when they fail. The sections are still built, so the
    // caller's comparison is reported as well and shows how far the rendering got.
    const auto result = vcftest::Run(text, fileId);
    EXPECT_EQ(result.openResult, 0);
    EXPECT_TRUE(result.reachedEnd);
    EXPECT_FALSE(result.hitLimit);
    std::vector<Paragraphs> sections;
    for (std::size_t i = 0; i < result.sections; ++i) {
        Paragraphs paragraphs;
        // The section break comes out as a paragraph of its own, which is why each expected
        // section ends with a separate <3> or <2> string.
        for (const Lines &p : SplitParagraphs(RenderingPass(SectionLines(result, i)))) paragraphs.push_back(Compact(p));
        sections.push_back(paragraphs);
    }
    return sections;
}

// The summary block of every section: its paragraphs, compact.
std::vector<Paragraphs> Summaries(const std::string &text, uint16_t fileId = kCal) {
    // Unlike Rendering, this makes no checks on the run itself. An input that fails to open or to
    // reach its end shows up here just as a summary that differs from the expected one.
    const auto result = vcftest::Run(text, fileId);
    std::vector<Paragraphs> sections;
    for (std::size_t i = 0; i < result.sections; ++i) {
        const Lines all = SectionLines(result, i);
        const Lines rendering = RenderingPass(all);
        // The summary is what remains when the rendering pass is cut off the end by its length.
        // This holds as long as RenderingPass returns the tail of the section's lines unchanged;
        // if it filtered or reordered them, the cut would fall in the wrong place.
        Lines summary(all.begin(), all.end() - static_cast<std::ptrdiff_t>(rendering.size()));
        // After the section setup (three calls) and, in the first section,
        // the style definitions.
        auto first = summary.begin() + std::min<std::ptrdiff_t>(3, static_cast<std::ptrdiff_t>(summary.size()));
        // There is no break, so the last matching EndTag decides where the block starts. A section
        // without style definitions has no match and keeps the start after its three setup calls.
        for (auto it = summary.begin(); it != summary.end(); ++it)
            if (it->rfind("EndTag 0xA008001C", 0) == 0) first = it + 1;
        Paragraphs paragraphs;
        for (const Lines &p : SplitParagraphs(Lines(first, summary.end()))) paragraphs.push_back(Compact(p));
        sections.push_back(paragraphs);
    }
    return sections;
}

// Ends every line with CRLF, the last one too, so the result can be joined to further lines or
// stand as a whole input.
std::string Lines2(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view l : lines) {
        text += l;
        text += "\r\n";
    }
    return text;
}

// An iCalendar with the given lines between its VERSION and its END.
std::string ICal(std::initializer_list<std::string_view> lines) {
    // The given lines must bring their own BEGIN and END. Leaving one out is how the tests build
    // components that are not closed properly.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + Lines2(lines) + "END:VCALENDAR\r\n";
}
// Differs from ICal in the VERSION value alone, so the same entry lines can be run under both sets
// of rules.
std::string VCal10(std::initializer_list<std::string_view> lines) {
    return "BEGIN:VCALENDAR\r\nVERSION:1.0\r\n" + Lines2(lines) + "END:VCALENDAR\r\n";
}

// Reads as label string, line end, two tabs, value, line end. It stands in the first section of an
// expected table, because the VERSION line comes before the first entry.
const std::string kVersion20 = "#79411/~~2.0/";
const std::string kVersion10 = "#79411/~~1.0/";
const std::string kEvent = "#90100/";
const std::string kTodo = "#90101/";
// Carries one tab because the alarm is expected directly inside an entry. The headings of the
// entries themselves have none.
const std::string kAlarm = "~#90105/";

// Builds the compact form of a label with a single value. The tabs argument is the nesting indent
// and goes before the label only; the two tabs before the value are fixed. Prop(79609, "A", "~")
// gives ~#79609/~~A/.
std::string Prop(uint32_t label, std::string_view value, std::string_view tabs = "") {
    return std::string(tabs) + "#" + std::to_string(label) + "/~~" + std::string(value) + "/";
}
std::string Summary(std::string_view v, std::string_view tabs = "") { return Prop(VCF_LABEL_SUMMARY, v, tabs); }
std::string Description(std::string_view v, std::string_view tabs = "") { return Prop(VCF_LABEL_DESCRIPTION, v, tabs); }
std::string Location(std::string_view v, std::string_view tabs = "") { return Prop(VCF_LABEL_LOCATION, v, tabs); }
// The default is one tab, not none as in the helpers above, since ACTION is used here inside an
// alarm one level below its entry.
std::string Action(std::string_view v, std::string_view tabs = "~") { return Prop(VCF_LABEL_ACTION, v, tabs); }

// The outer vector of expected has one element per section and the inner one has one compact
// string per paragraph, with the section break last.
struct Case {
    const char *name;
    std::string text;
    std::vector<Paragraphs> expected;
};

// A mismatch does not stop the loop, so one run reports all failing rows, each under its name.
void Check(const std::vector<Case> &cases, uint16_t fileId = kCal) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rendering(c.text, fileId), c.expected);
    }
}

// A nested END closes its component without ending the section and without leaving a paragraph of
// its own. In the first row SUMMARY:Meeting follows END:VALARM and is back at no tabs, still in
// the same section. Names are compared without regard to case, yet a heading keeps the spelling of
// its BEGIN line: X-Outer is closed by END:x-outer.
TEST(CalendarNesting, AnEntryEndsAtItsOwnEnd) {
    Check({
        {"an alarm before and one after the event's properties",
         ICal({"BEGIN:VEVENT", "BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Alarm text", "END:VALARM",
               "SUMMARY:Meeting", "DESCRIPTION:Event text", "BEGIN:VALARM", "ACTION:AUDIO", "END:VALARM",
               "LOCATION:Room 1", "END:VEVENT"}),
         {{kVersion20, kEvent, kAlarm, Action("DISPLAY"), Description("Alarm text", "~"), Summary("Meeting"),
           Description("Event text"), kAlarm, Action("AUDIO"), Location("Room 1"), "<2>"}}},
        {"two entries, each a section headed by its kind",
         ICal({"BEGIN:VEVENT", "SUMMARY:A", "END:VEVENT", "BEGIN:VTODO", "SUMMARY:B", "END:VTODO"}),
         {{kVersion20, kEvent, Summary("A"), "<3>"}, {kTodo, Summary("B"), "<2>"}}},
        {"every kind of entry",
         ICal({"BEGIN:VJOURNAL", "END:VJOURNAL", "BEGIN:VFREEBUSY", "END:VFREEBUSY", "BEGIN:VTIMEZONE",
               "END:VTIMEZONE"}),
         {{kVersion20, "#90102/", "<3>"}, {"#90103/", "<3>"}, {"#90104/", "<2>"}}},
        {"a time zone's rules in place",
         ICal({"BEGIN:VTIMEZONE", "TZID:Zone", "BEGIN:STANDARD", "TZNAME:S", "END:STANDARD", "BEGIN:DAYLIGHT",
               "TZNAME:D", "END:DAYLIGHT", "END:VTIMEZONE"}),
         {{kVersion20, "#90104/", Prop(VCF_LABEL_TZID, "Zone"), "~#90106/", Prop(VCF_LABEL_TZNAME, "S", "~"),
           "~#90107/", Prop(VCF_LABEL_TZNAME, "D", "~"), "<2>"}}},
        {"a component of any other name, nested twice, shown by its name as written",
         ICal({"BEGIN:VEVENT", "BEGIN:X-Outer", "BEGIN:x-inner", "X-A:1", "END:X-INNER", "X-B:2", "END:x-outer",
               "X-C:3", "END:VEVENT"}),
         {{kVersion20, kEvent, "~X-Outer/", "~~x-inner/", "~~X-A/~~1/", "~X-B/~~2/", "X-C/~~3/", "<2>"}}},
        {"END with parameters, blanks or in lower case still closes",
         ICal({"BEGIN:VEVENT", "BEGIN:VALARM", "end: valarm ", "SUMMARY:A", "END;X=1:VEVENT", "BEGIN:VTODO",
               "END:VTODO"}),
         {{kVersion20, kEvent, kAlarm, Summary("A"), "<3>"}, {kTodo, "<2>"}}},
    });
}

// An END is matched by name against the components that are open. A match closes that component
// and whatever is still open inside it; without a match the line is passed over. With END:VALRAM
// the alarm stays open, so SUMMARY:A keeps its tab, and END:VEVENT then closes alarm and event
// together. A BEGIN of another entry, or a BEGIN or END of a calendar, ends the open entry at that
// point without waiting for its END.
TEST(CalendarNesting, EndAndBeginLinesThatDoNotMatch) {
    Check({
        {"an END of a component never opened is ignored",
         ICal({"BEGIN:VEVENT", "SUMMARY:A", "END:VTODO", "END:VALARM", "LOCATION:L", "END:VEVENT"}),
         {{kVersion20, kEvent, Summary("A"), Location("L"), "<2>"}}},
        {"a misspelt END: the alarm goes on until the event's END closes both",
         ICal({"BEGIN:VEVENT", "BEGIN:VALARM", "ACTION:DISPLAY", "END:VALRAM", "SUMMARY:A", "END:VEVENT",
               "BEGIN:VEVENT", "SUMMARY:B", "END:VEVENT"}),
         {{kVersion20, kEvent, kAlarm, Action("DISPLAY"), Summary("A", "~"), "<3>"}, {kEvent, Summary("B"), "<2>"}}},
        {"a missing END:VALARM",
         ICal({"BEGIN:VTODO", "BEGIN:VALARM", "ACTION:AUDIO", "END:VTODO", "BEGIN:VEVENT", "SUMMARY:B",
               "END:VEVENT"}),
         {{kVersion20, kTodo, kAlarm, Action("AUDIO"), "<3>"}, {kEvent, Summary("B"), "<2>"}}},
        {"a BEGIN:VEVENT inside an open event starts the next section there",
         ICal({"BEGIN:VEVENT", "SUMMARY:A", "BEGIN:VALARM", "BEGIN:VEVENT", "SUMMARY:B", "END:VEVENT"}),
         {{kVersion20, kEvent, Summary("A"), kAlarm, "<3>"}, {kEvent, Summary("B"), "<2>"}}},
        {"END:VCALENDAR inside an entry ends it",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:A\r\nBEGIN:VALARM\r\nEND:VCALENDAR\r\n"
         "BEGIN:VCALENDAR\r\nPRODID:p\r\nBEGIN:VEVENT\r\nSUMMARY:B\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         {{kVersion20, kEvent, Summary("A"), kAlarm, "<3>"}, {"PRODID/~~p/", kEvent, Summary("B"), "<2>"}}},
        {"a BEGIN:VCALENDAR inside an entry ends it too",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:A\r\n"
         "BEGIN:VCALENDAR\r\nPRODID:p\r\nBEGIN:VEVENT\r\nSUMMARY:B\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         {{kVersion20, kEvent, Summary("A"), "<3>"}, {"PRODID/~~p/", kEvent, Summary("B"), "<2>"}}},
        {"a calendar without entries goes on into the next calendar",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:a\r\nEND:VCALENDAR\r\n"
         "BEGIN:VCALENDAR\r\nPRODID:b\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         {{kVersion20, "PRODID/~~a/", "PRODID/~~b/", kEvent, "<2>"}}},
        {"an entry without END runs to the end of the input",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nBEGIN:VALARM\r\nACTION:AUDIO\r\n",
         {{kVersion20, kEvent, kAlarm, Action("AUDIO"), "<2>"}}},
        {"a component of another name at the calendar's level is an entry of its own",
         ICal({"BEGIN:VEVENT", "END:VEVENT", "BEGIN:X-WHAT", "X-A:1", "END:X-WHAT"}),
         {{kVersion20, kEvent, "<3>"}, {"X-WHAT/", "X-A/~~1/", "<2>"}}},
        {"a time zone written inside an event ends the event",
         ICal({"BEGIN:VEVENT", "SUMMARY:A", "BEGIN:VTIMEZONE", "TZID:Z", "END:VTIMEZONE", "END:VEVENT"}),
         {{kVersion20, kEvent, Summary("A"), "<3>"}, {"#90104/", Prop(VCF_LABEL_TZID, "Z"), "<2>"}}},
    });
}

// Traces ten open components, VEVENT and X-1 to X-9. END:X-9 leaves nine, and END:WHATEVER closes
// X-8 although the name differs, which leaves eight and puts X-B at seven tabs. From there the
// names count again: END:X-6 closes X-7 and X-6, six remain open, and X-C stands at five tabs.
// END:VEVENT closes the rest.
TEST(CalendarNesting, TabsPerLevelAndLevelsPastTheEighth) {
    // Ten components deep: the eighth level and those below it get eight tabs.
    std::initializer_list<std::string_view> lines = {
        "BEGIN:VEVENT", "BEGIN:X-1", "BEGIN:X-2", "BEGIN:X-3", "BEGIN:X-4", "BEGIN:X-5", "BEGIN:X-6", "BEGIN:X-7",
        "BEGIN:X-8", "BEGIN:X-9", "X-A:a", "END:X-9",
        // Past the recorded levels any END closes the innermost one.
        "END:WHATEVER", "X-B:b", "END:X-6", "X-C:c", "END:VEVENT", "BEGIN:VTODO", "END:VTODO"};
    const auto sections = Rendering(ICal(lines));
    // Has to be fatal, because both sections are indexed below.
    ASSERT_EQ(sections.size(), 2u);
    const Paragraphs expected = {kVersion20, kEvent, "~X-1/", "~~X-2/", "~~~X-3/", "~~~~X-4/", "~~~~~X-5/",
                                 "~~~~~~X-6/", "~~~~~~~X-7/", "~~~~~~~~X-8/", "~~~~~~~~X-9/", "~~~~~~~~X-A/~~a/",
                                 "~~~~~~~X-B/~~b/", "~~~~~X-C/~~c/", "<3>"};
    EXPECT_EQ(sections[0], expected);
    EXPECT_EQ(sections[1], (Paragraphs{kTodo, "<2>"}));
}

// Under version 1.0 an entry gets no heading, so its section starts with its first property, while
// a nested alarm does get its heading and indent. DUE has a label in this version; DTSTAMP does
// not and is shown by its name.
TEST(CalendarNesting, VCalendar10) {
    Check({
        {"entries that do not nest: no heading, no new label",
         VCal10({"BEGIN:VEVENT", "SUMMARY:A", "DTSTAMP:1", "END:VEVENT", "BEGIN:VTODO", "DUE:2", "END:VTODO"}),
         {{kVersion10, Summary("A"), "DTSTAMP/~~1/", "<3>"}, {Prop(VCF_LABEL_DUE, "2"), "<2>"}}},
        {"a BEGIN inside an entry is read the same way",
         VCal10({"BEGIN:VEVENT", "BEGIN:VALARM", "DESCRIPTION:d", "END:VALARM", "SUMMARY:A", "END:VEVENT"}),
         {{kVersion10, kAlarm, Description("d", "~"), Summary("A"), "<2>"}}},
        {"an END that names nothing open no longer ends the entry",
         VCal10({"BEGIN:VEVENT", "SUMMARY:A", "END:VTODO", "LOCATION:L", "END:VEVENT"}),
         {{kVersion10, Summary("A"), Location("L"), "<2>"}}},
    });
}

// The summary takes its values from the entry's own level. In the first row the alarm's SUMMARY,
// DTSTART, STATUS and LOCATION come first in the input, yet the block shows "event" and "2". Its
// order does not follow the input either: the to-do is written DUE, SUMMARY, DTSTART, STATUS and
// shown as t, 1, 3, s. The single / is the line that closes the block, and it is there even when
// no value is.
TEST(CalendarNesting, NestedPropertiesNeverTakeTheSummary) {
    struct SummaryCase {
        const char *name;
        std::string text;
        std::vector<Paragraphs> expected;
    };
    const std::vector<SummaryCase> cases = {
        {"an alarm's properties before the event's",
         ICal({"BEGIN:VEVENT", "BEGIN:VALARM", "SUMMARY:alarm", "DTSTART:1", "STATUS:x", "LOCATION:y",
               "END:VALARM", "SUMMARY:event", "DTSTART:2", "END:VEVENT"}),
         {{"event", "2", "/"}}},
        {"a time zone is named by its TZID, not by its rules' start",
         ICal({"BEGIN:VTIMEZONE", "BEGIN:STANDARD", "DTSTART:1", "TZID:rule", "END:STANDARD", "TZID:Zone",
               "END:VTIMEZONE"}),
         {{"Zone", "/"}}},
        {"a to-do shows its DUE after its start, an event does not",
         ICal({"BEGIN:VTODO", "DUE:3", "SUMMARY:t", "DTSTART:1", "STATUS:s", "END:VTODO", "BEGIN:VEVENT", "DUE:4",
               "TZID:z", "END:VEVENT"}),
         {{"t", "1", "3", "s", "/"}, {"/"}}},
        {"vCalendar 1.0 keeps its summary", VCal10({"BEGIN:VTODO", "DUE:3", "SUMMARY:t", "END:VTODO"}),
         {{"t", "/"}}},
        {"vCalendar 1.0 with an alarm inside",
         VCal10({"BEGIN:VEVENT", "BEGIN:VALARM", "SUMMARY:alarm", "END:VALARM", "SUMMARY:event", "END:VEVENT"}),
         {{"event", "/"}}},
    };
    for (const SummaryCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Summaries(c.text), c.expected);
    }
}

TEST(CalendarLabels, ICalendarPropertiesAndTheirLabels) {
    struct Label {
        const char *name;
        uint32_t label;
    };
    // "Created" is in mixed case on purpose of the table's two halves: under 2.0 it must find its
    // label whatever its case, and under 1.0 it must come out spelled exactly like this.
    const std::vector<Label> labels = {
        {"DTSTAMP", VCF_LABEL_DTSTAMP},
        {"ACTION", VCF_LABEL_ACTION},
        {"TRIGGER", VCF_LABEL_TRIGGER},
        {"REPEAT", VCF_LABEL_REPEAT},
        {"DURATION", VCF_LABEL_DURATION},
        {"CONTACT", VCF_LABEL_CONTACT},
        {"COMMENT", VCF_LABEL_COMMENT},
        {"RECURRENCE-ID", VCF_LABEL_RECURRENCE_ID},
        {"TZID", VCF_LABEL_TZID},
        {"TZNAME", VCF_LABEL_TZNAME},
        {"TZOFFSETFROM", VCF_LABEL_TZOFFSETFROM},
        {"TZOFFSETTO", VCF_LABEL_TZOFFSETTO},
        {"TZURL", VCF_LABEL_TZURL},
        {"PERCENT-COMPLETE", VCF_LABEL_PERCENT_COMPLETE},
        {"FREEBUSY", VCF_LABEL_FREEBUSY},
        {"METHOD", VCF_LABEL_METHOD},
        {"CALSCALE", VCF_LABEL_CALSCALE},
        {"REQUEST-STATUS", VCF_LABEL_REQUEST_STATUS},
        {"COLOR", VCF_LABEL_COLOR},
        {"CONFERENCE", VCF_LABEL_CONFERENCE},
        {"IMAGE", VCF_LABEL_IMAGE},
        {"Created", VCF_LABEL_DCREATED},
        {"RELATED-TO", VCF_LABEL_RELATED_TO},
    };
    for (const Label &l : labels) {
        SCOPED_TRACE(l.name);
        const std::string line = std::string(l.name) + ":v1";
        const auto ical = Rendering(ICal({"BEGIN:VEVENT", line, "END:VEVENT"}));
        // Guards the index on the next line. A failure here leaves the whole test, so the labels
        // after this one are not tried in that run.
        ASSERT_EQ(ical.size(), 1u);
        EXPECT_EQ(ical[0], (Paragraphs{kVersion20, kEvent, Prop(l.label, "v1"), "<2>"}));
        // In vCalendar 1.0 the new names stay unrecognised; RELATED-TO was
        // always known.
        const auto old = Rendering(VCal10({"BEGIN:VEVENT", line, "END:VEVENT"}));
        ASSERT_EQ(old.size(), 1u);
        // The fallback is the form of a name without a label: the name as written takes the place
        // of the # number, and the rest of the paragraph is the same.
        const std::string asWritten = l.label == VCF_LABEL_RELATED_TO ? Prop(l.label, "v1") : std::string(l.name) + "/~~v1/";
        EXPECT_EQ(old[0], (Paragraphs{kVersion10, asWritten, "<2>"}));
    }
}

// CLASS has a label of its own, in both calendar versions; CATEGORIES keeps
// its label, and neither stands in the summary block.
TEST(CalendarLabels, ClassificationIsNotCategories) {
    const std::string classified = Prop(VCF_LABEL_CLASS, "PRIVATE");
    // CATEGORIES is a component list, so WORK;MEETING becomes two value lines, each with its own
    // two tabs. CLASS is shown as a single value in the spelling of the input.
    const std::string categories = "#" + std::to_string(VCF_LABEL_CATEGORIES) + "/~~WORK/~~MEETING/";
    Check({
        {"iCalendar", ICal({"BEGIN:VEVENT", "CLASS:PRIVATE", "CATEGORIES:WORK;MEETING", "END:VEVENT"}),
         {{kVersion20, kEvent, classified, categories, "<2>"}}},
        {"vCalendar 1.0", VCal10({"BEGIN:VEVENT", "CATEGORIES:WORK;MEETING", "CLASS:PRIVATE", "END:VEVENT"}),
         {{kVersion10, categories, classified, "<2>"}}},
        {"a to-do, any word", ICal({"BEGIN:VTODO", "class:Confidential", "END:VTODO"}),
         {{kVersion20, kTodo, Prop(VCF_LABEL_CLASS, "Confidential"), "<2>"}}},
    });
    // Comparing with the same event without CLASS shows that the property adds nothing to the
    // block, without fixing what the block of an empty event looks like.
    EXPECT_EQ(Summaries(ICal({"BEGIN:VEVENT", "CLASS:PRIVATE", "END:VEVENT"})),
              Summaries(ICal({"BEGIN:VEVENT", "END:VEVENT"})));
}

TEST(CalendarLabels, AttendeeAndOrganizerParameters) {
    // A parameter line is a tab, the label, a tab and then the text. The lines follow the
    // property's value, one for each parameter shown.
    const std::string cn = "~#" + std::to_string(VCF_LABEL_PARAM_CN) + "~";
    const std::string role = "~#" + std::to_string(VCF_LABEL_ROLE) + "~";
    const std::string partstat = "~#" + std::to_string(VCF_LABEL_PARAM_PARTSTAT) + "~";
    const std::string rsvp = "~#" + std::to_string(VCF_LABEL_ATTENDEE_RSVP) + "~";
    const std::string to = "~#" + std::to_string(VCF_LABEL_PARAM_DELEGATED_TO) + "~";
    const std::string from = "~#" + std::to_string(VCF_LABEL_PARAM_DELEGATED_FROM) + "~";
    const std::string sentBy = "~#" + std::to_string(VCF_LABEL_PARAM_SENT_BY) + "~";
    const std::string status = "~#" + std::to_string(VCF_LABEL_ATTENDEE_STATUS) + "~";
    // Ends in two tabs without a line end before them, because here the value stands on the
    // label's own line, unlike the form that Prop builds.
    const std::string attendee = "#" + std::to_string(VCF_LABEL_ATTENDEE) + "~~";
    const std::string organizer = "#" + std::to_string(VCF_LABEL_ORGANIZER) + "~~";
    // The shown order is fixed: CN, ROLE, PARTSTAT, RSVP, DELEGATED-TO, DELEGATED-FROM, SENT-BY.
    // CUTYPE gets no line. A colon inside quotes does not start the value, and the blank at the
    // end of "Doe, Jane " survives, while blanks around an unquoted text are cut off. Inside an
    // alarm the nesting tab goes before ORGANIZER only; the CN line keeps its single tab.
    Check({
        {"every parameter, in the order they are shown whatever the order written",
         ICal({"BEGIN:VEVENT",
               "ATTENDEE;SENT-BY=s@x;DELEGATED-FROM=f@x;DELEGATED-TO=t@x;RSVP=TRUE;"
               "PARTSTAT=ACCEPTED;ROLE=CHAIR;CN=Ann;CUTYPE=INDIVIDUAL:mailto:a@x",
               "END:VEVENT"}),
         {{kVersion20, kEvent,
           attendee + "mailto:a@x/" + cn + "Ann/" + role + "CHAIR/" + partstat + "ACCEPTED/" + rsvp + "TRUE/" + to +
               "t@x/" + from + "f@x/" + sentBy + "s@x/",
           "<2>"}}},
        {"quoted values keep their colons, commas and blanks; unquoted ones their inner blanks",
         ICal({"BEGIN:VEVENT",
               "ATTENDEE;CN=\"Doe, Jane \";DELEGATED-FROM=\"mailto:bob@host.com\";SENT-BY= Ann  Example :mailto:j@x",
               "END:VEVENT"}),
         {{kVersion20, kEvent, attendee + "mailto:j@x/" + cn + "Doe, Jane /" + from + "mailto:bob@host.com/" + sentBy +
                                   "Ann  Example/",
           "<2>"}}},
        {"RFC 6868's escapes are decoded",
         ICal({"BEGIN:VEVENT", "ATTENDEE;CN=\"George ^'Chef^' Herman\";SENT-BY=a^^b:mailto:g@x", "END:VEVENT"}),
         {{kVersion20, kEvent, attendee + "mailto:g@x/" + cn + "George \"Chef\" Herman/" + sentBy + "a^b/", "<2>"}}},
        {"the organizer, inside an alarm",
         ICal({"BEGIN:VEVENT", "BEGIN:VALARM", "ORGANIZER;CN=Bob:mailto:b@x", "END:VALARM", "END:VEVENT"}),
         {{kVersion20, kEvent, kAlarm, "~" + organizer + "mailto:b@x/" + cn + "Bob/", "<2>"}}},
        {"a parameter text is cut at 63 characters",
         ICal({"BEGIN:VEVENT", "ATTENDEE;CN=" + std::string(70, 'n') + ":m", "END:VEVENT"}),
         {{kVersion20, kEvent, attendee + "m/" + cn + std::string(63, 'n') + "/", "<2>"}}},
        {"vCalendar 1.0: ROLE, STATUS, RSVP and EXPECT only",
         VCal10({"BEGIN:VEVENT", "ATTENDEE;CN=Ann;STATUS=CONFIRMED;PARTSTAT=X:a", "END:VEVENT"}),
         {{kVersion10, attendee + "a/" + status + "CONFIRMED/", "<2>"}}},
    });
}

TEST(CalendarLabels, TimeZoneAndRelatedAfterTheLabel) {
    // Stops before the line end, since the parameter text in parentheses comes between the label
    // and that line end. The 1.0 row, which shows no parameter, adds the / straight away.
    const std::string start = "#" + std::to_string(VCF_LABEL_DTSTART);
    // For a labelled property the parentheses hold the parameter's value followed by a separator,
    // and VALUE=DATE-TIME is left out of them. A name without a label shows its parameters raw
    // instead, as in ( TZID=Z ).
    Check({
        {"TZID of a date",
         ICal({"BEGIN:VEVENT", "DTSTART;TZID=Europe/Berlin:20240301T090000", "END:VEVENT"}),
         {{kVersion20, kEvent, start + "        ( Europe/Berlin, )/~~20240301T090000/", "<2>"}}},
        {"RELATED of a trigger, in an alarm",
         ICal({"BEGIN:VTODO", "BEGIN:VALARM", "TRIGGER;RELATED=END:-PT5M", "END:VALARM", "END:VTODO"}),
         {{kVersion20, kTodo, kAlarm,
           "~#" + std::to_string(VCF_LABEL_TRIGGER) + "        ( END, )/~~-PT5M/", "<2>"}}},
        {"a component list keeps its lines",
         ICal({"BEGIN:VEVENT", "RDATE;TZID=Z;VALUE=DATE-TIME:1;2", "END:VEVENT"}),
         {{kVersion20, kEvent, "#" + std::to_string(VCF_LABEL_RDATE) + "        ( Z, )/~~1/~~2/", "<2>"}}},
        {"a quoted TZID, as written inside its quotes",
         ICal({"BEGIN:VEVENT", "DTSTART;TZID=\"Canberra, Melbourne, Sydney\":20080530T150000", "END:VEVENT"}),
         {{kVersion20, kEvent, start + "        ( Canberra, Melbourne, Sydney, )/~~20080530T150000/", "<2>"}}},
        {"an unrecognised name shows its parameters as written",
         ICal({"BEGIN:VEVENT", "X-DATE;TZID=Z:1", "END:VEVENT"}), {{kVersion20, kEvent, "X-DATE ( TZID=Z )/~~1/", "<2>"}}},
        {"vCalendar 1.0 knows no TZID parameter",
         VCal10({"BEGIN:VEVENT", "DTSTART;TZID=Z:1", "END:VEVENT"}), {{kVersion10, start + "/~~1/", "<2>"}}},
    });
}

// The announcement of an attachment, as the recording host writes it.
struct Announced {
    Lines facts;        // the SetObjectInfo lines
    std::string name;   // what the tag holds
};

// Collects over all events of the run, not per attachment. A text with two attachments would give
// one list of facts and both names run together, so each input here holds just one.
Announced Attachment(const std::string &text) {
    const auto result = vcftest::Run(text, kCal);
    Announced a;
    bool inTag = false;
    for (const std::string &line : hostkit::EventLines(result.events)) {
        if (line.rfind("SetObjectInfo ", 0) == 0) a.facts.push_back(line);
        // The name may be recorded in several pieces, which are joined while the tag is open. A
        // name taken from the string table comes out as # and its number, which tells the default
        // name apart from one given in the input.
        if (line.rfind("BeginTag 0x8003000C", 0) == 0) inTag = true;
        else if (line.rfind("EndTag 0x8003000C", 0) == 0) inTag = false;
        else if (inTag && line.rfind("chars \"", 0) == 0) a.name += Unquote(line);
        else if (inTag && line.rfind("PutStringById ", 0) == 0) a.name += "#" + line.substr(14);
    }
    return a;
}

TEST(CalendarAttachments, NameAndMediaType) {
    // Nine bytes encode to 12 characters without padding, so the expected end of the data is its
    // start plus 12 plus 2.
    const std::string data = Base64({1, 2, 3, 4, 5, 6, 7, 8, 9});
    struct AttachCase {
        const char *name;
        // Ends at the colon; the loop adds the encoded data, so that its position can be looked up
        // in the finished text.
        std::string line;
        std::string fileName;
        std::string mediaType;   // what the media-type fact's range holds; empty: no fact
    };
    const std::vector<AttachCase> cases = {
        {"X-APPLE-FILENAME and FMTTYPE",
         "ATTACH;FMTTYPE=image/png;ENCODING=BASE64;VALUE=BINARY;X-APPLE-FILENAME=pic.png;X-OTHER=1:", "pic.png",
         "image/png"},
        {"FILENAME", "ATTACH;FILENAME=a.doc;VALUE=BINARY;ENCODING=BASE64:", "a.doc", ""},
        {"X-FILENAME before another x- parameter", "ATTACH;X-FILENAME=b.txt;X-X=1;ENCODING=BASE64;VALUE=BINARY:",
         "b.txt", ""},
        {"no name", "ATTACH;ENCODING=BASE64;VALUE=BINARY;FMTTYPE=text/plain:", "#79493", "text/plain"},
        {"a blank before the media type", "ATTACH;ENCODING=BASE64;VALUE=BINARY;FMTTYPE= image/gif:", "#79493",
         "image/gif"},
        {"a media type folded over two lines has no place in the input",
         "ATTACH;ENCODING=BASE64;VALUE=BINARY;FMTTYPE=image/\r\n gif:", "#79493", ""},
        {"IMAGE as an attachment", "IMAGE;VALUE=BINARY;ENCODING=BASE64;FMTTYPE=image/png;FILENAME=i.png:", "i.png",
         "image/png"},
    };
    for (const AttachCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = ICal({"BEGIN:VEVENT", c.line + data, "END:VEVENT"});
        const Announced a = Attachment(text);
        EXPECT_EQ(a.name, c.fileName);
        // Two facts are always expected, the data's range first and the closing one last. A media
        // type adds a third between them, which is why the index 1 below is used only when one is
        // expected.
        ASSERT_EQ(a.facts.size(), c.mediaType.empty() ? 2u : 3u);
        const std::size_t start = text.find(data);
        EXPECT_EQ(a.facts[0], "SetObjectInfo 193 256 " + std::to_string(start) + " " +
                                  std::to_string(start + data.size() + 2));   // the end reaches past the line break
        EXPECT_EQ(a.facts.back(), "SetObjectInfo 194 0 0 0");
        if (!c.mediaType.empty()) {
            // The media type's place in the input: the host reads it there.
            unsigned at = 0, length = 0;
            // The two numbers here are a position and a length, whereas the data's fact above
            // holds a start and an end. Both must be read before they are used, or the substring
            // would be taken at 0 with length 0.
            ASSERT_EQ(std::sscanf(a.facts[1].c_str(), "SetObjectInfo 193 16384 %u %u", &at, &length), 2);
            EXPECT_EQ(text.substr(at, length), c.mediaType);
        }
    }
    // vCalendar 1.0 keeps its own rule: only the last x- parameter can name it.
    const std::string old = VCal10({"BEGIN:VEVENT",
                                    "ATTACH;X-FILENAME=b.txt;X-X=1;FMTTYPE=image/png;ENCODING=BASE64;VALUE=BINARY:" + data,
                                    "END:VEVENT"});
    // X-X is the last x- parameter here, so X-FILENAME does not count and the default name is
    // used. FMTTYPE adds no fact in this version, which leaves two.
    const Announced a = Attachment(old);
    EXPECT_EQ(a.name, "#79493");
    EXPECT_EQ(a.facts.size(), 2u);
}

// Without a calendar around it an entry is read by the 2.0 rules: it gets its heading, and DTSTAMP
// gets its label. In the last row VERSION:1.0 comes after the BEGIN line, and still no heading
// appears, so the version has to be settled before the entry's heading is rendered.
TEST(CalendarFragments, AFileThatBeginsWithAnEntry) {
    Check({
        {"an event, 2.0 without a VERSION line",
         Lines2({"BEGIN:VEVENT", "SUMMARY:A", "BEGIN:VALARM", "ACTION:AUDIO", "END:VALARM", "DTSTAMP:1",
                 "END:VEVENT"}),
         {{kEvent, Summary("A"), kAlarm, Action("AUDIO"), Prop(VCF_LABEL_DTSTAMP, "1"), "<2>"}}},
        {"two to-dos in a row", Lines2({"BEGIN:VTODO", "SUMMARY:A", "END:VTODO", "BEGIN:VTODO", "END:VTODO"}),
         {{kTodo, Summary("A"), "<3>"}, {kTodo, "<2>"}}},
        {"a time zone alone",
         Lines2({"BEGIN:VTIMEZONE", "TZID:Z", "BEGIN:STANDARD", "TZNAME:S", "END:STANDARD", "END:VTIMEZONE"}),
         {{"#90104/", Prop(VCF_LABEL_TZID, "Z"), "~#90106/", Prop(VCF_LABEL_TZNAME, "S", "~"), "<2>"}}},
        {"its own VERSION line decides",
         Lines2({"BEGIN:VJOURNAL", "VERSION:1.0", "DTSTAMP:1", "END:VJOURNAL"}),
         {{kVersion10, "DTSTAMP/~~1/", "<2>"}}},
    });
    EXPECT_EQ(Summaries(Lines2({"BEGIN:VTIMEZONE", "TZID:Zone", "END:VTIMEZONE"})), (std::vector<Paragraphs>{{"Zone", "/"}}));
}

// An open result of 0 means accepted and 9 means refused. The same text must be accepted under the
// calendar id and refused under the card id, so the id given by the caller matters as well as the
// first line.
TEST(CalendarFragments, OpenAcceptsAnEntryOnlyAsACalendar) {
    for (const char *kind : {"VEVENT", "VTODO", "VJOURNAL", "VFREEBUSY", "VTIMEZONE", "vevent"}) {
        SCOPED_TRACE(kind);
        const std::string text = "BEGIN:" + std::string(kind) + "\r\nEND:" + kind + "\r\n";
        EXPECT_EQ(vcftest::Run(text, kCal).openResult, 0);
        EXPECT_EQ(vcftest::Run(text, VCF_FILE_ID_VCARD).openResult, 9);
    }
    // An alarm exists only inside an entry, so a file that begins with one is refused even under
    // the calendar id.
    EXPECT_EQ(vcftest::Run("BEGIN:VALARM\r\nEND:VALARM\r\n", kCal).openResult, 9);
}

}  // namespace
}  // namespace vcftest::props
