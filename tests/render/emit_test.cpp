// The four value emitters in both passes: opening, leading blanks, line
// breaks, tabs, escapes, UTF-8 and the character-set bracket; and
// EmitCharCode.
#include "render_fixture.h"

#include "render/render.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using rendertest::Cat;
using rendertest::Chars;
using rendertest::L;
using rendertest::Under;
using rendertest::ValueFixture;
using vcf::Encoding;
using vcf::kEndMarker;
using vcf::ValueKind;

// Expected events are compared as whole strings with what f.lines() returns, so these constants
// must match the recorder's spelling to the character. Under a utf-8 charset this event opens the
// value's text and kDefault follows the text.
constexpr const char *kUtf8 = "SetCharSet 0x14B00000";
// Plays two parts: it opens a value that has no utf-8 charset, where no closing event follows the
// text, and it closes the bracket that kUtf8 opened.
constexpr const char *kDefault = "SetCharSet 0x00030100";
// Stands both for a tab in the data and for the indent an emitter adds itself, so an expected list
// has to count the two together.
constexpr const char *kTab = "PutSpecialChar 1";
constexpr const char *kBreak = "PutSpecialChar 5";

// The indent that EmitValue and EmitQuotedPrintableValue put before the character set, in the
// rendering pass only. The quoted-printable emitter repeats it after an encoded line break in that
// pass, while EmitText puts two tabs after a line feed even when collecting.
const std::vector<std::string> kTwoTabs = {kTab, kTab};

enum class Emitter { Value, QuotedPrintable, Reference, Text };

// One row of the table: the emitter to run, its input, the state to run it under and the exact
// events expected. Extra, absent or reordered events fail the row.
struct EmitCase {
    const char *name;
    Emitter emitter;
    // For the three reading emitters this is the reader's content, line end included, and whatever
    // follows the line end shows where reading stops. EmitText takes it as an argument instead.
    std::string body;           // the input (for EmitText: the text)
    Under setup;
    std::vector<std::string> lines;
};

// Calls the chosen emitter on the fixture's instance. The body argument matters for Text only,
// since the other three read what the fixture was built with. The result of EmitReferenceValue is
// dropped here and checked in EveryValueKind.
void RunEmitter(Emitter emitter, const std::string &body, ValueFixture &f) {
    switch (emitter) {
    case Emitter::Value: vcf::EmitValue(f.inst()); break;
    case Emitter::QuotedPrintable: vcf::EmitQuotedPrintableValue(f.inst()); break;
    case Emitter::Reference: vcf::EmitReferenceValue(f.inst()); break;
    // The text is passed as a C string, so a row's body would end at its first NUL byte. The 0
    // asks for no closing break; TextWithBreakRestoresTheSetFirst covers the other values.
    case Emitter::Text: vcf::EmitText(body.c_str(), 0, f.inst()); break;
    }
}

// Pass 0 is the collecting pass and 1 the rendering pass. Neither charset nor encoding is
// declared, so the expected text opens with kDefault.
Under Pass(uint32_t pass) { return Under().Pass(pass); }
// The version decides how escapes and folds read: with 3 a "\n" escape becomes a break and a fold
// loses its blank, with 1 both stay as written.
Under Pass(uint32_t pass, uint16_t version) { return Under().Version(version).Pass(pass); }
Under Qp(uint32_t pass) { return Under().Qp().Pass(pass); }
// Spells the charset in capitals while Utf8 below uses small letters, so the table exercises both
// spellings and expects the same kUtf8 event for them.
Under QpUtf8(uint32_t pass) {
    return Under().Charset("UTF-8").Qp().Pass(pass);
}
Under Utf8(uint32_t pass) { return Under().Charset("utf-8").Pass(pass); }
Under Url(uint32_t pass) { return Under().Pass(pass).Kind(ValueKind::Url); }

// The label and styles the reference emitter writes before a URL. It is the same in both passes,
// so the Url rows expect no kTwoTabs when rendering. A content id gets another string id in the
// same place.
const std::vector<std::string> kUrlOpening = {"SetStyle 7", "SetStyle 2", kTab, "PutStringById 79386", kTab,
                                              "SetStyle 1"};

