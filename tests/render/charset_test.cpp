// Character-set selection, UTF-8 decoding from the input and from a text,
// and quoted-printable escapes.
#include "render_fixture.h"

#include "support/input_helpers.h"

#include "render/decode.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using rendertest::Chars;
using rendertest::L;
using rendertest::Under;
using rendertest::ValueFixture;
using vcf::Encoding;
using vcf::kEndMarker;

constexpr const char *kUtf8 = "SetCharSet 0x14B00000";
constexpr const char *k1251 = "SetCharSet 0x14E30100";
constexpr const char *kDefault = "SetCharSet 0x00030100";

// ---- charset selection -----------------------------------------------------

struct CharsetCase {
    const char *name;
    uint32_t code;
    bool utf8;
};

TEST(CharsetSelection, NamesFoldAsciiCaseOnlyAndMatchWhole) {
    const CharsetCase cases[] = {
        {"utf-8", VCF_CHARSET_UTF8, true},
        {"UTF-8", VCF_CHARSET_UTF8, true},
        {"Utf-8", VCF_CHARSET_UTF8, true},
        {"windows-1251", VCF_CHARSET_WINDOWS1251, false},
        {"WINDOWS-1251", VCF_CHARSET_WINDOWS1251, false},
        {"Windows-1251", VCF_CHARSET_WINDOWS1251, false},
        {"UTF8", VCF_CHARSET_DEFAULT, false},
        {"utf-16", VCF_CHARSET_DEFAULT, false},
        {"ISO-8859-1", VCF_CHARSET_ISO_8859_1, false},
        {"", VCF_CHARSET_DEFAULT, false},
        {" utf-8", VCF_CHARSET_DEFAULT, false},
        {"utf-8 ", VCF_CHARSET_DEFAULT, false},
        {"shift_jis ", VCF_CHARSET_DEFAULT, false},
        {" sjis", VCF_CHARSET_DEFAULT, false},
        {"SHIFT_JIS", VCF_CHARSET_SHIFT_JIS, false},
        {"utf-8x", VCF_CHARSET_DEFAULT, false},
        {"utf-", VCF_CHARSET_DEFAULT, false},
        {"windows-1252", VCF_CHARSET_WINDOWS_1252, false},
        {"windows-125", VCF_CHARSET_DEFAULT, false},
        // Only A to Z fold: a byte that folds in Latin-1 does not.
        {"\xD5TF-8", VCF_CHARSET_DEFAULT, false},
    };
    for (const CharsetCase &c : cases) {
        SCOPED_TRACE(c.name);
        ValueFixture f("", Under().Charset(c.name));
        EXPECT_EQ(vcf::LookupCharsetCode(f.inst()), c.code);
        EXPECT_EQ(vcf::CharsetIsUtf8(f.inst()), c.utf8);
    }
}

// The bracket around a value, seen on the two bytes C3 A9 (é in UTF-8).
TEST(CharsetSelection, BracketAndDecodingFollowTheSet) {
    struct Case {
        const char *charset;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"UTF-8", L(kUtf8, "char U+00E9", kDefault)},
        {"utf-8", L(kUtf8, "char U+00E9", kDefault)},
        {"WINDOWS-1251", L(k1251, "char U+00C3", "char U+00A9", kDefault)},
        // The default set is not restored after itself.
        {"UTF8", L(kDefault, "char U+00C3", "char U+00A9")},
        {"", L(kDefault, "char U+00C3", "char U+00A9")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset);
        {
            ValueFixture f("\xC3\xA9\r\n", Under().Charset(c.charset));
            vcf::EmitValue(f.inst());
            EXPECT_EQ(f.lines(), c.lines) << "EmitValue";
        }
        {
            ValueFixture f("\xC3\xA9\r\n", Under().Charset(c.charset).Qp());
            vcf::EmitQuotedPrintableValue(f.inst());
            EXPECT_EQ(f.lines(), c.lines) << "EmitQuotedPrintableValue";
        }
        {
            ValueFixture f("", Under().Charset(c.charset));
            vcf::EmitText("\xC3\xA9", 0, f.inst());
            EXPECT_EQ(f.lines(), c.lines) << "EmitText";
        }
    }
}

// The lines of the rendering-pass paragraph labelled `label`, from the
// label to its paragraph break.
std::vector<std::string> Paragraph(const std::vector<std::string> &lines, uint32_t label) {
    const auto at = std::find(lines.begin(), lines.end(), "PutStringById " + std::to_string(label));
    const auto end = std::find(at, lines.end(), "PutBreak 1 0");
    return std::vector<std::string>(at, end == lines.end() ? end : end + 1);
}

std::vector<std::string> LabelledValue(uint32_t label, std::vector<std::string> value) {
    std::vector<std::string> lines = {"PutStringById " + std::to_string(label), "PutSpecialChar 5", "SetStyle 1",
                                      "PutSpecialChar 1", "PutSpecialChar 1"};
    lines.insert(lines.end(), value.begin(), value.end());
    lines.insert(lines.end(), {"PutSpecialChar 5", "PutBreak 1 0"});
    return lines;
}

