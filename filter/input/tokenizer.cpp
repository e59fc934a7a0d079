#include "input/tokenizer.h"

#include "input/reader.h"
#include "properties/properties.h"
#include "render/render.h"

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
// kCharClasses: a character of the token, a blank, a byte that ends the
// token or opens a quote (delivered by the character reader as it stands),
// or one that only the character reader may take: CR and LF (folds), the
// backslash of a name (escapes; parameters know none), and NUL (the
// token's text ends there for every reader of it).
enum class Scan : uint8_t { Store, Blank, Stop, Slow };
using ScanTable = std::array<std::array<Scan, 256>, 5>;
constexpr ScanTable kScan = [] {
    ScanTable table{};
    for (std::size_t row = 0; row < table.size(); ++row) {
        for (std::size_t b = 0; b < 256; ++b) {
            const CharClass c = kCharClasses[row][b];
            Scan k = c == CharClass::Store ? Scan::Store : c == CharClass::Blank ? Scan::Blank : Scan::Stop;
            if (b == '\r' || b == '\n' || b == 0) k = Scan::Slow;
            if (b == '\\' && row == static_cast<std::size_t>(ParseState::Name)) k = Scan::Slow;
            table[row][b] = k;
        }
    }
    return table;
}();
static_assert(kScan[0]['.'] == Scan::Stop && kScan[2]['.'] == Scan::Store && kScan[1][','] == Scan::Store);
static_assert(kScan[0]['\\'] == Scan::Slow && kScan[1]['\\'] == Scan::Store && kScan[kQuotingRow]['\\'] == Scan::Store);
static_assert(kScan[kQuotingRow]['"'] == Scan::Stop && kScan[kICalendarRow][' '] == Scan::Store);

bool IsTokenBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The table index of the next character (quoted values only; the main loop
// has the same steps written out).
std::size_t NextClassIndex(Instance *inst) {
    uint8_t ch;
    const uint16_t status = ReadUnescapedChar(inst, &ch);
    return IsEndOfInput(status, ch) ? kEndOfInputClass : ch;
}

// Copies `n` bytes (at most 255) of the reader's buffer into a token
// buffer of kTokenCapacity bytes at `to`, 16 at a time where both have
// room (the buffer's slack covers reading past the data).
inline void CopyRun(char *text, uint32_t to, const uint8_t *from, uint32_t n) {
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(text + to + i, from + i, 16);
    if (i == n) return;
    if (to + i + 16 <= kTokenCapacity) {
        std::memcpy(text + to + i, from + i, 16);
        return;
    }
    for (; i < n; ++i) text[to + i] = static_cast<char>(from[i]);
}

// What the one-step reading of a token makes of a byte, by the row of
// kCharClasses: 0 a character of the token; kEndsToken plus the kind for a
// separator that ends it; kInPieces for a byte the token must be read in
// pieces for (blanks, line breaks, backslashes, NUL, a quote).
constexpr uint8_t kEndsToken = 0x80;
constexpr uint8_t kInPieces = 1;
using StepTable = std::array<std::array<uint8_t, 256>, 5>;
constexpr StepTable kStep = [] {
    StepTable table{};
    for (std::size_t row = 0; row < table.size(); ++row) {
        for (std::size_t b = 0; b < 256; ++b) {
            const Scan k = kScan[row][b];
            const CharClass c = kCharClasses[row][b];
            uint8_t v = kInPieces;
            if (k == Scan::Store) v = 0;
            else if (k == Scan::Stop && c != CharClass::Quote) v = static_cast<uint8_t>(kEndsToken | static_cast<uint8_t>(KindOf(c)));
            table[row][b] = v;
        }
    }
    return table;
}();
static_assert(kStep[0]['.'] == (kEndsToken | static_cast<uint8_t>(TokenKind::Dot)) && kStep[1]['.'] == 0);
static_assert(kStep[1]['='] == (kEndsToken | static_cast<uint8_t>(TokenKind::Equals)) && kStep[2]['='] == 0);
static_assert(kStep[kQuotingRow]['"'] == kInPieces && kStep[kICalendarRow][' '] == 0 && kStep[0][' '] == kInPieces);

}  // namespace

// Most tokens are read in one step: their characters plain bytes of the
// buffer (or the character read ahead, then such bytes), no blank among
// them, ended by a plain separator in the buffer.  Any other token, and a
// call that is not the read loop's, goes to NextTokenInPieces, with nothing
// changed.
namespace {
[[gnu::always_inline]] inline TokenKind NextTokenHere(char *text, uint16_t capacity, Instance *inst);
}  // namespace

TokenKind NextToken(char *text, uint16_t capacity, Instance *inst) { return NextTokenHere(text, capacity, inst); }

