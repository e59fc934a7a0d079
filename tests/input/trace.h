// Tracing the character readers and the content-line state machine, and the
// case tables that the reader, tokenizer and buffer-edge suites share.
#pragma once

#include "support/input_helpers.h"
#include "tests/support/cases.h"

#include "input/reader.h"
#include "input/tokenizer.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace inputtest {

// A text with bytes outside 0x20..0x7E (and the backslash) as \xHH.
inline std::string Show(std::string_view text) {
    std::string out;
    // The loop variable is unsigned char so that bytes from 0x80 up stay in 128..255. With a
    // signed char they would be negative, and %02X would print 0xFF as FFFFFFFF.
    for (unsigned char c : text) {
        // The backslash takes the hex way too, which keeps the result unambiguous: the byte 0xFF
        // shows as \xFF, while the four typed characters \xFF show as \x5CxFF. Quotes pass
        // through, so a token that starts with one has two quotes in a row in a trace.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

// Uses the kind's number as an index, so kNames has to keep the order of the TokenKind values,
// from Dot at 0 to EndOfInput at 5. A kind added or moved there needs the same change here.
inline const char *KindName(vcf::TokenKind kind) {
    static constexpr const char *kNames[] = {"Dot", "Semicolon", "Equals", "Colon", "EndOfLine", "EndOfInput"};
    const auto k = static_cast<uint32_t>(kind);
    // The unsigned compare also catches a negative value, which the cast turns into a very large
    // one. The 6 is the length of kNames; from there on the trace shows ? instead of reading past
    // the table.
    return k < 6 ? kNames[k] : "?";
}

// The action is compared by address with the known handlers, since a function pointer carries no
// name at run time. SODummy becomes -, as in EndOfLine "JUNK" @0 -, where a line ended before a
// colon came. A handler without a line here shows as ?, which matches no row of TokenCases.
inline const char *ActionName(vcf::Action action) {
    if (action == &vcf::OnGroup) return "OnGroup";
    if (action == &vcf::OnPropertyName) return "OnPropertyName";
    if (action == &vcf::OnParamName) return "OnParamName";
    if (action == &vcf::OnParamValue) return "OnParamValue";
    if (action == &vcf::OnBareParam) return "OnBareParam";
    if (action == &vcf::OnPropertyValue) return "OnPropertyValue";
    if (action == &vcf::SODummy) return "-";
    return "?";
}

// Runs the machine as the collecting pass does, one line per token:
//   Kind "text" @tokenPos Action        (OnPropertyValue: [property name])
// until the end of the input ("EndOfInput ...") or the END of a card
// ("endOfCard").
inline std::vector<std::string> Trace(vcftest::SpyHost &host, std::size_t maxSteps = 400) {
    // The trace begins wherever the host's reader and parse state stand at the call. Nothing here
    // opens or prepares the host, so the caller has to set the version and a fresh line state.
    FilterInstance *inst = host.inst();
    std::vector<std::string> lines;
    char token[vcf::kTokenCapacity];
    for (std::size_t step = 0; step < maxSteps; ++step) {
        // Show receives the array as text up to its first NUL. Clearing all of it keeps the rest
        // of a longer earlier token out of the line, whatever NextToken leaves unwritten.
        std::memset(token, 0, sizeof token);
        const vcf::TokenKind kind = vcf::NextToken(token, vcf::kTokenCapacity, inst);
        // tokenPos belongs to the token just read, so it is taken before the machine moves on. It
        // counts bytes of the raw input, folds included: in NO, a fold, TE:1 the value is at 8,
        // because the fold adds three bytes to the five of NOTE and its colon.
        std::string line = std::string(KindName(kind)) + " \"" + Show(token) + "\" @" +
                           std::to_string(vcf::S(inst).tokenPos);
        // The end of the input is neither looked up in the action table nor passed to the machine,
        // so its line has no action name. Text read before the end still shows: NOTE;X gives
        // EndOfInput "X" @5.
        if (kind == vcf::TokenKind::EndOfInput) {
            lines.push_back(line);
            return lines;
        }
        // The lookup comes before RunMachineStep because the cell depends on the state in force
        // now. The step may move the machine to another state, and the line would then name the
        // wrong handler.
        const vcf::Action action = vcf::ParseActionTable[vcf::Cell(vcf::CheckedState(inst), kind)];
        line += std::string(" ") + ActionName(action);
        // The name was stored at an earlier token and is read before the step that handles its
        // value. It shows what the value is tied to, since the token itself is empty here: NOTE:a
        // gives EndOfLine "" @5 OnPropertyValue [NOTE].
        if (action == &vcf::OnPropertyValue) line += " [" + Show(vcf::W(inst).propertyName.data()) + "]";
        lines.push_back(line);
        // The value after a colon is in no token: for N:Doe;John the semicolon makes no line of
        // its own, and the next token starts at 12, on the following line.
        vcf::RunMachineStep(kind, token, inst);
        // Tested after the step that handles the END line. In the EndOfCard row that line is still
        // logged in full, and FN:b behind it is not read.
        if (vcf::W(inst).endOfCard != 0) {
            lines.push_back("endOfCard");
            return lines;
        }
    }
    // Reached when maxSteps tokens went by without an end, as with a machine that stays in one
    // place. This line is in no expected trace, so the comparison fails instead of the test
    // running on for good.
    lines.push_back("too many steps");
    return lines;
}

using testcases::PrintTo;

// ---- character cases ------------------------------------------------------

// `chars` are the characters ReadValueChar delivers in order and
// `statuses` their statuses ('0' or '1'); `next` is what ReadTokenStart
// returns after them.
struct CharCase {
    const char *name;
    // The number handed to the host's prepare, not the version as written in a card: rows named
    // with 21 use 1, those with 20 use 2, those with 30 use 3 and, among the token cases, the one
    // with 40 uses 4.
    uint16_t version;
    std::string input;
    // Its length sets how many times ReadChars calls the value reader, so a row has to list the
    // closing line end or 0xFF if the status there is to be checked.
    std::string chars;
    // One digit for each entry in chars, so both strings have the same length. A 1 comes with a
    // line end, with the 0xFF of the ended input, and with a last backslash or blank behind which
    // the input stops. A line feed made from an escape is data and has 0, as in EscapedN30.
    std::string statuses;
    uint32_t next;
};

constexpr uint32_t kEnd = vcf::kEndMarker;

// The first rows show the two treatments of a fold. For A, CR LF, blank, B version 1 removes the
// line break and keeps the blank, giving three characters; at 2 and 3 the blank goes too and AB is
// left. A backslash is an escape from 2 on: a\,b is read as a,b there, while version 1 hands over
// both characters.
inline const std::vector<CharCase> &CharCases() {
    // A static inside an inline function is one object for the whole program, built at the first
    // call. References into the table therefore stay valid for the suites that share it.
    static const std::vector<CharCase> cases = {
        // unfolding
        {"FoldKeepsBlank21", 1, "A\r\n B", "A B", "000", kEnd},
        {"FoldDropsBlank30", 3, "A\r\n B", "AB", "00", kEnd},
        {"FoldDropsBlank20", 2, "A\r\n B", "AB", "00", kEnd},
        {"BlankLineThenTabFold21", 1, "A\r\n\r\n\tB", "A\tB", "000", kEnd},
        {"BlankLineThenTabFold30", 3, "A\r\n\r\n\tB", "AB", "00", kEnd},
        {"LineEndLeavesNextPending", 1, "A\r\nB", "A\r", "01", 'B'},
        {"LfLineEnd", 3, "A\nB", "A\n", "01", 'B'},
        {"CrLineEnd", 2, "A\rB", "A\r", "01", 'B'},
        {"LfFold21", 1, "A\n\tB", "A\tB", "000", kEnd},
        {"InputEndsAfterLineBreak", 1, "A\r\n", "A\r", "01", kEnd},
        {"InputEndsAfterLineBreakAndBlank21", 1, "A\r\n ", "A ", "01", kEnd},
        {"InputEndsAfterLineBreakAndBlank30", 3, "A\r\n ", "A ", "01", kEnd},
        {"TwoBlanks21", 1, "A\r\n  B", "A  B", "0000", kEnd},
        {"TwoBlanks30", 3, "A\r\n  B", "A B", "000", kEnd},
        {"BlankOnlyContinuation30", 3, "A\r\n \r\nB", "A\r", "01", 'B'},
        // a continuation line of nothing but a blank: its line break is still one
        {"BlankOnlyContinuation21", 1, "A\r\n \r\nB", "A \r", "001", 'B'},
        {"BlankOnlyContinuationThenFold30", 3, "A\r\n \r\n C", "AC", "00", kEnd},
        {"BlankOnlyContinuationThenFold21", 1, "A\r\n \r\n C", "A  C", "0000", kEnd},
        {"BlankOnlyContinuationAtEnd30", 3, "A\r\n\t\n", "A\r", "01", kEnd},
        {"BlankOnlyContinuationAtEnd21", 1, "A\r\n\t\n", "A\t\n", "001", kEnd},
        {"ValueAtEnd", 1, "AB", "AB\xFF", "001", kEnd},
        {"Empty", 1, "", "\xFF", "1", kEnd},
        // escapes
        {"EscapesPlain21", 1, "\\,\\;\\\\\\n", "\\,\\;\\\\\\n", "00000000", kEnd},
        {"EscapedComma20", 2, "a\\,b", "a,b", "000", kEnd},
        {"EscapedSemicolon30", 3, "\\;", ";", "0", kEnd},
        {"EscapedBackslash30", 3, "\\\\n", "\\n", "00", kEnd},
        {"EscapedN30", 3, "\\n\\N", "\n\n", "00", kEnd},
        {"OtherEscapeKept30", 3, "\\t", "\\t", "00", kEnd},
        {"BackslashLast30", 3, "A\\", "A\\", "01", kEnd},
        {"BackslashBeforeLineBreak30", 3, "\\\r\nB", "\\\r", "01", 'B'},
        {"EscapeAfterFold30", 3, "A\r\n \\;B", "A;B", "000", kEnd},
        {"EscapedColon30", 3, "a\\:b", "a:b", "000", kEnd},
        {"EscapedColon20", 2, "\\:", ":", "0", kEnd},
        {"ColonPlain21", 1, "a\\:b", "a\\:b", "0000", kEnd},
        // a fold between the backslash and the character it escapes
        {"EscapeSplitByFold30", 3, "A\\\r\n ;B", "A;B", "000", kEnd},
        {"EscapeSplitByTabFold20", 2, "A\\\n\tnB", "A\nB", "000", kEnd},
        {"EscapeSplitByFoldAndBlankLine30", 3, "A\\\r\n\r\n ,B", "A,B", "000", kEnd},
        {"BackslashFoldOther30", 3, "A\\\r\n tB", "A\\tB", "0000", kEnd},
        {"BackslashFoldBackslash30", 3, "\\\r\n \\;", "\\;", "00", kEnd},
        {"BackslashFoldEnd30", 3, "A\\\r\n ", "A\\ ", "001", kEnd},
        {"BackslashLineEndAtInputEnd30", 3, "A\\\r\n", "A\\\r\xFF", "0011", kEnd},
        {"BackslashFoldKept21", 1, "A\\\r\n ;B", "A\\ ;B", "00000", kEnd},
        {"BackslashBeforeFF30", 3, "\\\xFF", "\\\xFF\xFF", "001", kEnd},
        // 0xFF is data; only the real end comes with status 1
        {"ByteFF", 1, "A\xFF", "A\xFF\xFF", "001", kEnd},
        {"ByteFFStartsNextLine", 1, "A\r\n\xFF", "A\r\xFF\xFF", "0101", kEnd},
        {"ByteFFAfterFold30", 3, "A\r\n \xFF", "A\xFF", "00", kEnd},
    };
    return cases;
}

// Reads the case's characters and the token start after them; returns them
// in the case's own form (chars, statuses, next).
struct CharResult {
    std::string chars;
    std::string statuses;
    uint32_t next;
};

// Takes the version and the number of reads from the case, but not the input: the host has to be
// built from c.input beforehand. Comparing the result with the case is left to the caller.
inline CharResult ReadChars(vcftest::SpyHost &host, const CharCase &c) {
    host.prepare(c.version);
    CharResult r;
    // The count comes from the expected text and not from a status, so reading goes on past a line
    // end. ByteFFStartsNextLine needs that: its statuses 0101 stand for A, the line end, the data
    // byte and the end of the input.
    for (std::size_t i = 0; i < c.chars.size(); ++i) {
        uint8_t ch = 0;
        const uint16_t status = vcf::ReadValueChar(host.inst(), &ch);
        r.chars += static_cast<char>(ch);
        // A status other than 0 and 1 becomes ?, which occurs in no row, so an unexpected code
        // fails the comparison.
        r.statuses += status == 0 ? '0' : (status == 1 ? '1' : '?');
    }
    // Has to come after the loop, since it takes the character the value reader left behind. To
    // tell a line end from a fold the reader must look at the byte after the break: for A, CR LF,
    // B that is B, and it has to come back here.
    r.next = vcf::ReadTokenStart(host.inst());
    return r;
}

// ---- token cases ----------------------------------------------------------

struct TokenCase {
    const char *name;
    uint16_t version;
    // The numbers after @ in trace are offsets into this text. Quotes count from version 2 on:
    // X;P="a:b":1 has its value at 10 in QuotedValue30, but at 7 in QuotesAreOrdinary, where the
    // first colon ends the parameter.
    std::string input;
    // Whole lines in the form Trace returns, in order. A row has to include the closing EndOfInput
    // or endOfCard line and the tokens of dropped lines.
    std::vector<std::string> trace;
};

// A position is where reading for the token began, before skipped blanks and line breaks. In TEL ;
// TYPE = HOME:1 the token TYPE is at 5, the place of the blank. After TEL; and a line break, NOTE
// is at 4 and counts as a bare parameter of TEL.
inline const std::vector<TokenCase> &TokenCases() {
    // The double-byte rows depend on the CHARSET of the line before. Under SHIFT_JIS 0x97 and 0x5C
    // form one character, so the name has three bytes and the value is at 27. Under UTF-8 the 0x5C
    // escapes the colon, which still ends the name, and X and 0x97 are left. The literal in
    // ByteFFInName is split before A because A is a hex digit and would be taken into the escape.
    static const std::vector<TokenCase> cases = {
        {"GroupAndParameter", 1, "item1.TEL;TYPE=HOME:123\r\n",
         {"Dot \"item1\" @0 OnGroup", "Semicolon \"TEL\" @6 OnPropertyName", "Equals \"TYPE\" @10 OnParamName",
          "Colon \"HOME\" @15 OnParamValue", "EndOfLine \"\" @20 OnPropertyValue [TEL]", "EndOfInput \"\" @25"}},
        {"BareParameter", 1, "TEL;HOME:123",
         {"Semicolon \"TEL\" @0 OnPropertyName", "Colon \"HOME\" @4 OnBareParam",
          "EndOfLine \"\" @9 OnPropertyValue [TEL]", "EndOfInput \"\" @12"}},
        {"SemicolonInValue", 1, "N:Doe;John\r\nFN:x\r\n",
         {"Colon \"N\" @0 OnPropertyName", "EndOfLine \"\" @2 OnPropertyValue [N]", "Colon \"FN\" @12 OnPropertyName",
          "EndOfLine \"\" @15 OnPropertyValue [FN]", "EndOfInput \"\" @18"}},
        {"EqualsInName", 1, "A=B:1\r\n",
         {"Colon \"A=B\" @0 OnPropertyName", "EndOfLine \"\" @4 OnPropertyValue [A=B]", "EndOfInput \"\" @7"}},
        {"DotAndEqualsInParameterValue", 1, "X;P=a.b=c:1",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"P\" @2 OnParamName", "Colon \"a.b=c\" @4 OnParamValue",
          "EndOfLine \"\" @10 OnPropertyValue [X]", "EndOfInput \"\" @11"}},
        {"TwoGroups", 1, "A.B.TEL:1",
         {"Dot \"A\" @0 OnGroup", "Dot \"B\" @2 OnGroup", "Colon \"TEL\" @4 OnPropertyName",
          "EndOfLine \"\" @8 OnPropertyValue [TEL]", "EndOfInput \"\" @9"}},
        {"BlankLinesAndLeadingBlanks", 1, "\r\n\r\n  NOTE:x",
         {"Colon \"NOTE\" @0 OnPropertyName", "EndOfLine \"\" @11 OnPropertyValue [NOTE]", "EndOfInput \"\" @12"}},
        {"BlanksVanish", 1, "TEL ; TYPE = HOME:1",
         {"Semicolon \"TEL\" @0 OnPropertyName", "Equals \"TYPE\" @5 OnParamName", "Colon \"HOME\" @12 OnParamValue",
          "EndOfLine \"\" @18 OnPropertyValue [TEL]", "EndOfInput \"\" @19"}},
        {"LineWithoutColonIsDropped", 1, "TEL;HOME;X\r\nNOTE:hi\r\n",
         {"Semicolon \"TEL\" @0 OnPropertyName", "Semicolon \"HOME\" @4 OnBareParam", "EndOfLine \"X\" @9 -",
          "Colon \"NOTE\" @12 OnPropertyName", "EndOfLine \"\" @17 OnPropertyValue [NOTE]", "EndOfInput \"\" @21"}},
        {"SeparatorBeforeLineBreak", 1, "TEL;\r\nNOTE:hi\r\n",
         {"Semicolon \"TEL\" @0 OnPropertyName", "Colon \"NOTE\" @4 OnBareParam",
          "EndOfLine \"\" @11 OnPropertyValue [TEL]", "EndOfInput \"\" @15"}},
        {"NameWithoutColon", 1, "JUNK\r\nFN:a",
         {"EndOfLine \"JUNK\" @0 -", "Colon \"FN\" @6 OnPropertyName", "EndOfLine \"\" @9 OnPropertyValue [FN]",
          "EndOfInput \"\" @10"}},
        {"FoldInsideName", 1, "NO\r\n TE:1",
         {"Colon \"NOTE\" @0 OnPropertyName", "EndOfLine \"\" @8 OnPropertyValue [NOTE]", "EndOfInput \"\" @9"}},
        {"FoldInsideName30", 3, "NO\r\n TE:1",
         {"Colon \"NOTE\" @0 OnPropertyName", "EndOfLine \"\" @8 OnPropertyValue [NOTE]", "EndOfInput \"\" @9"}},
        {"QuotesAreOrdinary", 1, "X;P=\"a:b\":1",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"P\" @2 OnParamName", "Colon \"\"a\" @4 OnParamValue",
          "EndOfLine \"\" @7 OnPropertyValue [X]", "EndOfInput \"\" @11"}},
        {"EmptyName", 1, ":x\r\n",
         {"Colon \"\" @0 OnPropertyName", "EndOfLine \"\" @1 OnPropertyValue []", "EndOfInput \"\" @4"}},
        {"InputEndsInParameters", 1, "NOTE;X",
         {"Semicolon \"NOTE\" @0 OnPropertyName", "EndOfInput \"X\" @5"}},
        {"InputEndsAfterColon", 1, "NOTE:", {"Colon \"NOTE\" @0 OnPropertyName",
                                             "EndOfLine \"\" @5 OnPropertyValue [NOTE]", "EndOfInput \"\" @5"}},
        {"EndOfCard", 1, "NOTE:a\r\nEND:VCARD\r\nFN:b",
         {"Colon \"NOTE\" @0 OnPropertyName", "EndOfLine \"\" @5 OnPropertyValue [NOTE]",
          "Colon \"END\" @8 OnPropertyName", "EndOfLine \"\" @12 OnPropertyValue [END]", "endOfCard"}},
        // escapes turn into separators and line ends from 2.0 on
        {"EscapedN21", 1, "N\\nX:1\r\n",
         {"Colon \"N\\x5CnX\" @0 OnPropertyName", "EndOfLine \"\" @5 OnPropertyValue [N\\x5CnX]",
          "EndOfInput \"\" @8"}},
        {"EscapedN30", 3, "N\\nX:1\r\n",
         {"EndOfLine \"N\" @0 -", "Colon \"X\" @3 OnPropertyName", "EndOfLine \"\" @5 OnPropertyValue [X]",
          "EndOfInput \"\" @8"}},
        {"EscapedSemicolon21", 1, "A\\;B:1",
         {"Semicolon \"A\\x5C\" @0 OnPropertyName", "Colon \"B\" @3 OnBareParam",
          "EndOfLine \"\" @5 OnPropertyValue [A\\x5C]", "EndOfInput \"\" @6"}},
        {"EscapedSemicolon20", 2, "A\\;B:1",
         {"Semicolon \"A\" @0 OnPropertyName", "Colon \"B\" @3 OnBareParam", "EndOfLine \"\" @5 OnPropertyValue [A]",
          "EndOfInput \"\" @6"}},
        {"EscapedColon30", 3, "A\\:B:1",
         {"Colon \"A\" @0 OnPropertyName", "EndOfLine \"\" @3 OnPropertyValue [A]", "EndOfInput \"\" @6"}},
        // parameters know no escapes: a backslash there is a character
        {"BackslashBeforeColonInParameter30", 3, "X;P=a\\:b:1",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"P\" @2 OnParamName", "Colon \"a\\x5C\" @4 OnParamValue",
          "EndOfLine \"\" @7 OnPropertyValue [X]", "EndOfInput \"\" @10"}},
        {"BackslashNInParameter30", 3, "X;P=a\\nb;Q\\,R:1\r\n",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"P\" @2 OnParamName", "Semicolon \"a\\x5Cnb\" @4 OnParamValue",
          "Colon \"Q\\x5C,R\" @9 OnBareParam", "EndOfLine \"\" @14 OnPropertyValue [X]", "EndOfInput \"\" @17"}},
        {"BackslashesInQuotes40", 4, "ADR;LABEL=\"a\\nb\\;\\:\\,\\\\\":;;s\r\n",
         {"Semicolon \"ADR\" @0 OnPropertyName", "Equals \"LABEL\" @4 OnParamName",
          "Colon \"a\\x5Cnb\\x5C;\\x5C:\\x5C,\\x5C\\x5C\" @10 OnParamValue", "EndOfLine \"\" @25 OnPropertyValue [ADR]",
          "EndOfInput \"\" @30"}},
        {"BackslashAtTheEndOfAQuotedValue30", 3, "X;P=\"a\\\":1\r\n",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"P\" @2 OnParamName", "Colon \"a\\x5C\" @4 OnParamValue",
          "EndOfLine \"\" @9 OnPropertyValue [X]", "EndOfInput \"\" @12"}},
        {"FoldInsideAParameterBackslash30", 3, "X;P=a\\\r\n n:1\r\n",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"P\" @2 OnParamName", "Colon \"a\\x5Cn\" @4 OnParamValue",
          "EndOfLine \"\" @11 OnPropertyValue [X]", "EndOfInput \"\" @14"}},
        // a name read under a double-byte set in force keeps a 0x5C that
        // is the second byte of a character
        {"SecondByte5CEndsAName30", 3, "X;CHARSET=SHIFT_JIS:1\r\nX\x97\\:2\r\n",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"CHARSET\" @2 OnParamName",
          "Colon \"SHIFT_JIS\" @10 OnParamValue", "EndOfLine \"\" @20 OnPropertyValue [X]",
          "Colon \"X\\x97\\x5C\" @23 OnPropertyName", "EndOfLine \"\" @27 OnPropertyValue [X\\x97\\x5C]",
          "EndOfInput \"\" @30"}},
        {"SecondByte5CInsideAName30", 3, "X;CHARSET=GBK:1\r\nA\x81\\n\x97\\;P:2\r\n",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"CHARSET\" @2 OnParamName",
          "Colon \"GBK\" @10 OnParamValue", "EndOfLine \"\" @14 OnPropertyValue [X]",
          "Semicolon \"A\\x81\\x5Cn\\x97\\x5C\" @17 OnPropertyName", "Colon \"P\" @24 OnBareParam",
          "EndOfLine \"\" @26 OnPropertyValue [A\\x81\\x5Cn\\x97\\x5C]", "EndOfInput \"\" @29"}},
        {"LeadByteFirstInAName30", 3, "X;CHARSET=Big5:1\r\n\xA4\\:2\r\n",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"CHARSET\" @2 OnParamName",
          "Colon \"Big5\" @10 OnParamValue", "EndOfLine \"\" @15 OnPropertyValue [X]",
          "Colon \"\\xA4\\x5C\" @18 OnPropertyName", "EndOfLine \"\" @21 OnPropertyValue [\\xA4\\x5C]",
          "EndOfInput \"\" @24"}},
        {"NoDoubleByteSetTheEscapeCounts30", 3, "X;CHARSET=UTF-8:1\r\nX\x97\\:2\r\n",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"CHARSET\" @2 OnParamName",
          "Colon \"UTF-8\" @10 OnParamValue", "EndOfLine \"\" @16 OnPropertyValue [X]",
          "Colon \"X\\x97\" @19 OnPropertyName", "EndOfLine \"\" @23 OnPropertyValue [X\\x97]",
          "EndOfInput \"\" @26"}},
        {"ColonPlain21", 1, "A\\:B:1",
         {"Colon \"A\\x5C\" @0 OnPropertyName", "EndOfLine \"\" @3 OnPropertyValue [A\\x5C]", "EndOfInput \"\" @6"}},
        {"EscapedSemicolonAcrossFold30", 3, "A\\\r\n ;B:1",
         {"Semicolon \"A\" @0 OnPropertyName", "Colon \"B\" @6 OnBareParam", "EndOfLine \"\" @8 OnPropertyValue [A]",
          "EndOfInput \"\" @9"}},
        {"EscapedComma30", 3, "A\\,B:1",
         {"Colon \"A,B\" @0 OnPropertyName", "EndOfLine \"\" @5 OnPropertyValue [A,B]", "EndOfInput \"\" @6"}},
        // quoted parameter values (2.0, 3.0)
        {"QuotedValue30", 3, "X;P=\"a:b\":1",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"P\" @2 OnParamName", "Colon \"a:b\" @4 OnParamValue",
          "EndOfLine \"\" @10 OnPropertyValue [X]", "EndOfInput \"\" @11"}},
        {"QuotedSemicolon20", 2, "X;P=\"a;b\";Q=c:1",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"P\" @2 OnParamName", "Semicolon \"a;b\" @4 OnParamValue",
          "Equals \"Q\" @10 OnParamName", "Colon \"c\" @12 OnParamValue", "EndOfLine \"\" @14 OnPropertyValue [X]",
          "EndOfInput \"\" @15"}},
        {"QuoteLeftOpen30", 3, "X;P=\"a:b\r\nY:1",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"P\" @2 OnParamName", "EndOfLine \"a:b\" @4 -",
          "Colon \"Y\" @10 OnPropertyName", "EndOfLine \"\" @12 OnPropertyValue [Y]", "EndOfInput \"\" @13"}},
        {"QuotedNameIsOrdinary30", 3, "X;\"P:1",
         {"Semicolon \"X\" @0 OnPropertyName", "Colon \"\"P\" @2 OnBareParam", "EndOfLine \"\" @5 OnPropertyValue [X]",
          "EndOfInput \"\" @6"}},
        // 0xFF is an ordinary character of names and parameters
        {"ByteFFInName", 1, "X-\xFF\xFF" "A:1",
         {"Colon \"X-\\xFF\\xFFA\" @0 OnPropertyName", "EndOfLine \"\" @6 OnPropertyValue [X-\\xFF\\xFFA]",
          "EndOfInput \"\" @7"}},
        {"ByteFFInParameter", 1, "X;P=\xFF:1",
         {"Semicolon \"X\" @0 OnPropertyName", "Equals \"P\" @2 OnParamName", "Colon \"\\xFF\" @4 OnParamValue",
          "EndOfLine \"\" @6 OnPropertyValue [X]", "EndOfInput \"\" @7"}},
        {"LineStartsWithFF", 1, "\xFFNOTE:1",
         {"Colon \"\\xFFNOTE\" @0 OnPropertyName", "EndOfLine \"\" @6 OnPropertyValue [\\xFFNOTE]",
          "EndOfInput \"\" @7"}},
        {"NextLineStartsWithFF", 1, "A:1\r\n\xFF:2\r\n",
         {"Colon \"A\" @0 OnPropertyName", "EndOfLine \"\" @2 OnPropertyValue [A]", "Colon \"\\xFF\" @5 OnPropertyName",
          "EndOfLine \"\" @7 OnPropertyValue [\\xFF]", "EndOfInput \"\" @10"}},
        {"ByteFFAtEndOfParameters", 1, "X;\xFF\xFF",
         {"Semicolon \"X\" @0 OnPropertyName", "EndOfInput \"\\xFF\\xFF\" @2"}},
    };
    return cases;
}

}  // namespace inputtest