// The rendering-pass lines of section `i`: from its first paragraph style on.
std::vector<std::string> SectionRendering(const hostkit::SessionResult &result, std::size_t i) {
    const hostkit::SectionRange range = result.sectionRanges.at(i);
    const auto lines = hostkit::EventLines(std::span(result.events).subspan(range.begin, range.end - range.begin));
    auto at = std::find_if(lines.begin(), lines.end(), [](const std::string &l) { return l == "SetStyle 8" || l == "SetStyle 7"; });
    return std::vector<std::string>(at, lines.end());
}

// A CHARSET stays in force for the lines after it within one pass over one
// card, and never beyond: each section's collecting pass, the card's
// VERSION line and the rendering pass start afresh (none, or utf-8 for a
// 2.0 card).
TEST(CharsetSelection, CharsetStaysInItsPassAndItsCard) {
    const std::vector<std::string> e9Default = L(kDefault, "char U+00C3", "char U+00A9");
    const std::vector<std::string> e9Utf8 = L(kUtf8, "char U+00E9", kDefault);
    struct Case {
        const char *name;
        std::string input;
        std::size_t section;
        uint32_t label;
        std::vector<std::string> value;   // the value of that paragraph
    };
    const std::string note = "NOTE:\xC3\xA9\r\n";
    const Case cases[] = {
        // Within the rendering pass a CHARSET reaches the lines after it.
        {"no CHARSET yet", "BEGIN:VCARD\r\nVERSION:2.1\r\n" + note + "TITLE;CHARSET=UTF-8:x\r\nEND:VCARD\r\n", 0,
         VCF_LABEL_NOTE, e9Default},
        {"carried to the next line", "BEGIN:VCARD\r\nVERSION:2.1\r\nTITLE;CHARSET=UTF-8:x\r\n" + note + "END:VCARD\r\n", 0,
         VCF_LABEL_NOTE, e9Utf8},
        // What the summary block leaves does not reach the rendering pass.
        {"not from the summary's last entry",
         "BEGIN:VCARD\r\nVERSION:2.1\r\n" + note + "LABEL;CHARSET=Windows-1251:\xCA\xE8\r\nEND:VCARD\r\n", 0,
         VCF_LABEL_NOTE, e9Default},
        {"nor the VERSION line", "BEGIN:VCARD\r\nVERSION:2.1\r\nTITLE;CHARSET=UTF-8:x\r\nEND:VCARD\r\n", 0,
         VCF_LABEL_VERSION, L(kDefault, Chars("2.1"))},
        // Nor the next card.
        {"not into the next card",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:A;B\r\nNOTE;CHARSET=WINDOWS-1251;ENCODING=QUOTED-PRINTABLE:=CA=E8\r\n"
         "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\n" + note + "END:VCARD\r\n",
         1, VCF_LABEL_NOTE, e9Default},
        {"2.0's utf-8 not into a 2.1 card",
         "BEGIN:VCARD\r\nVERSION:2.0\r\nN:A;B\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\n" + note + "END:VCARD\r\n", 1,
         VCF_LABEL_NOTE, e9Default},
        {"a 2.0 card after a 2.1 card is utf-8",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:A;B\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.0\r\n" + note + "END:VCARD\r\n", 1,
         VCF_LABEL_NOTE, e9Utf8},
        {"a 2.0 card is utf-8", "BEGIN:VCARD\r\nVERSION:2.0\r\n" + note + "END:VCARD\r\n", 0, VCF_LABEL_NOTE, e9Utf8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = vcftest::Run(c.input);
        ASSERT_GT(result.sectionRanges.size(), c.section);
        EXPECT_EQ(Paragraph(SectionRendering(result, c.section), c.label), LabelledValue(c.label, c.value));
    }

    // The second card's name, in its summary and its body, under the
    // default set: the first card's windows-1251 is gone.
    const std::string twoCards =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:A;B\r\nNOTE;CHARSET=WINDOWS-1251;ENCODING=QUOTED-PRINTABLE:=CA=E8\r\n"
        "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:M\xC3\xBCller;J\xC3\xBCrgen\r\nEND:VCARD\r\n";
    const auto result = vcftest::Run(twoCards);
    ASSERT_EQ(result.sectionRanges.size(), 2u);
    const hostkit::SectionRange second = result.sectionRanges[1];
    const auto lines = hostkit::EventLines(std::span(result.events).subspan(second.begin, second.end - second.begin));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), k1251), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "char U+00BC"), 4);   // two names, summary and body
}

