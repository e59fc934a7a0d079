// Structured values under sub-labels (N, ADR, the alarms), ATTENDEE with
// its parameter lines, and the media and KEY paragraphs when the value is
// a reference or text.
#include "properties/render_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcftest::props {
namespace {

// One whole card or calendar, with its BEGIN and END lines, and the single paragraph it must
// render to. The name only labels a failure.
struct Case {
    const char *name;
    std::string input;
    uint16_t fileId;
    Lines expected;
};

void RunCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto paragraphs = RenderedParagraphs(c.input, c.fileId);
        // The assertion guards the index below and leaves RunCases when it fails, so the later
        // cases of the table are not run. A difference in the lines themselves only marks the case
        // and goes on. The rendered lines are printed because the count alone would not show what
        // went wrong.
        ASSERT_EQ(paragraphs.size(), 1u) << ::testing::PrintToString(Rendered(c.input, c.fileId));
        EXPECT_EQ(paragraphs[0], c.expected);
    }
}

constexpr uint16_t kCard = VCF_FILE_ID_VCARD;
constexpr uint16_t kCal = VCF_FILE_ID_VCALENDAR;

// A sub-label's string id and the text shown beside it. The text is only viewed, so its storage
// must outlive the call; the tables pass literals. An empty text still means a shown label.
struct Part {
    uint32_t label;
    std::string_view text;
};

// The label in the structured paragraph style, then the shown components.
Lines SubLabelled(uint32_t label, Lines afterLabel, std::initializer_list<Part> parts) {
    // afterLabel is what stands between the main label and the first part: a line break and the
    // value style for N and the alarms, the value style and a type list for ADR. Each part ends
    // its own line, so only the paragraph break is left to add at the end.
    Lines lines = Join({OpenLabel(label, VCF_STYLE_STRUCTURED_PARA), afterLabel});
    for (const Part &p : parts) lines = Join({lines, SubLabelLine(p.label, p.text)});
    return Join({lines, {"PutBreak 1 0"}});
}
// The same two lines OpenLabelLine adds after its label. SubLabelled opens the label itself and
// takes them as the lines that follow.
const Lines kLineThenValueStyle = {"PutSpecialChar 5", "SetStyle 1"};

// Components go to the labels 79412 to 79416 by position, and an absent or empty one still shows
// its label. In the quoted-printable case J=3Bn becomes "J;n" within the second part: the encoded
// semicolon does not separate, so the value is split before it is decoded.
TEST(SubLabels, NameShowsAllFiveParts) {
    RunCases({
        {"N:Doe;John", Card({"N:Doe;John"}), kCard,
         SubLabelled(79399, kLineThenValueStyle,
                     {{79412, "Doe"}, {79413, "John"}, {79414, ""}, {79415, ""}, {79416, ""}})},
        {"all five and extras dropped", Card({"N:Public;John;Quincy;Dr.;Esq.;six;seven;eight"}), kCard,
         SubLabelled(79399, kLineThenValueStyle,
                     {{79412, "Public"}, {79413, "John"}, {79414, "Quincy"}, {79415, "Dr."}, {79416, "Esq."}})},
        {"empty first component", Card({"N:;John"}), kCard,
         SubLabelled(79399, kLineThenValueStyle, {{79412, ""}, {79413, "John"}, {79414, ""}, {79415, ""}, {79416, ""}})},
        {"empty value", Card({"N:"}), kCard,
         SubLabelled(79399, kLineThenValueStyle, {{79412, ""}, {79413, ""}, {79414, ""}, {79415, ""}, {79416, ""}})},
        {"quoted-printable", Card({"N;ENCODING=QUOTED-PRINTABLE:D=6Fe;J=3Bn"}), kCard,
         SubLabelled(79399, kLineThenValueStyle,
                     {{79412, "Doe"}, {79413, "J;n"}, {79414, ""}, {79415, ""}, {79416, ""}})},
    });
}