// The checklist of how the four emitters differ, in both passes.
TEST(Emitters, WhereTheFourDiffer) {
    // Bytes such as "\xA9" "a" are split into two literals because a hex escape takes every hex
    // digit that follows, and the letter would become part of the number. Code points above 0xFFFF
    // are expected as surrogate pairs: F0 9F 98 80 decodes to 0x1F600, less 0x10000 is 0xF600,
    // whose upper ten bits 0x3D give U+D83D and lower ten bits 0x200 give U+DE00. The escapes in
    // "a=41=4a" are 0x41 and 0x4A, hence "aAJ".
    const EmitCase cases[] = {
        // Opening: two tabs in the rendering pass only (not for EmitText).
        {"value, collecting", Emitter::Value, "John Smith\r\n", Pass(0), L(kDefault, Chars("John Smith"))},
        {"value, rendering", Emitter::Value, "John Smith\r\n", Pass(1),
         Cat({kTwoTabs, L(kDefault, Chars("John Smith"))})},
        {"qp, collecting", Emitter::QuotedPrintable, "John Smith\r\n", Qp(0), L(kDefault, Chars("John Smith"))},
        {"qp, rendering", Emitter::QuotedPrintable, "John Smith\r\n", Qp(1),
         Cat({kTwoTabs, L(kDefault, Chars("John Smith"))})},
        {"reference, collecting", Emitter::Reference, "x.jpg\r\n", Url(0),
         Cat({kUrlOpening, L(kDefault, Chars("x.jpg"), kBreak)})},
        {"reference, rendering", Emitter::Reference, "x.jpg\r\n", Url(1),
         Cat({kUrlOpening, L(kDefault, Chars("x.jpg"), kBreak)})},
        {"text, rendering", Emitter::Text, "John", Pass(1), L(kDefault, Chars("John"))},

        // Leading blanks: dropped by EmitValue only.
        {"value drops blanks", Emitter::Value, " \t  Ann Lee \r\n", Pass(0), L(kDefault, Chars("Ann Lee "))},
        {"value of blanks only", Emitter::Value, "  \t\r\n", Pass(1), Cat({kTwoTabs, L(kDefault)})},
        {"qp keeps blanks", Emitter::QuotedPrintable, "   Ann\r\n", Qp(0), L(kDefault, Chars("   Ann"))},
        {"reference keeps blanks", Emitter::Reference, "  x\r\n", Url(0),
         Cat({kUrlOpening, L(kDefault, Chars("  x"), kBreak)})},
        {"text keeps blanks", Emitter::Text, "  x", Pass(0), L(kDefault, Chars("  x"))},

        // Escapes "=": decoded by the quoted-printable emitter only.
        {"value shows =41", Emitter::Value, "a=41\r\n", Pass(0), L(kDefault, Chars("a=41"))},
        {"qp decodes =41", Emitter::QuotedPrintable, "a=41=4a\r\n", Qp(0), L(kDefault, Chars("aAJ"))},
        {"reference shows =41", Emitter::Reference, "a=41\r\n", Url(0),
         Cat({kUrlOpening, L(kDefault, Chars("a=41"), kBreak)})},
        {"text shows =41", Emitter::Text, "a=41", Pass(0), L(kDefault, Chars("a=41"))},

        // Line breaks inside.
        {"value \\n in 3.0", Emitter::Value, "a\\nb\r\n", Pass(1, 3),
         Cat({kTwoTabs, L(kDefault, Chars("a"), kBreak, Chars("b"))})},
        {"value \\N in 2.0", Emitter::Value, "a\\Nb\r\n", Pass(0, 2), L("SetCharSet 0x00030100", Chars("a"), kBreak, Chars("b"))},
        {"value \\n in 2.1 as it stands", Emitter::Value, "a\\nb\r\n", Pass(1, 1),
         Cat({kTwoTabs, L(kDefault, Chars("a\\nb"))})},
        {"value other escapes in 3.0", Emitter::Value, "a\\,b\\;c\\\\d\\te\r\n", Pass(0, 3),
         L(kDefault, Chars("a,b;c\\d\\te"))},
        {"qp encoded CR LF, rendering", Emitter::QuotedPrintable, "Line1=0D=0ALine2\r\n", Qp(1),
         Cat({kTwoTabs, L(kDefault, Chars("Line1"), kBreak, kTab, kTab, Chars("Line2"))})},
        {"qp encoded CR LF, collecting", Emitter::QuotedPrintable, "Line1=0D=0ALine2\r\n", Qp(0),
         L(kDefault, Chars("Line1"), kBreak, Chars("Line2"))},
        {"qp raw LF ends the value", Emitter::QuotedPrintable, "ab\ncd\r\n", Qp(0), L(kDefault, Chars("ab"))},
        {"reference \\n in 3.0", Emitter::Reference, "a\\nb\r\n", Under().Version(3).Kind(ValueKind::Url),
         Cat({kUrlOpening, L(kDefault, Chars("a"), kBreak, Chars("b"), kBreak)})},
        {"text LF, collecting", Emitter::Text, "a\nb", Pass(0), L(kDefault, Chars("a"), kBreak, kTab, kTab, Chars("b"))},
        {"text LF under utf-8", Emitter::Text, "a\nb", Utf8(0),
         L(kUtf8, Chars("a"), kBreak, kTab, kTab, Chars("b"), kDefault)},

        // Tabs inside a value: PutSpecialChar 1 in every emitter.
        {"value tab", Emitter::Value, "a\tb\r\n", Pass(0), L(kDefault, Chars("a"), kTab, Chars("b"))},
        {"qp tab", Emitter::QuotedPrintable, "a\tb=09c\r\n", Qp(0),
         L(kDefault, Chars("a"), kTab, Chars("b"), kTab, Chars("c"))},
        {"reference tab", Emitter::Reference, "a\tb\r\n", Url(0),
         Cat({kUrlOpening, L(kDefault, Chars("a"), kTab, Chars("b"), kBreak)})},
        {"text tab", Emitter::Text, "a\tb", Pass(0), L(kDefault, Chars("a"), kTab, Chars("b"))},
        {"text tab under utf-8", Emitter::Text, "a\tb", Utf8(0), L(kUtf8, Chars("a"), kTab, Chars("b"), kDefault)},

        // Folded lines.
        {"value fold in 2.1 keeps the blank", Emitter::Value, "ab\r\n cd\r\n", Pass(0, 1), L(kDefault, Chars("ab cd"))},
        {"value fold in 3.0 drops it", Emitter::Value, "ab\r\n cd\r\n", Pass(0, 3), L(kDefault, Chars("abcd"))},
        {"qp soft break", Emitter::QuotedPrintable, "ab=\r\ncd\r\n", Qp(0), L(kDefault, Chars("abcd"))},
        {"qp soft break, then an escape", Emitter::QuotedPrintable, "ab=\r\n=41d\r\n", Qp(0), L(kDefault, Chars("abAd"))},
        {"qp soft break into an empty line", Emitter::QuotedPrintable, "ab=\n\nTEL:1\n", Qp(0), L(kDefault, Chars("ab"))},
        {"qp soft break into an empty CR LF line", Emitter::QuotedPrintable, "ab=\r\n\r\nTEL:1\r\n", Qp(0),
         L(kDefault, Chars("ab"))},
        {"qp does not unfold", Emitter::QuotedPrintable, "ab\r\n cd\r\n", Qp(0), L(kDefault, Chars("ab"))},

        // UTF-8.
        {"value utf-8", Emitter::Value, "Jos\xC3\xA9\r\n", Utf8(1),
         Cat({kTwoTabs, L(kUtf8, Chars("Jos"), "char U+00E9", kDefault)})},
        {"qp utf-8 escapes", Emitter::QuotedPrintable, "Jos=C3=A9\r\n", QpUtf8(0),
         L(kUtf8, Chars("Jos"), "char U+00E9", kDefault)},
        {"qp utf-8 soft break inside a sequence", Emitter::QuotedPrintable, "=E2=82=\r\n=AC!\r\n", QpUtf8(0),
         L(kUtf8, "char U+20AC", Chars("!"), kDefault)},
        {"qp utf-8 four bytes", Emitter::QuotedPrintable, "=F0=9F=98=80\r\n", QpUtf8(0),
         L(kUtf8, "char U+D83D", "char U+DE00", kDefault)},
        {"reference utf-8", Emitter::Reference, "\xC3\xA9\r\n", Under().Charset("utf-8").Kind(ValueKind::Url),
         Cat({kUrlOpening, L(kUtf8, "char U+00E9", kDefault, kBreak)})},
        {"text utf-8 four bytes", Emitter::Text, "\xF0\x9F\x98\x80", Utf8(0),
         L(kUtf8, "char U+D83D", "char U+DE00", kDefault)},
        {"value invalid utf-8", Emitter::Value, "\xA9" "a\r\n", Utf8(0), L(kUtf8, "char U+FFFF", Chars("a"), kDefault)},
        {"text cut sequence", Emitter::Text, "a\xE2\x82", Utf8(0), L(kUtf8, Chars("a"), "char U+FFFF", kDefault)},

        // A data byte 0xFF is an ordinary character everywhere.
        {"value 0xFF", Emitter::Value, "a\xFF" "b\r\n", Pass(0), L(kDefault, Chars("a"), "char U+00FF", Chars("b"))},
        {"qp 0xFF", Emitter::QuotedPrintable, "a\xFF" "b\r\n", Qp(0), L(kDefault, Chars("a"), "char U+00FF", Chars("b"))},
        {"qp =FF", Emitter::QuotedPrintable, "a=FFb\r\n", Qp(0), L(kDefault, Chars("a"), "char U+00FF", Chars("b"))},
        {"text 0xFF", Emitter::Text, "a\xFF", Pass(0), L(kDefault, Chars("a"), "char U+00FF")},

        // Empty values and the end of the input.
        {"value empty", Emitter::Value, "\r\nX", Pass(1), Cat({kTwoTabs, L(kDefault)})},
        {"value at the end", Emitter::Value, "abc", Pass(0), L(kDefault, Chars("abc"))},
        {"qp empty", Emitter::QuotedPrintable, "\r\n", Qp(1), Cat({kTwoTabs, L(kDefault)})},
        {"qp at the end", Emitter::QuotedPrintable, "abc", Qp(0), L(kDefault, Chars("abc"))},
        {"qp soft break at the end", Emitter::QuotedPrintable, "abc=\r\n", Qp(0), L(kDefault, Chars("abc"))},
        {"qp soft CR at the end", Emitter::QuotedPrintable, "abc=\r", Qp(0), L(kDefault, Chars("abc"))},
        {"qp utf-8 soft break at the end", Emitter::QuotedPrintable, "abc=\r\n", QpUtf8(0),
         L(kUtf8, Chars("abc"), kDefault)},
        {"reference empty", Emitter::Reference, "\r\n", Url(0), Cat({kUrlOpening, L(kDefault, kBreak)})},
        {"text empty", Emitter::Text, "", Pass(1), L(kDefault)},
    };
    for (const EmitCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per row keeps pending characters, charset and recorded events from
        // reaching the next row. For EmitText the reader is left empty, so the expected characters
        // can come only from the argument.
        ValueFixture f(c.emitter == Emitter::Text ? std::string() : c.body, c.setup);
        RunEmitter(c.emitter, c.body, f);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the trace
        // above names the row that failed.
        EXPECT_EQ(f.lines(), c.lines);
    }
}