// Every name of every further set, with the code it selects: a card whose
// NOTE names it shows the NOTE's bytes under that code, one PutChar each.
std::vector<CharsetCase> FurtherNames() {
    std::vector<CharsetCase> cases;
    auto add = [&](uint32_t code, std::initializer_list<const char *> names) {
        for (const char *name : names) cases.push_back({name, code, false});
    };
    add(VCF_CHARSET_SHIFT_JIS, {"shift_jis", "sjis", "x-sjis", "shift-jis", "ms_kanji", "windows-31j", "cp932"});
    add(VCF_CHARSET_GBK, {"gbk", "gb2312", "cp936", "euc-cn", "x-gbk"});
    add(VCF_CHARSET_EUC_KR, {"euc-kr", "ks_c_5601-1987", "ks_c_5601", "cp949"});
    add(VCF_CHARSET_BIG5, {"big5", "cp950", "x-x-big5"});
    add(VCF_CHARSET_IBM866, {"ibm866", "cp866"});
    add(VCF_CHARSET_WINDOWS_1250, {"windows-1250", "cp1250"});
    add(VCF_CHARSET_WINDOWS_1252, {"windows-1252", "cp1252"});
    add(VCF_CHARSET_WINDOWS_1253, {"windows-1253", "cp1253"});
    add(VCF_CHARSET_WINDOWS_1254, {"windows-1254", "cp1254"});
    add(VCF_CHARSET_WINDOWS_1255, {"windows-1255", "cp1255"});
    add(VCF_CHARSET_WINDOWS_1256, {"windows-1256", "cp1256"});
    add(VCF_CHARSET_WINDOWS_1257, {"windows-1257", "cp1257"});
    add(VCF_CHARSET_WINDOWS_1258, {"windows-1258", "cp1258"});
    add(VCF_CHARSET_ISO_8859_1, {"latin1", "l1"});
    add(VCF_CHARSET_ISO_8859_2, {"latin2"});
    add(VCF_CHARSET_ISO_8859_15, {"latin9"});
    add(VCF_CHARSET_KOI8_R, {"koi8-r"});
    add(VCF_CHARSET_KOI8_U, {"koi8-u"});
    add(VCF_CHARSET_EUC_JP, {"euc-jp"});
    add(VCF_CHARSET_GB18030, {"gb18030"});
    static std::vector<std::string> iso;   // keeps the generated names alive
    if (iso.empty()) {
        for (const char *prefix : {"iso-8859-", "iso8859-", "iso_8859-"})
            for (int n = 1; n <= 16; ++n)
                if (n != 12) iso.push_back(prefix + std::to_string(n));
    }
    for (const std::string &name : iso) {
        const uint32_t n = static_cast<uint32_t>(std::stoi(name.substr(name.rfind('-') + 1)));
        cases.push_back({name.c_str(), 0x20000000u + n, false});
    }
    return cases;
}

