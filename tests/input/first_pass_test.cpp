// The collecting pass as input behaviour: the first-pass record after
// realistic cards (each slot with the ENCODING and CHARSET of its own line),
// VERSION and its effect on how the rendering pass reads, and value skipping
// that leaves the reader at the next line.
#include "trace.h"
#include "tests/support/cases.h"

#include "properties/properties.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testcases::PrintTo;

using vcf::Encoding;
using vcf::kNoPosition;
using vcf::R;
using vcf::S;
using vcftest::After;
using vcftest::TextOf;

// Reads the first section of `text` as a host does.
void ReadFirstSection(vcftest::SpyHost &host, uint16_t fileId = VCF_FILE_ID_VCARD) {
    ASSERT_EQ(host.open(fileId), 0);
    host.section();
    host.tell();
    host.read();
    ASSERT_EQ(S(host.inst()).passCount, 2);
}

std::vector<std::size_t> Words(const vcf::TypeFlags &flags) {
    std::vector<std::size_t> words;
    for (std::size_t i = 0; i < vcf::kTypeKeywordCount; ++i)
        if (flags.has(vcf::TypeWordBit(i + 1))) words.push_back(i + 1);
    if (flags.has(vcf::kTypeBitExtension)) words.push_back(51);
    if (flags.has(vcf::kTypeBitAnyType)) words.push_back(52);
    return words;
}

using W = std::vector<std::size_t>;

const std::string kCard21 =
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=A9;John\r\n"
    "FN:John Doe\r\n"
    "FN;CHARSET=windows-1251;ENCODING=QUOTED-PRINTABLE:Second\r\n"
    "TITLE;ENCODING=QUOTED-PRINTABLE:Boss\r\n"
    "TITLE:Second title\r\n"
    "ORG;ENCODING=8BIT:Acme;Sales\r\n"
    "ORG:Second org\r\n"
    "TEL;HOME;VOICE:555\r\n"
    "item1.TEL;TYPE=WORK;ENCODING=QUOTED-PRINTABLE:666\r\n"
    "EMAIL;INTERNET:a@b\r\n"
    "URL;ENCODING=8BIT:http://x\r\n"
    "ADR;INTL;WORK;CHARSET=ISO-8859-1:;;Street\r\n"
    "ADR;HOME;ENCODING=QUOTED-PRINTABLE:;;Home street\r\n"
    "ADR;HOME;CHARSET=X;ENCODING=8BIT:;;Second home\r\n"
    "LABEL;INTL;ENCODING=QUOTED-PRINTABLE:Intl label\r\n"
    "LABEL;CHARSET=Y:Other label\r\n"
    "LABEL;ENCODING=8BIT;CHARSET=Z:Third label\r\n"
    "END:VCARD\r\n";

