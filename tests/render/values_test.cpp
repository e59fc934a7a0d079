// Values as phones and mail programs write them: soft breaks in front of a
// separator and inside an escape, encoded CRs, 2.1's escaped semicolons,
// escapes after quoted-printable decoding, components of any length.  Each
// case is a whole card or calendar through the recording host, checked in
// the summary and in the rendering pass, and it must give the same events
// with every buffer size from a byte on, with its lines across a refill at
// every offset, and with a stop after every paragraph.
#include "render_fixture.h"

#include "support/input_helpers.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The text a paragraph shows after its label: a value line is "\n\t\t" and
// the text, a line of components "\t\t" and the component (sub-labels show
// nothing), each followed by "\n".
std::u32string Value(const std::u32string &text) { return U"\n\t\t" + text + U"\n"; }
std::u32string Lines(std::initializer_list<std::u32string> lines) {
    std::u32string shown = U"\n";
    for (const std::u32string &line : lines) shown += U"\t\t" + line + U"\n";
    return shown;
}
std::u32string Repeat(std::size_t n, char32_t c) { return std::u32string(n, c); }
std::u32string Widened(const std::string &bytes) {
    std::u32string text;
    for (const char c : bytes) text += static_cast<char32_t>(static_cast<unsigned char>(c));
    return text;
}

struct Case {
    const char *name;
    std::string text;            // the whole input
    uint32_t label;              // the paragraph checked
    std::u32string paragraph;    // what it shows after its label
    std::u32string summary;      // what the summary block shows, in part
};

// The first rendering-pass paragraph whose first label is `label`, after
// the label; and the first section's summary block.
std::u32string ParagraphOf(const std::vector<hostkit::Event> &events, uint32_t label) {
    std::size_t i = 0;
    while (i < events.size() &&
           !(events[i].routine == VCF_RTN_PUT_STRING_BY_ID && events[i].args[0] == label && i > 0 &&
             events[i - 1].routine == VCF_RTN_SET_STYLE && events[i - 1].args[0] == VCF_STYLE_LABEL))
        ++i;
    std::size_t end = i;
    while (end < events.size() &&
           !(events[end].routine == VCF_RTN_PUT_BREAK && events[end].args[0] == VCF_BREAK_PARAGRAPH))
        ++end;
    if (i == events.size()) return U"<no paragraph>";
    return rendertest::ShownText(std::vector<hostkit::Event>(events.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                            events.begin() + static_cast<std::ptrdiff_t>(end)));
}

// From the first style to the first paragraph style of the rendering pass.
std::u32string SummaryOf(const hostkit::SessionResult &result) {
    const auto &events = result.events;
    std::size_t begin = 0;
    while (begin < events.size() && events[begin].routine != VCF_RTN_SET_STYLE) ++begin;
    std::size_t end = begin;
    while (end < events.size() &&
           !(events[end].routine == VCF_RTN_SET_STYLE &&
             (events[end].args[0] == VCF_STYLE_PROPERTY_PARA || events[end].args[0] == VCF_STYLE_STRUCTURED_PARA)))
        ++end;
    return rendertest::ShownText(std::vector<hostkit::Event>(events.begin() + static_cast<std::ptrdiff_t>(begin),
                                                            events.begin() + static_cast<std::ptrdiff_t>(end)));
}

std::string Show(const std::u32string &text) {
    std::string s;
    for (const char32_t c : text) {
        if (c >= 0x20 && c < 0x7F) s += static_cast<char>(c);
        else if (c == U'\n') s += "\\n";
        else if (c == U'\t') s += "\\t";
        else s += "<U+" + std::to_string(static_cast<uint32_t>(c)) + ">";
    }
    return s;
}

void CheckShown(const Case &c, const hostkit::SessionResult &result) {
    EXPECT_EQ(Show(ParagraphOf(result.events, c.label)), Show(c.paragraph));
    if (!c.summary.empty()) {
        const std::u32string summary = SummaryOf(result);
        EXPECT_NE(summary.find(c.summary), std::u32string::npos) << Show(summary) << "\nlacks " << Show(c.summary);
    }
}

struct Edge {
    uint32_t kib;
    uint32_t readCap;
};
constexpr Edge kEdges[] = {{1, 1}, {1, 2}, {1, 3}, {2, 7}, {1, 64}, {2, 64}, {1, 1000}};

