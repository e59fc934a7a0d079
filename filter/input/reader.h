// The byte reader: all input reaches the filter through one buffered reader
// over the host's StreamIo, and through the two character readers built on
// it, ReadValueChar (unfolding and escapes) and ReadTokenStart (blanks and
// line breaks before a token).
//
//   inputBuffer                cursor                 inputBuffer + count
//   |<-------- delivered ------>|<---- remaining ---->|
//   ^ bufferStart (input position of the first byte)
//
// ReaderPosition = bufferStart + count - remaining: the position of the next
// byte ReadByte delivers.  Positions exchanged with the rest of the filter
// are the low 32 bits of it; ResolvePosition turns one back into the 64-bit
// position nearest to the reader's (a section is smaller than 2 GiB).
#pragma once

#include "module/instance.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct ByteReader {
    int32_t remaining;     // bytes after cursor; negative once the buffer is spent
    uint32_t count;        // bytes the last Read delivered
    int64_t bufferStart;   // input position of inputBuffer[0]
    uint8_t *cursor;       // next byte to deliver
    StreamIo *stream;      // the host's stream; not owned
    ByteReader *ownBlock;  // the record's own address, released through it
    uint8_t *inputBuffer;  // owned
    uint32_t bufferSize;   // capacity of inputBuffer
};

namespace vcf {

// ReadByte's end marker: no byte can take this value.
constexpr uint32_t kEndMarker = 65535;

constexpr uint32_t kDefaultBufferSize = 2048;

// Bytes allocated past the end of the input buffer: loops that copy a run
// of the buffer in 16-byte pieces may read that far.  The byte right after
// the data a refill delivered is always kBufferSentinel, a line break,
// which ends every run of a value or a token: loops over such runs stop
// there without testing for the end of the buffer at every byte.
constexpr uint32_t kBufferSlack = 16;
constexpr uint8_t kBufferSentinel = '\r';

ByteReader *CreateByteReader(StreamIo *stream);
void DestroyByteReader(ByteReader *reader);

uint32_t RefillByteReader(ByteReader *reader);

// The next byte, 0 to 255, or kEndMarker.
inline uint32_t ReadByte(ByteReader *reader) {
    if (--reader->remaining >= 0) return *reader->cursor++;
    return RefillByteReader(reader);
}

// Give back the byte ReadByte just delivered from the buffer.
inline void UnreadByte(ByteReader *reader) {
    ++reader->remaining;
    --reader->cursor;
}

// A set of byte values, for passing over runs of bytes inside the buffer.
using ByteSet = std::array<bool, 256>;

// Passes over the bytes of the current buffer that are in `set`, without a
// host call: exactly what reading them one by one with ReadByte would do.
// Stops at the first other byte or at the end of the buffer.
inline void SkipBytesIn(ByteReader *reader, const ByteSet &set) {
    if (reader->remaining <= 0) return;
    const uint8_t *p = reader->cursor;
    const uint8_t *const end = p + reader->remaining;
    // Four at a time, without a branch per byte.
    while (end - p >= 4 && (unsigned{set[p[0]]} & unsigned{set[p[1]]} & unsigned{set[p[2]]} & unsigned{set[p[3]]})) p += 4;
    while (p < end && set[*p]) ++p;
    reader->remaining -= static_cast<int32_t>(p - reader->cursor);
    reader->cursor = const_cast<uint8_t *>(p);
}

// Passes over the bytes of the current buffer up to the next CR or LF (the
// same as SkipBytesIn with every other byte), a line at a time.
inline void SkipToLineBreak(ByteReader *reader) {
    if (reader->remaining <= 0) return;
    const uint8_t *p = reader->cursor;
    const std::size_t n = static_cast<std::size_t>(reader->remaining);
    const void *lf = std::memchr(p, '\n', n);
    const std::size_t upToLf = lf ? static_cast<std::size_t>(static_cast<const uint8_t *>(lf) - p) : n;
    const void *cr = std::memchr(p, '\r', upToLf);
    const std::size_t skip = cr ? static_cast<std::size_t>(static_cast<const uint8_t *>(cr) - p) : upToLf;
    reader->remaining -= static_cast<int32_t>(skip);
    reader->cursor += skip;
}

// The reader's buffer as a pointer range, for loops that take the bytes of
// a value one by one without a call while the buffer lasts: next() is
// exactly ReadByte.  The reader itself moves only on commit() (and on a
// refill, which next() does when the range is spent); anything else that
// reads through the reader must come between commit() and load().
class BufferCursor {
public:
    explicit BufferCursor(ByteReader *reader) : reader_(reader) { load(); }

    // The bytes left in the range.
    const uint8_t *at() const { return p_; }
    const uint8_t *end() const { return end_; }
    std::ptrdiff_t left() const { return end_ - p_; }
    void advance(std::ptrdiff_t n) { p_ += n; }
    void moveTo(const uint8_t *p) { p_ = p; }