TEST(SubLabels, NameKeepsEncodedBytesForItsCharacterSet) {
    // The components hold raw bytes; EmitText decodes them under CHARSET.
    const auto paragraphs = RenderedParagraphs(Card({"N;CHARSET=utf-8:M\xC3\xBCller"}));
    ASSERT_EQ(paragraphs.size(), 1u);
    // The two bytes C3 BC are one UTF-8 character, so they appear as one "char" line between two
    // "chars" lines. The set is opened just before the text and put back to the default before the
    // line break.
    const Lines family = {"SetStyle 2", "PutSpecialChar 1", "PutStringById 79412", "SetStyle 1", "PutSpecialChar 1",
                          "SetCharSet 0x14B00000", "chars \"M\"", "char U+00FC", "chars \"ller\"",
                          "SetCharSet 0x00030100", "PutSpecialChar 5"};
    const Lines &p = paragraphs[0];
    ASSERT_GE(p.size(), 5 + family.size());
    EXPECT_EQ(Lines(p.begin() + 5, p.begin() + 5 + static_cast<std::ptrdiff_t>(family.size())), family);
}

// Unlike N, ADR puts its types on the label's line. With no TYPE, a bare line break takes the
// place of the list, so the first part still starts on a new line. Absent components keep their
// labels, as for N. Blanks before a component are dropped and those after it stay: "  Main St  "
// shows as "Main St  ".
TEST(SubLabels, AddressShowsItsTypeListAndSevenParts) {
    RunCases({
        {"ADR;INTL;HOME", Card({"ADR;INTL;HOME:;;1 Main St;Town;;Code;Land"}), kCard,
         SubLabelled(79388, Join({{"SetStyle 1"}, TypeList({79425, 79428})}),
                     {{79417, ""}, {79418, ""}, {79419, "1 Main St"}, {79420, "Town"}, {79421, ""},
                      {79422, "Code"}, {79423, "Land"}})},
        {"no TYPE: the label line ends", Card({"ADR:;;Street"}), kCard,
         SubLabelled(79388, Join({{"SetStyle 1"}, NoTypeList()}),
                     {{79417, ""}, {79418, ""}, {79419, "Street"}, {79420, ""}, {79421, ""}, {79422, ""},
                      {79423, ""}})},
        {"eight components: the eighth is dropped", Card({"ADR;WORK;POSTAL:a;b;c;d;e;f;g;h"}), kCard,
         SubLabelled(79388, Join({{"SetStyle 1"}, TypeList({79426, 79429})}),
                     {{79417, "a"}, {79418, "b"}, {79419, "c"}, {79420, "d"}, {79421, "e"}, {79422, "f"},
                      {79423, "g"}})},
        {"blanks around a component", Card({"ADR:;;  Main St  ;Town"}), kCard,
         SubLabelled(79388, Join({{"SetStyle 1"}, NoTypeList()}),
                     {{79417, ""}, {79418, ""}, {79419, "Main St  "}, {79420, "Town"}, {79421, ""}, {79422, ""},
                      {79423, ""}})},
    });
}

// Here an empty component takes its label away with it, while the others keep the label of their
// position: with the second and third empty, AALARM shows 79355 and 79358. Components past an
// alarm's last label are dropped, the fifth for DALARM and the sixth for MALARM. When nothing is
// left, the label line and the paragraph break remain.
TEST(SubLabels, AlarmsLeaveEmptyPartsOut) {
    RunCases({
        {"AALARM all four", Calendar({"AALARM:19960415T235000;PT5M;2;ding.wav"}), kCal,
         SubLabelled(79362, kLineThenValueStyle,
                     {{79355, "19960415T235000"}, {79356, "PT5M"}, {79357, "2"}, {79358, "ding.wav"}})},
        {"AALARM with empties", Calendar({"AALARM:19960415T235000;;;ding.wav"}), kCal,
         SubLabelled(79362, kLineThenValueStyle, {{79355, "19960415T235000"}, {79358, "ding.wav"}})},
        {"DALARM drops its fifth component", Calendar({"DALARM:t;s;r;Wake up;fifth"}), kCal,
         SubLabelled(79367, kLineThenValueStyle, {{79355, "t"}, {79356, "s"}, {79357, "r"}, {79359, "Wake up"}})},
        {"MALARM shows five", Calendar({"MALARM:t;s;r;a@b.c;Note text"}), kCal,
         SubLabelled(79374, kLineThenValueStyle,
                     {{79355, "t"}, {79356, "s"}, {79357, "r"}, {79745, "a@b.c"}, {79359, "Note text"}})},
        {"MALARM sixth dropped, empties out", Calendar({"MALARM:t;;;a@b.c;;six"}), kCal,
         SubLabelled(79374, kLineThenValueStyle, {{79355, "t"}, {79745, "a@b.c"}})},
        {"PALARM", Calendar({"PALARM:t;;3;c:\\run.exe"}), kCal,
         SubLabelled(79376, kLineThenValueStyle, {{79355, "t"}, {79357, "3"}, {79359, "c:\\run.exe"}})},
        {"an alarm with nothing: the label alone", Calendar({"DALARM:;;"}), kCal,
         SubLabelled(79367, kLineThenValueStyle, {})},
    });
}

