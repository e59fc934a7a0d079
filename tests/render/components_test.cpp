// TYPE lists and ";"-separated components.
#include "render_fixture.h"

#include "input/tokenizer.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

using rendertest::Cat;
using rendertest::Chars;
using rendertest::L;
using rendertest::Under;
using rendertest::ValueFixture;
using vcf::Encoding;
using vcf::kEndMarker;

// Expected events are written as the text lines the fixture reports, so a change in how an event
// is printed breaks these constants along with the literal "PutStringById ..." strings below.
constexpr const char *kUtf8 = "SetCharSet 0x14B00000";
constexpr const char *kDefault = "SetCharSet 0x00030100";
constexpr const char *kBreak = "PutSpecialChar 5";
// Follows every label and every text, the last one included. A list of two labels therefore holds
// two of these, not one between them.
constexpr const char *kSep = "PutSpecialChar 6";

// The charset line comes first because literal text is preceded by the charset it is in. Labels
// put by id need no such line while the default charset is in force.
const std::vector<std::string> kOpen = {kDefault, Chars("        ( ")};
// The charset line is repeated here although kOpen already had one: each literal text brings its
// own, even when the charset has not changed since the last text.
const std::vector<std::string> kClose = {kDefault, Chars(" )"), kBreak};

// Builds the flags directly, without parsing a parameter, from the numbers of the type words. An
// empty list leaves all bits clear, which is the "no TYPE" state.
vcf::TypeFlags Flags(std::initializer_list<std::size_t> words) {
    vcf::TypeFlags flags{};
    // Word 51 stands for the extension and takes its own bit instead of going through TypeWordBit.
    // Each word also sets the any-type bit, so a word without a label still counts as a TYPE that
    // was given.
    for (std::size_t w : words) flags.bits |= (w == 51 ? vcf::kTypeBitExtension : vcf::TypeWordBit(w)) | vcf::kTypeBitAnyType;
    return flags;
}

// ---- type lists --------------------------------------------------------------

TEST(EmitTypeList, LabelsInTableOrder) {
    struct Case {
        const char *name;
        vcf::TypeFlags flags;
        // Copied into the instance's text slots in this order, so the order matters here, unlike
        // that of the flags. An empty string takes up a slot too.
        std::vector<const char *> texts;   // the TYPE values that are no keyword
        std::vector<std::string> lines;
    };
    // Words 1 to 29 that appear here map to label 79423 + word: 5 gives 79428 and 11 gives 79434.
    // Words 30 to 48 have no label, so the picture and sound cases expect bare parentheses, while
    // no TYPE at all expects only the break. Labels come in table order whatever the order of the
    // words; the texts follow them in slot order up to the first empty one.
    const Case cases[] = {
        {"no TYPE", vcf::TypeFlags{}, {}, L(kBreak)},
        {"home and voice", Flags({5, 8}), {}, Cat({kOpen, L("PutStringById 79428", kSep, "PutStringById 79431", kSep), kClose})},
        {"voice and home: table order", Flags({8, 5}), {},
         Cat({kOpen, L("PutStringById 79428", kSep, "PutStringById 79431", kSep), kClose})},
        {"dom and x400", Flags({29, 1}), {}, Cat({kOpen, L("PutStringById 79424", kSep, "PutStringById 79452", kSep), kClose})},
        {"x509 and pgp", Flags({50, 49}), {}, Cat({kOpen, L("PutStringById 79453", kSep, "PutStringById 79454", kSep), kClose})},
        {"x- name", Flags({51}), {"X-MOBILE"}, Cat({kOpen, L(kDefault, Chars("X-MOBILE"), kSep), kClose})},
        {"labels before the texts", Flags({51, 11}), {"x-Own", "school"},
         Cat({kOpen, L("PutStringById 79434", kSep, kDefault, Chars("x-Own"), kSep, kDefault, Chars("school"), kSep),
              kClose})},
        {"the texts in their order, each after the one before", Flags({5}), {"b", "a", "WhatsApp", "X-Z"},
         Cat({kOpen,
              L("PutStringById 79428", kSep, kDefault, Chars("b"), kSep, kDefault, Chars("a"), kSep, kDefault,
                Chars("WhatsApp"), kSep, kDefault, Chars("X-Z"), kSep),
              kClose})},
        {"an empty text ends the list", Flags({5}), {"", "a"}, Cat({kOpen, L("PutStringById 79428", kSep), kClose})},
        {"picture only", Flags({30}), {}, Cat({kOpen, kClose})},
        {"every picture and sound format", Flags({30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48}),
         {}, Cat({kOpen, kClose})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case keeps flags and texts from leaking into the next. The body
        // is empty because the list is made from the state set below, not from input.
        ValueFixture f("");
        vcf::W(f.inst()).typeFlags = c.flags;
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            // at() stops a case that has more texts than there are slots, and snprintf cuts a text
            // that is too long for its slot and still terminates it.
            vcf::LineText &text = vcf::W(f.inst()).typeTexts.at(i);
            std::snprintf(text.data(), text.size(), "%s", c.texts[i]);
        }
        vcf::EmitTypeList(f.inst());
        EXPECT_EQ(f.lines(), c.lines);
    }
}

