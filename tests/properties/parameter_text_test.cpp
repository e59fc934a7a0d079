// The text of parameters and names as the rendering shows it: parameters
// know no backslash escapes (a quoted value holds "\", "n", ";", ":" and ","
// as characters; RFC 6868's "^" escapes are decoded where they were), and a
// name read under a double-byte set keeps a 0x5C that is a character's
// second byte.  Every table is read in one piece, across refills of a few
// bytes and with a stop after every paragraph.
#include "properties/render_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcftest::props {
namespace {

constexpr uint16_t kCard = VCF_FILE_ID_VCARD;
constexpr uint16_t kCal = VCF_FILE_ID_VCALENDAR;

// The version is always written, since the cases depend on it: 2.1 treats backslashes and quotes
// differently from 3.0 and 4.0.
std::string VCard(std::string_view version, std::initializer_list<std::string_view> lines) {
    std::string text = "BEGIN:VCARD\r\nVERSION:" + std::string(version) + "\r\n";
    for (std::string_view l : lines) {
        text += l;
        text += "\r\n";
    }
    return text + "END:VCARD\r\n";
}
// The event adds a paragraph of its own to the rendering, so expected bodies have the kEvent entry
// between the version and the first property.
std::string Event(std::initializer_list<std::string_view> lines) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\n";
    for (std::string_view l : lines) {
        text += l;
        text += "\r\n";
    }
    return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::string Label(uint32_t id) { return "#" + std::to_string(id); }
std::string Version(std::string_view v) { return Label(VCF_LABEL_VERSION) + "/~~" + std::string(v) + "/"; }
// ADR with the type Home: its seven components under their sub-labels,
// Street and Locality given.
std::string HomeAddress(std::string_view street, std::string_view locality) {
    std::string out = Label(VCF_LABEL_ADR) + "        ( " + Label(79428) + ", )/";
    // This counts on the seven address ids being consecutive and in the order in which the
    // components are shown. A component without text still gets its line, "~#id~/". The LABEL
    // parameter appears nowhere in the result.
    for (uint32_t id = VCF_LABEL_ADR_POBOX; id <= VCF_LABEL_ADR_COUNTRY; ++id) {
        const std::string_view text = id == VCF_LABEL_ADR_STREET ? street : id == VCF_LABEL_ADR_LOCALITY ? locality : "";
        out += "~" + Label(id) + "~" + std::string(text) + "/";
    }
    return out;
}
// An unrecognised name, its parameters as written and its value.
std::string Named(std::string_view name, std::string_view params, std::string_view value) {
    // The parameters are echoed in one piece after a single space, "X-A ( Q=1 )/~~v/", unlike the
    // list of TYPE items, which has eight spaces and a comma after each item.
    std::string out(name);
    if (!params.empty()) out += " ( " + std::string(params) + " )";
    return out + "/~~" + std::string(value) + "/";
}
std::string SubLabel(uint32_t id, std::string_view text) { return "~" + Label(id) + "~" + std::string(text) + "/"; }

// The file id stands last so that card cases can leave it out; the calendar case has to pass kCal.
struct Case {
    const char *name;
    std::string text;
    Paragraphs expected;   // the rendering pass of the one section
    uint16_t fileId = kCard;
};

void Check(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CompactRun run = RunCompactEveryWay(c.text, c.fileId);
        // Exactly one section is required, so a text that splits unexpectedly fails here and not
        // in the comparison.
        ASSERT_EQ(run.rendering.size(), 1u);
        EXPECT_EQ(run.rendering[0], c.expected);
    }
}