// ATTENDEE: label and value on one line, then the parameter lines.
Lines Attendee(std::string_view value, std::initializer_list<Part> params) {
    // Text("", true) ends the value's line the way an empty text does, with a second character set
    // line before the line break. Leaving it out, or using a bare line break, would not match the
    // events.
    Lines lines = Join({OpenLabel(79360, VCF_STYLE_STRUCTURED_PARA), PlainValue(value), Text("", true)});
    for (const Part &p : params) lines = Join({lines, SubLabelLine(p.label, p.text)});
    return Join({lines, {"PutBreak 1 0"}});
}

// The lines come in the order ROLE, STATUS, RSVP, EXPECT, whatever order the input has: the second
// case starts with EXPECT and shows it last. An absent parameter has no line. Names match in any
// case, while the value keeps its own, as "no" does. ENCODING has no line but acts on the value:
// J=3Dn becomes "J=n".
TEST(AttendeeLine, ValueThenItsParameterLines) {
    RunCases({
        {"ROLE and STATUS", Calendar({"ATTENDEE;ROLE=OWNER;STATUS=CONFIRMED:John"}), kCal,
         Attendee("John", {{79404, "OWNER"}, {85564, "CONFIRMED"}})},
        {"all four in fixed order", Calendar({"ATTENDEE;EXPECT=REQUIRE;RSVP=YES;STATUS=SENT;ROLE=ATTENDEE:a@b.c"}),
         kCal, Attendee("a@b.c", {{79404, "ATTENDEE"}, {85564, "SENT"}, {79385, "YES"}, {79384, "REQUIRE"}})},
        {"no parameters", Calendar({"ATTENDEE:John"}), kCal, Attendee("John", {})},
        {"only RSVP", Calendar({"ATTENDEE;rsvp=no:x"}), kCal, Attendee("x", {{79385, "no"}})},
        {"quoted-printable value", Calendar({"ATTENDEE;ENCODING=QUOTED-PRINTABLE;ROLE=X:J=3Dn"}), kCal,
         Attendee("J=n", {{79404, "X"}})},
    });
}

// The opening of a media paragraph.
Lines MediaOpen(uint32_t label) { return OpenLabelLine(label); }
// EmitReferenceValue's line for URL (79386) or content id (79387).
Lines Reference(uint32_t label, std::string_view text) {
    // This SetStyle 7 comes after the label's paragraph style, so RenderingPass, which cuts at the
    // first style 7 or 8, still starts at the label.
    return Join({{"SetStyle 7", "SetStyle 2", "PutSpecialChar 1", "PutStringById " + std::to_string(label),
                  "PutSpecialChar 1", "SetStyle 1"},
                 Text(text, true)});
}
// The first three lines of Reference, and all that is shown for a VALUE that is neither a URL nor
// a content id: no sub-label, no text and no line break.
const Lines kReferenceOpeningOnly = {"SetStyle 7", "SetStyle 2", "PutSpecialChar 1"};

