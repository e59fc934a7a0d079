// Embedded objects: base64 data is not decoded while rendering; its byte
// range in the input is found and announced to the host, which reads it
// back decoded through VwDoSpecial.
#include "host/routines.h"
#include "input/reader.h"
#include "render/render.h"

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

void EmbedGraphic(uint32_t start, uint32_t end, Instance *inst) {
    uint32_t id = 0;
    NewObjectId(inst, &id);
    // The data is the bytes from start up to, not including, end: nothing of
    // the line after it.
    SetObjectInfo(inst, VCF_OBJINFO_FACT, VCF_OBJINFO_RANGE, start, end - start);
    SetObjectInfo(inst, VCF_OBJINFO_FACT, VCF_OBJINFO_FORM, 2, 0);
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

void EmbedAttachment(uint32_t start, uint32_t end, const char *fileName, MediaType media, Instance *inst) {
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