TokenLoopEnd RunTokenLoop(char *token, Instance *inst) {
    WorkingState &w = W(inst);
    for (;;) {
        const TokenKind kind = NextTokenHere(token, kTokenCapacity, inst);
        if (kind == TokenKind::EndOfInput) return TokenLoopEnd::EndOfInput;
        RunMachineStep(kind, token, inst);
        if (w.stopRequested != 0) return TokenLoopEnd::Stop;
        if (w.endOfCard != 0) return TokenLoopEnd::EndOfCard;
    }
}

namespace {

[[gnu::always_inline]] inline TokenKind NextTokenHere(char *text, uint16_t capacity, Instance *inst) {
    WorkingState &w = W(inst);
    SaveAreaHead &s = S(inst);
    const auto state = static_cast<uint32_t>(s.parseState);
    if (w.endOfInput != 0 || capacity != kTokenCapacity || state > static_cast<uint32_t>(ParseState::Value))
        return NextTokenInPieces(text, capacity, inst);
    if (state == static_cast<uint32_t>(ParseState::Value)) {
        // The value is read by its action.
        s.tokenPos = Low32(LogicalPosition(inst));
        text[0] = '\0';
        w.tokenLength = 0;
        w.keyedText = text;
        return TokenKind::EndOfLine;
    }
    ByteReader *const reader = w.reader;
    const int32_t remaining = reader->remaining;
    const Pending pending = s.hasPendingChar;
    if (remaining <= 0 || (pending != Pending::None && pending != Pending::Char))
        return NextTokenInPieces(text, capacity, inst);
    const bool quoting = state == static_cast<uint32_t>(ParseState::ParamValue) && s.versionCode >= 2;
    const uint32_t row = !quoting ? state : IsICalendar(inst) ? kICalendarRow : kQuotingRow;
    const auto &step = kStep[row];
    const uint8_t *const start = reader->cursor;
    const uint8_t *const end = start + remaining;
    const uint8_t *p = start;
    // The first character: blanks and line breaks before it are passed over
    // by ReadTokenStart, even where blanks belong to the token.
    uint32_t lead = 0;   // the character read ahead, stored first
    if (pending == Pending::Char) {
        const uint8_t c = s.pendingChar;
        if (step[c] != 0 || IsTokenBlank(c)) return NextTokenInPieces(text, capacity, inst);
        lead = 1;
    } else {
        while (p < end && IsTokenBlank(*p)) ++p;
        if (p == end || step[*p] != 0) return NextTokenInPieces(text, capacity, inst);
    }
    // (q may meet only the sentinel at `end`: the data ends there.)
    const uint8_t *q = p;
    static_assert(kStep[0][kBufferSentinel] == kInPieces && kStep[kICalendarRow][kBufferSentinel] == kInPieces);
    while (step[*q] == 0) ++q;   // the sentinel after the data stops it
    if (q == end || (step[*q] & kEndsToken) == 0) return NextTokenInPieces(text, capacity, inst);
    const auto n = static_cast<uint32_t>(q - p);
    uint32_t length = lead + n;
    if (length > kTokenCapacity - 1u) return NextTokenInPieces(text, capacity, inst);
    const auto kind = static_cast<TokenKind>(step[*q] & ~kEndsToken);
    s.tokenPos = Low32(ReaderPosition(reader) - lead);
    if (lead != 0) {
        text[0] = static_cast<char>(s.pendingChar);
        s.hasPendingChar = Pending::None;
    }
    CopyRun(text, lead, p, n);
    reader->remaining = remaining - static_cast<int32_t>(q + 1 - start);
    reader->cursor = const_cast<uint8_t *>(q + 1);
    if (row == kICalendarRow)
        while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
    text[length] = '\0';
    w.tokenLength = length;
    w.keyedText = text;
    return kind;
}

}  // namespace