// A VALUE parameter selects the reference form, otherwise the value is shown as text. A reference
// needs only the paragraph break, since its Text call has already ended the line; a text value
// needs both lines of CloseValue. Blanks before a content id stay, unlike those before an ADR
// component. VALUE=BINARY prevails over ENCODING=BASE64, so no object is announced.
TEST(Media, ReferencesAndText) {
    RunCases({
        {"PHOTO by URL", Card({"PHOTO;VALUE=URL:http://example.com/pic.jpg"}), kCard,
         Join({MediaOpen(79402), Reference(79386, "http://example.com/pic.jpg"), {"PutBreak 1 0"}})},
        {"PHOTO by content id", Card({"PHOTO;VALUE=CID:part1@example.com"}), kCard,
         Join({MediaOpen(79402), Reference(79387, "part1@example.com"), {"PutBreak 1 0"}})},
        {"PHOTO by CONTENT-ID", Card({"PHOTO;VALUE=CONTENT-ID:  p2"}), kCard,
         Join({MediaOpen(79402), Reference(79387, "  p2"), {"PutBreak 1 0"}})},
        {"PHOTO by VALUE=BINARY: nothing shown, no object", Card({"PHOTO;VALUE=BINARY;ENCODING=BASE64:QUJD"}), kCard,
         Join({MediaOpen(79402), kReferenceOpeningOnly, {"PutBreak 1 0"}})},
        {"LOGO by an x- value kind", Card({"LOGO;VALUE=X-THING:abc"}), kCard,
         Join({MediaOpen(79396), kReferenceOpeningOnly, {"PutBreak 1 0"}})},
        {"SOUND by URL", Card({"SOUND;VALUE=URL:file:///a.wav"}), kCard,
         Join({MediaOpen(79405), Reference(79386, "file:///a.wav"), {"PutBreak 1 0"}})},
        {"PHOTO as text", Card({"PHOTO:just text"}), kCard, Join({MediaOpen(79402), PlainValue("just text"), CloseValue()})},
        {"LOGO quoted-printable", Card({"LOGO;ENCODING=QUOTED-PRINTABLE:a=3Db"}), kCard,
         Join({MediaOpen(79396), PlainValue("a=b"), CloseValue()})},
        {"a bare B is not base64", Card({"PHOTO;B:QUJD"}), kCard, Join({MediaOpen(79402), PlainValue("QUJD"), CloseValue()})},
    });
}

TEST(Media, ConsumedReferenceLeavesTheNextLine) {
    // VALUE=BINARY data folded over lines is consumed whole.
    const auto paragraphs = RenderedParagraphs(Card({"PHOTO;VALUE=BINARY:QUJD", " RA==", "NOTE:n"}));
    // A remnant of the folded data would add a paragraph or change one of these two. The assertion
    // also guards both indexes below.
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_EQ(paragraphs[0], Join({MediaOpen(79402), kReferenceOpeningOnly, {"PutBreak 1 0"}}));
    EXPECT_EQ(paragraphs[1], Join({OpenLabelLine(79400), PlainValue("n"), CloseValue()}));
}

// The type list, or the line break in its place, stands between label and value, as in ADR, but
// the paragraph keeps the plain property style. A bare X509 counts as a type; ENCODING does not
// enter the list and only decodes the value, a=3Db to "a=b".
TEST(Media, KeyShowsItsTypeListAndText) {
    RunCases({
        {"KEY as text with a type", Card({"KEY;TYPE=PGP:ABC"}), kCard,
         Join({OpenLabel(79395), {"SetStyle 1"}, TypeList({79454}), PlainValue("ABC"), CloseValue()})},
        {"KEY without type", Card({"KEY:ABC"}), kCard,
         Join({OpenLabel(79395), {"SetStyle 1"}, NoTypeList(), PlainValue("ABC"), CloseValue()})},
        {"KEY X509 quoted-printable", Card({"KEY;X509;ENCODING=QUOTED-PRINTABLE:a=3Db"}), kCard,
         Join({OpenLabel(79395), {"SetStyle 1"}, TypeList({79453}), PlainValue("a=b"), CloseValue()})},
        // KEY does not look at VALUE: a URL key is shown as text.
        {"KEY by URL is text", Card({"KEY;VALUE=URL:http://k"}), kCard,
         Join({OpenLabel(79395), {"SetStyle 1"}, NoTypeList(), PlainValue("http://k"), CloseValue()})},
    });
}

}  // namespace
}  // namespace vcftest::props
