// Embedded objects: base64 data is not decoded while rendering; its byte
// range in the input is found and announced to the host, which reads it
// back decoded through VwDoSpecial.
#include "host/routines.h"
#include "input/reader.h"
#include "render/render.h"

#include <string_view>

namespace vcf {
namespace {

constexpr ByteSet kBase64Alphabet = [] {
    ByteSet table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = true;
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = true;
    table['+'] = true;
    table['/'] = true;
    return table;
}();

constexpr std::string_view kDataScheme = "data:";
// The longest head of a data: URI looked at ("image/jpeg;base64" and the
// like, with parameters); a longer one is not taken for base64 data.
constexpr std::size_t kDataHeadLimit = 255;

char Lower(uint32_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c); }

enum class Peek { No, Maybe };

// Whether the value ahead can begin with "data:", decided from the bytes
// already in the buffer when they can decide it: without a read, so that a
// value that is no data: URI costs nothing and moves nothing.  Maybe when
// they begin with "data:", or when a line break, a backslash, a pending
// character or the end of the buffer leaves it open.
Peek PeekDataScheme(Instance *inst) {
    if (S(inst).hasPendingChar != Pending::None) return Peek::Maybe;
    const ByteReader *reader = W(inst).reader;
    const int32_t remaining = reader->remaining;
    for (std::size_t i = 0; i < kDataScheme.size(); ++i) {
        if (static_cast<int32_t>(i) >= remaining) return Peek::Maybe;
        const uint8_t b = reader->cursor[i];
        if (b == '\r' || b == '\n' || b == '\\') return Peek::Maybe;
        if (Lower(b) != kDataScheme[i]) return Peek::No;
    }
    return Peek::Maybe;
}

// Where the character readers stand, with what they read ahead, to come
// back to it.
struct ReaderMark {
    uint64_t position;
    Pending pending;
    uint8_t pendingChar;
    uint8_t lineEndChar;
    uint8_t afterLineEnd;
};

ReaderMark MarkReader(Instance *inst) {
    const SaveAreaHead &s = S(inst);
    return {ReaderPosition(W(inst).reader), s.hasPendingChar, s.pendingChar, s.lineEndChar, s.afterLineEnd};
}

void ReturnToMark(const ReaderMark &mark, Instance *inst) {
    SaveAreaHead &s = S(inst);
    RepositionReader(W(inst).reader, mark.position);
    s.hasPendingChar = mark.pending;
    s.pendingChar = mark.pendingChar;
    s.lineEndChar = mark.lineEndChar;
    s.afterLineEnd = mark.afterLineEnd;
}

// A head (folded to lower case) that ends with ";base64" or is "base64";
// the media type is what stands before its first ";".
bool IsBase64Head(std::string_view head, uint64_t mediaStart, uint64_t mediaEnd, MediaTypeRange *mediaType) {
    constexpr std::string_view kBase64 = "base64";
    constexpr std::string_view kSuffix = ";base64";
    const bool base64 = head == kBase64 ||
                        (head.size() >= kSuffix.size() && head.substr(head.size() - kSuffix.size()) == kSuffix);
    if (!base64) return false;
    *mediaType = MediaTypeRange{};
    if (head != kBase64) {
        mediaType->start = Low32(mediaStart);
        mediaType->length = static_cast<uint32_t>(mediaEnd - mediaStart);
    }
    return true;
}

// Reads "data:" and the head up to its comma and stops right after the
// comma; true when the head says the data is base64, with the place of the
// media type in the input.
bool ReadBase64DataHead(MediaTypeRange *mediaType, Instance *inst) {
    uint8_t c;
    for (const char expected : kDataScheme)
        if (ReadValueChar(inst, &c) != kCharInLine || Lower(c) != expected) return false;
    char head[kDataHeadLimit];
    std::size_t length = 0;
    uint64_t mediaStart = 0;
    uint64_t mediaEnd = 0;
    bool inMediaType = true;
    for (;;) {
        if (ReadValueChar(inst, &c) != kCharInLine) return false;   // no comma on the line
        if (c == ',') break;
        if (c == '\\') {
            // "\," ends the head as a comma does; a backslash has no other
            // place in a head.
            return ReadValueChar(inst, &c) == kCharInLine && c == ',' && length > 0 &&
                   IsBase64Head(std::string_view(head, length), mediaStart, mediaEnd, mediaType);
        }
        if (length == kDataHeadLimit) return false;
        head[length++] = Lower(c);
        inMediaType = inMediaType && c != ';';
        if (inMediaType) {
            // The input bytes from the media type's first character to
            // after the last one read.
            const uint64_t after = LogicalPosition(inst);
            if (mediaEnd == 0) mediaStart = after - 1;
            mediaEnd = after;
        }
    }
    return IsBase64Head(std::string_view(head, length), mediaStart, mediaEnd, mediaType);
}

}  // namespace

