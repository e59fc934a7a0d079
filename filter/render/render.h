// Rendering: character sets and decoding, the value emitters, type lists and
// components, the summary block, and the announcement of embedded objects.
#pragma once

#include "host/routines.h"
#include "module/instance.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace vcf {

// ---- character sets and decoding -----------------------------------------

constexpr uint32_t kCharsetUtf8 = VCF_CHARSET_UTF8;
constexpr uint32_t kCharsetWindows1251 = VCF_CHARSET_WINDOWS1251;
constexpr uint32_t kCharsetDefault = VCF_CHARSET_DEFAULT;

// Whether a CHARSET text is "utf-8" (ASCII case folded), in one comparison
// of its first 8 bytes (the text is 256 bytes long): every value and label
// asks for its set.
inline bool IsUtf8Name(const Text &text) {
    uint64_t v;
    std::memcpy(&v, text.data(), sizeof v);
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kName = 0x00382D667475ull;   // "utf-8" and its NUL
        constexpr uint64_t kFold = 0x000000202020ull;   // "u", "t", "f" of either case
        constexpr uint64_t kMask = 0xFFFFFFFFFFFFull;   // six bytes compared
        return ((v | kFold) & kMask) == kName;
    } else {
        const char *p = text.data();
        return (p[0] | 0x20) == 'u' && (p[1] | 0x20) == 't' && (p[2] | 0x20) == 'f' && p[3] == '-' && p[4] == '8' &&
               p[5] == '\0';
    }
}

// The code of a CHARSET text other than "utf-8" and the empty one.
uint32_t LookupNamedCharset(const Text &name, WorkingState &w);

// The host character-set code that `charsetName` selects (ASCII case folded).
inline uint32_t LookupCharsetCode(Instance *inst) {
    const Text &name = inst->save.head.charsetName;
    if (IsUtf8Name(name)) return kCharsetUtf8;
    if (name[0] == '\0') return kCharsetDefault;
    return LookupNamedCharset(name, inst->work);
}
inline bool CharsetIsUtf8(Instance *inst) { return IsUtf8Name(inst->save.head.charsetName); }

// A decoded character: a code 0 to 0x10FFFF, or -1 for an invalid sequence.
constexpr int32_t kInvalidChar = -1;

// `lead` was already taken from the input; continuation bytes come through
// ReadByte (quoted-printable escapes decoded when `encoding` says so).
int32_t DecodeUtf8FromReader(uint32_t lead, Instance *inst);
// `cursor` points at `lead` inside a NUL-terminated text and moves past the
// sequence; it never passes the NUL.
int32_t DecodeUtf8FromText(uint8_t lead, const uint8_t **cursor);
// After a "=" of a quoted-printable value: reads the escape and delivers one
// byte.  When the input ends inside the escape it sets endOfInput and the
// byte (255) is not part of the value: every caller stops there.
void DecodeQuotedPrintableEscape(uint8_t *out, Instance *inst);

// ---- value emission ------------------------------------------------------

void EmitValue(Instance *inst);
void EmitQuotedPrintableValue(Instance *inst);
// 0 when the value is inline (nothing done), 1 when it was dealt with.
uint16_t EmitReferenceValue(Instance *inst);
void EmitText(const char *text, uint32_t withBreak, Instance *inst);
// The way every character reaches the host: code 9 a tab, 10 a line break,
// above 0xFFFF a UTF-16 surrogate pair, -1 (invalid) as 65535.
inline void EmitCharCode(int32_t code, Instance *inst) {
    if (code == '\t') {
        PutSpecialChar(inst, VCF_SPECIAL_TAB);
    } else if (code == '\n') {
        PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    } else if (code > 0xFFFF) {
        const uint32_t v = static_cast<uint32_t>(code) - 0x10000u;
        PutChar(inst, 0xD800u + (v >> 10));
        PutChar(inst, 0xDC00u + (v & 0x3FFu));
    } else {
        PutChar(inst, static_cast<uint32_t>(code) & 0xFFFFu);
    }
}
// EmitQuotedPrintableValue for quoted-printable, EmitValue otherwise.
void EmitByEncoding(Encoding encoding, Instance *inst);

// ---- type lists and components -------------------------------------------

// The TYPE labels of the line, then its TZID and RELATED texts, in
// parentheses, and a line break (a line break alone when there are none).
void EmitTypeList(Instance *inst);
// True when the line has a TZID or RELATED text for that list.
inline bool HasParameterList(Instance *inst) {
    const CalendarParams &c = inst->work.calendarParams;
    return c.any != 0 && (c.tzid[0] != '\0' || c.related[0] != '\0');
}
void ReadComponents(Instance *inst);
// 0 when the component ended at ";", 1 when the value ended.
uint16_t ReadComponent(uint32_t index, Instance *inst);
uint16_t ReadQuotedPrintableComponent(uint32_t index, Instance *inst);

// ---- summary block -------------------------------------------------------

void EmitSummaryBlock(Instance *inst);

// ---- embedded objects ----------------------------------------------------

void LocateBase64Data(uint32_t *startOut, uint32_t *endOut, Instance *inst);
void EmbedGraphic(uint32_t start, uint32_t end, Instance *inst);

// Where a media type ("image/jpeg") stands in the input; length 0 when
// there is none.
struct MediaTypeRange {
    uint32_t start = 0;
    uint32_t length = 0;
};
// As EmbedGraphic, and the media type fact (VCF_OBJINFO_MEDIA_TYPE) before
// the closing one when `mediaType` has a length.
void EmbedGraphic(uint32_t start, uint32_t end, const MediaTypeRange &mediaType, Instance *inst);

// A value of PHOTO, LOGO, SOUND or KEY that is a data: URI with base64 data
// (RFC 2397: "data:" in any case, then a head up to the first comma that
// ends with ";base64" or is "base64"; a comma written "\," counts too):
// announces the base64 text after the comma as EmbedGraphic does, with the
// media type of the head, and returns true.  Any other value, and any
// quoted-printable one, is left unread for its handler (false).
bool EmbedBase64DataUri(Instance *inst);
// An attachment, with the media type fact when `media` has a length.
void EmbedAttachment(uint32_t start, uint32_t end, const char *fileName, const MediaTypeRange &media,
                     Instance *inst);

}  // namespace vcf