// The input with a line of `pad` bytes after its first line.
std::string Padded(const std::string &text, std::size_t pad) {
    const std::size_t first = text.find('\n') + 1;
    return text.substr(0, first) + "X-PAD:" + std::string(pad, 'p') + "\r\n" + text.substr(first);
}

void CheckCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t fileId = vcftest::FileIdFor(c.text);
        const auto plain = vcftest::Run(c.text, fileId);
        ASSERT_TRUE(plain.reachedEnd);
        CheckShown(c, plain);
        const auto reference = vcftest::Lines(plain);
        // Every buffer size, refills every few bytes.
        for (const Edge &edge : kEdges) {
            SCOPED_TRACE("kib " + std::to_string(edge.kib) + " cap " + std::to_string(edge.readCap));
            vcftest::ScopedBufferOption option(edge.kib);
            hostkit::StreamFaults stream;
            stream.shortReads = edge.readCap;
            EXPECT_EQ(vcftest::Lines(vcftest::Run(c.text, fileId, {}, stream)), reference);
        }
        // A stop after every paragraph.
        hostkit::SessionOptions stops;
        stops.stopAtEveryParagraph = true;
        EXPECT_EQ(vcftest::Lines(vcftest::Run(c.text, fileId, stops)), reference);
        // The end of a 1 KiB buffer at every byte after the first line,
        // read on and with a stop after every paragraph.
        vcftest::ScopedBufferOption option(1);
        const std::size_t pad = Padded(c.text, 0).size() - c.text.size();
        for (std::size_t at = c.text.find('\n') + 1; at < c.text.size() && at + pad <= 1024; ++at) {
            const std::string text = Padded(c.text, 1024 - pad - at);
            SCOPED_TRACE("the buffer ends before byte " + std::to_string(at));
            CheckShown(c, vcftest::Run(text, fileId));
            CheckShown(c, vcftest::Run(text, fileId, stops));
        }
    }
}

std::string Card(const std::string &version, std::initializer_list<std::string> lines) {
    std::string text = "BEGIN:VCARD\r\nVERSION:" + version + "\r\n";
    for (const std::string &line : lines) text += line + "\r\n";
    return text + "TEL:1\r\nEND:VCARD\r\n";
}
std::string Calendar(const std::string &version, std::initializer_list<std::string> lines) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:" + version + "\r\nBEGIN:VEVENT\r\nSUMMARY:s\r\n";
    for (const std::string &line : lines) text += line + "\r\n";
    return text + "LOCATION:l\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

constexpr uint32_t kN = VCF_LABEL_N;
constexpr uint32_t kAdr = VCF_LABEL_ADR;
constexpr uint32_t kOrg = VCF_LABEL_ORG;
constexpr uint32_t kNote = VCF_LABEL_NOTE;
constexpr uint32_t kTel = VCF_LABEL_TEL;
constexpr uint32_t kCategories = VCF_LABEL_CATEGORIES;
constexpr char32_t kSep = U'\x1F';

// The first byte of a continuation line is read as if the line had not
// been broken: a ";" separates components, "=3B" stays text.
TEST(QuotedPrintableSoftBreaks, ASeparatorAfterASoftBreakSeparates) {
    const std::string qp = ";ENCODING=QUOTED-PRINTABLE:";
    CheckCases({
        {"given name after a soft break", Card("2.1", {"N" + qp + "=\r\n;Given"}), kN,
         Lines({U"", U"Given", U"", U"", U""}), std::u32string{kSep} + U"Given" + kSep + kSep + kSep},
        {"LF line ends", "BEGIN:VCARD\nVERSION:2.1\nN" + qp + "Doe=\n;John\nEND:VCARD\n", kN,
         Lines({U"Doe", U"John", U"", U"", U""}), std::u32string{kSep} + U"John" + kSep + kSep + U"Doe" + kSep},
        {"every component on a line of its own",
         Card("2.1",
              {"ADR;CHARSET=UTF-8" + qp + "=\r\n;=\r\n;=\r\nM=C3=BCnsterplatz 21;=\r\nUlm;=\r\n;=\r\n89073;=\r\n"}),
         kAdr, Lines({U"", U"", U"Münsterplatz 21", U"Ulm", U"", U"89073", U""}), U"Münsterplatz 21\nUlm\n89073\n"},
        {"=3B after a soft break is text", Card("2.1", {"ORG" + qp + "A=\r\n=3BB;C"}), kOrg, Lines({U"A;B", U"C"}),
         U"A;B\nC\n"},
        {"a whole value keeps its ';'", Card("2.1", {"NOTE" + qp + "a=\r\n;b"}), kNote, Value(U"a;b"), U""},
        {"3.0", Card("3.0", {"N" + qp + "Doe=\r\n;Jane;=\r\n;Dr."}), kN, Lines({U"Doe", U"Jane", U"", U"Dr.", U""}),
         U"Dr." + std::u32string{kSep} + U"Jane" + kSep + kSep + U"Doe" + kSep},
        {"a calendar's categories", Calendar("1.0", {"CATEGORIES" + qp + "A=\r\n;B=\r\n;C"}), kCategories,
         Lines({U"A", U"B", U"C"}), U""},
    });
}