// Sets every keyword bit at once and expects the labels in ascending order without a gap, which
// ties the table's order to the numbering of the string ids.
TEST(EmitTypeList, EveryLabelledWord) {
    vcf::TypeFlags flags{};
    flags.bits = vcf::kTypeKeywordBits | vcf::kTypeBitAnyType;
    std::vector<std::string> expected = kOpen;
    for (uint32_t label = VCF_LABEL_TYPE_FIRST; label <= VCF_LABEL_TYPE_LAST; ++label) {
        expected.push_back("PutStringById " + std::to_string(label));
        expected.push_back(kSep);
    }
    expected.insert(expected.end(), kClose.begin(), kClose.end());
    ValueFixture f("");
    vcf::W(f.inst()).typeFlags = flags;
    vcf::EmitTypeList(f.inst());
    EXPECT_EQ(f.lines(), expected);
    // Guards the loop's bounds, since the expected list is built from the same label constants: 31
    // labels with a separator each make 62 lines, and with 2 to open and 3 to close the total is
    // 67.
    EXPECT_EQ(expected.size(), kOpen.size() + 2 * 31 + kClose.size());
}

// The parentheses are put in the card's charset, but the labels, separators and break are not. The
// charset therefore has to go back to the default after each literal text, and change again before
// the next one.
TEST(EmitTypeList, TextsFollowTheCharsetInForce) {
    ValueFixture f("", Under().Charset("utf-8"));
    vcf::W(f.inst()).typeFlags = Flags({5});
    vcf::EmitTypeList(f.inst());
    EXPECT_EQ(f.lines(), L(kUtf8, Chars("        ( "), kDefault, "PutStringById 79428", kSep, kUtf8, Chars(" )"), kDefault,
                           kBreak));
}

// The order of the TYPE values in the input changes nothing.
TEST(EmitTypeList, InputOrderDoesNotMatter) {
    // Runs a whole card through the filter, so that parameter parsing is covered as well as the
    // emitting that the tests above call directly.
    auto tel = [](const char *params) {
        const std::string card = std::string("BEGIN:VCARD\r\nTEL;") + params + ":555\r\nEND:VCARD\r\n";
        return rendertest::RenderingLines(vcftest::Run(card));
    };
    const auto homeVoice = tel("HOME;VOICE");
    EXPECT_EQ(homeVoice, tel("VOICE;HOME"));
    EXPECT_EQ(homeVoice, tel("TYPE=voice;TYPE=Home"));
    // Equal results alone would also pass if every spelling were wrong in the same way, so one
    // result is pinned in full. Home (79428) precedes voice (79431) in it, even for the input that
    // names voice first.
    const std::vector<std::string> expected = {
        "SetStyle 8", "SetStyle 0", "PutStringById 79406", "SetStyle 1", kDefault, Chars("        ( "),
        "PutStringById 79428", kSep, "PutStringById 79431", kSep, kDefault, Chars(" )"), kBreak,
        "PutSpecialChar 1", "PutSpecialChar 1", kDefault, Chars("555"), kBreak, "PutBreak 1 0", "PutBreak 2 0"};
    EXPECT_EQ(homeVoice, expected);
}