// Where each input emitter leaves the reader.
TEST(Emitters, ReaderAfterTheValue) {
    {
        // EmitValue: the next line's first character pending.
        ValueFixture f("ab\r\nXY", Pass(1));
        // A line end closes the value only if the next line does not start with a blank, so the
        // emitter has to read one character too far. That character, X, is kept as pending, and
        // the next raw read therefore gives Y.
        vcf::EmitValue(f.inst());
        EXPECT_EQ(vcf::S(f.inst()).hasPendingChar, vcf::Pending::Char);
        EXPECT_EQ(vcf::S(f.inst()).pendingChar, 'X');
        EXPECT_EQ(f.nextByte(), 'Y');
    }
    {
        // EmitQuotedPrintableValue: right after the CR, nothing pending.
        ValueFixture f("a=\r\nb\r\nXY", Qp(1));
        // The soft break after "a" is consumed and the value goes on with "b". Without unfolding
        // there is no need to look past the CR that ends it, so the LF is still unread, unlike
        // after EmitValue.
        vcf::EmitQuotedPrintableValue(f.inst());
        EXPECT_EQ(vcf::S(f.inst()).hasPendingChar, vcf::Pending::None);
        EXPECT_EQ(f.nextByte(), '\n');
        EXPECT_EQ(f.nextByte(), 'X');
        EXPECT_EQ(vcf::W(f.inst()).endOfInput, 0u);
    }
    {
        // The real end sets endOfInput only through a soft break.
        ValueFixture f("a=\r\n", Qp(0));
        // After the "=" and its line break the emitter looks for a continuation line and meets the
        // end of the input, which is what sets the flag.
        vcf::EmitQuotedPrintableValue(f.inst());
        EXPECT_EQ(vcf::W(f.inst()).endOfInput, 1u);
    }
    {
        // The last data byte is 0xFF and no soft break follows. The flag has to stay clear, and
        // the end shows only in the next read, which gives kEndMarker.
        ValueFixture f("a\xFF", Qp(0));
        vcf::EmitQuotedPrintableValue(f.inst());
        EXPECT_EQ(vcf::W(f.inst()).endOfInput, 0u);
        EXPECT_EQ(f.nextByte(), kEndMarker);
    }
    {
        // With endOfInput already set nothing is read.
        ValueFixture f("abc\r\n", Qp(1));
        // Set by hand after the fixture is built. The opening events are still expected, but "a"
        // must remain the next unread byte.
        vcf::W(f.inst()).endOfInput = 1;
        vcf::EmitQuotedPrintableValue(f.inst());
        EXPECT_EQ(f.lines(), Cat({kTwoTabs, L(kDefault)}));
        EXPECT_EQ(f.nextByte(), 'a');
    }
}

