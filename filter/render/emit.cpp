// The value emitters.  Every emitter brackets its characters with SetCharSet:
// the set of the value first, the default set after it unless that was the
// set used.  One host call per character; nothing is buffered.
#include "host/routines.h"
#include "input/reader.h"
#include "properties/properties.h"
#include "render/decode.h"
#include "render/render.h"

#include <initializer_list>

namespace vcf {
namespace {

void TwoTabs(Instance *inst) {
    PutSpecialChar(inst, VCF_SPECIAL_TAB);
    PutSpecialChar(inst, VCF_SPECIAL_TAB);
}

void CloseCharSet(uint32_t code, Instance *inst) {
    if (code != kCharsetDefault) SetCharSet(inst, kCharsetDefault);
}

// A character read from the input: decoded from UTF-8 when the set says so.
inline void EmitInputChar(uint32_t c, bool utf8, Instance *inst) {
    if (utf8 && c >= 0x80) EmitCharCode(DecodeUtf8FromReader(c, inst), inst);
    else EmitCharCode(static_cast<int32_t>(c), inst);
}

using CharReader = uint16_t (*)(Instance *, uint8_t *);

// The characters of a value after its leading blanks.
template <CharReader Read>
void EmitValueChars(bool utf8, Instance *inst) {
    uint8_t c;
    uint16_t status = Read(inst, &c);
    while (status == kCharInLine && (c == ' ' || c == '\t')) status = Read(inst, &c);
    while (status == kCharInLine) {
        EmitInputChar(c, utf8, inst);
        status = Read(inst, &c);
    }
}

// Every character of a reference, leading blanks too.
template <CharReader Read>
void EmitReferenceChars(bool utf8, Instance *inst) {
    uint8_t c;
    while (Read(inst, &c) == kCharInLine) EmitInputChar(c, utf8, inst);
}

// Bytes that reach the host as they stand, one PutChar each: under a
// single-byte set every byte but the line breaks, the backslash (escapes)
// and the tab; under UTF-8 only those below 0x80.
constexpr ByteSet PlainSet(bool utf8, std::initializer_list<uint8_t> special) {
    ByteSet set{};
    for (std::size_t b = 0; b < 256; ++b) set[b] = !utf8 || b < 0x80;
    for (uint8_t b : special) set[b] = false;
    return set;
}
constexpr ByteSet kPlainValue = PlainSet(false, {'\r', '\n', '\\', '\t'});
constexpr ByteSet kPlainUtf8Value = PlainSet(true, {'\r', '\n', '\\', '\t'});
constexpr ByteSet kPlainQuoted = PlainSet(false, {'\r', '\n', '=', '\t'});
constexpr ByteSet kPlainUtf8Quoted = PlainSet(true, {'\r', '\n', '=', '\t'});
constexpr ByteSet kPlainText = PlainSet(false, {0, '\n', '\t'});
constexpr ByteSet kPlainUtf8Text = PlainSet(true, {0, '\n', '\t'});
static_assert(!kPlainValue[kBufferSentinel] && !kPlainUtf8Value[kBufferSentinel] && !kPlainQuoted[kBufferSentinel] &&
              !kPlainUtf8Quoted[kBufferSentinel]);

bool TakenByReaderOnly(uint8_t b) { return b == '\r' || b == '\n' || b == '\\'; }

// PutChar for each byte from `p` up to the first byte not in `plain` (a NUL
// never is), through the routine resolved for it; returns where it stopped.
// (A host that registers routines or sets its user words from inside one of
// them is not followed within the run.)
inline const uint8_t *PutPlainText(const uint8_t *p, const ByteSet &plain, const Instance *inst) {
    const VcfPutCharFn putChar = inst->work.calls.putChar;
    if (putChar == nullptr) {
        while (plain[*p]) ++p;
        return p;
    }
    const uint64_t user1 = inst->userWord1;
    const uint64_t user2 = inst->userWord2;
    while (plain[*p]) putChar(*p++, user1, user2);
    return p;
}

// The same for a run of the reader's buffer, up to `end` at the latest:
// `end` is the end of the reader's data, where its sentinel stands, which
// no `plain` set holds.
inline const uint8_t *PutPlainRun(const uint8_t *p, const uint8_t *end, const ByteSet &plain, const Instance *inst) {
    if (p >= end) return p;
    return PutPlainText(p, plain, inst);
}

// The characters of a value read with ReadValueChar: what the buffer holds
// as it stands straight from it, everything else (what the unfolding read
// ahead, line breaks, escapes, the end of the buffer) through
// ReadValueChar, as EmitValueChars and EmitReferenceChars do.
void EmitValueRuns(bool utf8, bool skipBlanks, Instance *inst) {
    const ByteSet &plain = utf8 ? kPlainUtf8Value : kPlainValue;
    bool skipping = skipBlanks;
    for (;;) {
        if (S(inst).hasPendingChar == Pending::None) {
            BufferCursor cur(W(inst).reader);
            if (skipping) {
                while (cur.left() > 0 && (*cur.at() == ' ' || *cur.at() == '\t')) cur.advance(1);
                if (cur.left() > 0 && !TakenByReaderOnly(*cur.at())) skipping = false;
            }
            if (!skipping) {
                const bool escapes = S(inst).versionCode >= 2;
                for (;;) {
                    cur.moveTo(PutPlainRun(cur.at(), cur.end(), plain, inst));
                    if (cur.left() <= 0) break;
                    const uint8_t b = *cur.at();
                    if (b == '\t') {
                        cur.advance(1);
                        PutSpecialChar(inst, VCF_SPECIAL_TAB);
                    } else if (utf8 && b >= 0x80) {
                        cur.advance(1);
                        EmitCharCode(DecodeUtf8FromCursor(b, cur, inst), inst);
                    } else if (b == '\\') {
                        uint8_t c = b;
                        if (escapes) {
                            const uint8_t *p = cur.at();
                            bool escaped;
                            if (!TakeBackslashInBuffer(p, cur.end(), c, escaped)) break;
                            cur.moveTo(p);
                        } else {
                            cur.advance(1);
                        }
                        EmitCharCode(c, inst);
                    } else {
                        break;
                    }
                }
            }
            cur.commit();
            if (TakeLineEnd(inst)) return;
        }
        uint8_t c;
        if (ReadValueChar(inst, &c) != kCharInLine) return;
        if (skipping) {
            if (c == ' ' || c == '\t') continue;
            skipping = false;
        }
        EmitInputChar(c, utf8, inst);
    }
}

}  // namespace

void EmitValue(Instance *inst) {
    if (S(inst).renderPass != 0) TwoTabs(inst);
    const uint32_t code = LookupCharsetCode(inst);
    SetCharSet(inst, code);
    if (BeginDoubleByteValue(code, inst)) {
        EmitValueChars<ReadDoubleByteChar>(false, inst);
        EndDoubleByteValue(inst);
    } else {
        EmitValueRuns(code == kCharsetUtf8, true, inst);
    }
    CloseCharSet(code, inst);
}

void EmitQuotedPrintableValue(Instance *inst) {
    WorkingState &w = W(inst);
    const bool rendering = S(inst).renderPass != 0;
    if (rendering) TwoTabs(inst);
    else w.encoding = Encoding::QuotedPrintable;
    const uint32_t code = LookupCharsetCode(inst);
    SetCharSet(inst, code);
    const bool utf8 = code == kCharsetUtf8;
    const ByteSet &plain = utf8 ? kPlainUtf8Quoted : kPlainQuoted;
    BufferCursor cur(w.reader);
    while (w.endOfInput == 0) {
        cur.moveTo(PutPlainRun(cur.at(), cur.end(), plain, inst));
        uint32_t b = cur.next();
        if (b == '\r' || b == '\n' || b == kEndMarker) break;
        if (b == '=') {
            const uint8_t d = TakeEscape(cur, inst);
            if (w.endOfInput != 0) break;   // the input ended inside a soft break
            if (d == '\r') continue;        // an encoded CR leaves nothing
            if (d == '\n') {
                PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
                if (rendering) TwoTabs(inst);
                continue;
            }
            b = d;
        }
        if (utf8 && b >= 0x80) {
            EmitCharCode(DecodeUtf8FromCursor(b, cur, inst), inst);
        } else {
            EmitCharCode(static_cast<int32_t>(b), inst);
        }
    }
    cur.commit();
    CloseCharSet(code, inst);
}

uint16_t EmitReferenceValue(Instance *inst) {
    const ValueKind kind = W(inst).valueKind;
    if (kind == ValueKind::Inline) return 0;
    SetStyle(inst, Style::StructuredPara);
    SetStyle(inst, Style::ComponentLabel);
    PutSpecialChar(inst, VCF_SPECIAL_TAB);
    uint32_t label;
    if (kind == ValueKind::Url) label = VCF_LABEL_REF_URL;
    else if (kind == ValueKind::ContentId) label = VCF_LABEL_REF_CONTENT_ID;
    else {
        SkipValue(inst);
        return 1;
    }
    PutStringById(inst, label);
    PutSpecialChar(inst, VCF_SPECIAL_TAB);
    SetStyle(inst, Style::Value);
    const uint32_t code = LookupCharsetCode(inst);
    SetCharSet(inst, code);
    if (BeginDoubleByteValue(code, inst)) {
        EmitReferenceChars<ReadDoubleByteChar>(false, inst);
        EndDoubleByteValue(inst);
    } else {
        EmitValueRuns(code == kCharsetUtf8, false, inst);
    }
    CloseCharSet(code, inst);
    PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    return 1;
}

void EmitText(const char *text, uint32_t withBreak, Instance *inst) {
    const uint32_t code = LookupCharsetCode(inst);
    SetCharSet(inst, code);
    const bool utf8 = code == kCharsetUtf8;
    const ByteSet &plain = utf8 ? kPlainUtf8Text : kPlainText;
    const auto *p = reinterpret_cast<const uint8_t *>(text);
    for (;;) {
        p = PutPlainText(p, plain, inst);
        const uint8_t b = *p;
        if (b == 0) break;
        if (b == '\n') {
            // A line break inside a stored text continues at the value indentation.
            PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
            TwoTabs(inst);
            ++p;
        } else if (b == '\t') {
            PutSpecialChar(inst, VCF_SPECIAL_TAB);
            ++p;
        } else {
            const uint8_t *q = p;
            EmitCharCode(DecodeUtf8FromText(b, &q), inst);
            p = q;
        }
    }
    CloseCharSet(code, inst);
    if (withBreak == 1) PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
}

void EmitByEncoding(Encoding encoding, Instance *inst) {
    if (encoding == Encoding::QuotedPrintable) EmitQuotedPrintableValue(inst);
    else EmitValue(inst);
}

}  // namespace vcf