// A comma list names each type, in the rendering pass and in the summary;
// an "x-" item shows as the extension name.
TEST(EmitTypeList, CommaListShowsEveryType) {
    struct Case {
        const char *line;
        uint32_t label;                 // the property's label
        // Must be ascending, not in input order: "CELL,VOICE" is listed as 79431, 79434 because
        // voice precedes cell in the table.
        std::vector<uint32_t> types;    // the type labels, in table order
        std::string extension;
    };
    // The comma list is tried after TYPE=, as a bare parameter and inside quotes. In the X-MOBILE
    // line the extension is written first but is expected after the label for cell, as texts
    // follow all labels.
    const Case cases[] = {
        {"TEL;TYPE=WORK,FAX:555", 79406, {79429, 79432}, ""},
        {"TEL;TYPE=CELL,VOICE:555", 79406, {79431, 79434}, ""},
        {"EMAIL;TYPE=INTERNET,PREF:555", 79392, {79430, 79446}, ""},
        {"TEL;TYPE=X-MOBILE,cell:555", 79406, {79434}, "X-MOBILE"},
        {"TEL;HOME,WORK:555", 79406, {79428, 79429}, ""},
        {"TEL;TYPE=\"WORK,VOICE\":555", 79406, {79429, 79431}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> list = {kDefault, Chars("        ( ")};
        for (uint32_t t : c.types) list.insert(list.end(), {"PutStringById " + std::to_string(t), kSep});
        if (!c.extension.empty()) list.insert(list.end(), {kDefault, Chars(c.extension), kSep});
        list.insert(list.end(), {kDefault, Chars(" )"), kBreak});
        const auto result = vcftest::Run(std::string("BEGIN:VCARD\r\nVERSION:3.0\r\n") + c.line + "\r\nEND:VCARD\r\n");
        auto rendering = rendertest::RenderingLines(result);
        const auto at = std::find(rendering.begin(), rendering.end(), "PutStringById " + std::to_string(c.label));
        // Has to stop the test here, because the next statement searches onward from this position
        // and copies from it.
        ASSERT_NE(at, rendering.end());
        // Cuts out just this property's paragraph, from its label through the paragraph break
        // itself, so that other events of the section do not enter the comparison.
        const std::vector<std::string> paragraph(at, std::find(at, rendering.end(), "PutBreak 1 0") + 1);
        EXPECT_EQ(paragraph, Cat({{"PutStringById " + std::to_string(c.label), "SetStyle 1"}, list,
                                  L("PutSpecialChar 1", "PutSpecialChar 1", kDefault, Chars("555"), kBreak,
                                    "PutBreak 1 0")}));
        // (The summary keeps no extension name: only the flags are recorded.)
        if (!c.extension.empty()) continue;
        const auto summary = rendertest::SummaryLines(result);
        // Looks for the list as one unbroken run anywhere in the summary, so the events around it
        // are free to change but nothing may come between its items.
        EXPECT_NE(std::search(summary.begin(), summary.end(), list.begin(), list.end()), summary.end());
    }
    // An ADR whose list holds INTL takes the international slot of the summary.
    const auto result = vcftest::Run("BEGIN:VCARD\r\nADR;TYPE=HOME:;;Home St\r\nADR;TYPE=WORK,INTL:;;Far St\r\nEND:VCARD\r\n");
    // The home address comes first in the card, so a summary that simply took the first ADR would
    // show "Home St". Both checks are needed: the INTL one is present and the other is absent.
    const auto summary = rendertest::SummaryLines(result);
    EXPECT_NE(std::find(summary.begin(), summary.end(), Chars("Far St")), summary.end());
    EXPECT_EQ(std::find(summary.begin(), summary.end(), Chars("Home St")), summary.end());
}

// ---- components --------------------------------------------------------------

struct ComponentCase {
    const char *name;
    std::string body;
    Under setup;
    // Cases may list fewer than seven; the rest stay empty and then also assert that nothing more
    // is shown.
    std::array<std::string, 7> parts;   // each shown as EmitText shows it stored
    // Shows how far the reader consumed. A plain value must look past its line end for a fold, so
    // "\r\nX" leaves 'X'. A quoted-printable value ends at the CR and leaves '\n'. kEndMarker
    // means that the input ran out.
    uint32_t next;      // the raw byte after the value
};

// Compares events, not strings: each expected part is put through the same setup's text output, so
// charset switches and line breaks are rendered alike on both sides. Afterwards it checks where
// reading stopped.
void CheckComponents(const ComponentCase &c) {
    SCOPED_TRACE(c.name);
    ValueFixture f(c.body, c.setup);
    const auto shown = rendertest::ShownComponents(f);
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        if (i < shown.size()) EXPECT_EQ(shown[i], rendertest::EmitTextLines(c.parts[i], c.setup));
        else EXPECT_EQ(c.parts[i], "");   // past the end of the value
    }
    // A byte that was read ahead may be held in the state instead of still being in the input.
    // Either way, it is the byte the next reader would get.
    if (vcf::S(f.inst()).hasPendingChar == vcf::Pending::Char) {
        EXPECT_EQ(vcf::S(f.inst()).pendingChar, c.next);
    } else {
        EXPECT_EQ(f.nextByte(), c.next);
    }
}