// A soft line break followed by an empty line ends the value: the next
// content line is a property of its own, whatever line breaks the file uses.
TEST(Emitters, SoftBreakIntoAnEmptyLineEndsTheValue) {
    for (const char *eol : {"\n", "\r\n"}) {
        // The std::string operand makes this compare contents; two const char pointers would be
        // compared by address.
        SCOPED_TRACE(eol == std::string("\n") ? "LF" : "CR LF");
        const std::string e = eol;
        // N and NOTE both end in a soft break followed by an empty line. If that line did not end
        // the value, the TEL line would run into the given name and END:VCARD into the note.
        const std::string card = "BEGIN:VCARD" + e + "VERSION:2.1" + e +
                                 "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:H=C3=B6rmann;Joseph=" + e + e + "TEL;HOME:028" +
                                 e + "NOTE;ENCODING=QUOTED-PRINTABLE:x=" + e + e + "END:VCARD" + e;
        const auto result = vcftest::Run(card);
        const auto lines = rendertest::RenderingLines(result);
        // The TEL paragraph is there (under the UTF-8 left in force by N).
        const std::vector<std::string> tel = {"PutSpecialChar 6", kUtf8, Chars(" )"), kDefault, kBreak, kTab, kTab,
                                              kUtf8, Chars("028"), kDefault, kBreak, "PutBreak 1 0"};
        // std::search needs the events as one unbroken run and returns lines.end() when there is
        // none, so an event slipped in between fails the check too.
        EXPECT_NE(std::search(lines.begin(), lines.end(), tel.begin(), tel.end()), lines.end());
        // The given name is Joseph alone.
        const std::vector<std::string> given = {"PutStringById 79413", "SetStyle 1", kTab, kUtf8, Chars("Joseph"), kDefault,
                                                kBreak};
        // The run closes the character set and breaks right after "Joseph", so text taken from the
        // following line would make the match fail.
        EXPECT_NE(std::search(lines.begin(), lines.end(), given.begin(), given.end()), lines.end());
        EXPECT_EQ(lines.back(), "PutBreak 2 0");
        // Summary: name, phones, e-mail, URLs; then VERSION, N, TEL, NOTE.
        EXPECT_EQ(rendertest::CountBreaks(result.events, VCF_BREAK_PARAGRAPH), 4u + 4u);
    }
}

