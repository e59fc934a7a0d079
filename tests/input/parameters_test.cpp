// Parameters: what TYPE, VALUE, ENCODING, CHARSET, the attendee parameters,
// "x-" parameters and bare values record, and how long it stays in force.
#include "trace.h"
#include "tests/support/cases.h"

#include "properties/keywords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testcases::PrintTo;

using vcf::S;
using vcf::W;

// The parameter state, non-default fields only, in a fixed order.
std::string Describe(FilterInstance *inst) {
    const vcf::WorkingState &w = W(inst);
    const vcf::SaveAreaHead &s = S(inst);
    std::vector<std::string> parts;
    std::string types;
    for (std::size_t i = 0; i < vcf::kTypeKeywordCount; ++i)
        if (w.typeFlags.has(vcf::TypeWordBit(i + 1))) types += (types.empty() ? "" : ",") + std::string(vcf::kTypeKeywords[i]);
    if (!types.empty()) parts.push_back("types=" + types);
    if (w.typeFlags.has(vcf::kTypeBitExtension)) parts.push_back("extType");
    if (w.typeFlags.has(vcf::kTypeBitAnyType)) parts.push_back("anyType");
    if (w.typeFlags.has(vcf::kTypeBitUnknown)) parts.push_back("unknown");
    auto text = [&](const char *label, const vcf::Text &t) {
        if (t[0] != '\0') parts.push_back(std::string(label) + "=" + inputtest::Show(t.data()));
    };
    std::string texts;
    for (const vcf::LineText &t : w.typeTexts) {
        if (t[0] == '\0') break;
        texts += (texts.empty() ? "" : "|") + inputtest::Show(t.data());
    }
    if (!texts.empty()) parts.push_back("texts=" + texts);
    if (w.valueKind != vcf::ValueKind::Inline) parts.push_back("value=" + std::to_string(static_cast<int>(w.valueKind)));
    if (w.encoding != vcf::Encoding::SevenBit)
        parts.push_back("encoding=" + std::to_string(static_cast<int>(w.encoding)));
    text("charset", s.charsetName);
    text("role", w.attendeeRole);
    text("status", w.attendeeStatus);
    text("rsvp", w.attendeeRsvp);
    text("expect", w.attendeeExpect);
    text("xname", w.extParamName);
    text("xvalue", w.extParamValue);
    if (w.paramKind != vcf::ParamKind::None) parts.push_back("kind=" + std::to_string(static_cast<int>(w.paramKind)));
    if (s.paramPos != vcf::kNoPosition) parts.push_back("paramPos=" + std::to_string(s.paramPos));
    std::string out;
    for (const auto &p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

// Runs the machine until a line reaches its ":" (the value is next and the
// parameters are complete); false when the input ended first.
bool ParseToValue(vcftest::SpyHost &host) {
    FilterInstance *inst = host.inst();
    char token[vcf::kTokenCapacity];
    for (int step = 0; step < 200; ++step) {
        const vcf::TokenKind kind = vcf::NextToken(token, vcf::kTokenCapacity, inst);
        if (kind == vcf::TokenKind::EndOfInput) return false;
        vcf::RunMachineStep(kind, token, inst);
        if (S(inst).parseState == vcf::ParseState::Value) return true;
    }
    return false;
}

struct ParamCase {
    const char *name;
    std::string line;
    std::string expected;
    uint16_t version = 1;
};

class ParamTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParamTest, RecordsWhatTheLineSays) {
    const ParamCase &c = GetParam();
    vcftest::SpyHost host(c.line);
    host.prepare(c.version);
    ASSERT_TRUE(ParseToValue(host));
    EXPECT_EQ(Describe(host.inst()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParamTest,
    ::testing::Values(
        // TYPE
        ParamCase{"TypeTwice", "TEL;TYPE=HOME;TYPE=WORK:1", "types=home,work anyType kind=1 paramPos=4"},
        ParamCase{"BareTypes", "TEL;HOME;WORK:1", "types=home,work anyType paramPos=4"},
        ParamCase{"CaseFolded", "tel;Type=hOME:1", "types=home anyType kind=1 paramPos=4"},
        ParamCase{"TypeAndBareMixed", "TEL;TYPE=PREF;CELL:1", "types=pref,cell anyType kind=1 paramPos=4"},
        // a comma list names each type
        ParamCase{"CommaList", "TEL;TYPE=HOME,WORK:1", "types=home,work anyType kind=1 paramPos=4"},
        ParamCase{"CommaListWorkFax", "TEL;TYPE=WORK,FAX:1", "types=work,fax anyType kind=1 paramPos=4"},
        ParamCase{"CommaListCaseFolded", "EMAIL;type=internet,Pref:1", "types=pref,internet anyType kind=1 paramPos=6"},
        ParamCase{"CommaListUnknownItem", "TEL;TYPE=HOME,FOO:1", "types=home anyType unknown texts=FOO kind=1 paramPos=4"},
        ParamCase{"CommaListEmptyItems", "TEL;TYPE=,HOME,,WORK,:1", "types=home,work anyType kind=1 paramPos=4"},
        ParamCase{"CommaListOnlyUnknown", "TEL;TYPE=FOO,BAR:1", "anyType unknown texts=FOO|BAR kind=1 paramPos=4"},
        ParamCase{"CommaListKeepsEveryExtension", "TEL;TYPE=X-A,CELL,x-b:1",
                  "types=cell extType anyType unknown texts=X-A|x-b kind=1 paramPos=4"},
        ParamCase{"CommaListExtensionAfterType", "TEL;TYPE=CELL,X-MOBILE:1",
                  "types=cell extType anyType unknown texts=X-MOBILE kind=1 paramPos=4"},
        ParamCase{"CommaListTextsOfEveryParameter", "TEL;TYPE=X-A,X-B;TYPE=HOME,X-C:1",
                  "types=home extType anyType unknown texts=X-A|X-B|X-C kind=1 paramPos=4"},
        ParamCase{"CommaListNextParameterWithoutExtension", "TEL;TYPE=X-A;TYPE=HOME,WORK:1",
                  "types=home,work extType anyType unknown texts=X-A kind=1 paramPos=4"},
        ParamCase{"BareCommaList", "TEL;HOME,WORK:1", "types=home,work anyType paramPos=4"},
        ParamCase{"BareCommaListMixesKinds", "PHOTO;BASE64,JPEG,URL:1", "types=jpeg anyType value=1 encoding=3 paramPos=6"},
        ParamCase{"BareCommaListKeepsItsText", "TEL;X-A,HOME:1", "types=home anyType unknown texts=X-A paramPos=4"},
        ParamCase{"CommaInOtherParametersIsText", "NOTE;ENCODING=QUOTED-PRINTABLE,BASE64:1", "kind=3 paramPos=5"},
        ParamCase{"ExtensionType", "TEL;TYPE=X-MOBILE:1", "extType anyType unknown texts=X-MOBILE kind=1 paramPos=4"},
        ParamCase{"ExtensionThenType", "TEL;TYPE=X-MOBILE;TYPE=HOME:1",
                  "types=home extType anyType unknown texts=X-MOBILE kind=1 paramPos=4"},
        ParamCase{"BareExtensionKept", "TEL;X-MOBILE:1", "anyType unknown texts=X-MOBILE paramPos=4"},
        // every TYPE value that is no keyword is kept as written: the first
        // four, 63 characters each
        ParamCase{"UnknownWordKept", "EMAIL;TYPE=school:1", "anyType unknown texts=school kind=1 paramPos=6"},
        ParamCase{"BareUnknownWordKept", "TEL;CELL;WhatsApp:1", "types=cell anyType unknown texts=WhatsApp paramPos=4"},
        ParamCase{"BareAndTypeTextsInTheirOrder", "TEL;X-CUSTOM;TYPE=main,CELL;other:1",
                  "types=cell anyType unknown texts=X-CUSTOM|main|other kind=1 paramPos=4"},
        ParamCase{"FirstFourTextsKept", "TEL;TYPE=a,b,c;d,e;TYPE=f:1", "anyType unknown texts=a|b|c|d kind=1 paramPos=4"},
        ParamCase{"TextCutAt63", "TEL;TYPE=" + std::string(70, 'x') + ":1",
                  "anyType unknown texts=" + std::string(63, 'x') + " kind=1 paramPos=4"},
        ParamCase{"Card4WordInOlderCardKept", "TEL;TYPE=text:1", "anyType unknown texts=text kind=1 paramPos=4", 3},
        ParamCase{"Card4EscapesDecodedFirst", "TEL;TYPE=a^'b:1", "anyType unknown texts=a\"b kind=1 paramPos=4", 4},
        ParamCase{"LastTypeKeyword", "KEY;TYPE=pgp;x509:1", "types=x509,pgp anyType kind=1 paramPos=4"},
        ParamCase{"TypeValueOfUnknownParameter", "TEL;FOO=HOME:1", "paramPos=4"},
        ParamCase{"TypeIntlPostal", "ADR;DOM;INTL;POSTAL;PARCEL:1", "types=dom,intl,postal,parcel anyType paramPos=4"},
        // ENCODING
        ParamCase{"QuotedPrintable", "NOTE;ENCODING=QUOTED-PRINTABLE:1", "encoding=2 kind=3 paramPos=5"},
        ParamCase{"BareQuotedPrintable", "NOTE;quoted-printable:1", "encoding=2 paramPos=5"},
        ParamCase{"Base64", "PHOTO;ENCODING=BASE64:1", "encoding=3 kind=3 paramPos=6"},
        ParamCase{"EncodingB", "PHOTO;ENCODING=B:1", "encoding=3 kind=3 paramPos=6"},
        ParamCase{"EncodingLowerB", "PHOTO;encoding=b:1", "encoding=3 kind=3 paramPos=6"},
        ParamCase{"BareBIsText", "PHOTO;B:1", "anyType unknown texts=B paramPos=6"},
        ParamCase{"EncodingBB", "PHOTO;ENCODING=BB:1", "kind=3 paramPos=6"},
        ParamCase{"EncodingExtension", "PHOTO;ENCODING=X-GZIP:1", "encoding=4 kind=3 paramPos=6"},
        ParamCase{"EightBit", "NOTE;ENCODING=8BIT:1", "encoding=1 kind=3 paramPos=5"},
        ParamCase{"EncodingUtf8", "NOTE;ENCODING=UTF-8:1", "encoding=5 kind=3 paramPos=5"},
        ParamCase{"BareUtf8LeavesCharset", "N;UTF-8:1", "encoding=5 paramPos=2"},
        ParamCase{"LastEncodingWins", "NOTE;BASE64;QUOTED-PRINTABLE:1", "encoding=2 paramPos=5"},
        // CHARSET
        ParamCase{"CharsetAsWritten", "N;CHARSET=UTF-8:1", "charset=UTF-8 kind=4 paramPos=2"},
        ParamCase{"CharsetAnyText", "N;charset=x-Mac-Roman:1", "charset=x-Mac-Roman kind=4 paramPos=2"},
        ParamCase{"BareCharsetNameIsText", "N;CHARSET:1", "anyType unknown texts=CHARSET paramPos=2"},
        // VALUE
        ParamCase{"ValueUrl", "PHOTO;VALUE=URL:1", "value=1 kind=2 paramPos=6"},
        ParamCase{"ValueCid", "PHOTO;VALUE=CID:1", "value=2 kind=2 paramPos=6"},
        ParamCase{"ValueContentId", "PHOTO;VALUE=content-id:1", "value=2 kind=2 paramPos=6"},
        ParamCase{"ValueBinary", "PHOTO;VALUE=BINARY:1", "value=4 kind=2 paramPos=6"},
        ParamCase{"ValueExtension", "PHOTO;VALUE=X-FOO:1", "value=3 kind=2 paramPos=6"},
        ParamCase{"ValueUriUnknown", "PHOTO;VALUE=uri:1", "kind=2 paramPos=6"},
        ParamCase{"BareUrl", "PHOTO;URL:1", "value=1 paramPos=6"},
        // attendee and extension parameters
        ParamCase{"Attendee", "ATTENDEE;ROLE=OWNER;STATUS=CONFIRMED;RSVP=YES;EXPECT=REQUIRE:a@b",
                  "role=OWNER status=CONFIRMED rsvp=YES expect=REQUIRE kind=9 paramPos=9"},
        ParamCase{"AttendeeAsWritten", "ATTENDEE;role=Attendee:a", "role=Attendee kind=6 paramPos=9"},
        ParamCase{"Extension", "X-FOO;X-PARAM=abc:1", "xname=X-PARAM xvalue=abc kind=10 paramPos=6"},
        ParamCase{"SecondExtensionReplaces", "X-FOO;X-A=1;x-b=2:1", "xname=x-b xvalue=2 kind=10 paramPos=6"},
        ParamCase{"UnknownParameter", "X;FOO=bar:1", "paramPos=2"},
        ParamCase{"Language", "X;LANGUAGE=en:1", "kind=5 paramPos=2"},
        ParamCase{"NamesMatchWhole", "X;TYPE2=HOME:1", "paramPos=2"},
        // paramPos is where the first parameter starts
        ParamCase{"ParamPosAfterGroup", "item1.TEL;TYPE=HOME:1", "types=home anyType kind=1 paramPos=10"},
        ParamCase{"ParamPosBeforeBlanks", "TEL ; HOME:1", "types=home anyType paramPos=5"},
        ParamCase{"NoParameters", "TEL:1", ""},
        // A line without ":" keeps its parameters for the next property.
        ParamCase{"LineWithoutColonKeepsTypes", "TEL;HOME;X\r\nNOTE:hi", "types=home anyType paramPos=4"},
        ParamCase{"LineWithoutColonKeepsEncoding", "A;QUOTED-PRINTABLE;X\r\nNOTE:hi", "encoding=2 paramPos=2"},
        // a parameter value ended by the line break is not recorded
        ParamCase{"ValueEndedByLineBreak", "A;ENCODING=QUOTED-PRINTABLE\r\nNOTE:hi", "kind=3 paramPos=2"},
        // parameters know no escapes: a backslash is a character of the
        // parameter, and ";" after it separates as ever
        ParamCase{"BackslashSemicolon21", "TEL;HOME\\;WORK:1", "types=work anyType unknown texts=HOME\\x5C paramPos=4", 1},
        ParamCase{"BackslashSemicolon30", "TEL;HOME\\;WORK:1", "types=work anyType unknown texts=HOME\\x5C paramPos=4", 3},
        ParamCase{"BackslashCommaInTypes30", "TEL;TYPE=CELL\\,WORK:1", "types=work anyType unknown texts=CELL\\x5C kind=1 paramPos=4", 3},
        ParamCase{"BackslashInCharset30", "N;CHARSET=utf\\-8:1", "charset=utf\\x5C-8 kind=4 paramPos=2", 3},
        // quoted values from 2.0 on: taken without their quotes, with what
        // stands inside them
        ParamCase{"QuotedCharset30", "N;CHARSET=\"utf-8\":1", "charset=utf-8 kind=4 paramPos=2", 3},
        ParamCase{"QuotedCharset20", "N;CHARSET=\"windows-1251\":1", "charset=windows-1251 kind=4 paramPos=2", 2},
        ParamCase{"QuotedKeepsSeparators30", "X-A;X-P=\"a:b;c, d\":1",
                  "xname=X-P xvalue=a:b;c, d kind=10 paramPos=4", 3},
        ParamCase{"QuotedTypeList30", "TEL;TYPE=\"WORK,VOICE\":1", "types=work,voice anyType kind=1 paramPos=4", 3},
        ParamCase{"QuotedTypeItems30", "TEL;TYPE=\"WORK\",\"x-a\",CELL:1",
                  "types=work,cell extType anyType unknown texts=x-a kind=1 paramPos=4", 3},
        ParamCase{"QuotedAfterBlanks30", "TEL;TYPE= \"HOME\":1", "types=home anyType kind=1 paramPos=4", 3},
        ParamCase{"QuotedEmpty30", "X;X-P=\"\":1", "xname=X-P kind=10 paramPos=2", 3},
        ParamCase{"QuoteInsideAValueIsOrdinary30", "X;X-P=a\"b:c\":1", "xname=X-P xvalue=a\"b kind=10 paramPos=2", 3},
        ParamCase{"QuotedThenMore30", "X;X-P=\"a b\"c;X-Q=d:1", "xname=X-Q xvalue=d kind=10 paramPos=2", 3},
        ParamCase{"QuotedFolded30", "X;X-P=\"a\r\n b\":1", "xname=X-P xvalue=ab kind=10 paramPos=2", 3},
        // A quote left open ends at the line's end: the line has no value.
        ParamCase{"QuoteLeftOpen30", "X;X-P=\"a:b\r\nNOTE:hi", "xname=X-P kind=10 paramPos=2", 3},
        // 2.1 knows no quoting.
        ParamCase{"QuotesOrdinary21", "N;CHARSET=\"utf-8\":1", "charset=\"utf-8\" kind=4 paramPos=2", 1},
        ParamCase{"QuotedColonEnds21", "X;X-P=\"a:b\":1", "xname=X-P xvalue=\"a kind=10 paramPos=2", 1}),
    testcases::CaseName());

TEST(Parameters, LongValueIsCutTo255) {
    vcftest::SpyHost host("N;CHARSET=" + std::string(300, 'c') + ":1");
    host.prepare(1);
    ASSERT_TRUE(ParseToValue(host));
    EXPECT_EQ(vcftest::TextOf(S(host.inst()).charsetName), std::string(255, 'c'));
}

// After each line the parameters are reset; CHARSET stays in force (version
// 2.1, 3.0) or becomes "utf-8" (version 2.0).
struct CarryCase {
    uint16_t version;
    std::string after;   // Describe() at the second line's ":"
};

class CarryTest : public ::testing::TestWithParam<CarryCase> {};

TEST_P(CarryTest, ResetAfterEachLine) {
    const CarryCase &c = GetParam();
    vcftest::SpyHost host(
        "TEL;TYPE=HOME;CHARSET=KOI8-R;ENCODING=QUOTED-PRINTABLE;VALUE=URL;X-A=b;ROLE=r:=31\r\nNOTE:x\r\n");
    host.prepare(c.version);
    ASSERT_TRUE(ParseToValue(host));
    EXPECT_EQ(Describe(host.inst()),
              "types=home anyType value=1 encoding=2 charset=KOI8-R role=r xname=X-A xvalue=b kind=6 paramPos=4");
    ASSERT_TRUE(ParseToValue(host));   // the value is read by the first-pass dispatch, then the reset
    EXPECT_EQ(Describe(host.inst()), c.after);
}

INSTANTIATE_TEST_SUITE_P(Versions, CarryTest,
                         ::testing::Values(CarryCase{1, "charset=KOI8-R"}, CarryCase{2, "charset=utf-8"},
                                           CarryCase{3, "charset=KOI8-R"}));

}  // namespace
