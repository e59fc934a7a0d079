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

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// Bytes that only the character reader may take: line breaks (folds) and
// the backslash (escapes).
bool IsReaderSpecial(uint8_t c) { return c == '\r' || c == '\n' || c == '\\'; }

// Bytes of a quoted-printable component that are stored as they stand.
constexpr ByteSet kPlainQuotedComponent = [] {
    ByteSet set{};
    set.fill(true);
    set['\r'] = set['\n'] = set[';'] = set['='] = false;
    return set;
}();

}  // namespace

void EmitTypeList(Instance *inst) {
    const TypeFlags flags = W(inst).typeFlags;
    const LineText &kinds = W(inst).relationKinds;
    const bool parameters = HasParameterList(inst);
    if (!flags.has(kTypeBitAnyType) && kinds[0] == '\0' && !parameters) {
        PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
        return;
    }
    EmitText("        ( ", 0, inst);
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
    if (flags.has(kTypeBitExtension)) {
        EmitText(W(inst).typeExtName.data(), 0, inst);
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
    EmitText(" )", 1, inst);
}

namespace {

using CharReader = uint16_t (*)(Instance *, uint8_t *, bool *);

template <CharReader Read>
uint16_t ReadComponentChars(Text &text, Instance *inst) {
    text[0] = '\0';
    // Only a plain ";" separates: an escaped one (2.0 and 3.0) belongs to
    // the component, as an escaped "," does.
    uint8_t c;
    bool escaped;
    auto separates = [&](uint16_t status) { return status == kCharInLine && c == ';' && !escaped; };
    uint16_t status = Read(inst, &c, &escaped);
    if (separates(status)) return status;
    while (status == kCharInLine && IsBlank(c)) {
        status = Read(inst, &c, &escaped);
        if (separates(status)) return status;
    }
    if (status != kCharInLine) return 1;
    std::size_t length = 0;
    while (status == kCharInLine && !separates(status)) {
        if (length < kTextSize - 1) text[length++] = static_cast<char>(c);
        status = Read(inst, &c, &escaped);
    }
    text[length] = '\0';
    return status == kCharInLine ? 0 : 1;
}

// ReadComponentChars with ReadValueCharEscaped, taking what the buffer
// holds as it stands straight from it: blanks before the first character,
// then the component's bytes up to a ";".  Line breaks, backslashes (the
// character reader decodes them) and what the unfolding read ahead go
// through ReadValueCharEscaped.
uint16_t ReadComponentRuns(Text &text, Instance *inst) {
    text[0] = '\0';
    std::size_t length = 0;
    bool leading = true;   // blanks are still dropped
    auto finish = [&](uint16_t status) {
        text[length] = '\0';
        return status;
    };
    for (;;) {
        if (S(inst).hasPendingChar == Pending::None) {
            BufferCursor cur(W(inst).reader);
            if (leading) {
                while (cur.left() > 0 && IsBlank(*cur.at())) cur.advance(1);
                if (cur.left() > 0 && !IsReaderSpecial(*cur.at())) leading = false;
            }
            if (!leading) {
                const bool escapes = S(inst).versionCode >= 2;
                while (cur.left() > 0) {
                    uint8_t b = *cur.at();
                    if (b == '\\' && escapes) {
                        // An escaped ";" stays in the component.
                        const uint8_t *p = cur.at();
                        bool escaped;
                        if (!TakeBackslashInBuffer(p, cur.end(), b, escaped)) break;
                        cur.moveTo(p);
                    } else {
                        if (b == '\r' || b == '\n') break;
                        cur.advance(1);
                        if (b == ';') {
                            cur.commit();
                            return finish(0);
                        }
                    }
                    if (length < kTextSize - 1) text[length++] = static_cast<char>(b);
                }
            }
            cur.commit();
            if (TakeLineEnd(inst)) return finish(1);
        }
        uint8_t c;
        bool escaped;
        const uint16_t status = ReadValueCharEscaped(inst, &c, &escaped);
        if (status != kCharInLine) return finish(1);
        if (c == ';' && !escaped) return finish(0);
        if (leading) {
            if (IsBlank(c)) continue;
            leading = false;
        }
        if (length < kTextSize - 1) text[length++] = static_cast<char>(c);
    }
}

uint16_t ReadPlainComponent(uint32_t index, bool doubleByte, Instance *inst) {
    Text &text = W(inst).components[index];
    if (doubleByte) return ReadComponentChars<ReadDoubleByteCharEscaped>(text, inst);
    return ReadComponentRuns(text, inst);
}

}  // namespace

void ReadComponents(Instance *inst) {
    WorkingState &w = W(inst);
    for (Text &component : w.components) component[0] = '\0';
    const bool qp = w.encoding == Encoding::QuotedPrintable;
    const bool doubleByte = !qp && BeginDoubleByteValue(LookupCharsetCode(inst), inst);
    uint16_t status = 0;
    for (uint32_t i = 0; i < kComponentCount && status == 0; ++i)
        status = qp ? ReadQuotedPrintableComponent(i, inst) : ReadPlainComponent(i, doubleByte, inst);
    if (doubleByte) EndDoubleByteValue(inst);
    // The seventh component ended at ";": the rest is never shown.
    if (status == 0) SkipValue(inst);
}

uint16_t ReadComponent(uint32_t index, Instance *inst) {
    const bool doubleByte = BeginDoubleByteValue(LookupCharsetCode(inst), inst);
    const uint16_t status = ReadPlainComponent(index, doubleByte, inst);
    if (doubleByte) EndDoubleByteValue(inst);
    return status;
}

uint16_t ReadQuotedPrintableComponent(uint32_t index, Instance *inst) {
    WorkingState &w = W(inst);
    Text &text = w.components[index];
    BufferCursor cur(w.reader);
    std::size_t length = 0;
    auto finish = [&](uint16_t status) {
        cur.commit();
        text[length] = '\0';
        return status;
    };
    while (length < kTextSize - 1) {
        // The bytes stored as they stand, as far as the buffer and the
        // room go.
        const uint8_t *p = cur.at();
        const uint8_t *stop = cur.end();
        if (stop - p > static_cast<std::ptrdiff_t>(kTextSize - 1 - length)) stop = p + (kTextSize - 1 - length);
        while (p < stop && kPlainQuotedComponent[*p]) text[length++] = static_cast<char>(*p++);
        cur.moveTo(p);
        if (length == kTextSize - 1) break;
        const uint32_t b = cur.next();
        if (b == '\r' || b == '\n') return finish(1);
        if (b == ';') return finish(0);
        if (b == kEndMarker) {
            w.endOfInput = 1;
            return finish(1);
        }
        if (b == '=') {
            const uint8_t d = TakeEscape(cur, inst);
            if (w.endOfInput != 0) return finish(1);   // the input ended inside a soft break
            if (d != '\r') text[length++] = static_cast<char>(d);
            continue;
        }
        text[length++] = static_cast<char>(b);
    }
    text[length] = '\0';
    // Too long: skip the rest of the component.
    for (;;) {
        while (cur.left() > 0 && kPlainQuotedComponent[*cur.at()]) cur.advance(1);
        const uint32_t b = cur.next();
        if (b == ';') return finish(0);
        if (b == '\r' || b == '\n') return finish(1);
        if (b == kEndMarker) {
            w.endOfInput = 1;
            return finish(1);
        }
        if (b == '=') {
            // Decoded bytes are dropped, line breaks too: only a raw line
            // break ends the value, so the reader never stops mid-line.
            TakeEscape(cur, inst);
            if (w.endOfInput != 0) return finish(1);
        }
    }
}

}  // namespace vcf
