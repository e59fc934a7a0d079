// TYPE lists and ";"-separated components.
#include "render_fixture.h"

#include "input/tokenizer.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using rendertest::Cat;
using rendertest::Chars;
using rendertest::L;
using rendertest::Under;
using rendertest::ValueFixture;
using vcf::Encoding;
using vcf::kEndMarker;

constexpr const char *kUtf8 = "SetCharSet 0x14B00000";
constexpr const char *kDefault = "SetCharSet 0x00030100";
constexpr const char *kBreak = "PutSpecialChar 5";
constexpr const char *kSep = "PutSpecialChar 6";

const std::vector<std::string> kOpen = {kDefault, Chars("        ( ")};
const std::vector<std::string> kClose = {kDefault, Chars(" )"), kBreak};

vcf::TypeFlags Flags(std::initializer_list<std::size_t> words) {
    vcf::TypeFlags flags{};
    for (std::size_t w : words) flags.bits |= (w == 51 ? vcf::kTypeBitExtension : vcf::TypeWordBit(w)) | vcf::kTypeBitAnyType;
    return flags;
}

// ---- type lists --------------------------------------------------------------

TEST(EmitTypeList, LabelsInTableOrder) {
    struct Case {
        const char *name;
        vcf::TypeFlags flags;
        const char *extName;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"no TYPE", vcf::TypeFlags{}, "", L(kBreak)},
        {"home and voice", Flags({5, 8}), "", Cat({kOpen, L("PutStringById 79428", kSep, "PutStringById 79431", kSep), kClose})},
        {"voice and home: table order", Flags({8, 5}), "",
         Cat({kOpen, L("PutStringById 79428", kSep, "PutStringById 79431", kSep), kClose})},
        {"dom and x400", Flags({29, 1}), "", Cat({kOpen, L("PutStringById 79424", kSep, "PutStringById 79452", kSep), kClose})},
        {"x509 and pgp", Flags({50, 49}), "", Cat({kOpen, L("PutStringById 79453", kSep, "PutStringById 79454", kSep), kClose})},
        {"x- name", Flags({51}), "X-MOBILE", Cat({kOpen, L(kDefault, Chars("X-MOBILE"), kSep), kClose})},
        {"labels before the x- name", Flags({51, 11}), "x-Own",
         Cat({kOpen, L("PutStringById 79434", kSep, kDefault, Chars("x-Own"), kSep), kClose})},
        {"x- name emptied by a later TYPE", Flags({51, 5}), "",
         Cat({kOpen, L("PutStringById 79428", kSep, kDefault, kSep), kClose})},
        {"picture only", Flags({30}), "", Cat({kOpen, kClose})},
        {"every picture and sound format", Flags({30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48}),
         "", Cat({kOpen, kClose})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ValueFixture f("");
        vcf::W(f.inst()).typeFlags = c.flags;
        vcf::CopyText(vcf::W(f.inst()).typeExtName, c.extName);
        vcf::EmitTypeList(f.inst());
        EXPECT_EQ(f.lines(), c.lines);
    }
}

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
    EXPECT_EQ(expected.size(), kOpen.size() + 2 * 31 + kClose.size());
}

TEST(EmitTypeList, TextsFollowTheCharsetInForce) {
    ValueFixture f("", Under().Charset("utf-8"));
    vcf::W(f.inst()).typeFlags = Flags({5});
    vcf::EmitTypeList(f.inst());
    EXPECT_EQ(f.lines(), L(kUtf8, Chars("        ( "), kDefault, "PutStringById 79428", kSep, kUtf8, Chars(" )"), kDefault,
                           kBreak));
}