TEST(ParameterText, BackslashesAreCharactersOfParameters) {
    const std::string attendee = Label(VCF_LABEL_ATTENDEE) + "~~";
    const std::string kEvent = "#90100/";
    // In P=a\nb;Q=c\:d:e the colon after the backslash already ends the parameters, which leaves
    // "c\" for Q and "d:e" as the value. The fold case joins "a\" and "n" into two plain
    // characters, not a line break. TYPE="cell\,work" is still split at its comma: "work" is known
    // and shown by id, and "cell\" follows as written. In the ORGANIZER, ^' becomes a quote and ^n
    // a new line, printed as "/~~", while the \n after them stays.
    Check({
        {"RFC 6350's ADR with a LABEL holding \\n, 4.0",
         VCard("4.0", {"ADR;TYPE=home;LABEL=\"a\\nb\":;;street;city;;;"}),
         {Version("4.0"), HomeAddress("street", "city"), "<2>"}},
        {"the same in 3.0", VCard("3.0", {"ADR;TYPE=home;LABEL=\"a\\nb\":;;street;city;;;"}),
         {Version("3.0"), HomeAddress("street", "city"), "<2>"}},
        {"and in 2.1, where quotes and backslashes were never special",
         VCard("2.1", {"ADR;TYPE=home;LABEL=\"a\\nb\":;;street;city;;;"}),
         {Version("2.1"), HomeAddress("street", "city"), "<2>"}},
        {"a quoted value keeps \\, n, ;, : and , and the echo shows them as written",
         VCard("3.0", {"X-A;X-P=\"a\\nb\\;c\\:d\\,e\\\\\";Q=1:v"}),
         {Version("3.0"), Named("X-A", "X-P=\"a\\nb\\;c\\:d\\,e\\\\\";Q=1", "v"), "<2>"}},
        {"an unquoted value too: the colon after a backslash ends the parameters",
         VCard("3.0", {"X-A;P=a\\nb;Q=c\\:d:e"}), {Version("3.0"), Named("X-A", "P=a\\nb;Q=c\\", "d:e"), "<2>"}},
        {"a backslash before a fold", VCard("3.0", {"X-A;P=a\\", " n:v"}),
         {Version("3.0"), Named("X-A", "P=a\\n", "v"), "<2>"}},
        {"a TYPE item with a backslash is no type: it is shown as written",
         VCard("3.0", {"TEL;TYPE=\"cell\\,work\":1"}),
         {Version("3.0"), Label(VCF_LABEL_TEL) + "        ( " + Label(79429) + ",cell\\, )/~~1/", "<2>"}},
        {"iCalendar parameters shown under sub-labels, RFC 6868 decoded as before",
         Event({"ATTENDEE;CN=\"Doe\\, Jane\";SENT-BY=\"a\\nb\":mailto:x",
                "ORGANIZER;CN=\"^'Chef^'^n\\n\":mailto:y"}),
         {Version("2.0"), kEvent,
          attendee + "mailto:x/" + SubLabel(VCF_LABEL_PARAM_CN, "Doe\\, Jane") +
              SubLabel(VCF_LABEL_PARAM_SENT_BY, "a\\nb"),
          Label(VCF_LABEL_ORGANIZER) + "~~mailto:y/" + SubLabel(VCF_LABEL_PARAM_CN, "\"Chef\"/~~\\n"), "<2>"},
         kCal},
        {"the value's own escapes still count", VCard("3.0", {"X-A;P=\"\\n\":a\\nb"}),
         {Version("3.0"), Named("X-A", "P=\"\\n\"", "a/b"), "<2>"}},
    });
}

// Whether 0x5C is an escape depends on the set in force, and the CHARSET of the X-A line still
// governs the name on the next line.
TEST(ParameterText, ASecondByte5CStaysInAName) {
    // Under Shift_JIS the bytes 97 5C are one character, so the backslash is kept and the colon
    // after it ends the name. In "X\xA4\xA4\\:z" under Big5 the two A4 bytes already pair up, so
    // the 5C stands alone: it is dropped as an escape, and the colon still ends the name. The
    // windows-1252 case drops it for the same reason, having no pairs at all.
    Check({
        {"Shift_JIS in force: the 0x5C before the colon is the name's",
         VCard("3.0", {"X-A;CHARSET=SHIFT_JIS:v", "X\x97\\:w"}),
         {Version("3.0"), "X-A ( CHARSET=SHIFT_JIS )/~~v/", "X{char U+0097}\\/~~w/", "<2>"}},
        {"GBK: inside the name, before an n and before the parameters",
         VCard("3.0", {"X-A;CHARSET=GBK:v", "Y\x81\\n\x97\\;X-P=1:w"}),
         {Version("3.0"), "X-A ( CHARSET=GBK )/~~v/", "Y{char U+0081}\\n{char U+0097}\\ ( X-P=1 )/~~w/", "<2>"}},
        {"Big5: a lead byte first, and a character before it whole",
         VCard("3.0", {"X-A;CHARSET=Big5:v", "\xA4\\:w", "X\xA4\xA4\\:z"}),
         {Version("3.0"), "X-A ( CHARSET=Big5 )/~~v/", "{char U+00A4}\\/~~w/", "X{char U+00A4}{char U+00A4}/~~z/", "<2>"}},
        {"without a double-byte set in force the escape counts, as it did",
         VCard("3.0", {"X-A;CHARSET=windows-1252:v", "X\x97\\:w"}),
         {Version("3.0"), "X-A ( CHARSET=windows-1252 )/~~v/", "X{char U+0097}/~~w/", "<2>"}},
        {"2.1 knows no escapes", VCard("2.1", {"X-A;CHARSET=SHIFT_JIS:v", "X\x97\\:w"}),
         {Version("2.1"), "X-A ( CHARSET=SHIFT_JIS )/~~v/", "X{char U+0097}\\/~~w/", "<2>"}},
    });
}

}  // namespace
}  // namespace vcftest::props
