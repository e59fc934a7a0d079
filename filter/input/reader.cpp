#include "input/reader.h"

#include "host/options.h"
#include "host/stream.h"
#include "module/memory.h"

#include <array>
#include <cstring>

namespace vcf {
namespace {

constexpr uint64_t k4GiB = uint64_t{1} << 32;
constexpr uint64_t k2GiB = uint64_t{1} << 31;

// Buffer size from host option 112 (KiB).  A size of 0 (also when the
// multiplication wraps in 32 bits) or of 2 GiB and more, which the signed
// `remaining` cannot count, selects the default.
uint32_t BufferSizeFromOption() {
    std::array<uint32_t, 4> value{};   // 16 bytes, zeroed: the store may write that much
    uint32_t size = sizeof(value);
    uint32_t kib = kDefaultBufferKib;
    if (UTGetGlobalOption(kOptionBufferKib, value.data(), &size) == 0) kib = value[0];
    const uint32_t bytes = kib * 1024u;
    if (bytes == 0 || bytes >= k2GiB) return kDefaultBufferSize;
    return bytes;
}

bool IsBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr ByteSet kTokenBlanks = [] {
    ByteSet set{};
    set[' '] = set['\t'] = set['\r'] = set['\n'] = true;
    return set;
}();

}  // namespace

ByteReader *CreateByteReader(StreamIo *stream) {
    const uint32_t bufferSize = BufferSizeFromOption();
    auto *reader = static_cast<ByteReader *>(Allocate(sizeof(ByteReader)));
    if (reader == nullptr) return nullptr;
    std::memset(reader, 0, sizeof(ByteReader));
    reader->ownBlock = reader;
    reader->inputBuffer = static_cast<uint8_t *>(Allocate(std::size_t{bufferSize} + kBufferSlack));
    if (reader->inputBuffer == nullptr) {
        Release(reader);
        return nullptr;
    }
    reader->inputBuffer[0] = kBufferSentinel;
    reader->stream = stream;
    reader->bufferSize = bufferSize;
    reader->remaining = 0;
    reader->count = 0;
    reader->bufferStart = 0;
    return reader;
}

void DestroyByteReader(ByteReader *reader) {
    ByteReader *block = reader->ownBlock;
    if (reader->inputBuffer != nullptr) Release(reader->inputBuffer);
    Release(block);
}

uint32_t RefillByteReader(ByteReader *reader) {
    StreamIo *stream = reader->stream;
    const bool use64 = StreamGetInfo(stream, VCF_INFO_64BIT, nullptr) == 0 &&
                       stream->Seek64 != nullptr && stream->Tell64 != nullptr;
    reader->bufferStart += reader->count;
    const uint64_t start = static_cast<uint64_t>(reader->bufferStart);

    // Never trust the stream's own position across refills: read at
    // bufferStart.  A Tell that fails tells nothing, so seek then as well.
    bool positioned = true;
    if (use64) {
        uint64_t at = 0;
        const bool known = StreamTell64(stream, &at) == 0;
        if (!known || at != start) positioned = StreamSeek64(stream, start) == 0;
    } else {
        uint32_t at = 0;
        const bool known = StreamTell(stream, &at) == 0;
        if (!known || at != Low32(start)) positioned = start < k4GiB && StreamSeek(stream, Low32(start)) == 0;
    }

    reader->count = 0;
    if (positioned) {
        uint32_t count = 0;
        if (StreamRead(stream, reader->inputBuffer, reader->bufferSize, &count) == 0)
            reader->count = count > reader->bufferSize ? reader->bufferSize : count;
    }

    reader->inputBuffer[reader->count] = kBufferSentinel;
    reader->cursor = reader->inputBuffer + 1;
    if (reader->count == 0) {
        reader->remaining = 0;
        return kEndMarker;
    }
    reader->remaining = static_cast<int32_t>(reader->count) - 1;
    return reader->inputBuffer[0];
}

uint64_t ResolvePosition(const ByteReader *reader, uint32_t position) {
    const uint64_t here = ReaderPosition(reader);
    uint64_t candidate = (here & ~(k4GiB - 1)) | position;
    if (candidate > here && candidate - here > k2GiB && candidate >= k4GiB) candidate -= k4GiB;
    else if (candidate < here && here - candidate > k2GiB) candidate += k4GiB;
    return candidate;
}

int32_t RepositionReader(ByteReader *reader, uint64_t position) {
    const uint64_t start = static_cast<uint64_t>(reader->bufferStart);
    if (position >= start && position < start + reader->count) {
        reader->remaining = static_cast<int32_t>(start + reader->count - position);
        reader->cursor = reader->inputBuffer + reader->count - reader->remaining;
        return 0;
    }
    reader->remaining = 0;
    reader->count = 0;
    reader->bufferStart = static_cast<int64_t>(position);
    StreamIo *stream = reader->stream;
    if (position < k4GiB) return StreamSeek(stream, Low32(position));
    // Past 4 GiB only the 64-bit operations can get there.
    const bool use64 = StreamGetInfo(stream, VCF_INFO_64BIT, nullptr) == 0 &&
                       stream->Seek64 != nullptr && stream->Tell64 != nullptr;
    return use64 ? StreamSeek64(stream, position) : kMissingOperation;
}

uint16_t UnfoldLineBreak(Instance *inst, uint8_t *character) {
    ByteReader *reader = inst->work.reader;
    SaveAreaHead &s = S(inst);
    const uint8_t lineBreak = *character;
    for (;;) {
        uint32_t w;
        do {
            w = ReadByte(reader);
        } while (w == '\r' || w == '\n');
        if (w == kEndMarker) {
            *character = lineBreak;
            s.hasPendingChar = Pending::EndOfInput;
            return kLineEnded;
        }
        if (w != ' ' && w != '\t') {
            *character = lineBreak;
            s.pendingChar = static_cast<uint8_t>(w);
            s.hasPendingChar = Pending::Char;
            return kLineEnded;
        }
        // A fold: the logical line goes on.
        *character = static_cast<uint8_t>(w);
        const uint32_t d = ReadByte(reader);
        if (d == kEndMarker) return kLineEnded;
        if (d == '\r' || d == '\n') {
            // The continuation line holds nothing but its blank, and the
            // line break after it is a line break again, never a character
            // of the value.  2.0 and 3.0 drop the blank and look past it;
            // 2.1 delivers the blank and leaves the break to the next read.
            if (s.versionCode != 1) continue;
            UnreadByte(reader);
            return kCharInLine;
        }
        if (s.versionCode == 1) {
            // 2.1 keeps the fold's blank: only the line break disappears.
            s.pendingChar = static_cast<uint8_t>(d);
            s.hasPendingChar = Pending::Char;
            return kCharInLine;
        }
        *character = static_cast<uint8_t>(d);
        return kCharInLine;
    }
}

namespace {

// The last step of reading a value character `c` (read as `b`, after any
// unfolding): a backslash escape in versions 2.0 and 3.0, and the end of
// the input.
inline uint16_t DeliverValueChar(Instance *inst, uint8_t *character, uint8_t c, uint16_t status, uint32_t b,
                                 bool *escaped) {
    SaveAreaHead &s = S(inst);
    if (s.versionCode >= 2 && c == '\\') {
        ByteReader *reader = inst->work.reader;
        uint32_t d = ReadByte(reader);
        if (d == '\r' || d == '\n') {
            // Escapes are decoded after unfolding, so a fold may fall
            // between the backslash and the character it escapes.
            uint8_t after = static_cast<uint8_t>(d);
            if (UnfoldLineBreak(inst, &after) == kLineEnded) {
                // Not a fold: the backslash is the last character of its
                // line, and the line end comes with the next call.
                s.lineEndChar = after;
                s.afterLineEnd = static_cast<uint8_t>(s.hasPendingChar);
                s.hasPendingChar = Pending::LineEnd;
                *character = c;
                return status;
            }
            d = after;   // the first character after the fold, just read
        }
        const uint8_t e = d == kEndMarker ? 0 : EscapedChar(d);
        if (d == kEndMarker) {
            status = kLineEnded;
        } else if (e != 0) {
            c = e;
            if (escaped != nullptr) *escaped = true;
        } else {
            UnreadByte(reader);
        }
    }
    if (b == kEndMarker) status = kLineEnded;
    *character = c;
    return status;
}

}  // namespace

namespace {

// The slow path of ReadValueChar, and of ReadUnescapedChar without the
// backslash escapes.
template <bool kEscapes>
inline uint16_t ReadCharSlow(Instance *inst, uint8_t *character, uint32_t b, bool *escaped) {
    SaveAreaHead &s = S(inst);
    if (escaped != nullptr) *escaped = false;
    if (s.hasPendingChar == Pending::Char) {
        s.hasPendingChar = Pending::None;
        *character = s.pendingChar;
        return kCharInLine;
    }
    if (s.hasPendingChar == Pending::EndOfInput) {
        s.hasPendingChar = Pending::None;
        *character = kEndChar;
        return kLineEnded;
    }
    if (s.hasPendingChar == Pending::LineEnd) {
        s.hasPendingChar = static_cast<Pending>(s.afterLineEnd);
        *character = s.lineEndChar;
        return kLineEnded;
    }
    ByteReader *reader = inst->work.reader;
    if (b > kEndMarker) b = ReadByte(reader);
    uint8_t c = static_cast<uint8_t>(b);
    if (c == '\r' && reader->remaining >= 2 && reader->cursor[0] == '\n' && !IsBlank(reader->cursor[1])) {
        // The common line end whole in the buffer: CR LF and the first
        // character of the next line, which waits.
        s.pendingChar = reader->cursor[1];
        s.hasPendingChar = Pending::Char;
        reader->remaining -= 2;
        reader->cursor += 2;
        if (escaped != nullptr) *escaped = false;
        *character = c;
        return kLineEnded;
    }
    uint16_t status = kCharInLine;
    if (c == '\n') status = UnfoldLineBreak(inst, &c);
    if (c == '\r') status = UnfoldLineBreak(inst, &c);
    if constexpr (kEscapes) {
        return DeliverValueChar(inst, character, c, status, b, escaped);
    } else {
        if (b == kEndMarker) status = kLineEnded;
        *character = c;
        return status;
    }
}

}  // namespace

uint16_t ReadValueCharSlow(Instance *inst, uint8_t *character, uint32_t b, bool *escaped) {
    return ReadCharSlow<true>(inst, character, b, escaped);
}

uint16_t ReadUnescapedCharSlow(Instance *inst, uint8_t *character, uint32_t b, bool *escaped) {
    return ReadCharSlow<false>(inst, character, b, escaped);
}

uint16_t ReadDoubleByteSlow(Instance *inst, uint8_t *character, uint32_t b, bool *escaped) {
    // What the unfolding read ahead, and the end of the input, are what
    // they are in any value.
    if (b >= kEndMarker) return ReadValueCharSlow(inst, character, b, escaped);
    if (escaped != nullptr) *escaped = false;
    WorkingState &w = inst->work;
    ByteReader *reader = w.reader;
    uint8_t c = static_cast<uint8_t>(b);
    uint64_t at = ReaderPosition(reader) - 1;   // where c stands
    if (c == '\n' || c == '\r') {
        const uint16_t status = UnfoldLineBreak(inst, &c);
        if (status != kCharInLine) {
            *character = c;
            return status;
        }
        // A fold: the byte after it goes on with a character that the line
        // break cut in two.
        const uint64_t after = ReaderPosition(reader) - 1;
        if (w.trailPos == at) w.trailPos = after;
        at = after;
    }
    if (at == w.trailPos) {
        // The second byte of a character: data, a 0x5C too.
        w.trailPos = kNoTrail;
        *character = c;
        return kCharInLine;
    }
    if (IsLeadByte(c, w.leadBytes)) w.trailPos = at + 1;
    return DeliverValueChar(inst, character, c, kCharInLine, b, escaped);
}

uint32_t ReadTokenStart(Instance *inst) {
    SaveAreaHead &s = S(inst);
    if (s.hasPendingChar == Pending::LineEnd) s.hasPendingChar = static_cast<Pending>(s.afterLineEnd);
    if (s.hasPendingChar == Pending::Char) {
        s.hasPendingChar = Pending::None;
        if (!IsBlank(s.pendingChar)) return s.pendingChar;
    } else if (s.hasPendingChar == Pending::EndOfInput) {
        s.hasPendingChar = Pending::None;
        return kEndMarker;
    }
    ByteReader *reader = inst->work.reader;
    for (;;) {
        SkipBytesIn(reader, kTokenBlanks);
        const uint32_t b = ReadByte(reader);
        if (!IsBlank(b)) return b;
    }
}

bool BeginDoubleByteValueSlow(uint32_t code, Instance *inst) {
    if (!TrailBytesGuarded(code, S(inst).versionCode)) return false;
    WorkingState &w = inst->work;
    w.leadBytes = LeadBytesOf(code);
    w.trailPos = kNoTrail;
    return true;
}

void NoteDoubleByteLead(uint8_t c, Instance *inst) {
    WorkingState &w = inst->work;
    if (IsLeadByte(c, w.leadBytes)) w.trailPos = ReaderPosition(w.reader);
}

void EndDoubleByteValue(Instance *inst) {
    WorkingState &w = inst->work;
    w.leadBytes = LeadBytes::None;
    w.trailPos = kNoTrail;
}

}  // namespace vcf