// The collecting pass (summary block) leaves `encoding` quoted-printable;
// the rendering pass does not touch it.
TEST(Emitters, QuotedPrintableSetsEncodingOnlyWhenCollecting) {
    for (uint32_t pass : {0u, 1u}) {
        SCOPED_TRACE(pass);
        // Qp() is left out on purpose for this check: the encoding starts as SevenBit, so a change
        // to QuotedPrintable can come only from the emitter.
        ValueFixture f("x\r\n", Under().Pass(pass));
        vcf::EmitQuotedPrintableValue(f.inst());
        EXPECT_EQ(vcf::W(f.inst()).encoding, pass == 0 ? Encoding::QuotedPrintable : Encoding::SevenBit);
    }
    // Set before the value, so that the escapes of a UTF-8 sequence decode.
    ValueFixture f("=C3=A9\r\n", Under().Charset("utf-8"));
    // Again no encoding is declared, and the missing indent in the expected events shows that
    // Under() collects by default. C3 A9 must be joined into one character: 0x03 shifted left by
    // six, plus 0x29, is 0xE9.
    vcf::EmitQuotedPrintableValue(f.inst());
    EXPECT_EQ(f.lines(), L(kUtf8, "char U+00E9", kDefault));
}

// The closing break comes after the character set is restored, whereas a line feed inside the
// text, as in the table above, breaks while utf-8 is still in force.
TEST(Emitters, TextWithBreakRestoresTheSetFirst) {
    ValueFixture f("", Utf8(0));
    vcf::EmitText("a", 1, f.inst());
    EXPECT_EQ(f.lines(), L(kUtf8, Chars("a"), kDefault, kBreak));
    // The recorder keeps adding events, so without this the second comparison would also see those
    // of the first call.
    f.recorder().clear();
    vcf::EmitText("a", 2, f.inst());   // only 1 asks for the break
    EXPECT_EQ(f.lines(), L(kUtf8, Chars("a"), kDefault));
}