void LocateBase64Data(uint32_t *startOut, uint32_t *endOut, Instance *inst) {
    ByteReader *reader = W(inst).reader;
    // The first significant byte counts as data, whatever it is.
    ReadTokenStart(inst);
    *startOut = Low32(ReaderPosition(reader) - 1);
    uint64_t lineStart = 0;   // 0: no line break seen yet
    for (;;) {
        SkipBytesIn(reader, kBase64Alphabet);   // the data itself, in the buffer
        const uint32_t b = ReadByte(reader);
        if (b == 0 || b == kEndMarker) break;
        if (b == '\r' || b == '\n') {
            // The data goes on: pass the line break and the continuation
            // line's leading blanks; its first byte is taken unexamined.
            ReadTokenStart(inst);
            lineStart = ReaderPosition(reader) - 1;
            continue;
        }
        if (b == '=') {
            // Pad characters end the data, with the rest of their line.
            uint32_t c;
            do {
                c = ReadByte(reader);
            } while (c != '\r' && c != '\n' && c != 0 && c != kEndMarker);
            break;
        }
        if (!kBase64Alphabet[b]) {
            // This line is not data: read it again as a content line.
            if (lineStart != 0) RepositionReader(reader, lineStart);
            break;
        }
    }
    *endOut = Low32(ReaderPosition(reader));
}

void EmbedGraphic(uint32_t start, uint32_t end, Instance *inst) { EmbedGraphic(start, end, MediaTypeRange{}, inst); }

void EmbedGraphic(uint32_t start, uint32_t end, const MediaTypeRange &mediaType, Instance *inst) {
    uint32_t id = 0;
    NewObjectId(inst, &id);
    // The data is the bytes from start up to, not including, end: nothing of
    // the line after it.
    SetObjectInfo(inst, VCF_OBJINFO_FACT, VCF_OBJINFO_RANGE, start, end - start);
    SetObjectInfo(inst, VCF_OBJINFO_FACT, VCF_OBJINFO_FORM, 2, 0);
    if (mediaType.length != 0)
        SetObjectInfo(inst, VCF_OBJINFO_FACT, VCF_OBJINFO_MEDIA_TYPE, mediaType.start, mediaType.length);
    SetObjectInfo(inst, VCF_OBJINFO_END, 0, 0, 0);
    GraphicRecord record{};
    record.words[0] = 196;
    record.words[2] = 1;
    record.words[17] = 1;
    record.words[22] = 1;
    record.words[27] = 1;
    record.words[32] = 1;
    record.words[35] = 4;
    record.words[VCF_GRAPHIC_ID_WORD] = id;
    record.words[41] = 0xFFFFFFFFu;
    record.words[48] = 0xFFFFFFFFu;
    PutGraphic(inst, &record);
}

bool EmbedBase64DataUri(Instance *inst) {
    if (W(inst).encoding == Encoding::QuotedPrintable) return false;
    if (PeekDataScheme(inst) == Peek::No) return false;
    const ReaderMark mark = MarkReader(inst);
    MediaTypeRange mediaType;
    if (!ReadBase64DataHead(&mediaType, inst)) {
        // Not base64 data: the handler reads the value from its start.
        ReturnToMark(mark, inst);
        return false;
    }
    uint32_t start = 0;
    uint32_t end = 0;
    LocateBase64Data(&start, &end, inst);
    EmbedGraphic(start, end, mediaType, inst);
    return true;
}

void EmbedAttachment(uint32_t start, uint32_t end, const char *fileName, const MediaTypeRange &media, Instance *inst) {
    uint32_t id = 0;
    NewObjectId(inst, &id);
    SetObjectInfo(inst, VCF_OBJINFO_FACT, VCF_OBJINFO_ATTACHMENT, start, end);
    if (media.length != 0) SetObjectInfo(inst, VCF_OBJINFO_FACT, VCF_OBJINFO_MEDIA_TYPE, media.start, media.length);
    SetObjectInfo(inst, VCF_OBJINFO_END, 0, 0, 0);
    const ObjectTagRecord tag = {0, id, 0};
    uint32_t &counter = S(inst).objectCounter;
    BeginTag(inst, VCF_TAG_OBJECT, counter, &tag);
    if (fileName != nullptr) {
        for (const auto *p = reinterpret_cast<const uint8_t *>(fileName); *p != 0; ++p) PutChar(inst, *p);
    } else {
        PutStringById(inst, VCF_LABEL_UNNAMED_ATTACHMENT);
        PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    }
    EndTag(inst, VCF_TAG_OBJECT, counter);
    ++counter;
}

}  // namespace vcf