std::string Upper(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

std::vector<std::string> NoteUnder(const std::string &charset, uint16_t version = 1) {
    const std::string version_text = version == 3 ? "3.0" : "2.1";
    const std::string card = "BEGIN:VCARD\r\nVERSION:" + version_text + "\r\nNOTE;CHARSET=" + charset +
                             ":\xE9\x81\r\nEND:VCARD\r\n";
    return Paragraph(rendertest::RenderingLines(vcftest::Run(card)), VCF_LABEL_NOTE);
}

TEST(CharsetSelection, EveryNameOfTheFurtherSetsInAnyCase) {
    for (const CharsetCase &c : FurtherNames()) {
        // As listed (lower case), in capitals, and with one capital.
        std::string mixed = c.name;
        mixed[0] = Upper(mixed.substr(0, 1))[0];
        for (const std::string &name : {std::string(c.name), Upper(c.name), mixed}) {
            SCOPED_TRACE(name);
            char code[40];
            std::snprintf(code, sizeof code, "SetCharSet 0x%08X", c.code);
            EXPECT_EQ(NoteUnder(name), LabelledValue(VCF_LABEL_NOTE, L(code, "char U+00E9", "char U+0081", kDefault)));
        }
    }
}

TEST(CharsetSelection, OtherNamesSelectTheDefaultSet) {
    const char *names[] = {
        "us-ascii", "iso-2022-jp", "utf8", "UTF-16", "cp1251", "CP1251", "windows-1259", "cp1259", "cp125",
        "iso-8859-12", "iso-8859-0", "iso-8859-17", "iso-8859-01", "iso-8859-", "iso8859_1", "iso-88591",
        "latin", "latin3", "l2", "koi8", "koi8r", "big5-hkscs", "shift_jisx0213", "sjis-open", "euc_jp",
        "gb-2312", "\"sjis\"", "ks_c_5601-19870", "x-x-big5x", "windows-1252\xA0",
        // Only A to Z fold: these bytes do not.
        "\xD3JIS", "gbk\xC5",
    };
    for (const char *name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(NoteUnder(name), LabelledValue(VCF_LABEL_NOTE, L(kDefault, "char U+00E9", "char U+0081")));
    }
}

// One card whose lines name one set after another, back and forth: every
// value is under the set of its own line, or of the last line that named one.
TEST(CharsetSelection, SetsChangeLineByLine) {
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;CHARSET=SJIS:a\r\nNOTE;CHARSET=gbk:a\r\nNOTE;CHARSET=Shift_JIS:a\r\n"
        "NOTE:a\r\nNOTE;CHARSET=windows-1251:a\r\nNOTE;CHARSET=iso-8859-5:a\r\nNOTE;CHARSET=bogus:a\r\n"
        "NOTE;CHARSET=iso-8859-15:a\r\nNOTE;CHARSET=UTF-8:a\r\nNOTE;CHARSET=ISO-8859-15:a\r\nEND:VCARD\r\n";
    std::vector<std::string> sets;
    bool inNote = false;
    for (const std::string &line : rendertest::RenderingLines(vcftest::Run(card))) {
        if (line == "PutStringById " + std::to_string(VCF_LABEL_NOTE)) inNote = true;
        if (line == "PutBreak 1 0") inNote = false;
        if (inNote && line.rfind("SetCharSet ", 0) == 0 && line != kDefault) sets.push_back(line.substr(11));
    }
    const std::vector<std::string> expected = {"0x13A40100", "0x13A80100", "0x13A40100", "0x13A40100", "0x14E30100",
                                               "0x20000005", "0x2000000F", "0x14B00000", "0x2000000F"};
    EXPECT_EQ(sets, expected);
}

// ---- double-byte sets and escapes ---------------------------------------------

// What a value shows when EmitValue reads it under `setup`.
std::u32string Shown(const std::string &value, const Under &setup) {
    ValueFixture f(value + "\r\n", setup);
    vcf::EmitValue(f.inst());
    return rendertest::ShownText(f.recorder().events());
}

TEST(DoubleByteSets, SecondByte5CIsDataNeverAnEscape) {
    struct Case {
        const char *name;
        const char *charset;
        uint16_t version;
        std::string value;
        std::u32string shown;
    };
    const Case cases[] = {
        // 表 is 95 5C in Shift_JIS; \n after it is still an escape.
        {"sjis", "SHIFT_JIS", 3, "\x95\x5C\\n", U"\x95\x5C\n"},
        {"sjis alias", "cp932", 3, "\x95\x5C;", U"\x95\x5C;"},
        {"sjis lead E0 to FC", "sjis", 3, "\xFC\x5C\\,", U"\xFC\x5C,"},
        {"sjis two characters", "SJIS", 3, "\x95\x95\x95\x5C", U"\x95\x95\x95\x5C"},
        // 95 95 is one character: the 5C after it starts an escape.
        {"sjis after a whole character", "SJIS", 3, "\x95\x95\\n", U"\x95\x95\n"},
        {"sjis ascii second byte", "SJIS", 3, "\x95" "A\\n", U"\x95" "A\n"},
        // Half-width katakana (A1 to DF) and A0 are one byte in Shift_JIS.
        {"sjis katakana", "SJIS", 3, "\xB1\\n", U"\xB1\n"},
        {"sjis A0", "SJIS", 3, "\xA0\\n", U"\xA0\n"},
        {"sjis FD", "SJIS", 3, "\xFD\\n", U"\xFD\n"},
        // ... but leads in GBK and Big5 (81 to FE).
        {"gbk", "GBK", 3, "\xB1\x5C" "n", U"\xB1\x5C" "n"},
        {"gbk alias", "gb2312", 2, "\xFE\x5C\\n", U"\xFE\x5C\n"},
        {"big5", "BIG5", 3, "\xA5\x5C\\;", U"\xA5\x5C;"},
        {"big5 FF is no lead", "BIG5", 3, "\xFF\\n", U"\xFF\n"},
        {"escapes outside characters", "SHIFT_JIS", 3, "a\\nb\\\\c", U"a\nb\\c"},
        // A fold between the two bytes of a character.
        {"fold between the bytes", "SHIFT_JIS", 3, "\x95\r\n \x5C" "n", U"\x95\x5C" "n"},
        {"fold after a character", "SHIFT_JIS", 3, "\x95\x5C\r\n \\n", U"\x95\x5C\n"},
        // Other double-byte sets and other versions: escapes as everywhere.
        {"euc-kr", "EUC-KR", 3, "\xB1\\n", U"\xB1\n"},
        {"gb18030", "GB18030", 3, "\xB1\\n", U"\xB1\n"},
        {"euc-jp", "EUC-JP", 3, "\xB1\\n", U"\xB1\n"},
        {"default set", "", 3, "\x95\\n", U"\x95\n"},
        {"version 2.1", "SHIFT_JIS", 1, "\x95\x5C\\n", U"\x95\x5C\\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Shown(c.value, Under().Version(c.version).Charset(c.charset)), c.shown);
    }
}

// The component readers: 95 5C then ";" is the character and a separator;
// escaped commas and line breaks between characters stay escapes.
TEST(DoubleByteSets, ComponentsKeepTheSecondByte) {
    ValueFixture f("\x95\x5C;\x88\xC9\\,x;\\n;\x95\x5C\\;\x95\x5C;\x95\x5C\\:\r\n",
                   Under().Version(3).Charset("Shift_JIS"));
    const auto shown = rendertest::ShownComponents(f);
    const Under setup = Under().Version(3).Charset("Shift_JIS");
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], rendertest::EmitTextLines("\x95\x5C", setup));
    EXPECT_EQ(shown[1], rendertest::EmitTextLines("\x88\xC9,x", setup));
    EXPECT_EQ(shown[2], rendertest::EmitTextLines("\n", setup));
    // An escaped ";" after a character stays inside its component.
    EXPECT_EQ(shown[3], rendertest::EmitTextLines("\x95\x5C;\x95\x5C", setup));
    EXPECT_EQ(shown[4], rendertest::EmitTextLines("\x95\x5C:", setup));
}