TokenKind NextTokenInPieces(char *text, uint16_t capacity, Instance *inst) {
    WorkingState &w = W(inst);
    SaveAreaHead &s = S(inst);
    if (w.endOfInput != 0) return TokenKind::EndOfInput;
    ByteReader *const reader = w.reader;
    s.tokenPos = Low32(LogicalPosition(inst));
    const ParseState state = CheckedState(inst);
    w.keyedText = nullptr;
    if (state == ParseState::Value) {
        text[0] = '\0';
        w.tokenLength = 0;
        w.keyedText = text;
        return TokenKind::EndOfLine;
    }
    const bool quoting = state == ParseState::ParamValue && s.versionCode >= 2;
    const uint32_t row = !quoting ? static_cast<uint32_t>(state) : IsICalendar(inst) ? kICalendarRow : kQuotingRow;
    const auto &classes = kCharClasses[row];
    const auto &scan = kScan[row];
    // Backslash escapes count in names only.  A name read under a double-
    // byte set in force follows its characters, so that a 0x5C that is the
    // second byte of one stays a character of the name.
    const bool name = state == ParseState::Name;
    const bool doubleByte = name && (s.versionCode == kVersion20 || s.versionCode == kVersion30) &&
                            BeginDoubleByteValue(LookupCharsetCode(inst), inst);
    auto readChar = [&](uint8_t *ch) {
        if (doubleByte) return ReadDoubleByteChar(inst, ch);
        return name ? ReadValueChar(inst, ch) : ReadUnescapedChar(inst, ch);
    };
    const uint32_t limit = capacity > 0 ? capacity - 1u : 0u;
    uint32_t length = 0;
    bool nul = false;   // a NUL was stored: the text ends before `length`
    auto store = [&](uint32_t c) {
        if (length >= limit) return;
        text[length++] = static_cast<char>(c);
        nul = nul || c == 0;
    };
    uint32_t quotedEnd = 0;   // blanks up to here stood inside quotes

    // The first character: what the unfolding read ahead, or the next byte
    // of the buffer, unless it is a blank; else ReadTokenStart.
    std::size_t c;
    if (s.hasPendingChar == Pending::Char && !IsTokenBlank(s.pendingChar)) {
        s.hasPendingChar = Pending::None;
        c = s.pendingChar;
    } else if (s.hasPendingChar == Pending::None && reader->remaining > 0 && !IsTokenBlank(*reader->cursor)) {
        --reader->remaining;
        c = *reader->cursor++;
    } else {
        const uint32_t first = ReadTokenStart(inst);
        c = first == kEndMarker ? kEndOfInputClass : first;
    }
    if (doubleByte && c != kEndOfInputClass) NoteDoubleByteLead(static_cast<uint8_t>(c), inst);
    CharClass cls;
    for (;;) {
        while ((cls = classes[c]) <= CharClass::Blank) {
            if (cls == CharClass::Store) store(static_cast<uint32_t>(c));
            // The characters the buffer holds as they stand, straight from
            // it: what reading them one by one with ReadValueChar would do.
            if (!doubleByte && s.hasPendingChar == Pending::None && reader->remaining > 0) {
                const uint8_t *p = reader->cursor;
                const uint8_t *const end = p + reader->remaining;
                Scan k = Scan::Slow;
                while (p < end) {
                    const uint8_t *run = p;
                    while (p < end && scan[*p] == Scan::Store) ++p;
                    const auto n = static_cast<uint32_t>(p - run);
                    if (n != 0) {
                        const uint32_t room = limit - length;
                        const uint32_t taken = n < room ? n : room;
                        std::memcpy(text + length, run, taken);
                        length += taken;
                    }
                    if (p == end) break;
                    k = scan[*p];
                    if (k != Scan::Blank) break;
                    ++p;
                }
                const bool stop = p < end && k == Scan::Stop;
                if (stop) ++p;
                reader->remaining -= static_cast<int32_t>(p - reader->cursor);
                reader->cursor = const_cast<uint8_t *>(p);
                if (stop) {
                    c = p[-1];
                    continue;
                }
            }
            uint8_t ch;
            const uint16_t status = readChar(&ch);
            c = IsEndOfInput(status, ch) ? kEndOfInputClass : ch;
        }
        if (cls != CharClass::Quote) break;
        // A parameter value of a 2.0 or 3.0 line: an item (the value, or a
        // part after a comma) that opens with a double quote runs to the
        // closing quote, and ":", ";", "," and blanks inside belong to it;
        // the quotes are not kept.  A quote left open ends at the line's
        // end.  A quote anywhere else is an ordinary character.
        if (length != 0 && text[length - 1] != ',') {
            store('"');
            c = NextClassIndex(inst);
            continue;
        }
        for (c = NextClassIndex(inst); c != '"'; c = NextClassIndex(inst)) {
            cls = classes[c];
            if (cls == EndsWith(TokenKind::EndOfLine) || cls == EndsWith(TokenKind::EndOfInput)) break;
            store(static_cast<uint32_t>(c));
        }
        if (c != '"') break;
        quotedEnd = length;
        c = NextClassIndex(inst);
    }
    if (doubleByte) EndDoubleByteValue(inst);
    if (row == kICalendarRow)
        while (length > quotedEnd && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
    if (capacity > 0) text[length] = '\0';
    if (capacity > kKeyBytes && !nul) {
        w.tokenLength = length;
        w.keyedText = text;
    }
    return KindOf(cls);
}

// A group before the name ("item1" of item1.TEL): the line's items are
// labelled by it.
void OnGroup(const char *text, Instance *inst) { AppendGroupPart(text, inst); }

void OnPropertyName(const char *text, Instance *inst) {
    WorkingState &w = W(inst);
    CopyToken(w.propertyName, text, inst);
    w.nameStart = S(inst).tokenPos;
    const TextKey key = KeyOfToken(text, inst);
    Keyword name = PropertyKeywordOf(key);
    // The long names are names of vCards.
    if (name == Keyword::None && key.length > kKeyBytes && w.fileId == VCF_FILE_ID_VCARD)
        name = LongPropertyKeywordOf(text, key.length);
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