    uint32_t next() {
        if (p_ < end_) return *p_++;
        return refill();
    }
    // Gives back the byte next() just delivered.
    void unread() { --p_; }

    void commit() {
        reader_->remaining -= static_cast<int32_t>(p_ - reader_->cursor);
        reader_->cursor = const_cast<uint8_t *>(p_);
    }
    void load() {
        p_ = reader_->cursor;
        end_ = reader_->remaining > 0 ? p_ + reader_->remaining : p_;
    }
    ByteReader *reader() const { return reader_; }

private:
    uint32_t refill() {
        commit();
        const uint32_t b = ReadByte(reader_);
        load();
        return b;
    }

    ByteReader *reader_;
    const uint8_t *p_ = nullptr;
    const uint8_t *end_ = nullptr;
};

inline uint64_t ReaderPosition(const ByteReader *reader) {
    return static_cast<uint64_t>(reader->bufferStart + reader->count - reader->remaining);
}

inline uint32_t Low32(uint64_t position) { return static_cast<uint32_t>(position); }

// The 64-bit position with these low 32 bits that lies nearest the reader.
uint64_t ResolvePosition(const ByteReader *reader, uint32_t position);

// Moves the reader so that the next ReadByte delivers the byte at
// `position`.  0, or the failure of the host's seek.
int32_t RepositionReader(ByteReader *reader, uint64_t position);

inline int32_t RepositionReader32(ByteReader *reader, uint32_t position) {
    return RepositionReader(reader, ResolvePosition(reader, position));
}

// ---- character readers ---------------------------------------------------

// Status of ReadValueChar: a character of the logical line, or the line (or
// the input) has ended and the delivered character is not part of the value.
constexpr uint16_t kCharInLine = 0;
constexpr uint16_t kLineEnded = 1;

// The character delivered with kLineEnded when the input itself has ended.
constexpr uint8_t kEndChar = 255;

uint16_t UnfoldLineBreak(Instance *inst, uint8_t *character);
// `escaped` (may be null) is set when the character came from a backslash
// escape, and cleared otherwise.
uint16_t ReadValueCharSlow(Instance *inst, uint8_t *character, uint32_t b, bool *escaped);
uint16_t ReadDoubleByteSlow(Instance *inst, uint8_t *character, uint32_t b, bool *escaped);
uint16_t ReadUnescapedCharSlow(Instance *inst, uint8_t *character, uint32_t b, bool *escaped);

using ValueCharSlowFn = uint16_t (*)(Instance *, uint8_t *, uint32_t, bool *);

// The fast path takes bytes below kPlainLimit that are no line break, no
// backslash and not the end; Slow every other byte (b above kEndMarker: a
// character is pending, nothing read yet).
template <uint32_t kPlainLimit, ValueCharSlowFn Slow>
inline uint16_t ReadValueCharBelow(Instance *inst, uint8_t *character, bool *escaped) {
    SaveAreaHead &s = S(inst);
    if (s.hasPendingChar != Pending::None) return Slow(inst, character, kEndMarker + 1, escaped);
    const uint32_t b = ReadByte(inst->work.reader);
    if (b > '\r' && b != '\\' && b < kPlainLimit) {
        *character = static_cast<uint8_t>(b);
        return kCharInLine;
    }
    return Slow(inst, character, b, escaped);
}

inline uint16_t ReadValueChar(Instance *inst, uint8_t *character) {
    return ReadValueCharBelow<256, ReadValueCharSlow>(inst, character, nullptr);
}

// ReadValueChar for the text of parameters, which knows no backslash
// escapes: a backslash there is a character like any other.
inline uint16_t ReadUnescapedChar(Instance *inst, uint8_t *character) {
    return ReadValueCharBelow<256, ReadUnescapedCharSlow>(inst, character, nullptr);
}

// ReadValueChar that also tells whether the character came from an escape
// (versions 2.0 and 3.0): the component readers keep an escaped ";" inside
// its component.
inline uint16_t ReadValueCharEscaped(Instance *inst, uint8_t *character, bool *escaped) {
    *escaped = false;
    return ReadValueCharBelow<256, ReadValueCharSlow>(inst, character, escaped);
}

// The lead bytes of a host character-set code: None but for the three
// double-byte sets.
constexpr LeadBytes LeadBytesOf(uint32_t code) {
    if (code == VCF_CHARSET_SHIFT_JIS) return LeadBytes::ShiftJis;
    if (code == VCF_CHARSET_GBK || code == VCF_CHARSET_BIG5) return LeadBytes::Wide;
    return LeadBytes::None;
}
constexpr bool IsLeadByte(uint8_t c, LeadBytes set) {
    if (set == LeadBytes::ShiftJis) return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    return set == LeadBytes::Wide && c >= 0x81 && c <= 0xFE;
}
// Whether a value in that set keeps a second byte 0x5C from starting an
// escape in this version: 2.0 and 3.0, as their plain values do.
inline bool TrailBytesGuarded(uint32_t code, uint16_t version) {
    return (version == kVersion20 || version == kVersion30) && LeadBytesOf(code) != LeadBytes::None;
}

// Values of a double-byte set (Shift_JIS, GBK, Big5) in a file with escapes
// (versions 2.0 and 3.0): a 0x5C that is the second byte of a character is
// data and never starts an escape.  When BeginDoubleByteValue answers true
// the value is read with ReadDoubleByteChar (or ReadDoubleByteCharEscaped),
// which hands every byte from 0x80 on to the slow path so that it sees each
// lead byte, until EndDoubleByteValue.
bool BeginDoubleByteValueSlow(uint32_t code, Instance *inst);
inline bool BeginDoubleByteValue(uint32_t code, Instance *inst) {
    if (code != VCF_CHARSET_SHIFT_JIS && code != VCF_CHARSET_GBK && code != VCF_CHARSET_BIG5) return false;
    return BeginDoubleByteValueSlow(code, inst);
}
void EndDoubleByteValue(Instance *inst);
// The first character of such a text, `c`, just read otherwise than by
// ReadDoubleByteChar (a token's first character): a lead byte makes the
// byte after it a second byte.
void NoteDoubleByteLead(uint8_t c, Instance *inst);

inline uint16_t ReadDoubleByteChar(Instance *inst, uint8_t *character) {
    return ReadValueCharBelow<0x80, ReadDoubleByteSlow>(inst, character, nullptr);
}

inline uint16_t ReadDoubleByteCharEscaped(Instance *inst, uint8_t *character, bool *escaped) {
    *escaped = false;
    return ReadValueCharBelow<0x80, ReadDoubleByteSlow>(inst, character, escaped);
}

// ReadValueChar at the common line end, when the buffer holds it whole:
// CR, LF and the first character of the next line (no blank), which then
// waits, as ReadValueChar leaves it; true when that was taken (the line has
// ended), false when nothing was.
inline bool TakeLineEnd(Instance *inst) {
    ByteReader *reader = inst->work.reader;
    SaveAreaHead &s = S(inst);
    if (s.hasPendingChar != Pending::None || reader->remaining < 3) return false;
    const uint8_t *p = reader->cursor;
    if (p[0] != '\r' || p[1] != '\n' || p[2] == ' ' || p[2] == '\t' || p[2] == '\r' || p[2] == '\n') return false;
    s.pendingChar = p[2];
    s.hasPendingChar = Pending::Char;
    reader->remaining -= 3;
    reader->cursor += 3;
    return true;
}

// The character a backslash escape delivers for the byte `d` after the
// backslash (versions 2.0 and up), or 0 when `d` escapes nothing.
constexpr uint8_t EscapedChar(uint32_t d) {
    switch (d) {
    case ',':
    case ';':
    case ':':
    case '\\': return static_cast<uint8_t>(d);
    case 'n':
    case 'N': return '\n';
    default: return 0;
    }
}

// ReadValueChar at a backslash at `p` in a version that decodes escapes,
// when the buffer holds the byte after it and that is no line break: the
// character delivered (the escaped one, or the backslash itself before a
// byte it does not escape, which is then read next), whether it came from
// an escape, and `p` moved past what was taken.  False when the buffer
// cannot decide it: the reader takes it.
inline bool TakeBackslashInBuffer(const uint8_t *&p, const uint8_t *end, uint8_t &c, bool &escaped) {
    if (end - p < 2 || p[1] == '\r' || p[1] == '\n') return false;
    const uint8_t e = EscapedChar(p[1]);
    if (e != 0) {
        c = e;
        escaped = true;
        p += 2;
    } else {
        c = '\\';
        escaped = false;
        p += 1;
    }
    return true;
}

// True when a ReadValueChar result means the input itself has ended (a data
// byte 0xFF always comes with kCharInLine).
inline bool IsEndOfInput(uint16_t status, uint8_t character) {
    return status == kLineEnded && character == kEndChar;
}

// The first character of a token: 0 to 255, or kEndMarker at the end.
uint32_t ReadTokenStart(Instance *inst);

// The input position of the next character, counting a pending character
// as not yet read.
inline uint64_t LogicalPosition(Instance *inst) {
    const uint64_t p = ReaderPosition(inst->work.reader);
    const SaveAreaHead &s = S(inst);
    const bool charWaits = s.hasPendingChar == Pending::Char ||
                           (s.hasPendingChar == Pending::LineEnd && s.afterLineEnd == static_cast<uint8_t>(Pending::Char));
    return charWaits ? p - 1 : p;
}

}  // namespace vcf