TEST(ReadComponents, PlainValues) {
    const Under v21{};
    const Under v30 = Under().Version(3);
    const std::string long300(300, 'x');
    // The X after the line end shows that the value was consumed whole, even when parts beyond the
    // seventh are dropped. The version decides about backslashes: the bytes A\\;B give "A\" and
    // "B" in 3.0, where the first backslash escapes the second, but the single part "A\;B" in 2.1,
    // where only "\;" is an escape. It also decides about folds: 2.1 keeps the blank ("Ma in"),
    // 3.0 drops it ("Main").
    const ComponentCase cases[] = {
        {"five parts", "Public;John;Quincy;Dr.;Esq.\r\nX", v21, {"Public", "John", "Quincy", "Dr.", "Esq.", "", ""}, 'X'},
        {"empty first", ";John\r\nX", v21, {"", "John"}, 'X'},
        {"leading blanks dropped, trailing kept", ";;  Main St  ;Town\r\nX", v21, {"", "", "Main St  ", "Town"}, 'X'},
        {"tab and blanks before a ';'", " \t;x\r\nX", v21, {"", "x"}, 'X'},
        {"blanks only", "   \r\nX", v21, {}, 'X'},
        {"empty value", "\r\nX", v21, {}, 'X'},
        {"value at the end of the input", "a;b", v21, {"a", "b"}, kEndMarker},
        {"3.0 escaped ';' stays inside", "A\\;B;C\r\nX", v30, {"A;B", "C"}, 'X'},
        {"2.0 escaped ';' stays inside", "A\\;B;C\r\nX", Under().Version(2), {"A;B", "C"}, 'X'},
        {"3.0 escaped ';' alone", "\\;;x\r\nX", v30, {";", "x"}, 'X'},
        {"3.0 escaped backslash, then a plain ';'", "A\\\\;B\r\nX", v30, {"A\\", "B"}, 'X'},
        {"3.0 escaped ';' across a fold", "A\\\r\n ;B;C\r\nX", v30, {"A;B", "C"}, 'X'},
        {"3.0 escaped ';' in a long part", std::string(300, 'z') + "\\;z;b\r\nX", v30,
         {std::string(300, 'z') + ";z", "b"}, 'X'},
        {"3.0 other escapes", "A\\,B\\nC\\\\D\r\nX", v30, {"A,B\nC\\D"}, 'X'},
        {"2.1 escaped ';' stays inside, without its backslash", "A\\;B\r\nX", v21, {"A;B"}, 'X'},
        {"2.1 other backslashes are ordinary", "A\\,B\\nC\\\\D;x\r\nX", v21, {"A\\,B\\nC\\\\D", "x"}, 'X'},
        {"2.1 backslash before an escaped ';'", "A\\\\;B\r\nX", v21, {"A\\;B"}, 'X'},
        {"2.1 backslash at the end of a component", "A\\\r\nX", v21, {"A\\"}, 'X'},
        {"2.1 fold between backslash and ';'", "A\\\r\n ;B\r\nX", v21, {"A\\ ", "B"}, 'X'},
        {"2.1 fold keeps the blank", "Ma\r\n in;x\r\nX", v21, {"Ma in", "x"}, 'X'},
        {"3.0 fold drops it", "Ma\r\n in;x\r\nX", v30, {"Main", "x"}, 'X'},
        {"=41 not decoded", "a=41;b\r\nX", v21, {"a=41", "b"}, 'X'},
        {"data 0xFF", "a\xFF;b\r\nX", v21, {"a\xFF", "b"}, 'X'},
        {"nine parts: two dropped", "1;2;3;4;5;6;7;8;9\r\nX", v21, {"1", "2", "3", "4", "5", "6", "7"}, 'X'},
        {"seventh ends at ';'", "1;2;3;4;5;6;7;\r\nX", v21, {"1", "2", "3", "4", "5", "6", "7"}, 'X'},
        {"300 characters whole", long300 + ";b\r\nX", v21, {long300, "b"}, 'X'},
        {"300 characters whole in 3.0, folded", std::string(150, 'x') + "\r\n " + std::string(150, 'x') + ";b\r\nX",
         v30, {long300, "b"}, 'X'},
        {"utf-8 sequence cut by the separator", "\xC3;\xC3\xA9\r\nX", Under().Charset("utf-8"),
         {"\xC3", "\xC3\xA9"}, 'X'},
        {"utf-8 sequence with an escaped byte", "\xC3\\,;x\r\nX", Under().Version(3).Charset("utf-8"),
         {"\xC3,", "x"}, 'X'},
        {"255 characters fit", std::string(255, 'y') + ";b\r\nX", v21, {std::string(255, 'y'), "b"}, 'X'},
    };
    for (const ComponentCase &c : cases) CheckComponents(c);
}