// The order of the TYPE values in the input changes nothing.
TEST(EmitTypeList, InputOrderDoesNotMatter) {
    auto tel = [](const char *params) {
        const std::string card = std::string("BEGIN:VCARD\r\nTEL;") + params + ":555\r\nEND:VCARD\r\n";
        return rendertest::RenderingLines(vcftest::Run(card));
    };
    const auto homeVoice = tel("HOME;VOICE");
    EXPECT_EQ(homeVoice, tel("VOICE;HOME"));
    EXPECT_EQ(homeVoice, tel("TYPE=voice;TYPE=Home"));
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
        std::vector<uint32_t> types;    // the type labels, in table order
        std::string extension;
    };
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
        ASSERT_NE(at, rendering.end());
        const std::vector<std::string> paragraph(at, std::find(at, rendering.end(), "PutBreak 1 0") + 1);
        EXPECT_EQ(paragraph, Cat({{"PutStringById " + std::to_string(c.label), "SetStyle 1"}, list,
                                  L("PutSpecialChar 1", "PutSpecialChar 1", kDefault, Chars("555"), kBreak,
                                    "PutBreak 1 0")}));
        // (The summary keeps no extension name: only the flags are recorded.)
        if (!c.extension.empty()) continue;
        const auto summary = rendertest::SummaryLines(result);
        EXPECT_NE(std::search(summary.begin(), summary.end(), list.begin(), list.end()), summary.end());
    }
    // An ADR whose list holds INTL takes the international slot of the summary.
    const auto result = vcftest::Run("BEGIN:VCARD\r\nADR;TYPE=HOME:;;Home St\r\nADR;TYPE=WORK,INTL:;;Far St\r\nEND:VCARD\r\n");
    const auto summary = rendertest::SummaryLines(result);
    EXPECT_NE(std::find(summary.begin(), summary.end(), Chars("Far St")), summary.end());
    EXPECT_EQ(std::find(summary.begin(), summary.end(), Chars("Home St")), summary.end());
}

// ---- components --------------------------------------------------------------

struct ComponentCase {
    const char *name;
    std::string body;
    Under setup;
    std::array<std::string, 7> parts;
    uint32_t next;      // the raw byte after the value
};

void CheckComponents(const ComponentCase &c) {
    SCOPED_TRACE(c.name);
    ValueFixture f(c.body, c.setup);
    // Leftovers from an earlier line must go.
    for (vcf::Text &t : vcf::W(f.inst()).components) vcf::CopyText(t, "old");
    vcf::ReadComponents(f.inst());
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(vcf::W(f.inst()).components[i].data()), c.parts[i]);
    }
    if (vcf::S(f.inst()).hasPendingChar == vcf::Pending::Char) {
        EXPECT_EQ(vcf::S(f.inst()).pendingChar, c.next);
    } else {
        EXPECT_EQ(f.nextByte(), c.next);
    }
    EXPECT_TRUE(f.lines().empty());
}

TEST(ReadComponents, PlainValues) {
    const Under v21{};
    const Under v30 = Under().Version(3);
    const std::string long300(300, 'x');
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
        {"3.0 escaped ';' in a long part", std::string(300, 'z') + "\\;z;b\r\nX", v30, {std::string(255, 'z'), "b"},
         'X'},
        {"3.0 other escapes", "A\\,B\\nC\\\\D\r\nX", v30, {"A,B\nC\\D"}, 'X'},
        {"2.1 backslash is ordinary", "A\\;B\r\nX", v21, {"A\\", "B"}, 'X'},
        {"2.1 fold keeps the blank", "Ma\r\n in;x\r\nX", v21, {"Ma in", "x"}, 'X'},
        {"3.0 fold drops it", "Ma\r\n in;x\r\nX", v30, {"Main", "x"}, 'X'},
        {"=41 not decoded", "a=41;b\r\nX", v21, {"a=41", "b"}, 'X'},
        {"data 0xFF", "a\xFF;b\r\nX", v21, {"a\xFF", "b"}, 'X'},
        {"nine parts: two dropped", "1;2;3;4;5;6;7;8;9\r\nX", v21, {"1", "2", "3", "4", "5", "6", "7"}, 'X'},
        {"seventh ends at ';'", "1;2;3;4;5;6;7;\r\nX", v21, {"1", "2", "3", "4", "5", "6", "7"}, 'X'},
        {"300 characters keep 255", long300 + ";b\r\nX", v21, {std::string(255, 'x'), "b"}, 'X'},
        {"255 characters fit", std::string(255, 'y') + ";b\r\nX", v21, {std::string(255, 'y'), "b"}, 'X'},
    };
    for (const ComponentCase &c : cases) CheckComponents(c);
}