TEST(FirstPassRecord, EachSlotKeepsItsOwnLinesEncodingAndCharset) {
    vcftest::SpyHost host(kCard21);
    ReadFirstSection(host);
    const vcf::FirstPassRecord &r = R(host.inst());
    const std::string &t = kCard21;

    EXPECT_EQ(r.nPos, After(t, "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:"));
    EXPECT_EQ(r.nEncoding, Encoding::QuotedPrintable);
    EXPECT_EQ(TextOf(r.nCharset), "UTF-8");

    // The second FN takes no slot and changes nothing; the CHARSET of the
    // N line is still in force (version 2.1) on the first.
    EXPECT_EQ(r.fnPos, After(t, "FN:"));
    EXPECT_EQ(r.fnEncoding, Encoding::SevenBit);
    EXPECT_EQ(TextOf(r.fnCharset), "UTF-8");

    EXPECT_EQ(r.titlePos, After(t, "TITLE;ENCODING=QUOTED-PRINTABLE:"));
    EXPECT_EQ(r.titleEncoding, Encoding::QuotedPrintable);
    EXPECT_EQ(TextOf(r.titleCharset), "windows-1251");

    EXPECT_EQ(r.orgPos, After(t, "ORG;ENCODING=8BIT:"));
    EXPECT_EQ(r.orgEncoding, Encoding::EightBit);
    EXPECT_EQ(TextOf(r.orgCharset), "windows-1251");

    EXPECT_EQ(r.telPos[0], After(t, "TEL;HOME;VOICE:"));
    EXPECT_EQ(r.telEncoding[0], Encoding::SevenBit);
    EXPECT_EQ(Words(r.telTypes[0]), (W{5, 8, 52}));
    EXPECT_EQ(r.telPos[1], After(t, "item1.TEL;TYPE=WORK;ENCODING=QUOTED-PRINTABLE:"));
    EXPECT_EQ(r.telEncoding[1], Encoding::QuotedPrintable);
    EXPECT_EQ(Words(r.telTypes[1]), (W{6, 52}));
    for (std::size_t i = 2; i < vcf::kSlotCount; ++i) EXPECT_EQ(r.telPos[i], kNoPosition);

    EXPECT_EQ(r.emailPos[0], After(t, "EMAIL;INTERNET:"));
    EXPECT_EQ(Words(r.emailTypes[0]), (W{23, 52}));
    EXPECT_EQ(r.emailPos[1], kNoPosition);
    EXPECT_EQ(r.urlPos[0], After(t, "URL;ENCODING=8BIT:"));
    EXPECT_EQ(r.urlEncoding[0], Encoding::EightBit);
    EXPECT_EQ(r.urlPos[1], kNoPosition);

    EXPECT_EQ(r.intlAdrPos, After(t, "ADR;INTL;WORK;CHARSET=ISO-8859-1:"));
    EXPECT_EQ(r.intlAdrEncoding, Encoding::SevenBit);
    EXPECT_EQ(TextOf(r.intlAdrCharset), "ISO-8859-1");
    EXPECT_EQ(r.adrPos, After(t, "ADR;HOME;ENCODING=QUOTED-PRINTABLE:"));
    EXPECT_EQ(r.adrEncoding, Encoding::QuotedPrintable);
    EXPECT_EQ(TextOf(r.adrCharset), "ISO-8859-1");

    EXPECT_EQ(r.intlLabelPos, After(t, "LABEL;INTL;ENCODING=QUOTED-PRINTABLE:"));
    EXPECT_EQ(r.intlLabelEncoding, Encoding::QuotedPrintable);
    EXPECT_EQ(TextOf(r.intlLabelCharset), "X");
    EXPECT_EQ(r.labelPos, After(t, "LABEL;CHARSET=Y:"));
    EXPECT_EQ(r.labelEncoding, Encoding::SevenBit);
    EXPECT_EQ(TextOf(r.labelCharset), "Y");

    // Calendar slots stay empty in a card.
    EXPECT_EQ(r.summaryPos, kNoPosition);
    EXPECT_EQ(r.dtstartPos, kNoPosition);
}

TEST(FirstPassRecord, Version20LinesStartWithUtf8) {
    const std::string t =
        "BEGIN:VCARD\r\nFN;CHARSET=ISO-8859-1:a\r\nVERSION:2.0\r\nN:b\r\nORG;CHARSET=KOI8-R:c\r\nTITLE:d\r\nEND:VCARD\r\n";
    vcftest::SpyHost host(t);
    ReadFirstSection(host);
    const vcf::FirstPassRecord &r = R(host.inst());
    EXPECT_EQ(TextOf(r.fnCharset), "ISO-8859-1");
    EXPECT_EQ(TextOf(r.nCharset), "utf-8");
    EXPECT_EQ(TextOf(r.orgCharset), "KOI8-R");
    EXPECT_EQ(TextOf(r.titleCharset), "utf-8");
    EXPECT_EQ(S(host.inst()).versionCode, 2);
}

TEST(FirstPassRecord, TenSlotsInInputOrder) {
    std::string t = "BEGIN:VCARD\r\n";
    for (int i = 0; i < 11; ++i) {
        t += "TEL:" + std::to_string(100 + i) + "\r\n";
        t += "EMAIL:e" + std::to_string(100 + i) + "\r\n";
        t += "URL:u" + std::to_string(100 + i) + "\r\n";
    }
    t += "END:VCARD\r\n";
    vcftest::SpyHost host(t);
    ReadFirstSection(host);
    const vcf::FirstPassRecord &r = R(host.inst());
    for (std::size_t i = 0; i < vcf::kSlotCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.telPos[i], After(t, "TEL:" + std::to_string(100 + i)) - 3);
        EXPECT_EQ(r.emailPos[i], After(t, "EMAIL:e" + std::to_string(100 + i)) - 4);
        EXPECT_EQ(r.urlPos[i], After(t, "URL:u" + std::to_string(100 + i)) - 4);
    }
}

