// The word table: every keyword of the filter's vocabulary found by one
// lookup, with each of its roles, in any case of A to Z, and nothing else.
#include "properties/keywords.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vcf::FindWord;
using vcf::KeyOfText;
using vcf::Word;

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// Every other letter capital: "cHaRsEt".
std::string Mixed(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 1; i < out.size(); i += 2)
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 32);
    return out;
}

const Word *Find(const std::string &text) { return FindWord(KeyOfText(text.c_str())); }

// The role a table gives its words.
template <std::size_t N>
void ExpectRoles(const std::array<std::string_view, N> &table, int8_t Word::*role, std::string_view skip = {}) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == skip) continue;
        for (const std::string &text : {std::string(table[i]), Upper(table[i]), Mixed(table[i])}) {
            SCOPED_TRACE(text);
            const Word *w = Find(text);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->*role, static_cast<int8_t>(i));
            EXPECT_EQ(w->text, table[i]);
        }
    }
}

TEST(WordTable, EveryKeywordWithEachOfItsRolesInAnyCase) {
    ExpectRoles(vcf::kPropertyKeywords, &Word::property, "x-");
    ExpectRoles(vcf::kParamNameKeywords, &Word::paramName);
    ExpectRoles(vcf::kCalendarParamNames, &Word::calendarParam);
    ExpectRoles(vcf::kTypeKeywords, &Word::type);
    ExpectRoles(vcf::kCard4TypeKeywords, &Word::card4Type);
    ExpectRoles(vcf::kValueKeywords, &Word::valueKind);
    ExpectRoles(vcf::kEncodingKeywords, &Word::encoding);
    // A word of several tables has every role: "status" a property and a
    // parameter, "pref" a parameter and a TYPE value, "tzid" a property
    // and an iCalendar parameter.
    const Word *status = Find("STATUS");
    ASSERT_NE(status, nullptr);
    EXPECT_GE(status->property, 0);
    EXPECT_GE(status->paramName, 0);
    const Word *pref = Find("Pref");
    ASSERT_NE(pref, nullptr);
    EXPECT_GE(pref->paramName, 0);
    EXPECT_EQ(pref->type, static_cast<int8_t>(vcf::kTypeWordPref - 1));
    const Word *tzid = Find("tzid");
    ASSERT_NE(tzid, nullptr);
    EXPECT_GE(tzid->property, 0);
    EXPECT_GE(tzid->calendarParam, 0);
    // Only the roles it has.
    const Word *tel = Find("tel");
    ASSERT_NE(tel, nullptr);
    EXPECT_EQ(tel->paramName, -1);
    EXPECT_EQ(tel->type, -1);
}

TEST(WordTable, NothingButWholeKeywords) {
    const std::vector<std::string> misses = {
        "", "x-", "X-", "t", "te", "tell", "tel ", " tel", "telx", "ema", "emails", "quoted-printabl",
        "quoted-printablee", "x-apple-filenam", "x-apple-filenamex", "percent-complet", "ms-cardpictur",
        "charset=", "type:", "home,work", "utf8", "utf-88", "7bi", "base", "x400x",
        // Only A to Z fold: the bytes next to them and beyond ASCII do not.
        "[el", "\x54\xC5L", "t\xC5l", "TE\x4C\x80", std::string("tel\0x", 5).substr(0, 3) + "\x01",
        std::string(16, 'a'), std::string(17, 'a'), std::string(255, 'n'),
    };
    for (const std::string &text : misses) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Find(text), nullptr);
    }
    // A name holding a NUL is no keyword, whatever stands before it.
    EXPECT_EQ(vcf::FindPropertyKeyword(std::string_view("tel\0", 4)), vcf::Keyword::None);
    EXPECT_EQ(vcf::FindPropertyKeyword("tel"), vcf::Keyword::Tel);
    EXPECT_EQ(vcf::FindPropertyKeyword("x-"), vcf::Keyword::None);
}

// The key of a token buffer (read 16 bytes at a time, whatever follows the
// text) is the key of the text, and a comma is found only in the text.
TEST(WordTable, PaddedKeysAreTheTextsKeys) {
    const std::vector<std::string> texts = {"", "a", "TEL", "internet", "INTERNET", "Quoted-Printable",
                                            "x-apple-filename", "work,home", "12345678", "123456789"};
    for (const std::string &text : texts) {
        for (char garbage : {'\0', ',', 'A', '\xFF'}) {
            SCOPED_TRACE(text + " then " + std::to_string(static_cast<int>(garbage)));
            char buffer[256];
            std::memset(buffer, garbage, sizeof buffer);
            std::memcpy(buffer, text.c_str(), text.size() + 1);
            const vcf::TextKey padded = vcf::KeyOfPadded(buffer, static_cast<uint32_t>(text.size()));
            const vcf::TextKey plain = KeyOfText(text.c_str());
            EXPECT_EQ(padded.lo, plain.lo);
            EXPECT_EQ(padded.hi, plain.hi);
            EXPECT_EQ(padded.length, plain.length);
            EXPECT_EQ(vcf::HasByteInPadded(buffer, static_cast<uint32_t>(text.size()), ','),
                      text.find(',') != std::string::npos);
        }
    }
}

}  // namespace