TEST(ReadComponents, QuotedPrintableValues) {
    const Under qp = Under().Qp();
    const ComponentCase cases[] = {
        {"encoded ';' does not split", ";;Main=20St=3B 5;Town\r\nX", qp, {"", "", "Main St; 5", "Town"}, '\n'},
        {"leading blanks stored", "  a ;b\r\nX", qp, {"  a ", "b"}, '\n'},
        {"soft break inside a part", "Ma=\r\nin;x\r\nX", qp, {"Main", "x"}, '\n'},
        {"soft break then an escape", "Ma=\r\n=41;x\r\nX", qp, {"MaA", "x"}, '\n'},
        {"encoded CR dropped, LF stored", "a=0D=0Ab;c\r\nX", qp, {"a\nb", "c"}, '\n'},
        {"raw LF ends the value", "a;b\nX", qp, {"a", "b"}, 'X'},
        {"no unfolding", "a;b\r\n c\r\nX", qp, {"a", "b"}, '\n'},
        {"backslash is raw", "a\\;b\r\nX", Under().Version(3).Qp(), {"a\\", "b"}, '\n'},
        {"raw 0xFF is data", "a\xFF" "b;c\r\nX", qp, {"a\xFF" "b", "c"}, '\n'},
        {"=FF is data", "a=FFb;c\r\nX", qp, {"a\xFF" "b", "c"}, '\n'},
        {"0xFF after a soft CR break", "a=\r\xFF;c\r\nX", qp, {"a\xFF", "c"}, '\n'},
        {"utf-8 bytes stay raw", "=C3=A9;x\r\nX", qp, {"\xC3\xA9", "x"}, '\n'},
        {"nine parts: two dropped", "1;2;3;4;5;6;7;8=3B;9\r\nX", qp, {"1", "2", "3", "4", "5", "6", "7"}, '\n'},
        {"300 characters keep 255", std::string(300, 'q') + ";b\r\nX", qp, {std::string(255, 'q'), "b"}, '\n'},
        {"long part skipped over escapes and a soft break", std::string(260, 'q') + "=41=\r\nzz;b\r\nX", qp,
         {std::string(255, 'q'), "b"}, '\n'},
        // Past the 255th byte a decoded line break is skipped like any byte:
        // the value goes on to its raw end.
        {"long part: encoded line break skipped", std::string(260, 'q') + "=0D=0Azz;b\r\nX", qp,
         {std::string(255, 'q'), "b"}, '\n'},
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
    for (const Case &c : {Case{"a\xFF;b\r\n", 0}, Case{"a=\r\xFF\r\n", 0}, Case{"a;b", 1}, Case{"a;b=\r\n", 1},
                          Case{"a=\r", 1}, Case{"a;b\r\n", 0}}) {
        SCOPED_TRACE(c.body);
        ValueFixture f(c.body, qp);
        vcf::ReadComponents(f.inst());
        EXPECT_EQ(vcf::W(f.inst()).endOfInput, c.endOfInput);
    }
}

TEST(ReadComponent, StatusTellsWhetherMoreFollows) {
    ValueFixture f("Public;John;Quincy;Dr.;Esq.\r\nX");
    std::vector<uint16_t> statuses;
    for (uint32_t i = 0; i < 5; ++i) statuses.push_back(vcf::ReadComponent(i, f.inst()));
    EXPECT_EQ(statuses, (std::vector<uint16_t>{0, 0, 0, 0, 1}));

    ValueFixture q("a;b\r\nX", Under().Qp());
    EXPECT_EQ(vcf::ReadQuotedPrintableComponent(0, q.inst()), 0);
    EXPECT_EQ(vcf::ReadQuotedPrintableComponent(1, q.inst()), 1);
    EXPECT_EQ(std::string(vcf::W(q.inst()).components[1].data()), "b");
}

}  // namespace