TEST(ReadComponents, QuotedPrintableValues) {
    const Under qp = Under().Qp();
    // Only a raw ';' separates, so =3B stays in its part. A decoded backslash still escapes,
    // though: "a=5C;b;c" gives "a;b" and "c". An encoded CR LF is one line break and a lone CR is
    // one too, so =0D=0D=0A makes two; a CR that ends a component is dropped. Unlike in plain
    // values, leading blanks are kept and a following line that starts with a blank is not joined.
    const ComponentCase cases[] = {
        {"encoded ';' does not split", ";;Main=20St=3B 5;Town\r\nX", qp, {"", "", "Main St; 5", "Town"}, '\n'},
        {"leading blanks stored", "  a ;b\r\nX", qp, {"  a ", "b"}, '\n'},
        {"soft break inside a part", "Ma=\r\nin;x\r\nX", qp, {"Main", "x"}, '\n'},
        {"soft break then an escape", "Ma=\r\n=41;x\r\nX", qp, {"MaA", "x"}, '\n'},
        {"encoded CR LF one line break", "a=0D=0Ab;c\r\nX", qp, {"a\nb", "c"}, '\n'},
        {"encoded CR alone a line break", "a=0Db;c\r\nX", qp, {"a\nb", "c"}, '\n'},
        {"encoded CR CR LF two", "a=0D=0D=0Ab\r\nX", qp, {"a\n\nb"}, '\n'},
        {"encoded CR, soft break, encoded LF", "a=0D=\r\n=0Ab\r\nX", qp, {"a\nb"}, '\n'},
        {"encoded CR at the end of components", "a=0D;b=0D\r\nX", qp, {"a", "b"}, '\n'},
        {"';' after a soft break separates", "a=\r\n;b=\n;c\r\nX", qp, {"a", "b", "c"}, '\n'},
        {"=3B after a soft break is text", "a=\r\n=3Bb;c\r\nX", qp, {"a;b", "c"}, '\n'},
        {"escape split after its =", "=D0=9A==\r\nD0=A1;x\r\nX", qp, {"\xD0\x9A\xD0\xA1", "x"}, '\n'},
        {"escape split twice", "a==\r\n=\r\n41;x\r\nX", qp, {"aA", "x"}, '\n'},
        {"raw LF ends the value", "a;b\nX", qp, {"a", "b"}, 'X'},
        {"no unfolding", "a;b\r\n c\r\nX", qp, {"a", "b"}, '\n'},
        {"3.0: escapes after decoding", "a\\;b\\n=5C,\\=3B\\x;c\r\nX", Under().Version(3).Qp(),
         {"a;b\n,;\\x", "c"}, '\n'},
        {"3.0: escaped ';' after a soft break", "a\\=\r\n;b;c\r\nX", Under().Version(3).Qp(), {"a;b", "c"}, '\n'},
        {"2.1: an escaped ';' only", "a\\;b\\n\\=3B;c\r\nX", qp, {"a;b\\n;", "c"}, '\n'},
        {"2.1: =5C then ';'", "a=5C;b;c\r\nX", qp, {"a;b", "c"}, '\n'},
        {"raw 0xFF is data", "a\xFF" "b;c\r\nX", qp, {"a\xFF" "b", "c"}, '\n'},
        {"=FF is data", "a=FFb;c\r\nX", qp, {"a\xFF" "b", "c"}, '\n'},
        {"0xFF after a soft CR break", "a=\r\xFF;c\r\nX", qp, {"a\xFF", "c"}, '\n'},
        {"utf-8 bytes stay raw", "=C3=A9;x\r\nX", qp, {"\xC3\xA9", "x"}, '\n'},
        {"nine parts: two dropped", "1;2;3;4;5;6;7;8=3B;9\r\nX", qp, {"1", "2", "3", "4", "5", "6", "7"}, '\n'},
        {"300 characters whole", std::string(300, 'q') + ";b\r\nX", qp, {std::string(300, 'q'), "b"}, '\n'},
        {"long part over escapes and a soft break", std::string(260, 'q') + "=41=\r\nzz;b\r\nX", qp,
         {std::string(260, 'q') + "Azz", "b"}, '\n'},
        {"long part: encoded line break", std::string(260, 'q') + "=0D=0Azz;b\r\nX", qp,
         {std::string(260, 'q') + "\nzz", "b"}, '\n'},
        {"soft break into an empty line", "a;b=\n\nTEL:1\n", qp, {"a", "b"}, 'T'},
        {"soft break into an empty CR LF line", "a;b=\r\n\r\nTEL:1\r\n", qp, {"a", "b"}, '\n'},
        {"at the end of the input", "a;b", qp, {"a", "b"}, kEndMarker},
        {"soft break at the end of the input", "a;b=\r\n", qp, {"a", "b"}, kEndMarker},
    };
    for (const ComponentCase &c : cases) CheckComponents(c);
}