// The digits of an escape may follow a soft break right after its "=".
TEST(QuotedPrintableSoftBreaks, AnEscapeSplitAfterItsEquals) {
    const std::string qp = ";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:";
    CheckCases({
        {"a phone's note", Card("2.1", {"NOTE" + qp + "=D0=9A==\r\nD0=A1"}), kNote, Value(U"КС"), U""},
        {"the line after it", Card("2.1", {"NOTE" + qp + "=D0=9A==\r\nD0=A1"}), kTel, Value(U"1"), U"1"},
        {"LF line ends", "BEGIN:VCARD\nVERSION:2.1\nNOTE" + qp + "=D0=9A==\nD0=A1\nEND:VCARD\n", kNote, Value(U"КС"), U""},
        {"two soft breaks", Card("2.1", {"NOTE" + qp + "a==\r\n=\r\n41b"}), kNote, Value(U"aAb"), U""},
        {"in a component", Card("2.1", {"N" + qp + "=D0=9A==\r\nD0=A1;x"}), kN, Lines({U"КС", U"x", U"", U"", U""}),
         std::u32string{kSep} + U"x" + kSep + kSep + U"КС" + kSep},
        {"in the summary's name", Card("2.1", {"FN" + qp + "=D0=9A==\r\nD0=A1"}), VCF_LABEL_FN, Value(U"КС"), U"КС"},
        {"cut by the end of the value", Card("2.1", {"NOTE" + qp + "ab==\r\n\r\nTITLE:t"}), kNote, Value(U"ab"), U"t"},
    });
}

// A decoded CR alone is a line break; "=0D=0A" is one; at the end of a
// value or component it leaves nothing.
TEST(QuotedPrintableLineBreaks, ADecodedCrIsALineBreak) {
    const std::string qp = ";ENCODING=QUOTED-PRINTABLE:";
    CheckCases({
        {"a note", Card("2.1", {"NOTE" + qp + "Nobody=0DNowhere"}), kNote, Value(U"Nobody\n\t\tNowhere"), U""},
        {"a name", Card("2.1", {"N;CHARSET=UTF-8" + qp + "Nobody=0DNowhere"}), kN,
         Lines({U"Nobody\n\t\tNowhere", U"", U"", U"", U""}), U"Nobody\n\t\tNowhere"},
        {"CR LF is one break", Card("2.1", {"NOTE" + qp + "a=0D=0Ab"}), kNote, Value(U"a\n\t\tb"), U""},
        {"CR, soft break, LF is one break", Card("2.1", {"NOTE" + qp + "a=0D=\r\n=0Ab"}), kNote, Value(U"a\n\t\tb"), U""},
        {"CR CR LF is two", Card("2.1", {"NOTE" + qp + "a=0D=0D=0Ab"}), kNote, Value(U"a\n\t\t\n\t\tb"), U""},
        {"LF CR is two", Card("2.1", {"NOTE" + qp + "a=0A=0Db"}), kNote, Value(U"a\n\t\t\n\t\tb"), U""},
        {"at the end of the value", Card("2.1", {"NOTE" + qp + "a=0D"}), kNote, Value(U"a"), U""},
        {"before a soft break into an empty line", Card("2.1", {"NOTE" + qp + "a=0D=\r\n\r\nTITLE:t"}), kNote,
         Value(U"a"), U"t"},
        {"at the end of components", Card("2.1", {"ORG" + qp + "a=0D;b=0D=0D"}), kOrg, Lines({U"a", U"b\n\t\t"}),
         U"a\nb\n\t\t\n"},
        {"in the summary: no tabs", Card("2.1", {"FN" + qp + "Nobody=0DNowhere"}), VCF_LABEL_FN,
         Value(U"Nobody\n\t\tNowhere"), U"Nobody\nNowhere"},
        {"a calendar's description", Calendar("1.0", {"DESCRIPTION" + qp + "a=0Db"}), VCF_LABEL_DESCRIPTION,
         Value(U"a\n\t\tb"), U""},
    });
}