TEST(FirstPassRecord, CalendarEntry) {
    const std::string t =
        "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n"
        "SUMMARY;ENCODING=QUOTED-PRINTABLE:Meet=20up\r\nSUMMARY:Second\r\n"
        "LOCATION;ENCODING=8BIT:Room\r\nDTSTART:20240101T100000\r\nDTSTART;ENCODING=8BIT:x\r\n"
        "STATUS:CONFIRMED\r\nTEL:1\r\nFN:x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    vcftest::SpyHost host(t);
    ReadFirstSection(host, VCF_FILE_ID_VCALENDAR);
    const vcf::FirstPassRecord &r = R(host.inst());
    EXPECT_EQ(r.summaryPos, After(t, "SUMMARY;ENCODING=QUOTED-PRINTABLE:"));
    EXPECT_EQ(r.summaryEncoding, Encoding::QuotedPrintable);
    EXPECT_EQ(r.locationPos, After(t, "LOCATION;ENCODING=8BIT:"));
    EXPECT_EQ(r.locationEncoding, Encoding::EightBit);
    EXPECT_EQ(r.dtstartPos, After(t, "DTSTART:"));
    EXPECT_EQ(r.dtstartEncoding, Encoding::SevenBit);
    EXPECT_EQ(r.statusPos, After(t, "STATUS:"));
    // Card properties are not recorded in a calendar.
    EXPECT_EQ(r.telPos[0], kNoPosition);
    EXPECT_EQ(r.fnPos, kNoPosition);
}

TEST(FirstPassRecord, SurvivesTheSaveAreaRoundTrip) {
    vcftest::SpyHost host(kCard21);
    ReadFirstSection(host);
    const auto area = host.saveArea();
    vcftest::SpyHost other("BEGIN:VCARD\r\n");
    ASSERT_EQ(other.open(), 0);
    other.restoreArea(area);
    EXPECT_EQ(std::memcmp(&R(other.inst()), &R(host.inst()), sizeof(vcf::FirstPassRecord)), 0);
}

// ---------------------------------------------------------------------------
// VERSION

struct VersionCase {
    const char *name;
    std::string line;
    uint16_t code;
};

class VersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, GivesTheVersionCode) {
    const VersionCase &c = GetParam();
    for (uint16_t fileId : {uint16_t{VCF_FILE_ID_VCARD}, uint16_t{VCF_FILE_ID_VCALENDAR}}) {
        SCOPED_TRACE(fileId);
        const std::string begin = fileId == VCF_FILE_ID_VCARD ? "VCARD" : "VCALENDAR";
        vcftest::SpyHost host("BEGIN:" + begin + "\r\n" + c.line + "\r\nEND:" + begin + "\r\n");
        ReadFirstSection(host, fileId);
        EXPECT_EQ(S(host.inst()).versionCode, c.code);
        // The value was read to its line end: END was seen.
        EXPECT_EQ(host.lines().back(), "PutBreak 2 0");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, VersionTest,
    ::testing::Values(VersionCase{"V20", "VERSION:2.0", 2}, VersionCase{"V21", "VERSION:2.1", 1},
                      VersionCase{"V30", "VERSION:3.0", 3}, VersionCase{"V40", "VERSION:4.0", 4},
                      VersionCase{"V40Blanks", "VERSION: \t4.0 ", 4}, VersionCase{"V400", "VERSION:4.00", 1},
                      VersionCase{"V40Qp", "VERSION;ENCODING=QUOTED-PRINTABLE:=34.0", 4},
                      VersionCase{"V40Folded21", "VERSION:4.\r\n 0", 1}, VersionCase{"V41", "VERSION:4.1", 1},
                      VersionCase{"V300", "VERSION:3.00", 1}, VersionCase{"Empty", "VERSION:", 1},
                      VersionCase{"LeadingBlank", "VERSION: 3.0", 1}, VersionCase{"TrailingBlank", "VERSION:3.0 ", 1},
                      VersionCase{"LowerCaseName", "version:3.0", 3}, VersionCase{"Grouped", "a.VERSION:2.0", 2},
                      VersionCase{"QpEscapeFirst", "VERSION;ENCODING=QUOTED-PRINTABLE:=33.0", 3},
                      VersionCase{"QpEscapeLast", "VERSION;ENCODING=QUOTED-PRINTABLE:2.=30", 2},
                      VersionCase{"QpAllEscaped", "VERSION;QUOTED-PRINTABLE:=32=2E=30", 2},
                      VersionCase{"QpEmpty", "VERSION;ENCODING=QUOTED-PRINTABLE:", 1},
                      VersionCase{"Folded21", "VERSION:3.\r\n 0", 1}),
    testcases::CaseName());

TEST(Version, CarriesOverToCardsWithoutVersion) {
    const std::string t =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nFN:none\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:2.0\r\nEND:VCARD\r\n";
    vcftest::SpyHost host(t);
    ASSERT_EQ(host.open(), 0);
    const std::vector<uint16_t> expected = {3, 3, 2};
    for (uint16_t code : expected) {
        host.section();
        host.tell();
        host.read();
        EXPECT_EQ(S(host.inst()).versionCode, code);
    }
}

// The version the collecting pass found decides how the rendering pass reads
// the card's lines, also for lines before the VERSION line.
struct UnfoldCase {
    const char *name;
    std::string text;
    std::vector<std::string> chars;   // the PutChar runs of the NOTE values
};

class RenderedUnfoldingTest : public ::testing::TestWithParam<UnfoldCase> {};

TEST_P(RenderedUnfoldingTest, FollowsTheCardsVersion) {
    const UnfoldCase &c = GetParam();
    const auto lines = vcftest::Lines(vcftest::Run(c.text));
    for (const std::string &expected : c.chars)
        EXPECT_NE(std::find(lines.begin(), lines.end(), "chars \"" + expected + "\""), lines.end()) << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Cards, RenderedUnfoldingTest,
    ::testing::Values(
        UnfoldCase{"NoVersion", "BEGIN:VCARD\r\nNOTE:a\r\n b\\,c\r\nEND:VCARD\r\n", {"a b\\\\,c"}},
        UnfoldCase{"VersionAfterTheNote", "BEGIN:VCARD\r\nNOTE:a\r\n b\\,c\r\nVERSION:3.0\r\nEND:VCARD\r\n", {"ab,c"}},
        UnfoldCase{"Version20", "BEGIN:VCARD\r\nVERSION:2.0\r\nNOTE:a\r\n\tb\\;c\r\nEND:VCARD\r\n", {"ab;c"}},
        UnfoldCase{"VersionPerCard",
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:a\r\n b\r\nEND:VCARD\r\n"
                   "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE:c\r\n d\r\nEND:VCARD\r\n"
                   "BEGIN:VCARD\r\nNOTE:e\r\n f\r\nEND:VCARD\r\n",
                   {"ab", "c d", "e f"}}),
    testcases::CaseName());

// ---------------------------------------------------------------------------
// Value skipping leaves the reader at the start of the next line

struct SkipCase {
    const char *name;
    uint16_t version;
    std::string line;   // one property; "NEXT:1" follows on its own line
};

class SkipTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipTest, NextLineIsTheNextToken) {
    const SkipCase &c = GetParam();
    const std::string text = c.line + "NEXT:1\r\n";
    vcftest::SpyHost host(text);
    host.prepare(c.version);
    const auto trace = inputtest::Trace(host);
    // The token after the value is NEXT (its position may be that of a line
    // break left in front of it, which the tokenizer skips).
    const auto next = std::find_if(trace.begin(), trace.end(),
                                   [](const std::string &line) { return line.rfind("Colon \"NEXT\" @", 0) == 0; });
    ASSERT_NE(next, trace.end()) << ::testing::PrintToString(trace);
    const std::size_t at = text.rfind("NEXT");
    const std::string suffix = " OnPropertyName";
    EXPECT_TRUE(*next == "Colon \"NEXT\" @" + std::to_string(at) + suffix ||
                *next == "Colon \"NEXT\" @" + std::to_string(at - 1) + suffix)
        << *next;
    EXPECT_EQ(next - trace.begin(), static_cast<std::ptrdiff_t>(trace.size()) - 3);
    EXPECT_EQ(trace.back(), "EndOfInput \"\" @" + std::to_string(text.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Values, SkipTest,
    ::testing::Values(
        SkipCase{"Separators", 1, "X-A:a:b;c.d=e\r\n"}, SkipCase{"Folded21", 1, "X-A:a\r\n b\r\n\tc\r\n"},
        SkipCase{"Folded30", 3, "X-A:a\r\n b\r\n"}, SkipCase{"EscapedBackslashLast30", 3, "X-A:a\\\r\n"},
        SkipCase{"LfOnly", 1, "X-A:a\n"}, SkipCase{"BlankLinesAfter", 1, "X-A:a\r\n\r\n\r\n"},
        SkipCase{"EqualsIsPlainText", 1, "X-A:a=\r\n"},
        SkipCase{"QpSoftBreaks", 1, "X-A;ENCODING=QUOTED-PRINTABLE:a=\r\nb=\r\nc=3D\r\n"},
        SkipCase{"QpLfOnly", 1, "X-A;QUOTED-PRINTABLE:a=\nb\n"},
        SkipCase{"QpEmpty", 1, "X-A;QUOTED-PRINTABLE:\r\n"}, SkipCase{"QpEmptyLf", 1, "X-A;QUOTED-PRINTABLE:\n"},
        SkipCase{"QpColon", 1, "TEL;QUOTED-PRINTABLE:1:2;3\r\n"},
        SkipCase{"RecordedName", 1, "TEL;HOME:a;b\r\n\tc\r\n"},
        SkipCase{"Version", 1, "VERSION:2.1\r\n"},
        SkipCase{"VersionQp", 1, "VERSION;ENCODING=QUOTED-PRINTABLE:=32=\r\n.1\r\n"},
        SkipCase{"ByteFF", 1, "X-A:\xFF\xFF\r\n"}),
    testcases::CaseName());

TEST(Skip, ValueEndingWithTheInput) {
    for (const std::string text : {"X-A:abc", "X-A;QUOTED-PRINTABLE:a=", "X-A;QUOTED-PRINTABLE:a=\r\n", "VERSION:3."}) {
        SCOPED_TRACE(inputtest::Show(text));
        vcftest::SpyHost host(text);
        host.prepare(1);
        const auto trace = inputtest::Trace(host);
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace.back().rfind("EndOfInput", 0), 0u);
        EXPECT_EQ(vcf::ReaderPosition(host.handle()), text.size());
    }
}

// Skipping passes over values inside the buffer; what it takes must be
// what reading them through the character readers takes: for
// quoted-printable values the bytes the decoding of every escape takes
// (a soft line break, or an escape's second digit, may be a CR or LF), and
// for others every byte up to the line end that is no fold.  Each value
// stands at every offset around a refill of a 1 KiB buffer, and Read is
// also capped at a few bytes.
TEST(Skip, TakesWhatReadingTakes) {
    const std::vector<std::string> qp = {
        "a=41=4a=G1=\r\nb=\nc=\r\n=41=\r=\r\n\r\nd\r\n",
        "=A\r\nB=\rX=\r\n\n=\n\r\n",
        "=C3=A9=E2=82=AC plain text =3D=3d==\r\n",
        "==\r\n=\r\n=\r\n=\r\n\r\n",
        "x=\r\n=",
        "x=4",
        "x=",
        "x=\r",
        "\n",
        "\r\n",
    };
    const std::vector<std::string> plain = {
        "a\r\n b\r\n\tc\r\n\r\n d\r\nX",
        "a\\\r\n b\\,c\r\n\\\r\nX",
        "a\r\n \r\n \r\nb\r\n",
        "a\r\n\r\n\r\n \r\nc\n",
        "a\r\n ",
        "\xFF\xFF\r\n",
    };
    vcftest::ScopedBufferOption option(1);
    for (const bool quoted : {true, false}) {
        for (const std::string &value : quoted ? qp : plain) {
            for (uint16_t version : {uint16_t{1}, uint16_t{3}}) {
                for (uint32_t cap : {0u, 3u}) {
                    for (std::size_t pad = 1000; pad < 1030; ++pad) {
                        SCOPED_TRACE(inputtest::Show(value) + " version " + std::to_string(version) + " cap " +
                                     std::to_string(cap) + " pad " + std::to_string(pad));
                        const std::string text = std::string(pad, 'x') + value + "NEXT:1\r\n";
                        hostkit::StreamFaults options;
                        options.shortReads = cap;
                        vcftest::SpyHost skipped(text, {}, options);
                        vcftest::SpyHost read(text, {}, options);
                        for (vcftest::SpyHost *h : {&skipped, &read}) {
                            h->prepare(version);
                            for (std::size_t i = 0; i < pad; ++i) vcf::ReadByte(vcf::W(h->inst()).reader);
                            if (quoted) vcf::W(h->inst()).encoding = vcf::Encoding::QuotedPrintable;
                        }
                        vcf::SkipValue(skipped.inst());
                        FilterInstance *inst = read.inst();
                        ByteReader *reader = vcf::W(inst).reader;
                        if (quoted) {
                            uint32_t b = vcf::ReadByte(reader);
                            while (b != '\n' && b != '\r' && b != vcf::kEndMarker) {
                                if (b == '=') {
                                    uint8_t d;
                                    vcf::DecodeQuotedPrintableEscape(&d, inst);
                                }
                                b = vcf::ReadByte(reader);
                            }
                        } else {
                            uint8_t c;
                            while (vcf::ReadValueChar(inst, &c) == vcf::kCharInLine) {
                            }
                        }
                        EXPECT_EQ(vcf::ReaderPosition(vcf::W(skipped.inst()).reader), vcf::ReaderPosition(reader));
                        EXPECT_EQ(skipped.saveArea(), read.saveArea());   // what waits, and all else
                        EXPECT_EQ(vcf::W(skipped.inst()).endOfInput, vcf::W(inst).endOfInput);
                        EXPECT_EQ(skipped.spy().calls().size(), read.spy().calls().size());
                    }
                }
            }
        }
    }
}

}  // namespace
