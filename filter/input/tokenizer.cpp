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

// How the scan inside the reader's buffer treats a byte, by the row of
// kCharClasses: a character of the token, a blank, a comma (a character of
// the token that makes it a list), a byte that ends the token or opens a
// quote (delivered by the character reader as it stands), or one that only
// the character reader may take: CR and LF (folds), the backslash
// (escapes), and NUL (the token's text ends there for every reader of it).
enum class Scan : uint8_t { Store, Blank, Comma, Stop, Slow };
using ScanTable = std::array<std::array<Scan, 256>, 5>;
constexpr ScanTable kScan = [] {
    ScanTable table{};
    for (std::size_t row = 0; row < table.size(); ++row) {
        for (std::size_t b = 0; b < 256; ++b) {
            const CharClass c = kCharClasses[row][b];
            Scan k = c == CharClass::Store ? Scan::Store : c == CharClass::Blank ? Scan::Blank : Scan::Stop;
            if (b == ',' && k == Scan::Store) k = Scan::Comma;
            if (b == '\r' || b == '\n' || b == '\\' || b == 0) k = Scan::Slow;
            table[row][b] = k;
        }
    }
    return table;
}();
static_assert(kScan[0]['.'] == Scan::Stop && kScan[2]['.'] == Scan::Store && kScan[1][','] == Scan::Comma);
static_assert(kScan[kQuotingRow]['"'] == Scan::Stop && kScan[kICalendarRow][' '] == Scan::Store);

// The token as it is stored: at most `limit` characters.
struct TokenText {
    char *text;
    uint32_t limit;
    uint32_t length = 0;
    bool comma = false;
    bool nul = false;   // a NUL was stored: the text ends before the length

    void store(uint32_t c) {
        if (length >= limit) return;
        text[length++] = static_cast<char>(c);
        comma = comma || c == ',';
        nul = nul || c == 0;
    }
};

// The table index of the next character (quoted values only; the main loop
// has the same steps written out).
std::size_t NextClassIndex(Instance *inst) {
    uint8_t ch;
    const uint16_t status = ReadValueChar(inst, &ch);
    return IsEndOfInput(status, ch) ? kEndOfInputClass : ch;
}

// Passes over the characters of the token that the buffer holds as they
// stand (stored, blanks dropped), without a host call: what reading them
// one by one with ReadValueChar would do.  Returns the index of the next
// character when that is a plain byte that ends the token or opens a
// quote (taken), or kSlowNext when the character reader must take it.
constexpr std::size_t kSlowNext = 257;
inline std::size_t ScanBuffered(const std::array<Scan, 256> &scan, TokenText &t, Instance *inst) {
    ByteReader *reader = W(inst).reader;
    if (S(inst).hasPendingChar != Pending::None || reader->remaining <= 0) return kSlowNext;
    const uint8_t *p = reader->cursor;
    const uint8_t *const end = p + reader->remaining;
    char *const text = t.text;
    uint32_t length = t.length;
    const uint32_t limit = t.limit;
    Scan k = Scan::Slow;
    for (; p < end; ++p) {
        const uint8_t b = *p;
        k = scan[b];
        if (k == Scan::Store) {
            if (length < limit) text[length++] = static_cast<char>(b);
        } else if (k == Scan::Blank) {
        } else if (k == Scan::Comma) {
            if (length < limit) {
                text[length++] = ',';
                t.comma = true;
            }
        } else {
            break;
        }
    }
    t.length = length;
    if (p < end && k == Scan::Stop) ++p;
    const auto taken = static_cast<int32_t>(p - reader->cursor);
    reader->remaining -= taken;
    reader->cursor = const_cast<uint8_t *>(p);
    return k == Scan::Stop ? p[-1] : kSlowNext;
}

}  // namespace

TokenKind NextToken(char *text, uint16_t capacity, Instance *inst) {
    WorkingState &w = W(inst);
    SaveAreaHead &s = S(inst);
    if (w.endOfInput != 0) return TokenKind::EndOfInput;
    s.tokenPos = Low32(LogicalPosition(inst));
    const ParseState state = CheckedState(inst);
    w.keyedText = nullptr;
    if (state == ParseState::Value) {
        text[0] = '\0';
        w.tokenKeyLo = w.tokenKeyHi = 0;
        w.tokenLength = 0;
        w.tokenHasComma = 0;
        w.keyedText = text;
        return TokenKind::EndOfLine;
    }
    const bool quoting = state == ParseState::ParamValue && s.versionCode >= 2;
    const uint32_t row = !quoting ? static_cast<uint32_t>(state) : IsICalendar(inst) ? kICalendarRow : kQuotingRow;
    const auto &classes = kCharClasses[row];
    const auto &scan = kScan[row];
    uint32_t quotedEnd = 0;   // blanks up to here stood inside quotes
    TokenText t{text, capacity > 0 ? capacity - 1u : 0u};
    const uint32_t first = ReadTokenStart(inst);
    std::size_t c = first == kEndMarker ? kEndOfInputClass : first;
    CharClass cls;
    for (;;) {
        while ((cls = classes[c]) <= CharClass::Blank) {
            if (cls == CharClass::Store) t.store(static_cast<uint32_t>(c));
            c = ScanBuffered(scan, t, inst);
            if (c != kSlowNext) continue;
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
        if (t.length != 0 && text[t.length - 1] != ',') {
            t.store('"');
            c = NextClassIndex(inst);
            continue;
        }
        for (c = NextClassIndex(inst); c != '"'; c = NextClassIndex(inst)) {
            cls = classes[c];
            if (cls == EndsWith(TokenKind::EndOfLine) || cls == EndsWith(TokenKind::EndOfInput)) break;
            t.store(static_cast<uint32_t>(c));
        }
        if (c != '"') break;
        quotedEnd = t.length;
        c = NextClassIndex(inst);
    }
    uint32_t length = t.length;
    if (row == kICalendarRow)
        while (length > quotedEnd && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
    if (capacity > 0) text[length] = '\0';
    if (capacity > kKeyBytes && !t.nul) {
        const TextKey key = KeyOfPadded(text, length);
        w.tokenKeyLo = key.lo;
        w.tokenKeyHi = key.hi;
        w.tokenLength = key.length;
        w.tokenHasComma = t.comma ? 1 : 0;
        w.keyedText = text;
    }
    return KindOf(cls);
}

void OnGroup(const char *, Instance *) {}

void OnPropertyName(const char *text, Instance *inst) {
    WorkingState &w = W(inst);
    CopyText(w.propertyName, text);
    w.nameStart = S(inst).tokenPos;
    const Keyword name = PropertyKeywordOf(KeyOfToken(text, inst));
    w.propertyKeyword = name == Keyword::None ? 0 : static_cast<uint8_t>(static_cast<uint8_t>(name) + 1);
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
