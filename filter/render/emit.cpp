// The value emitters.  Every emitter brackets its characters with SetCharSet:
// the set of the value first, the default set after it unless that was the
// set used.  One host call per character; nothing is buffered.
#include "host/routines.h"
#include "input/reader.h"
#include "properties/properties.h"
#include "render/decode.h"
#include "render/render.h"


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

constexpr ByteSet kPlainValue = PlainSet(false, {'\r', '\n', '\\', '\t'});
constexpr ByteSet kPlainUtf8Value = PlainSet(true, {'\r', '\n', '\\', '\t'});
// (A backslash may start an escape once the escapes are decoded.)
constexpr ByteSet kPlainQuoted = PlainSet(false, {'\r', '\n', '=', '\t', '\\'});
constexpr ByteSet kPlainUtf8Quoted = PlainSet(true, {'\r', '\n', '=', '\t', '\\'});
constexpr ByteSet kPlainText = PlainSet(false, {0, '\n', '\t'});
constexpr ByteSet kPlainUtf8Text = PlainSet(true, {0, '\n', '\t'});
static_assert(!kPlainValue[kBufferSentinel] && !kPlainUtf8Value[kBufferSentinel] && !kPlainQuoted[kBufferSentinel] &&
              !kPlainUtf8Quoted[kBufferSentinel]);

bool TakenByReaderOnly(uint8_t b) { return b == '\r' || b == '\n' || b == '\\'; }

// The next byte of a quoted-printable value: raw, or `decoded` from an
// escape; soft breaks pass unseen, and kEndMarker (raw) is the end of the
// value, whose line break is taken.
struct QuotedByte {
    uint32_t b;
    bool decoded;
};
QuotedByte NextQuotedByte(BufferCursor &cur, Instance *inst) {
    for (;;) {
        const uint32_t b = cur.next();
        if (b == '\r' || b == '\n' || b == kEndMarker) return {kEndMarker, false};
        if (b != '=') return {b, false};
        uint8_t d;
        const QpEscape e = TakeEscape(cur, inst, d);
        if (e == QpEscape::Byte) return {d, true};
        if (e == QpEscape::End) return {kEndMarker, false};
    }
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

namespace {

void EmitValueIndented(bool tabs, Instance *inst) {
    if (tabs) TwoTabs(inst);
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

// `rendering`: the value opens with two tabs, and each line break in it
// continues at that indentation.
void EmitQuotedPrintableIndented(bool rendering, Instance *inst) {
    WorkingState &w = W(inst);
    if (rendering) TwoTabs(inst);
    else w.encoding = Encoding::QuotedPrintable;
    const uint32_t code = LookupCharsetCode(inst);
    SetCharSet(inst, code);
    const bool utf8 = code == kCharsetUtf8;
    // The version's escapes apply to the decoded bytes (2.0 and later), and
    // in a double-byte set a second byte 0x5C starts none: every byte from
    // 0x80 on is then looked at, to see the lead bytes.
    const bool escapes = S(inst).versionCode >= kVersion20;
    const LeadBytes leads = TrailBytesGuarded(code, S(inst).versionCode) ? LeadBytesOf(code) : LeadBytes::None;
    const ByteSet &plain = utf8 || leads != LeadBytes::None ? kPlainUtf8Quoted : kPlainQuoted;
    // An encoded line break keeps the value's indentation.
    auto lineBreak = [&] {
        PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
        if (rendering) TwoTabs(inst);
    };
    BufferCursor cur(w.reader);
    QuotedByte x{0, false};
    bool held = false;    // x was read ahead
    bool trail = false;   // the byte before was a lead byte: x is its second
    while (w.endOfInput == 0) {
        if (held) {
            held = false;
            if (x.b == kEndMarker) break;
        } else {
            if (!trail) cur.moveTo(PutPlainRun(cur.at(), cur.end(), plain, inst));
            x = {cur.next(), false};
            if (x.b == '\r' || x.b == '\n' || x.b == kEndMarker) break;
            if (x.b == '=') {
                uint8_t d;
                const QpEscape e = TakeEscape(cur, inst, d);
                if (e == QpEscape::End) break;
                if (e == QpEscape::SoftBreak) continue;   // the next line's first byte, as it stands
                x = {d, true};
            }
        }
        const bool second = trail;
        trail = false;
        if (x.decoded && (x.b == '\r' || x.b == '\n')) {
            if (x.b == '\r') {
                // A line break on its own, one with a decoded LF after it;
                // at the end of the value it leaves nothing.
                x = NextQuotedByte(cur, inst);
                if (x.b == kEndMarker) break;
                held = !x.decoded || x.b != '\n';
            }
            lineBreak();
            continue;
        }
        if (x.b == '\\' && escapes && !second) {
            x = NextQuotedByte(cur, inst);
            const uint8_t e = x.b == kEndMarker ? 0 : EscapedChar(x.b);
            if (e == 0) {
                EmitCharCode('\\', inst);   // no escape: what follows is read on
                held = true;
            } else if (e == '\n') {
                lineBreak();
            } else {
                EmitCharCode(e, inst);
            }
            continue;
        }
        if (utf8 && x.b >= 0x80) {
            EmitCharCode(DecodeUtf8FromCursor(x.b, cur, inst), inst);
        } else {
            EmitCharCode(static_cast<int32_t>(x.b), inst);
            trail = !second && IsLeadByte(static_cast<uint8_t>(x.b), leads);
        }
    }
    cur.commit();
    CloseCharSet(code, inst);
}

}  // namespace

void EmitValue(Instance *inst) { EmitValueIndented(S(inst).renderPass != 0, inst); }

void EmitQuotedPrintableValue(Instance *inst) { EmitQuotedPrintableIndented(S(inst).renderPass != 0, inst); }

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

void EmitInlineByEncoding(Encoding encoding, Instance *inst) {
    if (encoding == Encoding::QuotedPrintable) EmitQuotedPrintableIndented(false, inst);
    else EmitValueIndented(false, inst);
}

}  // namespace vcf