TEST(EmitReferenceValue, EveryValueKind) {
    struct Case {
        const char *name;
        ValueKind kind;
        // The emitter's return value: 0 goes with an inline value, for which nothing is written or
        // read, and 1 with the four other kinds.
        uint16_t result;
        std::vector<std::string> lines;
    };
    // Binary and extension values get the styles and one tab but neither label nor text, and their
    // input is consumed all the same. The URL holds "=41" to show that escapes stay as written
    // here.
    const Case cases[] = {
        {"inline", ValueKind::Inline, 0, {}},
        {"url", ValueKind::Url, 1, Cat({kUrlOpening, L(kDefault, Chars("http://x/a=41"), kBreak)})},
        {"content id", ValueKind::ContentId, 1,
         L("SetStyle 7", "SetStyle 2", kTab, "PutStringById 79387", kTab, "SetStyle 1", kDefault, Chars("http://x/a=41"),
           kBreak)},
        {"binary", ValueKind::Binary, 1, L("SetStyle 7", "SetStyle 2", kTab)},
        {"x- kind", ValueKind::Extension, 1, L("SetStyle 7", "SetStyle 2", kTab)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The X after the line end tells the two outcomes apart: it is pending if the value was
        // consumed, while an untouched reader still starts at "h".
        ValueFixture f("http://x/a=41\r\nX", Under().Kind(c.kind));
        // This call does the emitting and reading, so it has to come before the checks on events
        // and reader below.
        EXPECT_EQ(vcf::EmitReferenceValue(f.inst()), c.result);
        EXPECT_EQ(f.lines(), c.lines);
        if (c.kind == ValueKind::Inline) {
            // Nothing read.
            EXPECT_EQ(f.nextByte(), 'h');
        } else {
            // The whole value consumed: the next line's first character pending.
            EXPECT_EQ(vcf::S(f.inst()).hasPendingChar, vcf::Pending::Char);
            EXPECT_EQ(vcf::S(f.inst()).pendingChar, 'X');
        }
    }
}

// EmitCharCode writes no character set event of its own, so the expected lists hold just the
// character or special code; the bracket belongs to the value emitters.
TEST(EmitCharCode, SpecialCodesAndSurrogatePairs) {
    struct Case {
        // Signed, because -1 is one of the inputs; it is expected to come out as U+FFFF.
        int32_t code;
        std::vector<std::string> lines;
    };
    // A line feed becomes a break, but a carriage return and zero go out as ordinary characters.
    // 0xFFFF is the last code sent as one unit and 0x10000 the first sent as a pair. At the top,
    // 0x10FFFF less 0x10000 is 0xFFFFF, so both halves carry 0x3FF and give U+DBFF and U+DFFF.
    const Case cases[] = {
        {'\t', L(kTab)},
        {'\n', L(kBreak)},
        {'A', L(Chars("A"))},
        {'\r', L("char U+000D")},
        {0, L("char U+0000")},
        {0xE9, L("char U+00E9")},
        {0xFFFF, L("char U+FFFF")},
        {-1, L("char U+FFFF")},
        {0x10000, L("char U+D800", "char U+DC00")},
        {0x1F600, L("char U+D83D", "char U+DE00")},
        {0x10FFFF, L("char U+DBFF", "char U+DFFF")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // The code is passed as an argument, so the reader needs no content.
        ValueFixture f("");
        vcf::EmitCharCode(c.code, f.inst());
        EXPECT_EQ(f.lines(), c.lines);
    }
}

}  // namespace