// In 2.1 cards an escaped ";" stays in its component of N, ADR and ORG,
// without its backslash, also in quoted-printable values; every other
// backslash stays a character.
TEST(Card21Escapes, AnEscapedSemicolonStaysInItsComponent) {
    CheckCases({
        {"Android's name", Card("2.1", {"N:Last;First \\; special;;;"}), kN,
         Lines({U"Last", U"First ; special", U"", U"", U""}),
         std::u32string{kSep} + U"First ; special" + kSep + kSep + U"Last" + kSep},
        {"an address", Card("2.1", {"ADR:;;Main St \\; Apt 2;Town"}), kAdr,
         Lines({U"", U"", U"Main St ; Apt 2", U"Town", U"", U"", U""}), U"Main St ; Apt 2\nTown\n"},
        {"an organisation", Card("2.1", {"ORG:Sales Dept.\\;Manager;Fish keeper"}), kOrg,
         Lines({U"Sales Dept.;Manager", U"Fish keeper"}), U"Sales Dept.;Manager\nFish keeper\n"},
        {"quoted-printable", Card("2.1", {"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Last;First \\; sp=C3=A9cial"}), kN,
         Lines({U"Last", U"First ; spécial", U"", U"", U""}), U"First ; spécial"},
        {"quoted-printable, across a soft break",
         Card("2.1", {"N;ENCODING=QUOTED-PRINTABLE:Last;First \\=\r\n; x"}), kN,
         Lines({U"Last", U"First ; x", U"", U"", U""}), U"First ; x"},
        {"other backslashes are characters", Card("2.1", {"ORG:a\\,b\\\\;c\\nd;e\\"}), kOrg,
         Lines({U"a\\,b\\;c\\nd", U"e\\"}), U""},
        {"a whole value keeps them all", Card("2.1", {"NOTE:a\\;b\\nc"}), kNote, Value(U"a\\;b\\nc"), U""},
        {"a double-byte character's second byte", Card("2.1", {"N;CHARSET=SHIFT_JIS:\x83\x5C;given"}), kN,
         Lines({U"\x83\x5C", U"given", U"", U"", U""}), U""},
        {"a calendar 1.0 is no card", Calendar("1.0", {"CATEGORIES:a\\;b"}), kCategories, Lines({U"a\\", U"b"}), U""},
    });
}

// After quoted-printable decoding the escapes of 2.0, 3.0 and 4.0 apply.
TEST(EscapesAfterDecoding, TheVersionsEscapesApply) {
    const std::string qp = ";ENCODING=QUOTED-PRINTABLE:";
    CheckCases({
        {"3.0 note", Card("3.0", {"NOTE" + qp + "a\\nb"}), kNote, Value(U"a\n\t\tb"), U""},
        {"every escape", Card("3.0", {"NOTE" + qp + "a\\,b\\;c\\\\d\\:e\\x"}), kNote, Value(U"a,b;c\\d:e\\x"), U""},
        {"a decoded backslash", Card("3.0", {"NOTE" + qp + "a=5Cnb=5C=5Cc"}), kNote, Value(U"a\n\t\tb\\c"), U""},
        {"across a soft break", Card("3.0", {"NOTE" + qp + "a\\=\r\nnb"}), kNote, Value(U"a\n\t\tb"), U""},
        {"2.0 and UTF-8", Card("2.0", {"NOTE" + qp + "caf=C3=A9\\nx"}), kNote, Value(U"café\n\t\tx"), U""},
        {"4.0", Card("4.0", {"NOTE" + qp + "a\\nb"}), kNote, Value(U"a\n\t\tb"), U""},
        {"components", Card("3.0", {"ORG" + qp + "A\\;B;C\\,D"}), kOrg, Lines({U"A;B", U"C,D"}), U"A;B\nC,D\n"},
        {"the summary's name", Card("3.0", {"FN" + qp + "Doe\\, John"}), VCF_LABEL_FN, Value(U"Doe, John"), U"Doe, John"},
        {"2.1 knows none", Card("2.1", {"NOTE" + qp + "a\\nb\\,c"}), kNote, Value(U"a\\nb\\,c"), U""},
        {"iCalendar", Calendar("2.0", {"DESCRIPTION" + qp + "a\\nb"}), VCF_LABEL_DESCRIPTION, Value(U"a\n\t\tb"), U""},
        {"vCalendar 1.0 knows none", Calendar("1.0", {"DESCRIPTION" + qp + "a\\nb"}), VCF_LABEL_DESCRIPTION,
         Value(U"a\\nb"), U""},
        // A double-byte set's second byte 0x5C, raw or decoded, escapes nothing.
        {"a second byte", Card("3.0", {"NOTE;CHARSET=SHIFT_JIS" + qp + "=83\\n=83=5Cn"}), kNote,
         Value(Widened("\x83\\n\x83\\n")), U""},
        {"after a whole character", Card("3.0", {"NOTE;CHARSET=SHIFT_JIS" + qp + "=83=5C\\n"}), kNote,
         Value(Widened("\x83\\") + U"\n\t\t"), U""},
    });
}