// In a 2.1 card the same rule keeps the second byte 0x5C from escaping a
// ";", in plain and quoted-printable values (where the lead byte may be
// an escape); after a whole character a backslash escapes it.
TEST(DoubleByteSets, Card21SemicolonEscapeKeepsTheSecondByte) {
    const Under sjis = Under().Charset("Shift_JIS");
    for (const Under &setup : {sjis, sjis.Qp()}) {
        const bool qp = setup.encoding == Encoding::QuotedPrintable;
        SCOPED_TRACE(qp);
        ValueFixture f("\x95\x5C;\x95\x5C\\;x;\\;;=95\\;\r\n", setup);
        const auto shown = rendertest::ShownComponents(f);
        ASSERT_EQ(shown.size(), qp ? 5u : 4u);
        EXPECT_EQ(shown[0], rendertest::EmitTextLines("\x95\x5C", setup));
        EXPECT_EQ(shown[1], rendertest::EmitTextLines("\x95\x5C;x", setup));
        EXPECT_EQ(shown[2], rendertest::EmitTextLines(";", setup));
        EXPECT_EQ(shown[3], rendertest::EmitTextLines(qp ? "\x95\x5C" : "=95;", setup));
        if (qp) {
            EXPECT_EQ(shown[4], rendertest::EmitTextLines("", setup));
        }
    }
}

// The two bytes of a character on either side of a refill, and of a fold,
// at every offset of a 1 KiB buffer's end, and with a stream that delivers
// one byte per read.
TEST(DoubleByteSets, RefillBetweenTheBytes) {
    vcftest::ScopedBufferOption option(1);
    const std::string head = "BEGIN:VCARD\r\nVERSION:3.0\r\nX-P:";
    const std::string property = "NOTE;CHARSET=SHIFT_JIS:";
    const std::string note = property + "\x95\x5C\\n\x95\r\n \x5Cn\x88\xC9\r\nEND:VCARD\r\n";
    const std::u32string expected = U"\t\t\x95\x5C\n\x95\x5Cn\x88\xC9\n";
    const std::size_t before = head.size() + 2 + property.size();
    for (std::size_t cut = 1; cut <= 14; ++cut) {
        SCOPED_TRACE(cut);
        // The value's first byte is the cut-th byte from the buffer's end.
        const std::string text = head + std::string(1024 - cut - before, 'p') + "\r\n" + note;
        const auto shown = rendertest::ShownText(vcftest::Run(text).events);
        EXPECT_NE(shown.find(expected), std::u32string::npos);
    }
    hostkit::StreamFaults byByte;
    byByte.shortReads = 1;
    const auto shown = rendertest::ShownText(vcftest::Run(head + "p\r\n" + note, VCF_FILE_ID_VCARD, {}, byByte).events);
    EXPECT_NE(shown.find(expected), std::u32string::npos);
}

// ---- UTF-8 from the input ----------------------------------------------------

struct Utf8Case {
    const char *name;
    std::string bytes;      // the lead byte and what follows it
    Encoding encoding;
    int32_t expected;
    uint32_t next;          // the byte the reader delivers afterwards
};

TEST(DecodeUtf8FromReader, SequencesOfOneToFourBytesInvalidAndTruncated) {
    const Encoding none = Encoding::SevenBit;
    const Encoding qp = Encoding::QuotedPrintable;
    const Utf8Case cases[] = {
        {"ascii", "AZ", none, 'A', 'Z'},
        {"two bytes", "\xC3\xA9Z", none, 0xE9, 'Z'},
        {"three bytes", "\xE2\x82\xACZ", none, 0x20AC, 'Z'},
        {"four bytes", "\xF0\x9F\x98\x80Z", none, 0x1F600, 'Z'},
        {"first supplementary", "\xF0\x90\x80\x80Z", none, 0x10000, 'Z'},
        {"last code point", "\xF4\x8F\xBF\xBFZ", none, 0x10FFFF, 'Z'},
        {"above U+10FFFF", "\xF4\x90\x80\x80Z", none, -1, 'Z'},
        {"overlong two bytes", "\xC0\x80Z", none, 0, 'Z'},
        {"overlong four bytes", "\xF0\x8F\xBF\xBFZ", none, 0xFFFF, 'Z'},
        {"lone continuation", "\xA9Z", none, -1, 'Z'},
        {"lead F5 takes its four bytes", "\xF5\x80\x80\x80Z", none, -1, 'Z'},
        {"lead F8 takes five", "\xF8\x80\x80\x80\x80Z", none, -1, 'Z'},
        {"lead FC takes six", "\xFC\x80\x80\x80\x80\x80Z", none, -1, 'Z'},
        {"lead FF takes eight", "\xFF\x80\x80\x80\x80\x80\x80\x80Z", none, -1, 'Z'},
        // Continuation bits are not checked: any byte gives its low six bits.
        {"ascii as continuation", "\xC3" "AZ", none, 0xC1, 'Z'},
        // The end marker gives six one bits.
        {"truncated two", "\xC3", none, 0xFF, kEndMarker},
        {"truncated three", "\xE2\x82", none, 0x20BF, kEndMarker},
        {"truncated four", "\xF0\x9F", none, 0x1FFFF, kEndMarker},
        // Inside quoted-printable the continuation bytes may be escapes.
        {"qp escape", "\xC3=A9Z", qp, 0xE9, 'Z'},
        {"qp three escapes", "\xE2=82=ACZ", qp, 0x20AC, 'Z'},
        {"qp four escapes", "\xF0=9F=98=80Z", qp, 0x1F600, 'Z'},
        {"qp soft break then escape", "\xC3=\r\n=A9Z", qp, 0xE9, 'Z'},
        {"qp soft break then raw byte", "\xC3=\r\n\xA9Z", qp, 0xE9, 'Z'},
        {"qp LF soft break", "\xE2=\n=82=ACZ", qp, 0x20AC, 'Z'},
        // Without quoted-printable "=" is an ordinary continuation byte.
        {"escape not decoded", "\xC3=A9Z", none, 0xFD, 'A'},
        // Invalid leads skip raw bytes, escapes are not decoded there.
        {"qp invalid lead skips raw", "\xF8=41=Z", qp, -1, 'Z'},
    };
    for (const Utf8Case &c : cases) {
        SCOPED_TRACE(c.name);
        ValueFixture f(c.bytes, Under().Encoded(c.encoding));
        const uint32_t lead = f.nextByte();
        EXPECT_EQ(vcf::DecodeUtf8FromReader(lead, f.inst()), c.expected);
        EXPECT_EQ(f.nextByte(), c.next);
        EXPECT_TRUE(f.lines().empty());
    }
}

