#include "input/tokenizer.h"

#include "input/reader.h"

namespace vcf {

void SODummy(const char *, Instance *) {}

namespace {

// What a character does to the token being read, by state: one lookup per
// character.  Index 256 is the end of the input, a value no byte can take.
enum class CharClass : uint8_t {
    Store,          // a character of the token
    Blank,          // space or tab: not stored
    EndsDot, EndsSemicolon, EndsEquals, EndsColon, EndsLine, EndsInput,
    Quote,          // a double quote in a 2.0 or 3.0 parameter value
};
constexpr std::size_t kEndOfInputClass = 256;

constexpr CharClass EndsWith(TokenKind kind) {
    return static_cast<CharClass>(static_cast<uint8_t>(CharClass::EndsDot) + static_cast<uint8_t>(kind));
}
constexpr TokenKind KindOf(CharClass c) {
    return static_cast<TokenKind>(static_cast<uint8_t>(c) - static_cast<uint8_t>(CharClass::EndsDot));
}

// Rows 0 to 2 by state; row 3 is a parameter value of a 2.0 or 3.0 line,
// where a double quote may open a quoted item; row 4 a parameter value of
// an iCalendar line, where blanks belong to the value too (RFC 5545's
// paramtext; those at its ends are dropped).
constexpr uint32_t kQuotingRow = 3;
constexpr uint32_t kICalendarRow = 4;
using ClassTable = std::array<std::array<CharClass, 257>, 5>;
constexpr ClassTable kCharClasses = [] {
    ClassTable table{};
    for (auto &row : table) {
        row.fill(CharClass::Store);
        row[' '] = row['\t'] = CharClass::Blank;
        row['\r'] = row['\n'] = EndsWith(TokenKind::EndOfLine);
        row[':'] = EndsWith(TokenKind::Colon);
        row[';'] = EndsWith(TokenKind::Semicolon);
        row[kEndOfInputClass] = EndsWith(TokenKind::EndOfInput);
    }
    table[static_cast<uint32_t>(ParseState::Name)]['.'] = EndsWith(TokenKind::Dot);
    table[static_cast<uint32_t>(ParseState::ParamName)]['='] = EndsWith(TokenKind::Equals);
    table[kQuotingRow]['"'] = CharClass::Quote;
    table[kICalendarRow] = table[kQuotingRow];
    table[kICalendarRow][' '] = table[kICalendarRow]['\t'] = CharClass::Store;
    return table;
}();
static_assert(kCharClasses[kICalendarRow][' '] == CharClass::Store && kCharClasses[kQuotingRow][' '] == CharClass::Blank);
static_assert(KindOf(kCharClasses[0]['.']) == TokenKind::Dot);
static_assert(kCharClasses[2]['.'] == CharClass::Store && kCharClasses[0]['='] == CharClass::Store);
static_assert(KindOf(kCharClasses[1][kEndOfInputClass]) == TokenKind::EndOfInput);
static_assert(kCharClasses[2]['"'] == CharClass::Store && kCharClasses[kQuotingRow]['.'] == CharClass::Store);

// The table index of the next character (quoted values only; the main loop
// has the same steps written out).
std::size_t NextClassIndex(Instance *inst) {
    uint8_t ch;
    const uint16_t status = ReadValueChar(inst, &ch);
    return IsEndOfInput(status, ch) ? kEndOfInputClass : ch;
}

}  // namespace

TokenKind NextToken(char *text, uint16_t capacity, Instance *inst) {
    WorkingState &w = W(inst);
    SaveAreaHead &s = S(inst);
    if (w.endOfInput != 0) return TokenKind::EndOfInput;
    s.tokenPos = Low32(LogicalPosition(inst));
    const ParseState state = CheckedState(inst);
    if (state == ParseState::Value) {
        text[0] = '\0';
        return TokenKind::EndOfLine;
    }
    const bool quoting = state == ParseState::ParamValue && s.versionCode >= 2;
    const uint32_t row = !quoting ? static_cast<uint32_t>(state) : IsICalendar(inst) ? kICalendarRow : kQuotingRow;
    const auto &classes = kCharClasses[row];
    uint32_t quotedEnd = 0;   // blanks up to here stood inside quotes
    const uint32_t limit = capacity > 0 ? capacity - 1u : 0u;
    uint32_t length = 0;
    const uint32_t first = ReadTokenStart(inst);
    std::size_t c = first == kEndMarker ? kEndOfInputClass : first;
    CharClass cls;
    for (;;) {
        while ((cls = classes[c]) <= CharClass::Blank) {
            if (cls == CharClass::Store && length < limit) text[length++] = static_cast<char>(c);
            uint8_t ch;
            const uint16_t status = ReadValueChar(inst, &ch);
            c = IsEndOfInput(status, ch) ? kEndOfInputClass : ch;
        }
        if (cls != CharClass::Quote) break;
        // A parameter value of a 2.0 or 3.0 line: an item (the value, or a
        // part after a comma) that opens with a double quote runs to the
        // closing quote, and ":", ";", "," and blanks inside belong to it;
        // the quotes are not kept.  A quote left open ends at the line's
        // end.  A quote anywhere else is an ordinary character.
        if (length != 0 && text[length - 1] != ',') {
            if (length < limit) text[length++] = '"';
            c = NextClassIndex(inst);
            continue;
        }
        for (c = NextClassIndex(inst); c != '"'; c = NextClassIndex(inst)) {
            cls = classes[c];
            if (cls == EndsWith(TokenKind::EndOfLine) || cls == EndsWith(TokenKind::EndOfInput)) break;
            if (length < limit) text[length++] = static_cast<char>(c);
        }
        if (c != '"') break;
        quotedEnd = length;
        c = NextClassIndex(inst);
    }
    if (row == kICalendarRow)
        while (length > quotedEnd && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
    if (capacity > 0) text[length] = '\0';
    return KindOf(cls);
}

void OnGroup(const char *, Instance *) {}

void OnPropertyName(const char *text, Instance *inst) {
    CopyText(W(inst).propertyName, text);
    W(inst).nameStart = S(inst).tokenPos;
}

void FoldCase(const char *text, char *out, std::size_t capacity) {
    std::size_t i = 0;
    for (; i + 1 < capacity && text[i] != '\0'; ++i) {
        const char c = text[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    if (capacity > 0) out[i] = '\0';
}

void CopyText(Text &field, const char *text) {
    std::size_t i = 0;
    for (; i + 1 < field.size() && text[i] != '\0'; ++i) field[i] = text[i];
    field[i] = '\0';
}

}  // namespace vcf
