// The value emitters.  Every emitter brackets its characters with SetCharSet:
// the set of the value first, the default set after it unless that was the
// set used.  One host call per character; nothing is buffered.
#include "host/routines.h"
#include "input/reader.h"
#include "properties/properties.h"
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

}  // namespace

void EmitValue(Instance *inst) {
    if (S(inst).renderPass != 0) TwoTabs(inst);
    const uint32_t code = LookupCharsetCode(inst);
    SetCharSet(inst, code);
    if (BeginDoubleByteValue(code, inst)) {
        EmitValueChars<ReadDoubleByteChar>(false, inst);
        EndDoubleByteValue(inst);
    } else {
        EmitValueChars<ReadValueChar>(code == kCharsetUtf8, inst);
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
    ByteReader *reader = w.reader;
    while (w.endOfInput == 0) {
        uint32_t b = ReadByte(reader);
        if (b == '\r' || b == '\n' || b == kEndMarker) break;
        if (b == '=') {
            uint8_t d;
            DecodeQuotedPrintableEscape(&d, inst);
            if (w.endOfInput != 0) break;   // the input ended inside a soft break
            if (d == '\r') {
                b = kEndMarker;   // an encoded CR leaves nothing
            } else if (d == '\n') {
                PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
                if (rendering) TwoTabs(inst);
                b = kEndMarker;
            } else {
                b = d;
            }
        }
        if (b != kEndMarker) EmitInputChar(b, utf8, inst);
    }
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
        EmitReferenceChars<ReadValueChar>(code == kCharsetUtf8, inst);
    }
    CloseCharSet(code, inst);
    PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    return 1;
}

void EmitText(const char *text, uint32_t withBreak, Instance *inst) {
    const uint32_t code = LookupCharsetCode(inst);
    SetCharSet(inst, code);
    const bool utf8 = code == kCharsetUtf8;
    const auto *p = reinterpret_cast<const uint8_t *>(text);
    while (*p != 0) {
        const uint8_t b = *p;
        if (b == '\n') {
            // A line break inside a stored text continues at the value indentation.
            PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
            TwoTabs(inst);
            ++p;
        } else if (utf8 && b >= 0x80) {
            EmitCharCode(DecodeUtf8FromText(b, &p), inst);
        } else {
            if (b == '\t') PutSpecialChar(inst, VCF_SPECIAL_TAB);
            else PutChar(inst, b);
            ++p;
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