TEST(ReadComponents, EndOfInputOnlyAtTheRealEnd) {
    const Under qp = Under().Qp();
    struct Case {
        const char *body;
        uint32_t endOfInput;
    };
    // The byte 0xFF is data and must not be taken for the end. "a;b\r\n" gives 0 because reading
    // stops at the line end, while "a;b=\r\n" gives 1 because the soft break asks for another line
    // and finds none.
    for (const Case &c : {Case{"a\xFF;b\r\n", 0}, Case{"a=\r\xFF\r\n", 0}, Case{"a;b", 1}, Case{"a;b=\r\n", 1},
                          Case{"a=\r", 1}, Case{"a;b\r\n", 0}}) {
        SCOPED_TRACE(c.body);
        ValueFixture f(c.body, qp);
        // Called only to drive the reader through the whole value; the components themselves are
        // checked in the tests above.
        rendertest::ShownComponents(f);
        EXPECT_EQ(vcf::W(f.inst()).endOfInput, c.endOfInput);
    }
}

TEST(ReadComponent, StatusTellsWhetherMoreFollows) {
    ValueFixture f("Public;John;Quincy;Dr.;Esq.\r\nX");
    std::vector<uint16_t> statuses;
    {
        vcf::ComponentReader parts(f.inst());
        // Alternates skipping and emitting to show that both report the same status and keep the
        // same place: parts 1 and 3, "John" and "Dr.", are shown, and the skipped ones leave no
        // events.
        for (uint32_t i = 0; i < 5; ++i)
            statuses.push_back(i % 2 == 0 ? parts.skip() : parts.emit({}, false, false).status);
    }
    EXPECT_EQ(statuses, (std::vector<uint16_t>{0, 0, 0, 0, 1}));
    EXPECT_EQ(f.lines(), L(kDefault, Chars("John"), kDefault, Chars("Dr.")));

    ValueFixture q("a;;b\r\nX", Under().Qp());
    vcf::ComponentReader parts(q.inst());
    EXPECT_EQ(parts.emit({}, false, true).status, 0);
    // An empty component in the middle still reports 0, as more follows, but shows nothing. Even
    // the break requested by the last argument is left out, as the lines compared below confirm.
    const vcf::ComponentReader::Result empty = parts.emit({}, false, true);
    EXPECT_EQ(empty.status, 0);
    EXPECT_FALSE(empty.shown);
    EXPECT_EQ(parts.emit({vcf::ComponentOpening::Kind::Text, 0, "<"}, false, true).status, 1);
    EXPECT_EQ(q.lines(), L(kDefault, Chars("a"), kBreak, kDefault, Chars("<"), kDefault, Chars("b"), kBreak));
}

