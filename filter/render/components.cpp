// TYPE lists and ";"-separated components.
#include "host/routines.h"
#include "input/reader.h"
#include "properties/properties.h"
#include "render/decode.h"
#include "render/render.h"

#include <bit>

namespace vcf {
namespace {

// Label IDs of the TYPE words that have one, in table order.
struct TypeLabel {
    uint8_t word;     // TypeFlags word number
    uint32_t label;
};
constexpr std::array<TypeLabel, 31> TypeLabelTable = [] {
    std::array<TypeLabel, 31> table{};
    for (uint8_t i = 0; i < 29; ++i) table[i] = {static_cast<uint8_t>(i + 1), static_cast<uint32_t>(VCF_LABEL_TYPE_FIRST + i)};
    table[29] = {49, 79453};   // x509
    table[30] = {50, 79454};   // pgp
    return table;
}();
static_assert(TypeLabelTable[28].word == 29 && TypeLabelTable[28].label == 79452);
static_assert(TypeLabelTable[30].label == VCF_LABEL_TYPE_LAST);

// The same table by word index (word number - 1), and the bits of the words
// that have a label.  The table's order is the order of its words.
constexpr std::array<uint32_t, kTypeKeywordCount> kLabelOfWord = [] {
    std::array<uint32_t, kTypeKeywordCount> labels{};
    for (const TypeLabel &entry : TypeLabelTable) labels[entry.word - 1u] = entry.label;
    return labels;
}();
constexpr uint64_t kLabelledWords = [] {
    uint64_t set = 0;
    for (std::size_t i = 0; i < TypeLabelTable.size(); ++i) {
        if (i > 0 && TypeLabelTable[i].word <= TypeLabelTable[i - 1].word) return uint64_t{0};
        set |= uint64_t{1} << (TypeLabelTable[i].word - 1u);
    }
    return set;
}();
static_assert(kLabelledWords != 0, "TypeLabelTable must stand in the order of its words");

// Labels of the vCard 4.0 TYPE values, in the order of Card4Type.
constexpr std::array<uint32_t, kCard4TypeCount> kCard4TypeLabels = {VCF_LABEL_TYPE_TEXT, VCF_LABEL_TYPE_TEXTPHONE};

// The kinds of a 4.0 RELATED line, as written, each followed by the
// separator as a label is.
void EmitRelationKinds(const LineText &kinds, Instance *inst) {
    const char *p = kinds.data();
    while (*p != '\0') {
        char item[kLineTextSize];
        std::size_t n = 0;
        while (*p != '\0' && *p != ',') item[n++] = *p++;
        item[n] = '\0';
        if (*p == ',') ++p;
        if (n == 0) continue;
        EmitText(item, 0, inst);
        PutSpecialChar(inst, VCF_SPECIAL_SEPARATOR);
    }
}

}  // namespace

namespace {

[[gnu::always_inline]] inline void TypeListItems(Instance *inst) {
    const WorkingState &w = W(inst);
    const TypeFlags flags = w.typeFlags;
    const LineText &kinds = w.relationKinds;
    const bool parameters = HasParameterList(inst);
    // The labelled words given, in table order (the order of the words).
    for (uint64_t set = flags.bits & kLabelledWords; set != 0; set &= set - 1) {
        const auto index = static_cast<std::size_t>(std::countr_zero(set));
        PutStringById(inst, kLabelOfWord[index]);
        PutSpecialChar(inst, VCF_SPECIAL_SEPARATOR);
    }
    for (std::size_t i = 0; i < kCard4TypeCount; ++i) {
        if (!flags.has(Card4TypeBit(static_cast<Card4Type>(i)))) continue;
        PutStringById(inst, kCard4TypeLabels[i]);
        PutSpecialChar(inst, VCF_SPECIAL_SEPARATOR);
    }
    EmitRelationKinds(kinds, inst);
    // The TYPE values that are no known word, as written.
    for (const LineText &text : W(inst).typeTexts) {
        if (text[0] == '\0') break;
        EmitText(text.data(), 0, inst);
        PutSpecialChar(inst, VCF_SPECIAL_SEPARATOR);
    }
    // An instant messaging address's service: a word, or as written.
    if ((w.lineExtras & kLineService) != 0) {
        if (w.serviceLabel != 0) PutStringById(inst, w.serviceLabel);
        else EmitText(w.serviceText.data(), 0, inst);
        PutSpecialChar(inst, VCF_SPECIAL_SEPARATOR);
    }
    // A time zone or a trigger's anchor, as written.
    if (parameters) {
        for (const LineText *text : {&W(inst).calendarParams.tzid, &W(inst).calendarParams.related}) {
            if ((*text)[0] == '\0') continue;
            EmitText(text->data(), 0, inst);
            PutSpecialChar(inst, VCF_SPECIAL_SEPARATOR);
        }
    }
    // The label of the line's item group.
    if (w.groupLabel != 0) EmitGroupLabel(inst);
}

}  // namespace

bool HasTypeListItems(Instance *inst) {
    const WorkingState &w = W(inst);
    return w.typeFlags.has(kTypeBitAnyType) || w.relationKinds[0] != '\0' || HasParameterList(inst) ||
           (w.lineExtras & kLineService) != 0 || w.groupLabel != 0;
}

void EmitTypeList(Instance *inst) {
    if (!HasTypeListItems(inst)) {
        PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
        return;
    }
    EmitText("        ( ", 0, inst);
    TypeListItems(inst);
    EmitText(" )", 1, inst);
}

void EmitTypeListItems(Instance *inst) { TypeListItems(inst); }

void EmitLabelList(Instance *inst) {
    if (W(inst).groupLabel == 0) {
        PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
        return;
    }
    EmitText("        ( ", 0, inst);
    EmitGroupLabel(inst);
    EmitText(" )", 1, inst);
}

namespace {

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// Bytes of a component that reach the host as they stand: not a line
// break, a separator, a backslash (escapes) or a tab, nor in a
// quoted-printable value a "="; under UTF-8 nothing from 0x80 on.
constexpr ByteSet kPlainComponent = PlainSet(false, {'\r', '\n', ';', '\\', '\t'});
constexpr ByteSet kPlainUtf8Component = PlainSet(true, {'\r', '\n', ';', '\\', '\t'});
constexpr ByteSet kQuotedComponent = PlainSet(false, {'\r', '\n', ';', '\\', '\t', '='});
constexpr ByteSet kQuotedUtf8Component = PlainSet(true, {'\r', '\n', ';', '\\', '\t', '='});
static_assert(!kPlainComponent[kBufferSentinel] && !kQuotedComponent[kBufferSentinel]);

// Bytes a component is passed over by, in the buffer.
constexpr ByteSet kSkippedComponent = [] {
    ByteSet set{};
    set.fill(true);
    set['\r'] = set['\n'] = set[';'] = set['\\'] = set['='] = false;
    return set;
}();

uint16_t StatusAt(bool separator) { return separator ? 0 : 1; }

void TwoTabs(Instance *inst) {
    PutSpecialChar(inst, VCF_SPECIAL_TAB);
    PutSpecialChar(inst, VCF_SPECIAL_TAB);
}

void Open(const ComponentOpening &opening, Instance *inst) {
    switch (opening.kind) {
    case ComponentOpening::Kind::None: break;
    case ComponentOpening::Kind::Tabs: TwoTabs(inst); break;
    case ComponentOpening::Kind::SubLabel:
        SetStyle(inst, Style::ComponentLabel);
        PutSpecialChar(inst, VCF_SPECIAL_TAB);
        PutStringById(inst, opening.label);
        SetStyle(inst, Style::Value);
        PutSpecialChar(inst, VCF_SPECIAL_TAB);
        break;
    case ComponentOpening::Kind::Text: EmitText(opening.text, 0, inst); break;
    }
}

}  // namespace

ComponentReader::ComponentReader(Instance *inst, bool quotedPrintable) : inst_(inst), quoted_(quotedPrintable) {
    const uint16_t version = S(inst).versionCode;
    code_ = LookupCharsetCode(inst);
    utf8_ = code_ == kCharsetUtf8;
    // 2.1 knows one escape, and in cards only: "\;" inside a component.
    const bool card21 = version == kVersion21 && W(inst).fileId == VCF_FILE_ID_VCARD;
    if (card21) escapes_ = Escapes::Semicolon;
    else if (quoted_ && version >= kVersion20) escapes_ = Escapes::All;
    else escapes_ = Escapes::None;   // a plain value's escapes are the reader's
    readerBytes_ = !quoted_ && BeginDoubleByteValue(code_, inst);
    // Where the escapes are decoded here, a double-byte set's second byte
    // 0x5C starts none.
    if (escapes_ == Escapes::Semicolon || (escapes_ == Escapes::All && TrailBytesGuarded(code_, version)))
        leads_ = LeadBytesOf(code_);
    else
        leads_ = LeadBytes::None;
    runs_ = !readerBytes_ && leads_ == LeadBytes::None;
}

ComponentReader::~ComponentReader() {
    if (readerBytes_) EndDoubleByteValue(inst_);
}

uint64_t ComponentReader::here() const { return ReaderPosition(W(inst_).reader); }

void ComponentReader::restart(uint64_t position) {
    S(inst_).hasPendingChar = Pending::None;
    W(inst_).endOfInput = 0;
    RepositionReader(W(inst_).reader, position);
    sourceHeld_ = held_ = trail_ = false;
    if (readerBytes_) W(inst_).trailPos = kNoTrail;
}

void ComponentReader::finish(uint16_t status) {
    if (status == 0) SkipValue(inst_);
}

// A plain value's next character, through the reader (folds joined, and in
// 2.0 and later escapes decoded: an escaped ";" is no separator).
ComponentReader::Item ComponentReader::plainItem() {
    uint8_t c;
    bool escaped;
    const uint16_t status = readerBytes_ ? ReadDoubleByteCharEscaped(inst_, &c, &escaped)
                                         : ReadValueCharEscaped(inst_, &c, &escaped);
    if (status != kCharInLine) return {Kind::End, 0, false};
    if (c == ';' && !escaped) return {Kind::Separator, ';', false};
    return {Kind::Char, c, false};
}

// A quoted-printable value's next byte: raw, or decoded from an escape (a
// decoded ";" is text); soft breaks pass unseen.
ComponentReader::Item ComponentReader::quotedItem() {
    ByteReader *reader = W(inst_).reader;
    for (;;) {
        const uint32_t b = ReadByte(reader);
        if (b == '\r' || b == '\n') return {Kind::End, 0, false};
        if (b == kEndMarker) {
            W(inst_).endOfInput = 1;
            return {Kind::End, 0, false};
        }
        if (b == ';') return {Kind::Separator, ';', false};
        if (b != '=') return {Kind::Char, static_cast<uint8_t>(b), false};
        uint8_t d;
        QpEscape e;
        const uint8_t *p = reader->cursor;
        if (reader->remaining > 0 && EscapeInBuffer(p, p + reader->remaining, d)) {
            reader->remaining -= 2;
            reader->cursor += 2;
            e = QpEscape::Byte;
        } else {
            e = DecodeQuotedPrintableEscape(&d, inst_);
        }
        if (e == QpEscape::Byte) return {Kind::Char, d, true};
        if (e == QpEscape::End) return {Kind::End, 0, false};
    }
}

ComponentReader::Item ComponentReader::fromSource() {
    if (sourceHeld_) {
        sourceHeld_ = false;
        return sourceItem_;
    }
    return quoted_ ? quotedItem() : plainItem();
}

// The escapes decoded here: after quoted-printable decoding (2.0 and later:
// all of them), and "\;" in 2.1 cards.  The backslash and the character
// may each be raw or decoded.
ComponentReader::Item ComponentReader::unescaped() {
    const Item x = fromSource();
    if (x.kind != Kind::Char || escapes_ == Escapes::None) return x;
    const bool second = trail_;
    trail_ = !second && IsLeadByte(x.c, leads_);
    if (x.c != '\\' || second) return x;
    const Item y = fromSource();
    uint8_t e = 0;
    if (y.kind != Kind::End) {
        const uint8_t c = y.kind == Kind::Separator ? uint8_t{';'} : y.c;
        e = escapes_ == Escapes::All ? EscapedChar(c) : c == ';' ? c : 0;
    }
    if (e != 0) return {Kind::Char, e, false};
    // Not an escape: the backslash is text, and what follows it is read on.
    sourceItem_ = y;
    sourceHeld_ = true;
    return x;
}

// A decoded CR is a line break, and with a decoded LF right after it one
// line break; at the end of the component it leaves nothing.
ComponentReader::Item ComponentReader::next() {
    Item x;
    if (held_) {
        held_ = false;
        x = heldItem_;
    } else {
        x = unescaped();
    }
    if (x.kind != Kind::Char || !x.decoded || x.c != '\r') return x;
    const Item y = unescaped();
    if (y.kind != Kind::Char) return y;
    if (!y.decoded || y.c != '\n') {
        heldItem_ = y;
        held_ = true;
    }
    return {Kind::Char, '\n', true};
}

// A character of a stored text as EmitText writes it (not from 0x80 on
// under UTF-8).
void ComponentReader::put(uint8_t c) {
    if (c == '\n') {
        PutSpecialChar(inst_, VCF_SPECIAL_LINE_BREAK);
        TwoTabs(inst_);
    } else if (c == '\t') {
        PutSpecialChar(inst_, VCF_SPECIAL_TAB);
    } else {
        PutChar(inst_, c);
    }
}

// A UTF-8 sequence from `lead` on, its bytes those of the component: one
// cut off by the component's end is invalid, and `end` is that end.
void ComponentReader::putUtf8(uint8_t lead, Item &end) {
    const uint8_t n = kSequenceLength[lead];
    uint32_t c[3] = {0, 0, 0};
    for (uint8_t i = 1; i < n; ++i) {
        const Item x = next();
        if (x.kind != Kind::Char) {
            EmitCharCode(kInvalidChar, inst_);
            end = x;
            return;
        }
        if (i <= 3) c[i - 1] = x.c;
    }
    int32_t code = kInvalidChar;
    if (n == 2) code = static_cast<int32_t>(((lead & 0x1Fu) << 6) | (c[0] & 0x3Fu));
    else if (n == 3) code = static_cast<int32_t>(((lead & 0x0Fu) << 12) | ((c[0] & 0x3Fu) << 6) | (c[1] & 0x3Fu));
    else if (n == 4 && lead <= 0xF4) code = FourByteValue(lead, c[0], c[1], c[2]);
    EmitCharCode(code, inst_);
}

// The continuation bytes of a UTF-8 sequence after `lead`, as a quoted-
// printable component's buffer holds them at `p`: raw bytes or two-digit
// escapes, none that ends the component, starts an escape or stands for a
// CR (which the readers make a line break); its character, and `p` moved
// past it.  Else false, nothing taken.
bool QuotedSequenceInBuffer(uint8_t lead, const uint8_t *&p, const uint8_t *end, int32_t &out) {
    const uint8_t n = kSequenceLength[lead];
    if (n != 2 && n != 3 && !(n == 4 && lead <= 0xF4)) return false;
    uint32_t c[3] = {0, 0, 0};
    const uint8_t *q = p;
    for (uint8_t i = 0; i + 1 < n; ++i) {
        if (q >= end) return false;
        uint8_t b = *q++;
        if (b == '=') {
            if (!EscapeInBuffer(q, end, b)) return false;
        } else if (b == ';') {
            return false;   // a separator (a decoded ";" is text)
        }
        if (b == '\r' || b == '\n' || b == '\\') return false;
        c[i] = b;
    }
    int i = 0;
    out = DecodeUtf8Sequence(lead, [&] { return c[i++]; }, [] {});
    p = q;
    return true;
}

// Whether the buffer may be read straight: nothing read ahead, and no lead
// bytes to follow.
bool ComponentReader::runs() const {
    return runs_ && !held_ && !sourceHeld_ && (quoted_ || S(inst_).hasPendingChar == Pending::None);
}

// What the buffer holds of the component as it stands, straight from it:
// true when the component ended there (its status in `status`), false when
// the next character is to be read one at a time.
bool ComponentReader::emitRuns(uint16_t &status) {
    if (!runs()) return false;
    const ByteSet &plain = quoted_ ? (utf8_ ? kQuotedUtf8Component : kQuotedComponent)
                                   : (utf8_ ? kPlainUtf8Component : kPlainComponent);
    const bool readerEscapes = !quoted_ && S(inst_).versionCode >= kVersion20;
    BufferCursor cur(W(inst_).reader);
    for (;;) {
        cur.moveTo(PutPlainRun(cur.at(), cur.end(), plain, inst_));
        if (cur.left() <= 0) break;
        const uint8_t b = *cur.at();
        const uint8_t *p = cur.at() + 1;
        if (b == ';') {
            cur.moveTo(p);
            cur.commit();
            status = 0;
            return true;
        }
        if (b == '\t') {
            cur.moveTo(p);
            PutSpecialChar(inst_, VCF_SPECIAL_TAB);
            continue;
        }
        if (quoted_) {
            // A two-digit escape, or a raw byte from 0x80 on under UTF-8:
            // one character, when the buffer holds all of it.
            uint8_t d = b;
            if (b == '=' && (!EscapeInBuffer(p, cur.end(), d) || d == '\r' || d == '\\')) break;
            int32_t code = d;
            if (utf8_ && d >= 0x80) {
                if (!QuotedSequenceInBuffer(d, p, cur.end(), code)) break;
                EmitCharCode(code, inst_);
            } else if (b == '=') {
                put(d);
            } else {
                break;   // a line break, a backslash
            }
            cur.moveTo(p);
            continue;
        }
        if (b == '\\' && readerEscapes) {
            p = cur.at();
            uint8_t c;
            bool escaped;
            if (!TakeBackslashInBuffer(p, cur.end(), c, escaped)) break;
            cur.moveTo(p);
            put(c);
            continue;
        }
        if (b >= 0x80 && utf8_) {
            // A sequence whose bytes the buffer holds, none of them one the
            // reader would take or one that ends the component.
            const uint8_t n = kSequenceLength[b];
            p = cur.at();
            if (cur.left() < n) break;
            bool clean = true;
            for (uint8_t i = 1; i < n; ++i) clean = clean && p[i] != 0 && kPlainComponent[p[i]];
            if (!clean) break;
            EmitCharCode(DecodeUtf8FromText(b, &p), inst_);
            cur.moveTo(p);
            continue;
        }
        break;   // a line break, an escape, what the reader takes
    }
    cur.commit();
    if (!quoted_ && TakeLineEnd(inst_)) {
        status = 1;
        return true;
    }
    return false;
}

// The component's characters from `x` (or, when null, from the buffer) on.
uint16_t ComponentReader::emitChars(const Item *first) {
    Item x = first != nullptr ? *first : Item{Kind::Char, 0, false};
    bool have = first != nullptr;
    for (;;) {
        if (have) {
            if (utf8_ && x.c >= 0x80) {
                Item end{Kind::Char, 0, false};
                putUtf8(x.c, end);
                if (end.kind != Kind::Char) return StatusAt(end.kind == Kind::Separator);
            } else {
                put(x.c);
            }
        }
        uint16_t status;
        if (emitRuns(status)) return status;
        x = next();
        have = true;
        if (x.kind != Kind::Char) return StatusAt(x.kind == Kind::Separator);
    }
}

ComponentReader::Result ComponentReader::emit(const ComponentOpening &opening, bool showEmpty, bool withBreak) {
    // The first character, blanks before it dropped (not in quoted-printable
    // values): straight from the buffer when it holds one that stands as it
    // is, else through the readers.
    bool fromBuffer = false;   // the buffer holds a byte that gives a character
    Item x{Kind::Char, 0, false};
    if (runs()) {
        BufferCursor cur(W(inst_).reader);
        if (!quoted_)
            while (cur.left() > 0 && IsBlank(*cur.at())) cur.advance(1);
        if (cur.left() > 0) {
            const uint8_t b = *cur.at();
            const uint8_t *p = cur.at() + 1;
            uint8_t d;
            if (b == ';') {
                cur.advance(1);
                x = {Kind::Separator, ';', false};
            } else if (b == '\r' || b == '\n') {
                fromBuffer = false;   // a fold, or the end of the value
            } else if (b == '=' && quoted_) {
                fromBuffer = EscapeInBuffer(p, cur.end(), d) && d != '\r';
            } else if (b == '\\' && !quoted_) {
                fromBuffer = cur.left() >= 2 && *p != '\r' && *p != '\n';
            } else {
                fromBuffer = true;
            }
        }
        cur.commit();
    }
    if (!fromBuffer && x.kind == Kind::Char) {
        x = next();
        if (!quoted_)
            while (x.kind == Kind::Char && IsBlank(x.c)) x = next();
    }
    if (!fromBuffer && x.kind != Kind::Char && !showEmpty) return {StatusAt(x.kind == Kind::Separator), false};
    Open(opening, inst_);
    SetCharSet(inst_, code_);
    uint16_t status;
    if (fromBuffer) status = emitChars(nullptr);
    else if (x.kind == Kind::Char) status = emitChars(&x);
    else status = StatusAt(x.kind == Kind::Separator);
    if (code_ != kCharsetDefault) SetCharSet(inst_, kCharsetDefault);
    if (withBreak) PutSpecialChar(inst_, VCF_SPECIAL_LINE_BREAK);
    return {status, true};
}

uint16_t ComponentReader::take(char *text, std::size_t capacity, std::size_t &length) {
    length = 0;
    auto store = [&](uint8_t c) {
        if (length + 1 < capacity) text[length] = static_cast<char>(c);
        ++length;
    };
    auto end = [&](uint16_t status) {
        if (capacity > 0) text[length < capacity ? length : capacity - 1] = '\0';
        return status;
    };
    bool first = true;   // blanks before the first character are dropped (not in quoted-printable)
    for (;;) {
        if (!quoted_ && runs()) {
            // What the buffer holds as it stands, straight from it: bytes
            // that neither end the component nor start an escape or a fold.
            BufferCursor cur(W(inst_).reader);
            const uint8_t *p = cur.at();
            if (first)
                while (p < cur.end() && IsBlank(*p)) ++p;
            const uint8_t *q = p;
            while (q < cur.end() && kSkippedComponent[*q]) store(*q++);
            first = first && q == p;
            const bool separator = q < cur.end() && *q == ';';
            cur.moveTo(separator ? q + 1 : q);
            cur.commit();
            if (separator) return end(0);
        }
        const Item x = next();
        if (x.kind != Kind::Char) return end(StatusAt(x.kind == Kind::Separator));
        if (first && !quoted_ && IsBlank(x.c)) continue;
        first = false;
        store(x.c);
    }
}

uint16_t ComponentReader::skip() {
    ByteReader *reader = W(inst_).reader;
    for (;;) {
        if (runs()) SkipBytesIn(reader, kSkippedComponent);
        const Item x = next();
        if (x.kind != Kind::Char) return StatusAt(x.kind == Kind::Separator);
    }
}

}  // namespace vcf