// Values are decoded inside the buffer where it holds what a sequence or an
// escape needs; they must take what the ReadByte forms take, give what they
// give, and leave the same state, with every case standing at every offset
// around a refill of a 1 KiB buffer, and Read capped at a few bytes.
TEST(DecodeInBuffer, TakesAndGivesWhatReadingDoes) {
    struct Case {
        std::string bytes;   // after a lead byte (UTF-8) or a "=" (escapes)
        uint32_t lead;       // 0: an escape
    };
    const std::vector<Case> cases = {
        {"\xA9Z", 0xC3}, {"\x82\xACZ", 0xE2}, {"\x9F\x98\x80Z", 0xF0}, {"\x90\x80\x80Z", 0xF4},
        {"Z", 0xA9}, {"\x80\x80\x80\x80Z", 0xF8}, {"\x80\x80\x80\x80\x80\x80\x80Z", 0xFF}, {"=A9Z", 0xC3},
        {"=82=ACZ", 0xE2}, {"=9F=98=80Z", 0xF0}, {"=\r\n=A9Z", 0xC3}, {"=\r\n\xA9Z", 0xC3}, {"=\n=82=ACZ", 0xE2},
        {"=41=Z", 0xF8}, {"=\r", 0xC3}, {"=", 0xE2}, {"=4", 0xC3}, {"\r\n", 0xC3}, {"", 0xF0},
        {"41Z", 0}, {"4aZ", 0}, {"G1Z", 0}, {"4Z", 0}, {"\r\nxZ", 0}, {"\nxZ", 0}, {"\r\n=41Z", 0},
        {"\r\n\r\nZ", 0}, {"\r\r\nxZ", 0}, {"\r", 0}, {"4", 0}, {"", 0}, {"4\r\nZ", 0}, {"==Z", 0},
        {"=\r\n41Z", 0}, {"=\n=\r\nC3Z", 0}, {"=\r\n\r\nZ", 0}, {"=\r\n", 0}, {"=\r\n=\r\nA9Z", 0xC3},
        {"==\r\nA9Z", 0xC3},
    };
    vcftest::ScopedBufferOption option(1);
    for (const Case &c : cases) {
        for (const Encoding encoding : {Encoding::SevenBit, Encoding::QuotedPrintable}) {
            if (c.lead == 0 && encoding != Encoding::QuotedPrintable) continue;
            for (uint32_t cap : {0u, 2u}) {
                for (std::size_t pad = 1010; pad < 1030; ++pad) {
                    SCOPED_TRACE("lead " + std::to_string(c.lead) + " " + std::string(c.bytes) + " cap " +
                                 std::to_string(cap) + " pad " + std::to_string(pad));
                    const std::string text = std::string(pad, 'x') + c.bytes + "tail";
                    hostkit::StreamFaults options;
                    options.shortReads = cap;
                    vcftest::SpyHost inBuffer(text, {}, options);
                    vcftest::SpyHost reading(text, {}, options);
                    for (vcftest::SpyHost *h : {&inBuffer, &reading}) {
                        h->prepare(1);
                        vcf::W(h->inst()).encoding = encoding;
                        for (std::size_t i = 0; i < pad; ++i) vcf::ReadByte(vcf::W(h->inst()).reader);
                    }
                    vcf::BufferCursor cur(vcf::W(inBuffer.inst()).reader);
                    int32_t got;
                    int32_t expected;
                    if (c.lead != 0) {
                        got = vcf::DecodeUtf8FromCursor(c.lead, cur, inBuffer.inst());
                        expected = vcf::DecodeUtf8FromReader(c.lead, reading.inst());
                    } else {
                        uint8_t d = 0;
                        uint8_t e = 0;
                        got = static_cast<int32_t>(vcf::TakeEscape(cur, inBuffer.inst(), d)) * 256 + d;
                        expected = static_cast<int32_t>(vcf::DecodeQuotedPrintableEscape(&e, reading.inst())) * 256 + e;
                    }
                    cur.commit();
                    EXPECT_EQ(got, expected);
                    EXPECT_EQ(vcf::ReaderPosition(vcf::W(inBuffer.inst()).reader),
                              vcf::ReaderPosition(vcf::W(reading.inst()).reader));
                    EXPECT_EQ(vcf::W(inBuffer.inst()).endOfInput, vcf::W(reading.inst()).endOfInput);
                    EXPECT_EQ(inBuffer.saveArea(), reading.saveArea());
                    EXPECT_EQ(vcf::ReadByte(vcf::W(inBuffer.inst()).reader), vcf::ReadByte(vcf::W(reading.inst()).reader));
                    EXPECT_EQ(inBuffer.spy().calls().size(), reading.spy().calls().size());
                }
            }
        }
    }
}