// Where a component starts is a place to come back to: each read again
// from there shows what it showed, in any order.
TEST(ReadComponent, ReadAgainFromWhereItStarts) {
    // The same bytes split differently under each setup. In Shift_JIS, \x95\x5C is one character
    // whose second byte equals a backslash, right before a ';'. Expected values are therefore
    // taken from a first pass under the same setup, not written out.
    for (const Under &setup : {Under(), Under().Version(3), Under().Qp(), Under().Version(3).Charset("Shift_JIS")}) {
        ValueFixture f("A\\;1;\r\n B=41;;\x95\x5C;z\r\nX", setup);
        const auto once = rendertest::ShownComponents(f);
        ValueFixture g("A\\;1;\r\n B=41;;\x95\x5C;z\r\nX", setup);
        vcf::ComponentReader parts(g.inst());
        std::vector<uint64_t> starts;
        uint16_t status = 0;
        while (status == 0) {
            // Taken before the skip, so it marks the start of the component about to be passed
            // over, and the last component is recorded too.
            starts.push_back(parts.here());
            status = parts.skip();
        }
        parts.finish(status);
        // The loop below uses one index for both vectors, so their sizes must agree before it
        // runs.
        ASSERT_EQ(starts.size(), once.size());
        // Goes from the last component to the first, so that reading simply onward from the
        // previous one cannot give the right result. Decrementing inside the condition lets the
        // unsigned index reach 0 without wrapping.
        for (std::size_t i = starts.size(); i-- > 0;) {
            SCOPED_TRACE(i);
            // The recorder keeps the events of all earlier reads, so only those added after this
            // mark belong to the component being read again.
            const std::size_t mark = g.recorder().events().size();
            parts.restart(starts[i]);
            parts.emit({}, true, true);
            EXPECT_EQ(hostkit::EventLines(std::span(g.recorder().events()).subspan(mark)), once[i]);
        }
    }
}

}  // namespace
