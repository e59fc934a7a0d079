#include "input/parameters.h"

#include "input/reader.h"
#include "input/tokenizer.h"
#include "properties/keywords.h"

#include <cstring>
#include <string_view>

namespace vcf {
namespace {

bool StartsWithX(const char *text) { return (text[0] == 'x' || text[0] == 'X') && text[1] == '-'; }

// Calls `each` with every item of a comma list, as a NUL-terminated text
// (a text without commas is one item).
template <typename F>
void ForEachItem(const char *text, Instance *inst, F &&each) {
    if (!TokenHasComma(text, inst)) {
        each(text);
        return;
    }
    char item[kTokenCapacity];
    for (const char *p = text;;) {
        std::size_t n = 0;
        while (p[n] != '\0' && p[n] != ',' && n + 1 < sizeof item) {
            item[n] = p[n];
            ++n;
        }
        item[n] = '\0';
        each(static_cast<const char *>(item));
        p += n;
        while (*p != '\0' && *p != ',') ++p;   // a token never outgrows the buffer
        if (*p == '\0') return;
        ++p;
    }
}

void CopyShort(LineText &field, const char *text) {
    std::size_t i = 0;
    for (; i + 1 < field.size() && text[i] != '\0'; ++i) field[i] = text[i];
    field[i] = '\0';
}

// A TYPE value that is no known word: kept as written after those before it
// (the first four), for the type list.
void NoteTypeText(const char *item, Instance *inst) {
    WorkingState &w = W(inst);
    w.typeFlags.bits |= kTypeBitUnknown | kTypeBitAnyType;
    for (LineText &text : w.typeTexts) {
        if (text[0] != '\0') continue;
        CopyShort(text, item);
        return;
    }
}

uint16_t MatchTypeWord(const Word *word, Instance *inst) {
    if (word == nullptr) return kNotRecognised;
    uint64_t bit;
    if (word->type >= 0) {
        bit = TypeWordBit(static_cast<std::size_t>(word->type) + 1);
    } else {
        if (word->card4Type < 0 || S(inst).versionCode != kVersion40) return kNotRecognised;
        bit = Card4TypeBit(static_cast<Card4Type>(word->card4Type));
    }
    W(inst).typeFlags.bits |= bit | kTypeBitAnyType;
    return kRecognised;
}

uint16_t MatchValueKindWord(const Word *word, Instance *inst) {
    if (word == nullptr || word->valueKind < 0) return kNotRecognised;
    W(inst).valueKind = kValueKinds[static_cast<std::size_t>(word->valueKind)];
    return kRecognised;
}

uint16_t MatchEncodingWord(const Word *word, Instance *inst) {
    if (word == nullptr || word->encoding < 0) return kNotRecognised;
    W(inst).encoding = kEncodings[static_cast<std::size_t>(word->encoding)];
    return kRecognised;
}

const Word *WordOfToken(const char *text, Instance *inst) { return FindWord(KeyOfToken(text, inst)); }

// The items of a TYPE value: keywords set their flags, "x-" ones the
// extension flag too, and every other non-empty one is kept as written.
void TakeTypeItems(const char *text, Instance *inst) {
    ForEachItem(text, inst, [&](const char *item) {
        if (item[0] == '\0' || MatchTypeWord(WordOfToken(item, inst), inst) == kRecognised) return;
        if (StartsWithX(item)) W(inst).typeFlags.bits |= kTypeBitExtension;
        NoteTypeText(item, inst);
    });
}

// The items of a bare parameter: VALUE, ENCODING and TYPE keywords are
// recorded; every other non-empty one is kept as written, as an unknown
// TYPE value is.
template <bool kRecord>
void TakeBareItems(const char *text, Instance *inst) {
    ForEachItem(text, inst, [&](const char *item) {
        const Word *word = WordOfToken(item, inst);
        if constexpr (kRecord) {
            if (MatchValueKindWord(word, inst) == kRecognised) return;
            if (MatchEncodingWord(word, inst) == kRecognised) return;
        } else {
            if (word != nullptr && (word->valueKind >= 0 || word->encoding >= 0)) return;
        }
        if (item[0] == '\0' || MatchTypeWord(word, inst) == kRecognised) return;
        NoteTypeText(item, inst);
    });
}

// vCard 4.0 and iCalendar write ^-escapes in parameter values (RFC 6868):
// the value as the actions read it, decoded into `decoded` where needed.
const char *ParameterValueText(const char *raw, char (&decoded)[kTokenCapacity], Instance *inst) {
    if ((S(inst).versionCode == kVersion40 || IsICalendar(inst)) && std::strchr(raw, '^') != nullptr) {
        DecodeParameterEscapes(raw, decoded, sizeof decoded);
        return decoded;
    }
    return raw;
}

}  // namespace

uint16_t MatchTypeValue(const char *text, Instance *inst) { return MatchTypeWord(WordOfToken(text, inst), inst); }
uint16_t MatchValueKind(const char *text, Instance *inst) { return MatchValueKindWord(WordOfToken(text, inst), inst); }
uint16_t MatchEncoding(const char *text, Instance *inst) { return MatchEncodingWord(WordOfToken(text, inst), inst); }

namespace {

// FMTTYPE: where its text stands in the input, so that the host can read
// it there.  The bytes from the token's start to the ";" or ":" that ended
// it are read again and the text is looked for among them, byte for byte
// (past quotes or blanks around it); the reader then goes back where it
// was.  A value that is not there as read (folded inside, escaped) has no
// place.  What the buffer holds does not matter: only positions do.
void RecordMediaType(const char *text, Instance *inst) {
    CalendarParams &p = W(inst).calendarParams;
    p.mediaTypeLength = 0;
    const std::string_view value(text);
    if (value.empty() || S(inst).hasPendingChar != Pending::None) return;
    ByteReader *reader = W(inst).reader;
    const uint64_t here = ReaderPosition(reader);
    const uint64_t start = ResolvePosition(reader, S(inst).tokenPos);
    constexpr std::size_t kSpan = 2 * kTokenCapacity;
    if (here <= start + 1 || here - 1 - start > kSpan) return;
    const auto length = static_cast<std::size_t>(here - 1 - start);
    char bytes[kSpan];
    std::size_t got = 0;
    RepositionReader(reader, start);
    while (got < length) {
        const uint32_t b = ReadByte(reader);
        if (b == kEndMarker) break;
        bytes[got++] = static_cast<char>(b);
    }
    RepositionReader(reader, here);
    const std::size_t at = std::string_view(bytes, got).find(value);
    if (at == std::string_view::npos) return;
    p.mediaTypePos = Low32(start + at);
    p.mediaTypeLength = static_cast<uint32_t>(value.size());
}

}  // namespace

void OnParamName(const char *text, Instance *inst) {
    WorkingState &w = W(inst);
    SaveAreaHead &s = S(inst);
    if (s.paramPos == kNoPosition) s.paramPos = s.tokenPos;
    const Word *word = WordOfToken(text, inst);
    if (word != nullptr && word->calendarParam >= 0 && IsICalendar(inst)) {
        w.paramKind = kCalendarParamKinds[static_cast<std::size_t>(word->calendarParam)];
        w.calendarParams.any = 1;
        return;
    }
    if (word != nullptr && word->paramName >= 0) {
        w.paramKind = kParamKinds[static_cast<std::size_t>(word->paramName)];
        return;
    }
    w.paramKind = ParamKind::None;
    if (StartsWithX(text)) {
        w.paramKind = ParamKind::Extension;
        CopyText(w.extParamName, text);
    }
}

std::size_t DecodeParameterEscapes(const char *text, char *out, std::size_t capacity) {
    if (capacity == 0) return 0;
    std::size_t n = 0;
    for (std::size_t i = 0; text[i] != '\0' && n + 1 < capacity; ++i) {
        char c = text[i];
        if (c == '^') {
            const char next = text[i + 1];
            if (next == 'n') {
                c = '\n';
                ++i;
            } else if (next == '^') {
                ++i;
            } else if (next == '\'') {
                c = '"';
                ++i;
            }
        }
        out[n++] = c;   // n <= i: decoding in place never overtakes the reading
    }
    out[n] = '\0';
    return n;
}

bool IsFirstPreference(const char *text) {
    uint32_t value = 0;
    std::size_t i = 0;
    for (; text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        if (value > 100) return false;
    }
    return i > 0 && text[i] == '\0' && value == 1;
}

namespace {

// A 4.0 RELATED line: its TYPE values are kinds of relation, shown as
// written, not TYPE keywords.
bool IsCard4Relation(Instance *inst) {
    return S(inst).versionCode == kVersion40 &&
           W(inst).propertyKeyword == static_cast<uint8_t>(static_cast<uint8_t>(Keyword::Related) + 1);
}

// Appends the non-empty comma-separated kinds of `text` to relationKinds,
// joined by commas; what does not fit is cut.
void AddRelationKinds(const char *text, Instance *inst) {
    LineText &kinds = W(inst).relationKinds;
    const std::size_t limit = kinds.size() - 1;
    std::size_t n = 0;
    while (n < limit && kinds[n] != '\0') ++n;
    for (const char *p = text; *p != '\0';) {
        const char *end = p;
        while (*end != '\0' && *end != ',') ++end;
        if (end != p && n < limit) {
            if (n > 0) kinds[n++] = ',';
            for (const char *q = p; q < end && n < limit; ++q) kinds[n++] = *q;
        }
        p = *end == ',' ? end + 1 : end;
    }
    kinds[n] = '\0';
}

// X-SERVICE-TYPE: an instant messaging address's service; an "x-"
// parameter as well, the line's last one as any other.
[[gnu::noinline]] void TakeServiceType(const char *text, Instance *inst) {
    WorkingState &w = W(inst);
    CopyText(w.extParamName, "X-SERVICE-TYPE");
    CopyText(w.extParamValue, text);
    CopyText(w.serviceType, text);
    w.lineExtras = static_cast<uint8_t>(w.lineExtras | kLineServiceType);
}

}  // namespace

void OnParamValue(const char *raw, Instance *inst) {
    WorkingState &w = W(inst);
    char decoded[kTokenCapacity];
    const char *text = ParameterValueText(raw, decoded, inst);
    switch (w.paramKind) {
    case ParamKind::Type:
        if (IsCard4Relation(inst)) {
            AddRelationKinds(text, inst);
            break;
        }
        // Each item of a comma list (TYPE=WORK,FAX) is a TYPE value.
        TakeTypeItems(text, inst);
        break;
    case ParamKind::ValueType:
        if (MatchValueKind(text, inst) != kRecognised && StartsWithX(text))
            w.valueKind = ValueKind::Extension;
        break;
    case ParamKind::Encoding:
        if (MatchEncoding(text, inst) == kRecognised) break;
        if (StartsWithX(text)) {
            w.encoding = Encoding::Extension;
        } else if ((text[0] == 'b' || text[0] == 'B') && text[1] == '\0') {
            // vCard 3.0 writes base64 as ENCODING=b.
            w.encoding = Encoding::Base64;
        }
        break;
    case ParamKind::Charset: CopyToken(S(inst).charsetName, text, inst); break;
    case ParamKind::Role: CopyToken(w.attendeeRole, text, inst); break;
    case ParamKind::Status: CopyToken(w.attendeeStatus, text, inst); break;
    case ParamKind::Rsvp: CopyToken(w.attendeeRsvp, text, inst); break;
    case ParamKind::Expect: CopyToken(w.attendeeExpect, text, inst); break;
    case ParamKind::Extension: CopyToken(w.extParamValue, text, inst); break;
    case ParamKind::ServiceType: TakeServiceType(text, inst); break;
    case ParamKind::Pref:
        // 1 is the most preferred; other values mark nothing.
        if (S(inst).versionCode == kVersion40 && IsFirstPreference(text)) {
            w.typeFlags.bits |= TypeWordBit(kTypeWordPref) | kTypeBitAnyType;
        }
        break;
    case ParamKind::Cn: CopyShort(w.calendarParams.cn, text); break;
    case ParamKind::PartStat: CopyShort(w.calendarParams.partstat, text); break;
    case ParamKind::DelegatedTo: CopyShort(w.calendarParams.delegatedTo, text); break;
    case ParamKind::DelegatedFrom: CopyShort(w.calendarParams.delegatedFrom, text); break;
    case ParamKind::SentBy: CopyShort(w.calendarParams.sentBy, text); break;
    case ParamKind::TzId: CopyShort(w.calendarParams.tzid, text); break;
    case ParamKind::Related: CopyShort(w.calendarParams.related, text); break;
    case ParamKind::FileName: CopyShort(w.calendarParams.fileName, text); break;
    case ParamKind::FmtType: RecordMediaType(text, inst); break;
    case ParamKind::None:
    case ParamKind::Language:
    default: break;
    }
}

void OnBareParam(const char *text, Instance *inst) {
    SaveAreaHead &s = S(inst);
    if (s.paramPos == kNoPosition) s.paramPos = s.tokenPos;
    TakeBareItems<true>(text, inst);
}

void ReadTypeTexts(uint32_t paramStart, Instance *inst) {
    WorkingState &w = W(inst);
    SaveAreaHead &s = S(inst);
    for (LineText &text : w.typeTexts) text[0] = '\0';
    if (paramStart == kNoPosition) return;
    s.hasPendingChar = Pending::None;
    w.endOfInput = 0;
    RepositionReader32(w.reader, paramStart);
    // The parameters token by token, as the machine read them, up to the
    // value (past the line break of a line that never reached its ":" and
    // left its parameters to the next); only TYPE values and bare
    // parameters are looked at.
    s.parseState = ParseState::ParamName;
    bool typeValue = false;
    char token[kTokenCapacity];
    for (;;) {
        const ParseState state = s.parseState;
        const TokenKind kind = NextToken(token, kTokenCapacity, inst);
        if (kind == TokenKind::EndOfInput) break;
        const bool ends = kind == TokenKind::Semicolon || kind == TokenKind::Colon;
        w.tokenText = token == w.keyedText ? token : nullptr;
        if (state == ParseState::ParamName && kind == TokenKind::Equals) {
            const Word *word = WordOfToken(token, inst);
            typeValue = word != nullptr && word->paramName >= 0 &&
                        kParamKinds[static_cast<std::size_t>(word->paramName)] == ParamKind::Type;
        } else if (state == ParseState::ParamValue && ends && typeValue) {
            char decoded[kTokenCapacity];
            TakeTypeItems(ParameterValueText(token, decoded, inst), inst);
        } else if (state == ParseState::ParamName && ends) {
            TakeBareItems<false>(token, inst);
        }
        w.tokenText = nullptr;
        w.keyedText = nullptr;
        s.parseState = NextStateTable[Cell(state, kind)];
        if (s.parseState == ParseState::Value) break;
    }
}

}  // namespace vcf