// Components and items are shown whole, whatever their length, in the
// rendering pass and in the summary.
TEST(WholeComponents, NoComponentIsCut) {
    const std::u32string a300 = Repeat(300, U'A');
    const std::u32string l400 = Repeat(400, U'L');
    const std::string A300(300, 'A');
    const std::string L400(400, 'L');
    CheckCases({
        {"a category list", Calendar("2.0", {"CATEGORIES:" + A300 + ",b"}), kCategories, Lines({a300 + U",b"}), U""},
        {"categories, resources, dates of 1.0", Calendar("1.0", {"RESOURCES:" + A300 + ";b"}), VCF_LABEL_RESOURCES,
         Lines({a300, U"b"}), U""},
        {"recurrence dates", Calendar("1.0", {"RDATE:" + A300 + ";b"}), VCF_LABEL_RDATE, Lines({a300, U"b"}), U""},
        {"a given name", Card("2.1", {"N:Doe;" + A300 + ";x"}), kN, Lines({U"Doe", a300, U"x", U"", U""}),
         std::u32string{kSep} + a300 + kSep + U"x" + kSep + U"Doe" + kSep},
        {"an organisation, folded", Card("3.0", {"ORG:" + L400.substr(0, 70) + "\r\n " + L400.substr(70) + ";b"}), kOrg,
         Lines({l400, U"b"}), l400 + U"\nb\n"},
        {"quoted-printable", Card("2.1", {"ORG;ENCODING=QUOTED-PRINTABLE:" + A300 + "=\r\n" + A300 + "=41;b"}), kOrg,
         Lines({a300 + a300 + U"A", U"b"}), a300 + a300 + U"A\nb\n"},
        {"UTF-8", Card("3.0", {"ORG;CHARSET=UTF-8:" + std::string(150, 'x') + "\xC3\xA9" + std::string(150, 'y') + ";b"}),
         kOrg, Lines({Repeat(150, U'x') + U"é" + Repeat(150, U'y'), U"b"}), U"é"},
        // The address joins a locality to its region and a region to its
        // postal code when the next component is there.
        {"an address", Card("2.1", {"ADR:;;" + L400 + ";Town;Reg;K1A;Land"}), kAdr,
         Lines({U"", U"", l400, U"Town", U"Reg", U"K1A", U"Land"}), l400 + U"\nTown, Reg   K1A\nLand\n\n"},
        {"a long locality", Card("2.1", {"ADR:;;S;" + L400 + ";Reg"}), kAdr,
         Lines({U"", U"", U"S", l400, U"Reg", U"", U""}), U"S\n" + l400 + U", Reg\n\n"},
        {"no region", Card("2.1", {"ADR:;;S;Town;;K1A"}), kAdr, Lines({U"", U"", U"S", U"Town", U"", U"K1A", U""}),
         U"S\nTown\nK1A\n\n"},
        {"no postal code", Card("2.1", {"ADR:;;;;" + L400 + ";;Land"}), kAdr,
         Lines({U"", U"", U"", U"", l400, U"", U"Land"}), l400 + U"\nLand\n\n"},
        {"the value ends at the region", Card("2.1", {"ADR:;;;Town;Reg"}), kAdr,
         Lines({U"", U"", U"", U"Town", U"Reg", U"", U""}), U"Town, Reg\n\n"},
        {"a first component", Card("3.0", {"REV:" + A300 + ";x"}), VCF_LABEL_REV, Value(a300), U""},
    });
}

}  // namespace