// ---- UTF-8 from a text -------------------------------------------------------

TEST(DecodeUtf8FromText, NeverReadsPastTheNul) {
    struct Case {
        const char *name;
        std::string bytes;   // the text; a NUL is appended
        int32_t expected;
        std::size_t advance;
    };
    const Case cases[] = {
        {"ascii", "Ab", 'A', 1},
        {"two bytes", "\xC3\xA9Z", 0xE9, 2},
        {"three bytes", "\xE2\x82\xACZ", 0x20AC, 3},
        {"four bytes", "\xF0\x9F\x98\x80Z", 0x1F600, 4},
        {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"above U+10FFFF", "\xF4\x90\x80\x80Z", -1, 4},
        {"overlong", "\xC0\x80Z", 0, 2},
        {"lone continuation", "\xA9Z", -1, 1},
        {"lead F5", "\xF5\x80\x80\x80Z", -1, 4},
        {"lead FF", "\xFF\x80\x80\x80\x80\x80\x80\x80Z", -1, 8},
        {"two-byte lead then NUL", "\xC3", -1, 1},
        {"three bytes cut after two", "\xE2\x82", -1, 2},
        {"four bytes cut after three", "\xF0\x9F\x98", -1, 3},
        {"lead FF cut after three", "\xFF\x80\x80", -1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> text(c.bytes.begin(), c.bytes.end());
        text.push_back(0);
        // Poison after the NUL: a decoder that reads on would take these.
        text.insert(text.end(), {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80});
        const uint8_t *cursor = text.data();
        EXPECT_EQ(vcf::DecodeUtf8FromText(text[0], &cursor), c.expected);
        EXPECT_EQ(static_cast<std::size_t>(cursor - text.data()), c.advance);
    }
}

// ---- quoted-printable escapes --------------------------------------------------

TEST(DecodeQuotedPrintableEscape, EveryForm) {
    using vcf::QpEscape;
    struct Case {
        const char *name;
        std::string after;    // the bytes after the "="
        QpEscape kind;
        uint8_t expected;     // the byte delivered (Byte only)
        uint32_t endOfInput;
        uint32_t next;        // the byte the reader delivers afterwards
    };
    const Case cases[] = {
        {"upper digits", "41Z", QpEscape::Byte, 0x41, 0, 'Z'},
        {"lower digit", "4aZ", QpEscape::Byte, 0x4A, 0, 'Z'},
        {"both lower", "c3Z", QpEscape::Byte, 0xC3, 0, 'Z'},
        {"invalid first digit", "G1Z", QpEscape::Byte, 0xF1, 0, 'Z'},
        {"invalid second digit", "4ZZ", QpEscape::Byte, 0x4F, 0, 'Z'},
        {"both invalid", "??Z", QpEscape::Byte, 0xFF, 0, 'Z'},
        // A soft break delivers nothing: the next line's first byte is read
        // as it stands.
        {"soft break CR LF", "\r\nxZ", QpEscape::SoftBreak, 0, 0, 'x'},
        {"soft break LF", "\nxZ", QpEscape::SoftBreak, 0, 0, 'x'},
        {"soft break CR CR LF", "\r\r\nxZ", QpEscape::SoftBreak, 0, 0, 'x'},
        {"soft break CR alone", "\rxZ", QpEscape::SoftBreak, 0, 0, 'x'},
        {"escape right after a soft break", "\r\n=41Z", QpEscape::SoftBreak, 0, 0, '='},
        {"separator after a soft break", "\r\n;Z", QpEscape::SoftBreak, 0, 0, ';'},
        {"soft break, empty CR LF line", "\r\n\r\nZ", QpEscape::SoftBreak, 0, 0, '\r'},
        {"soft break, empty LF line", "\n\nZ", QpEscape::SoftBreak, 0, 0, '\n'},
        {"soft break, empty LF line after CR LF", "\r\n\nZ", QpEscape::SoftBreak, 0, 0, '\n'},
        {"data 0xFF after a soft CR break", "\r\xFFZ", QpEscape::SoftBreak, 0, 0, 0xFF},
        {"data 0xFF as digits", "\xFF\xFFZ", QpEscape::Byte, 0xFF, 0, 'Z'},
        // A soft break between the "=" and the digits: they follow it.
        {"digits after a soft break", "=\r\nD0Z", QpEscape::Byte, 0xD0, 0, 'Z'},
        {"digits after an LF soft break", "=\nd0Z", QpEscape::Byte, 0xD0, 0, 'Z'},
        {"digits after two soft breaks", "=\r\n=\r\n41Z", QpEscape::Byte, 0x41, 0, 'Z'},
        {"\"==\" without a line break", "=41Z", QpEscape::Byte, 0xF4, 0, '1'},
        {"the value ends after the soft break", "=\r\n\r\nZ", QpEscape::SoftBreak, 0, 0, '\r'},
        {"the input ends after the soft break", "=\r\n", QpEscape::End, 0, 1, kEndMarker},
        {"one digit after the soft break, then the end", "=\r\n4", QpEscape::End, 0, 1, kEndMarker},
        {"CR then the end", "\r", QpEscape::End, 0, 1, kEndMarker},
        {"CR CR then the end", "\r\r", QpEscape::End, 0, 1, kEndMarker},
        {"CR LF then the end", "\r\n", QpEscape::End, 0, 1, kEndMarker},
        {"LF then the end", "\n", QpEscape::End, 0, 1, kEndMarker},
        // An escape cut off by the end of the input delivers nothing: the
        // end is flagged and no byte is made up from missing digits.
        {"= as the last byte", "", QpEscape::End, 0, 1, kEndMarker},
        {"one digit then the end", "4", QpEscape::End, 0, 1, kEndMarker},
        {"two digits then the end", "41", QpEscape::Byte, 0x41, 0, kEndMarker},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ValueFixture f(c.after, Under().Qp());
        uint8_t out = 0;
        EXPECT_EQ(vcf::DecodeQuotedPrintableEscape(&out, f.inst()), c.kind);
        if (c.kind == QpEscape::Byte) {
            EXPECT_EQ(out, c.expected);
        }
        EXPECT_EQ(vcf::W(f.inst()).endOfInput, c.endOfInput);
        EXPECT_EQ(f.nextByte(), c.next);
    }
}

// Every reader of quoted-printable stops at an escape that the end of the
// input cuts off, and shows nothing for it.
TEST(DecodeQuotedPrintableEscape, CutOffEscapeAtTheEndYieldsNothing) {
    const std::string head = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    const std::vector<std::string> ab = L(kDefault, Chars("ab"));
    struct Case {
        const char *name;
        std::string last;   // the last line, cut off where the input ends
        uint32_t label;
        std::vector<std::string> paragraph;
    };
    const std::vector<std::string> orgAB = {"PutStringById 79401", "PutSpecialChar 5", "SetStyle 1", "PutSpecialChar 1",
                                            "PutSpecialChar 1", kDefault, Chars("a"), "PutSpecialChar 5",
                                            "PutSpecialChar 1", "PutSpecialChar 1", kDefault, Chars("b"),
                                            "PutSpecialChar 5", "PutBreak 1 0"};
    const Case cases[] = {
        {"=", "NOTE;ENCODING=QUOTED-PRINTABLE:ab=", VCF_LABEL_NOTE, LabelledValue(VCF_LABEL_NOTE, ab)},
        {"=4", "NOTE;ENCODING=QUOTED-PRINTABLE:ab=4", VCF_LABEL_NOTE, LabelledValue(VCF_LABEL_NOTE, ab)},
        {"soft break then =", "NOTE;ENCODING=QUOTED-PRINTABLE:ab=\r\n=", VCF_LABEL_NOTE,
         LabelledValue(VCF_LABEL_NOTE, ab)},
        {"soft break then =4", "NOTE;ENCODING=QUOTED-PRINTABLE:ab=\r\n=4", VCF_LABEL_NOTE,
         LabelledValue(VCF_LABEL_NOTE, ab)},
        {"inside a UTF-8 value", "NOTE;CHARSET=utf-8;ENCODING=QUOTED-PRINTABLE:=C3=A9=", VCF_LABEL_NOTE,
         LabelledValue(VCF_LABEL_NOTE, L(kUtf8, "char U+00E9", kDefault))},
        {"in a component", "ORG;ENCODING=QUOTED-PRINTABLE:a;b=4", VCF_LABEL_ORG, orgAB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = vcftest::Run(head + c.last);
        EXPECT_EQ(Paragraph(rendertest::RenderingLines(result), c.label), c.paragraph);
    }
    // The summary shows the same value.
    const auto summary = rendertest::SummaryLines(vcftest::Run(head + "FN;ENCODING=QUOTED-PRINTABLE:ab=4"));
    EXPECT_EQ(std::count(summary.begin(), summary.end(), Chars("ab")), 1);
    EXPECT_EQ(std::count(summary.begin(), summary.end(), "char U+00FF"), 0);
    EXPECT_EQ(std::count(summary.begin(), summary.end(), Chars("abO")), 0);
    // A VERSION cut off after its escape still reads as what it holds: 3.0
    // makes the NOTE before it decode its escape.
    const auto version = vcftest::Run("BEGIN:VCARD\r\nNOTE:a\\,b\r\nVERSION;ENCODING=QUOTED-PRINTABLE:3.0=");
    EXPECT_EQ(Paragraph(rendertest::RenderingLines(version), VCF_LABEL_NOTE),
              LabelledValue(VCF_LABEL_NOTE, L(kDefault, Chars("a,b"))));
}

}  // namespace
