// vCard 4.0 cards through the recording host: the reading rules of version
// code 4, its parameters (RFC 6868 escapes, PREF, the 4.0 TYPE values,
// kinds of relation), its properties and their labels; and data: URIs with
// base64 data, in every version, with the media-type fact.
#include "properties/render_helpers.h"

#include "input/parameters.h"
#include "support/input_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vcftest::props {
namespace {

// Every piece of text from a 4.0 line is expected between these two events: kUtf8 before it and
// kDefault after it. A line that names its own CHARSET gets another opening event but the same
// closing one.
constexpr const char *kUtf8 = "SetCharSet 0x14B00000";
constexpr const char *kDefault = "SetCharSet 0x00030100";

// Builds the event for a run of characters as the host prints it, with quotes and backslashes
// escaped. The text a\b;c is therefore expected as chars "a\\b;c". Characters outside ASCII do not
// go through here; the cases write them as separate "char U+..." events.
std::string Chars(std::string_view text) {
    std::string out = "chars \"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// EmitText under the UTF-8 set of a 4.0 line.
Lines U8Text(std::string_view text, bool withBreak) {
    // Both character set events stand even when the text is empty. The missing second component of
    // GENDER:F relies on this: U8Text("", true) is the two events followed by the line break.
    Lines lines = {kUtf8};
    if (!text.empty()) lines.push_back(Chars(text));
    lines.push_back(kDefault);
    if (withBreak) lines.push_back("PutSpecialChar 5");
    return lines;
}
// EmitValue of a plain ASCII value under UTF-8: two tabs, the bracket.
Lines U8Value(std::string_view text) { return Join({{"PutSpecialChar 1", "PutSpecialChar 1"}, U8Text(text, false)}); }

// The expected type list in brackets, with the labels first and the free texts after them,
// whatever order the card wrote them in. The separator, PutSpecialChar 6, follows each entry, the
// last one included, so it also stands before the closing bracket. The list ends with its own line
// break.
Lines U8TypeList(std::initializer_list<uint32_t> labels, std::initializer_list<std::string_view> texts = {}) {
    Lines lines = U8Text("        ( ", false);
    for (uint32_t label : labels) {
        lines.push_back("PutStringById " + std::to_string(label));
        lines.push_back("PutSpecialChar 6");
    }
    for (std::string_view text : texts) {
        // Each free text has its own pair of character set events, while labels are fetched by id
        // and need none.
        const Lines t = U8Text(text, false);
        lines.insert(lines.end(), t.begin(), t.end());
        lines.push_back("PutSpecialChar 6");
    }
    const Lines close = U8Text(" )", true);
    lines.insert(lines.end(), close.begin(), close.end());
    return lines;
}

// A property without a type list: the label line, the value, the close of the paragraph.
Lines Labelled(uint32_t label, std::string_view value) {
    return Join({OpenLabelLine(label), U8Value(value), CloseValue()});
}
// The label is opened without ending its line, because the type list ends it. A property that can
// have types but has none must therefore pass {"PutSpecialChar 5"}, the bare line break, as
// typeList.
Lines WithTypes(uint32_t label, Lines typeList, std::string_view value) {
    return Join({OpenLabel(label), {"SetStyle 1"}, typeList, U8Value(value), CloseValue()});
}

// The paragraphs of a 4.0 card made of `lines`, its VERSION paragraph left out.
std::vector<Lines> Card40(std::initializer_list<std::string_view> lines) {
    // An entry may hold a CRLF and a blank of its own, which is how the fold cases put one
    // property on two physical lines.
    std::string text = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    for (std::string_view line : lines) text += std::string(line) + "\r\n";
    text += "END:VCARD\r\n";
    auto paragraphs = RenderedParagraphs(text);
    // The VERSION line makes the first paragraph. Dropping it lets the tests count only the
    // paragraphs of the lines they passed in.
    if (!paragraphs.empty()) paragraphs.erase(paragraphs.begin());
    return paragraphs;
}

void ExpectOne(const std::vector<Lines> &paragraphs, const Lines &expected) {
    // The size check has to be fatal because paragraphs[0] is read next. It leaves only this
    // helper, so a loop over cases goes on to the next case.
    ASSERT_EQ(paragraphs.size(), 1u) << ::testing::PrintToString(paragraphs);
    EXPECT_EQ(paragraphs[0], expected);
}

TEST(Card40, ReadsWithTheRulesOfTwoZero) {
    struct Case {
        const char *name;
        std::string line;
        Lines expected;
    };
    // ORG shows each component on a line of its own, so an escaped semicolon must not split:
    // A\;B;C gives "A;B" and "C". In NOTE, \n and \N both become a line break inside one pair of
    // character set events. For the windows-1251 line the expected character is the raw byte
    // value, C0, under that line's own character set; it is not converted to Unicode.
    const std::vector<Case> cases = {
        {"escaped comma in a component", "ORG:ABC\\, Inc.;Sales",
         Join({OpenLabelLine(79401), {"PutSpecialChar 1", "PutSpecialChar 1"}, U8Text("ABC, Inc.", true),
               {"PutSpecialChar 1", "PutSpecialChar 1"}, U8Text("Sales", true), {"PutBreak 1 0"}})},
        {"backslash, semicolon, line feed", "NOTE:a\\\\b\\;c\\nd\\Ne",
         Join({OpenLabelLine(79400), {"PutSpecialChar 1", "PutSpecialChar 1", kUtf8, Chars("a\\b;c"),
                                      "PutSpecialChar 5", Chars("d"), "PutSpecialChar 5", Chars("e"), kDefault},
               CloseValue()})},
        {"an escaped semicolon stays in its component", "ORG:A\\;B;C",
         Join({OpenLabelLine(79401), {"PutSpecialChar 1", "PutSpecialChar 1"}, U8Text("A;B", true),
               {"PutSpecialChar 1", "PutSpecialChar 1"}, U8Text("C", true), {"PutBreak 1 0"}})},
        {"an escaped colon", "URL:http\\://example.com/", Labelled(79410, "http://example.com/")},
        {"a fold drops its blank", "NOTE:repr\r\n esentations", Labelled(79400, "representations")},
        {"a fold with a tab", "NOTE:repr\r\n\tesentations", Labelled(79400, "representations")},
        {"UTF-8 without a CHARSET", "FN:J\xC3\xBCrgen",
         Join({OpenLabelLine(79393), {"PutSpecialChar 1", "PutSpecialChar 1", kUtf8, Chars("J"), "char U+00FC",
                                      Chars("rgen"), kDefault},
               CloseValue()})},
        {"a line that names a CHARSET keeps it", "FN;CHARSET=windows-1251:\xC0",
         Join({OpenLabelLine(79393), {"PutSpecialChar 1", "PutSpecialChar 1", "SetCharSet 0x14E30100", "char U+00C0",
                                      kDefault},
               CloseValue()})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectOne(Card40({c.line}), c.expected);
    }
    // The next line is UTF-8 again.
    const auto two = Card40({"FN;CHARSET=windows-1251:x", "NOTE:y"});
    // Two lines go in, so two paragraphs must come out before the second can be read.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], Labelled(79400, "y"));
}

TEST(Card40, OlderCardsKeepTheirRules) {
    // The same lines in a 2.1 card: escapes and the fold's blank stand.
    const std::string card = Card({"NOTE:repr\r\n esentations\\, too"});
    const auto paragraphs = RenderedParagraphs(card);
    // No VERSION line was passed, so NOTE is the only paragraph. Tests that pass "VERSION:3.0"
    // expect one paragraph more and look at index 1.
    ASSERT_EQ(paragraphs.size(), 1u);
    EXPECT_EQ(paragraphs[0], Join({OpenLabelLine(79400), PlainValue("repr esentations\\, too"), CloseValue()}));
}

TEST(Card40, ParameterEscapes) {
    struct Case {
        const char *in;
        const char *out;
    };
    // The cases pin a single pass from left to right. In ^^n the first two characters give a caret
    // and the n stays, so the result is "^n" and not a line feed; ^^^' gives a caret and then a
    // quote. A caret before any other character, or at the end, is kept, and ^N is not ^n.
    const std::vector<Case> cases = {
        {"a^nb", "a\nb"},   {"a^^b", "a^b"},      {"a^'b^'", "a\"b\""}, {"^x^", "^x^"},
        {"^^n", "^n"},      {"^^^'", "^\""},      {"", ""},             {"^N", "^N"},
        {"plain", "plain"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        char out[64];
        // The returned length does not count the terminating zero, which is why the text is
        // rebuilt from out and n here and compared as a C string below.
        const std::size_t n = vcf::DecodeParameterEscapes(c.in, out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.out);
        // In place gives the same.
        char same[64];
        std::snprintf(same, sizeof same, "%s", c.in);
        // Decoding onto itself can work because an escape of two characters becomes one, so the
        // write position never passes the read position.
        vcf::DecodeParameterEscapes(same, same, sizeof same);
        EXPECT_STREQ(same, c.out);
    }
    // Four bytes hold three characters and the terminating zero. The result is the number of
    // characters written, 3, and not the 6 that the whole input would need.
    char small[4];
    EXPECT_EQ(vcf::DecodeParameterEscapes("abcdef", small, sizeof small), 3u);
    EXPECT_STREQ(small, "abc");

    // Through a card: the type extension name shows the decoded text, in 4.0 only.
    ExpectOne(Card40({"TEL;TYPE=x-a^'b^'^^:1"}), WithTypes(79406, U8TypeList({}, {"x-a\"b\"^"}), "1"));
    const auto older = RenderedParagraphs(Card({"VERSION:3.0", "TEL;TYPE=x-a^'b:1"}));
    // RenderedParagraphs keeps the VERSION paragraph that Card40 removes, so TEL is the second of
    // two.
    ASSERT_EQ(older.size(), 2u);
    EXPECT_EQ(older[1], Join({OpenLabel(79406), {"SetStyle 1"}, TypeList({}, "x-a^'b"), PlainValue("1"), CloseValue()}));
}

TEST(Card40, PreferenceAndTypeValues) {
    struct Case {
        const char *line;
        Lines typeList;
    };
    // PREF adds label 79430 only when the whole value is the number 1: "01" counts, while "2",
    // "100", "1x" and an empty value do not. Labels come out in a fixed order and not as written,
    // so voice, video, pager, fax is expected as 79431, 79432, 79435, 79440. A colon inside quotes
    // does not end the parameters, which the x-a^'b:c case shows.
    const std::vector<Case> cases = {
        {"TEL;PREF=1:1", U8TypeList({79430})},
        {"TEL;PREF=01:1", U8TypeList({79430})},
        {"TEL;PREF=2:1", {"PutSpecialChar 5"}},
        {"TEL;PREF=100:1", {"PutSpecialChar 5"}},
        {"TEL;PREF=1x:1", {"PutSpecialChar 5"}},
        {"TEL;PREF=:1", {"PutSpecialChar 5"}},
        {"TEL;TYPE=text:1", U8TypeList({VCF_LABEL_TYPE_TEXT})},
        {"TEL;TYPE=TEXTPHONE;TYPE=cell;PREF=1:1", U8TypeList({79430, 79434, VCF_LABEL_TYPE_TEXTPHONE})},
        {"TEL;TYPE=voice;TYPE=video;TYPE=pager;TYPE=fax:1", U8TypeList({79431, 79432, 79435, 79440})},
        {"TEL;TYPE=home;TYPE=work:1", U8TypeList({79428, 79429})},
        // Lists, quoted or not, name each type.
        {"TEL;TYPE=\"voice,cell\";PREF=1:1", U8TypeList({79430, 79431, 79434})},
        {"TEL;VALUE=uri;TYPE=\"work,cell,voice,video,text\":1", U8TypeList({79429, 79431, 79434, 79440, VCF_LABEL_TYPE_TEXT})},
        {"TEL;TYPE=home,fax:1", U8TypeList({79428, 79432})},
        {"TEL;PREF=\"1\":1", U8TypeList({79430})},
        {"TEL;TYPE=\"x-a^'b:c\":1", U8TypeList({}, {"x-a\"b:c"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ExpectOne(Card40({c.line}), WithTypes(79406, c.typeList, "1"));
    }
    // Older cards know neither PREF nor these values: the values are shown
    // as written, as any TYPE value that is no keyword is.
    const std::vector<std::pair<const char *, Lines>> older = {
        {"TEL;PREF=1:1", NoTypeList()},
        {"TEL;TYPE=text:1", TypeList({}, "text")},
        {"TEL;TEXTPHONE:1", TypeList({}, "TEXTPHONE")},
    };
    for (const auto &[line, typeList] : older) {
        SCOPED_TRACE(line);
        const auto paragraphs = RenderedParagraphs(Card({"VERSION:3.0", line}));
        ASSERT_EQ(paragraphs.size(), 2u);
        EXPECT_EQ(paragraphs[1], Join({OpenLabel(79406), {"SetStyle 1"}, typeList, PlainValue("1"), CloseValue()}));
    }
}

TEST(Card40, PreferenceReachesTheSummary) {
    const std::string text = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\nTEL;TYPE=cell;PREF=1:555\r\nEND:VCARD\r\n";
    const Lines section = SectionLines(vcftest::Run(text), 0);
    // The summary is taken as everything before the first "SetStyle 8" of the section. If that
    // event were absent, find would return the end and the whole section would be searched.
    const Lines summary(section.begin(), std::find(section.begin(), section.end(), "SetStyle 8"));
    // In the summary the number comes before its type list, the reverse of the order in the
    // property's own paragraph.
    const Lines phones = Join({{"SetStyle 6", kUtf8, Chars("555"), kDefault}, U8TypeList({79430, 79434})});
    // The expected lines must appear as one unbroken run, but what stands around them is left
    // open, so other changes to the summary do not fail this test.
    EXPECT_NE(std::search(summary.begin(), summary.end(), phones.begin(), phones.end()), summary.end())
        << ::testing::PrintToString(summary);
}

TEST(Card40, KindsOfRelation) {
    struct Case {
        const char *line;
        Lines typeList;
    };
    // Kinds of relation are shown as text in the spelling and order of the card; only PREF=1 adds
    // a label, and it comes first. Empty items are dropped, so ",co-worker,," gives one entry. The
    // item1.related case checks that a group prefix and a lower-case name still reach the same
    // property.
    const std::vector<Case> cases = {
        {"RELATED;TYPE=friend:urn:x", U8TypeList({}, {"friend"})},
        {"RELATED;TYPE=met:urn:x", U8TypeList({}, {"met"})},   // never the picture keyword MET
        {"RELATED;TYPE=friend,Met;TYPE=x-mentor:urn:x", U8TypeList({}, {"friend", "Met", "x-mentor"})},
        {"RELATED;TYPE=,co-worker,,:urn:x", U8TypeList({}, {"co-worker"})},
        {"RELATED;TYPE=spouse;PREF=1:urn:x", U8TypeList({79430}, {"spouse"})},
        {"RELATED:urn:x", {"PutSpecialChar 5"}},
        {"RELATED;TYPE=\"friend,met\":urn:x", U8TypeList({}, {"friend", "met"})},
        {"item1.related;type=parent:urn:x", U8TypeList({}, {"parent"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ExpectOne(Card40({c.line}), WithTypes(VCF_LABEL_RELATED, c.typeList, "urn:x"));
    }
    // More kinds than the line's text holds: cut at 63 characters.
    const std::string many = "RELATED;TYPE=" + std::string(40, 'a') + "," + std::string(40, 'b') + ":urn:x";
    // The comma between the kinds counts towards the limit: 40 letters, 1 comma and 22 letters
    // make 63. The second kind is shortened and not dropped.
    ExpectOne(Card40({many}), WithTypes(VCF_LABEL_RELATED,
                                        U8TypeList({}, {std::string(40, 'a'), std::string(22, 'b')}), "urn:x"));
    // The kinds belong to their line only.
    const auto two = Card40({"RELATED;TYPE=friend:urn:x", "RELATED:urn:y"});
    ASSERT_EQ(two.size(), 2u);
    // RELATED without a TYPE must give the bare line break. Text left over from the first line
    // would show up here as "friend".
    EXPECT_EQ(two[1], WithTypes(VCF_LABEL_RELATED, {"PutSpecialChar 5"}, "urn:y"));
}

TEST(Card40, PropertiesGetTheirLabels) {
    struct Case {
        const char *line;
        Lines expected;
    };
    // Properties that can carry types use WithTypes and show a bare line break when there are
    // none; the others use Labelled. GENDER is split at its semicolon into two labelled parts, and
    // the second label stands even when the card gives no second part. CLIENTPIDMAP also has a
    // semicolon but is shown whole. For IMPP a service label follows the types, here for the sip:
    // value.
    const std::vector<Case> cases = {
        {"KIND:individual", Labelled(VCF_LABEL_KIND, "individual")},
        {"ANNIVERSARY:20090808T1430-0500", Labelled(VCF_LABEL_ANNIVERSARY, "20090808T1430-0500")},
        {"LANG;PREF=1:fr", WithTypes(VCF_LABEL_LANG, U8TypeList({79430}), "fr")},
        {"IMPP;TYPE=work:sip:a@b", WithTypes(VCF_LABEL_IMPP, U8TypeList({79429, VCF_LABEL_SERVICE_SIP}), "sip:a@b")},
        {"MEMBER:urn:uuid:1", WithTypes(VCF_LABEL_MEMBER, {"PutSpecialChar 5"}, "urn:uuid:1")},
        {"CLIENTPIDMAP:1;urn:uuid:2", Labelled(VCF_LABEL_CLIENTPIDMAP, "1;urn:uuid:2")},
        {"SOURCE:ldap://x", WithTypes(VCF_LABEL_SOURCE, {"PutSpecialChar 5"}, "ldap://x")},
        {"FBURL;PREF=1:http://f", WithTypes(VCF_LABEL_FBURL, U8TypeList({79430}), "http://f")},
        {"CALURI:http://c", WithTypes(VCF_LABEL_CALURI, {"PutSpecialChar 5"}, "http://c")},
        {"CALADRURI:mailto:a@b", WithTypes(VCF_LABEL_CALADRURI, {"PutSpecialChar 5"}, "mailto:a@b")},
        {"XML:<a/>", Labelled(VCF_LABEL_XML, "<a/>")},
        {"GENDER:M;manly",
         Join({OpenLabelLine(VCF_LABEL_GENDER, VCF_STYLE_STRUCTURED_PARA), {"SetStyle 2", "PutSpecialChar 1"},
               {"PutStringById " + std::to_string(VCF_LABEL_GENDER_SEX), "SetStyle 1", "PutSpecialChar 1"},
               U8Text("M", true), {"SetStyle 2", "PutSpecialChar 1"},
               {"PutStringById " + std::to_string(VCF_LABEL_GENDER_IDENTITY), "SetStyle 1", "PutSpecialChar 1"},
               U8Text("manly", true), {"PutBreak 1 0"}})},
        {"GENDER:F",
         Join({OpenLabelLine(VCF_LABEL_GENDER, VCF_STYLE_STRUCTURED_PARA), {"SetStyle 2", "PutSpecialChar 1"},
               {"PutStringById " + std::to_string(VCF_LABEL_GENDER_SEX), "SetStyle 1", "PutSpecialChar 1"},
               U8Text("F", true), {"SetStyle 2", "PutSpecialChar 1"},
               {"PutStringById " + std::to_string(VCF_LABEL_GENDER_IDENTITY), "SetStyle 1", "PutSpecialChar 1"},
               U8Text("", true), {"PutBreak 1 0"}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ExpectOne(Card40({c.line}), c.expected);
        // In a 3.0 card the name is one the filter does not know: its label
        // is the name (IMPP, an instant messaging address in every card, aside).
        const std::string line = c.line;
        // The name ends at the first semicolon or colon, so "LANG;PREF=1:fr" gives "LANG".
        const std::string name = line.substr(0, line.find_first_of(";:"));
        if (name == "IMPP") continue;
        const auto older = RenderedParagraphs(Card({"VERSION:3.0", line}));
        ASSERT_EQ(older.size(), 2u);
        // Within the paragraph, index 1 is the style of the label and index 3 its text. Only these
        // two are compared, since the form of the value differs between the properties.
        EXPECT_EQ(older[1][1], "SetStyle 0");
        EXPECT_EQ(older[1][3], Chars(name));
    }
}

// ---------------------------------------------------------------------------
// data: URIs

uint32_t At(const std::string &text, std::string_view what) {
    // Gives the byte offset of the first match, so the text looked for must not occur earlier in
    // the card. The check is not fatal: after a miss the test goes on with a meaningless offset.
    const std::size_t p = text.find(what);
    EXPECT_NE(p, std::string::npos) << what;
    return static_cast<uint32_t>(p);
}

// The announcement of a data: URI's object: its range and form, and the
// media type fact when there is one.
Lines DataGraphic(uint32_t start, uint32_t end, uint32_t mediaStart, uint32_t mediaLength, uint32_t id = 1) {
    // Graphic takes a length where this helper takes an end offset, hence the subtraction.
    Lines lines = Graphic(start, end - start, id);
    // The media type event goes in as the fourth line, after the first three that Graphic gives.
    // With a length of 0 no such event is expected at all.
    if (mediaLength != 0)
        lines.insert(lines.begin() + 3, "SetObjectInfo 193 16384 " + std::to_string(mediaStart) + " " +
                                            std::to_string(mediaLength));
    return lines;
}

TEST(DataUri, Base64DataIsEmbeddedInEveryVersion) {
    struct Case {
        const char *name;
        const char *version;    // VERSION line, or "" for none
        std::string line;       // the PHOTO (or LOGO, SOUND, KEY) line
        const char *data;       // where the base64 text starts
        const char *media;      // the media type as it stands, "" for none
        const char *decoded;
    };
    // "base64" must be the last item before the comma, but it may stand alone, follow an empty
    // media type or follow parameters such as name=a.png, which are not part of the media type.
    // Upper and lower case are equal, and the comma may be escaped in each version.
    const std::vector<Case> cases = {
        {"4.0", "VERSION:4.0", "PHOTO:data:image/jpeg;base64,QUJD", "QUJD", "image/jpeg", "ABC"},
        {"3.0", "VERSION:3.0", "PHOTO:data:image/png;base64,QUJD", "QUJD", "image/png", "ABC"},
        {"2.1", "", "PHOTO:data:image/gif;base64,QUJD", "QUJD", "image/gif", "ABC"},
        {"any case", "VERSION:4.0", "PHOTO:DATA:Image/PNG;BASE64,QUJD", "QUJD", "Image/PNG", "ABC"},
        {"just base64", "VERSION:4.0", "PHOTO:data:base64,QUJD", "QUJD", "", "ABC"},
        {"no media type", "VERSION:4.0", "PHOTO:data:;base64,QUJD", "QUJD", "", "ABC"},
        {"media type parameters", "VERSION:4.0", "PHOTO:data:image/png;name=a.png;base64,QUJD", "QUJD",
         "image/png", "ABC"},
        {"escaped comma, 4.0", "VERSION:4.0", "PHOTO:data:image/png;base64\\,QUJD", "QUJD", "image/png", "ABC"},
        {"escaped comma, 2.1", "", "PHOTO:data:base64\\,QUJD", "QUJD", "", "ABC"},
        {"escaped comma, 3.0", "VERSION:3.0", "LOGO:data:image/png;base64\\,QUJD", "QUJD", "image/png", "ABC"},
        {"ENCODING=b as well", "VERSION:3.0", "PHOTO;ENCODING=b;TYPE=png:data:image/png;base64,QUJD", "QUJD",
         "image/png", "ABC"},
        {"VALUE=URL as well", "", "PHOTO;VALUE=URL:data:image/png;base64,QUJD", "QUJD", "image/png", "ABC"},
        {"data on folded lines", "VERSION:4.0", "PHOTO:data:image/png;base64,\r\n QUJD\r\n RA==", "QUJD",
         "image/png", "ABCD"},
        {"a sound", "VERSION:4.0", "SOUND:data:audio/ogg;base64,QUJD", "QUJD", "audio/ogg", "ABC"},
        {"MS-CARDPICTURE", "", "MS-CARDPICTURE:data:image/png;base64,QUJD", "QUJD", "image/png", "ABC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "BEGIN:VCARD\r\n";
        if (*c.version != '\0') text += std::string(c.version) + "\r\n";
        text += c.line + "\r\nTEL:555\r\nEND:VCARD\r\n";
        hostkit::SessionOptions options;
        // The test compares decoded bytes as well as announcements, so the session must read the
        // objects.
        options.readObjects = true;
        const auto result = vcftest::Run(text, VCF_FILE_ID_VCARD, options);
        ASSERT_EQ(result.objects.size(), 1u);
        const auto &a = result.objects[0].announcement;
        // The object starts at its first base64 character and not simply after the comma: in the
        // folded case the line break and the blank before QUJD are skipped.
        EXPECT_EQ(a.start, At(text, c.data));
        EXPECT_EQ(result.objects[0].result, 0);
        // QUJD decodes to "ABC" and RA== to "D", so the folded case gives "ABCD" only if reading
        // goes on across the second fold.
        EXPECT_EQ(std::string(result.objects[0].bytes.begin(), result.objects[0].bytes.end()), c.decoded);
        // The range points into the card itself, so the media type keeps its spelling: Image/PNG
        // is not turned into lower case.
        EXPECT_EQ(text.substr(a.mediaStart, a.mediaLength), c.media);
        if (*c.media == '\0') {
            EXPECT_EQ(a.mediaLength, 0u);
        }
        // The paragraph: label, the object with its facts, line break; TEL follows.
        const auto paragraphs = SplitParagraphs(RenderingPass(SectionLines(result, 0)));
        // A card with a VERSION line has one paragraph before the picture; the 2.1 cards have
        // none.
        const std::size_t photo = *c.version != '\0' ? 1 : 0;
        ASSERT_GE(paragraphs.size(), photo + 3);
        // Where the range ends depends on padding. Without it the range runs through the line
        // break up to the T of TEL, so QUJD gives 6 bytes. After "==" it ends behind the carriage
        // return and before the line feed, so the folded case gives 4 + 3 + 4 + 1 = 12 bytes.
        const std::size_t pad = text.find("==\r\n");
        const uint32_t end = pad != std::string::npos ? static_cast<uint32_t>(pad + 3) : At(text, "TEL:555");
        // Calling rfind with position 0 tests for a prefix. PHOTO and MS-CARDPICTURE share the
        // last label.
        const uint32_t label = c.line.rfind("LOGO", 0) == 0 ? 79396 : c.line.rfind("SOUND", 0) == 0 ? 79405 : 79402;
        // The media type's offset is the start of the line plus its place in the line. For an
        // empty media type find returns 0, which does no harm because DataGraphic ignores the
        // offset when the length is 0.
        EXPECT_EQ(paragraphs[photo],
                  Join({OpenLabelLine(label), DataGraphic(a.start, end, At(text, c.line) + static_cast<uint32_t>(c.line.find(c.media)),
                                                          static_cast<uint32_t>(std::string_view(c.media).size())),
                        CloseValue()}));
        // The line after the object must be read as a property again, which shows that reading
        // resumed at the right byte.
        EXPECT_EQ(paragraphs[photo + 1][2], "PutStringById 79406");
    }
}

TEST(DataUri, KeysAndFoldedHeads) {
    // KEY: the type list, then the object.
    const std::string key = Card({"VERSION:4.0", "KEY;TYPE=work:data:application/pgp-keys;base64,QUJD"});
    hostkit::SessionOptions options;
    options.readObjects = true;
    auto result = vcftest::Run(key, VCF_FILE_ID_VCARD, options);
    ASSERT_EQ(result.objects.size(), 1u);
    EXPECT_EQ(key.substr(result.objects[0].announcement.mediaStart, result.objects[0].announcement.mediaLength),
              "application/pgp-keys");
    // A fold inside the media type: the range holds it as written.
    const std::string folded = Card({"VERSION:4.0", "PHOTO:data:image/jp", " eg;base64,QUJD"});
    result = vcftest::Run(folded, VCF_FILE_ID_VCARD, options);
    ASSERT_EQ(result.objects.size(), 1u);
    // The range covers 13 bytes, line break and blank included, for a media type of 10 characters.
    // Whoever uses the fact has to remove the fold.
    EXPECT_EQ(folded.substr(result.objects[0].announcement.mediaStart, result.objects[0].announcement.mediaLength),
              "image/jp\r\n eg");
    EXPECT_EQ(std::string(result.objects[0].bytes.begin(), result.objects[0].bytes.end()), "ABC");
}

TEST(DataUri, OtherValuesAreShownAsToday) {
    struct Case {
        const char *name;
        std::string line;
        std::string shown;   // the value's text as EmitValue writes it
    };
    // Each value misses the accepted form in one way and must be shown as text with no object
    // announced. In "image/base64" the word is only part of an item, and in "base64;x=1" it is not
    // the last one. A blank after the colon is dropped from the shown text, yet it still keeps the
    // value from being read as a data: URI.
    const std::vector<Case> cases = {
        {"not base64", "PHOTO:data:text/plain,hello", "data:text/plain,hello"},
        {"base64 not last", "PHOTO:data:image/png;base64;x=1,QUJD", "data:image/png;base64;x=1,QUJD"},
        {"no comma on the line", "PHOTO:data:image/png;base64", "data:image/png;base64"},
        {"base64 as a media type", "PHOTO:data:image/base64,QUJD", "data:image/base64,QUJD"},
        {"a backslash in the head", "PHOTO:data:im\\age;base64,QUJD", "data:im\\age;base64,QUJD"},
        {"another scheme", "PHOTO:https://example.com/data:x", "https://example.com/data:x"},
        {"almost data", "PHOTO:dat:image/png;base64,QUJD", "dat:image/png;base64,QUJD"},
        {"a blank before", "PHOTO: data:image/png;base64,QUJD", "data:image/png;base64,QUJD"},
        {"head too long", "PHOTO:data:" + std::string(300, 'a') + ";base64,QUJD",
         "data:" + std::string(300, 'a') + ";base64,QUJD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = Card({c.line, "TEL:555"});
        const auto result = vcftest::Run(text);
        EXPECT_TRUE(result.announcements.empty());
        const auto paragraphs = SplitParagraphs(RenderingPass(SectionLines(result, 0)));
        // Splitting the rendering pass this way gives one entry more than the card has lines, so
        // PHOTO and TEL make three.
        ASSERT_EQ(paragraphs.size(), 3u);
        EXPECT_EQ(paragraphs[0], Join({OpenLabelLine(79402), PlainValue(c.shown), CloseValue()}));
    }
    // Quoted-printable values keep their own reading.
    const auto qp = RenderedParagraphs(Card({"PHOTO;ENCODING=QUOTED-PRINTABLE:data:image/png;base64,QUJ=44"}));
    // =44 decodes to D, so the decoded value looks like a complete data: URI. It must still be
    // shown as text.
    ASSERT_EQ(qp.size(), 1u);
    EXPECT_EQ(qp[0], Join({OpenLabelLine(79402), PlainValue("data:image/png;base64,QUJD"), CloseValue()}));
    // Inline base64 beginning with "d" is still inline base64.
    const std::string inline64 = Card({"PHOTO;ENCODING=BASE64:ZGF0YQ==", "TEL:555"});
    const auto result = vcftest::Run(inline64);
    ASSERT_EQ(result.announcements.size(), 1u);
    EXPECT_EQ(result.announcements[0].start, At(inline64, "ZGF0"));
    // ZGF0YQ== decodes to the bytes "data", but this value has no data: head, so there is no media
    // type to report.
    EXPECT_EQ(result.announcements[0].mediaLength, 0u);
}

// The value's first bytes moved byte by byte across the first refill of a
// 1 KiB buffer: a data: URI is found whole, and a value that only begins
// like one is read as before; the events are those of a 64 KiB buffer.
TEST(DataUri, AcrossARefill) {
    const std::string head = "BEGIN:VCARD\r\nVERSION:4.0\r\nNOTE:";
    struct Value {
        std::string name;
        std::string value;
        std::size_t objects;
    };
    const std::vector<Value> values = {
        {"PHOTO:", "data:image/png;base64\\,QUJD", 1},
        {"PHOTO:", "DATA:image/png;base64,\r\n QUJD", 1},
        {"PHOTO;ENCODING=b:", "dGF0YQ==", 1},   // inline base64 that begins like "data"
        {"PHOTO:", "data:text/plain,hi", 0},      // shown as text
        {"PHOTO:", "dat", 0},
    };
    for (const auto &[name, value, objects] : values) {
        // The range straddles byte 1024. From 1020 to 1023 the five characters of "data:" are cut
        // with 4, 3, 2 or 1 of them before the boundary; at 1019 they end exactly on it, and from
        // 1024 on they lie wholly behind it.
        for (std::size_t at = 1018; at <= 1026; ++at) {
            // The value's first byte stands at byte `at`.
            const std::size_t pad = at - head.size() - 2 - name.size();
            const std::string text = head + std::string(pad, 'n') + "\r\n" + name + value + "\r\nTEL:1\r\nEND:VCARD\r\n";
            // Confirms the arithmetic above; if head or a name changes, a wrong offset fails here
            // and does not silently test another position.
            ASSERT_EQ(text.compare(at, value.size(), value), 0);
            SCOPED_TRACE(value + " at " + std::to_string(at));
            hostkit::SessionOptions options;
            options.readObjects = true;
            std::vector<std::string> small;
            std::vector<hostkit::ObjectData> smallObjects;
            {
                // The block ends the life of this option before the 64 KiB one is made, so the two
                // never overlap. That is why the results are copied to variables outside it.
                ScopedBufferOption option(1);
                const auto r = vcftest::Run(text, VCF_FILE_ID_VCARD, options);
                small = vcftest::Lines(r);
                smallObjects = r.objects;
            }
            ScopedBufferOption option(64);
            const auto large = vcftest::Run(text, VCF_FILE_ID_VCARD, options);
            EXPECT_EQ(small, vcftest::Lines(large));
            // Equal counts must be certain before the loop indexes both lists.
            ASSERT_EQ(smallObjects.size(), large.objects.size());
            for (std::size_t i = 0; i < smallObjects.size(); ++i) EXPECT_EQ(smallObjects[i].bytes, large.objects[i].bytes);
            // Comparing the two runs alone would also pass if both missed the object, so the count
            // is checked against the case as well.
            EXPECT_EQ(large.objects.size(), objects);
        }
    }
}

}  // namespace
}  // namespace vcftest::props
