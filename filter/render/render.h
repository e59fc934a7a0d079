// Rendering: character sets and decoding, the value emitters, type lists and
// components, the summary block, and the announcement of embedded objects.
#pragma once

#include "host/routines.h"
#include "input/reader.h"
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
// What a "=" of a quoted-printable value stands for.
enum class QpEscape : uint8_t {
    Byte,        // a two-digit escape (its digits may follow a soft break
                 // right after the "="): the byte is delivered
    SoftBreak,   // a soft line break: nothing is delivered, and the next
                 // line's first byte is left unread, to be read as if the
                 // line had not been broken
    End,         // the input ends inside the escape: nothing is delivered,
                 // endOfInput is set, and every caller stops there
};
// After a "=" of a quoted-printable value: reads the escape.
QpEscape DecodeQuotedPrintableEscape(uint8_t *out, Instance *inst);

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
// The same without the two tabs a value line opens with, in either pass
// (a text inside a line: a label in a type list).
void EmitInlineByEncoding(Encoding encoding, Instance *inst);

// ---- type lists and components -------------------------------------------

// The TYPE labels of the line, then its TYPE values that are no keyword,
// an instant messaging address's service, its TZID and RELATED texts and
// the label of its item group, in parentheses, and a line break (a line
// break alone when there are none).
void EmitTypeList(Instance *inst);
// Whether EmitTypeList has anything to show.
bool HasTypeListItems(Instance *inst);
// The items of that list, each followed by a separator (for a list that
// begins with items of its own).
void EmitTypeListItems(Instance *inst);
// A list of the label of the line's item group alone, for the lines that
// show no types; a line break alone when the line has none.
void EmitLabelList(Instance *inst);
// True when the line has a TZID or RELATED text for that list.
inline bool HasParameterList(Instance *inst) {
    const CalendarParams &c = inst->work.calendarParams;
    return c.any != 0 && (c.tzid[0] != '\0' || c.related[0] != '\0');
}

// What stands before a component's text when the component is shown.
struct ComponentOpening {
    enum class Kind : uint8_t {
        None,
        Tabs,       // the two tabs of a value line
        SubLabel,   // tab, `label` in the component-label style, tab, value style
        Text,       // `text`, as EmitText writes it (no line break)
    };
    Kind kind = Kind::None;
    uint32_t label = 0;
    const char *text = nullptr;
};

// The ";"-separated components of the current value, read one after another
// from the reader (which stands at the start of one) and each shown as it
// is read, whatever its length.  A component's text is shown as EmitText
// shows a stored text: its character set around it, a line break in it
// followed by two tabs.  Plain values are read with ReadValueChar (folds
// joined, escapes decoded in 2.0 and later, an escaped ";" inside its
// component), quoted-printable ones byte by byte (a decoded ";" is text; a
// ";" after a soft break separates); in a 2.1 card an escaped ";" stays in
// its component, without its backslash, and any other backslash is text.
// Leading blanks are dropped, except in quoted-printable values.
class ComponentReader {
public:
    explicit ComponentReader(Instance *inst)
        : ComponentReader(inst, inst->work.encoding == Encoding::QuotedPrintable) {}
    // `quotedPrintable` false: the value is read as it stands, whatever its
    // ENCODING says.
    ComponentReader(Instance *inst, bool quotedPrintable);
    ~ComponentReader();
    ComponentReader(const ComponentReader &) = delete;
    ComponentReader &operator=(const ComponentReader &) = delete;

    // `status` 0 when the component ended at ";", 1 when the value ended;
    // `shown` whether anything was emitted.
    struct Result {
        uint16_t status;
        bool shown;
    };
    // The next component: when it is not empty, or `showEmpty`, the
    // opening, then its text, then with `withBreak` a line break.
    Result emit(const ComponentOpening &opening, bool showEmpty, bool withBreak);
    // The next component, passed over; its status.
    uint16_t skip();
    // The next component into `text` (`capacity` bytes, NUL-terminated,
    // cut there), blanks before it dropped as emit() drops them; `length`
    // is its whole length.  Its status.
    uint16_t take(char *text, std::size_t capacity, std::size_t &length);
    // After the components read: with `status` 0 the value has more of
    // them, which are passed over.  The reader then stands at the start of
    // the next line.
    void finish(uint16_t status);
    // Where the next component starts, and back to such a place.
    uint64_t here() const;
    void restart(uint64_t position);

private:
    enum class Kind : uint8_t { Char, Separator, End };
    struct Item {
        Kind kind;
        uint8_t c;
        bool decoded;   // quoted-printable: from an escape
    };
    enum class Escapes : uint8_t { None, Semicolon, All };

    Item next();
    Item plainItem();
    Item quotedItem();
    Item unescaped();
    Item fromSource();
    uint16_t emitChars(const Item *first);
    bool runs() const;
    bool emitRuns(uint16_t &status);
    void put(uint8_t c);
    void putUtf8(uint8_t lead, Item &end);

    Instance *inst_;
    uint32_t code_;
    bool utf8_;
    bool quoted_;
    bool readerBytes_;     // 2.0 and 3.0 double-byte sets: the reader follows the lead bytes
    Escapes escapes_;      // what this reader decodes itself (plain 2.0 values: the reader does)
    LeadBytes leads_;      // lead bytes followed here, for the escapes decoded here
    bool runs_;            // no lead bytes to follow: the buffer may be read straight
    bool trail_ = false;   // the byte before was a lead byte
    bool sourceHeld_ = false;
    bool held_ = false;
    Item sourceItem_{};    // read ahead after a backslash
    Item heldItem_{};      // read ahead after a decoded CR
};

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
