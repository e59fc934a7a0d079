// Decoding steps shared by the readers that take a value's bytes straight
// from the reader's buffer (BufferCursor): quoted-printable escapes and
// UTF-8 sequences, each taking exactly the bytes its ReadByte form takes;
// and the runs of bytes that reach the host as they stand.
#pragma once

#include "input/reader.h"
#include "render/render.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace vcf {

// Digit values of a quoted-printable escape: 0 to 15, 255 for any other byte.
inline constexpr std::array<uint8_t, 256> kHexDigit = [] {
    std::array<uint8_t, 256> t{};
    t.fill(255);
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<uint8_t>(c - 'a' + 10);
    return t;
}();

// The byte of "=" c1 c2: an invalid first digit gives 0xF0, an invalid
// second 0x0F.
inline uint8_t HexByte(uint32_t c1, uint32_t c2) {
    return static_cast<uint8_t>((kHexDigit[c1 & 0xFF] * 16u + (kHexDigit[c2 & 0xFF] & 15u)) & 255u);
}

// Number of leading 1 bits of a lead byte, at most 8.
inline constexpr std::array<uint8_t, 256> kSequenceLength = [] {
    std::array<uint8_t, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) {
        uint8_t n = 0;
        while (n < 8 && (b & (0x80u >> n)) != 0) ++n;
        t[b] = n;
    }
    return t;
}();

// A four-byte value: supplementary characters decode; above U+10FFFF is
// invalid; an overlong form goes out as its one code.
inline int32_t FourByteValue(uint32_t lead, uint32_t c1, uint32_t c2, uint32_t c3) {
    const uint32_t value = ((lead & 0x07u) << 18) | ((c1 & 0x3Fu) << 12) | ((c2 & 0x3Fu) << 6) | (c3 & 0x3Fu);
    return value > 0x10FFFFu ? kInvalidChar : static_cast<int32_t>(value);
}

// One UTF-8 sequence after its lead byte (at least 0x80): `continuation()`
// delivers a continuation byte (quoted-printable decoded where the value
// is), `raw()` a byte passed over unexamined.
template <typename Continuation, typename Raw>
inline int32_t DecodeUtf8Sequence(uint32_t lead, Continuation &&continuation, Raw &&raw) {
    const uint8_t n = kSequenceLength[lead & 0xFF];
    if (n == 2) {
        const uint32_t c1 = continuation();
        return static_cast<int32_t>(((lead & 0x1Fu) << 6) | (c1 & 0x3Fu));
    }
    if (n == 3) {
        const uint32_t c1 = continuation();
        const uint32_t c2 = continuation();
        return static_cast<int32_t>(((lead & 0x0Fu) << 12) | ((c1 & 0x3Fu) << 6) | (c2 & 0x3Fu));
    }
    if (n == 4 && lead <= 0xF4) {
        const uint32_t c1 = continuation();
        const uint32_t c2 = continuation();
        const uint32_t c3 = continuation();
        return FourByteValue(lead, c1, c2, c3);
    }
    for (int i = 1; i < n; ++i) raw();
    return kInvalidChar;
}

// The escape at `p`, right after a "=", when the buffer holds a two-digit
// escape there (not a soft line break, nor a "=" that may start one): its
// byte, and `p` moved past it; else false, nothing taken.
inline bool EscapeInBuffer(const uint8_t *&p, const uint8_t *end, uint8_t &out) {
    if (end - p < 2 || p[0] == '\r' || p[0] == '\n' || p[0] == '=') return false;
    out = HexByte(p[0], p[1]);
    p += 2;
    return true;
}

// DecodeUtf8FromReader on bytes the buffer holds: the sequence after
// `lead` (at least 0x80), when all of it is there in the plain forms
// (continuation bytes as they stand or, in a quoted-printable value, as
// two-digit escapes); its character in `out`, and `p` moved past it.  Else
// false and nothing taken: the reader takes the sequence.
inline bool DecodeUtf8InBuffer(uint32_t lead, bool quotedPrintable, const uint8_t *&p, const uint8_t *end,
                               int32_t &out) {
    const uint8_t n = kSequenceLength[lead & 0xFF];
    const uint8_t *q = p;
    const bool decoded = n == 2 || n == 3 || (n == 4 && lead <= 0xF4);
    if (!decoded) {
        // The bytes the sequence announces, passed over unexamined.
        if (end - q < n - 1) return false;
        p = q + (n - 1);
        out = kInvalidChar;
        return true;
    }
    uint32_t c[3] = {0, 0, 0};
    for (int i = 0; i < n - 1; ++i) {
        if (q >= end) return false;
        if (*q != '=' || !quotedPrintable) {
            c[i] = *q++;
            continue;
        }
        if (end - q < 3 || q[1] == '\r' || q[1] == '\n' || q[1] == '=') return false;
        c[i] = HexByte(q[1], q[2]);
        q += 3;
    }
    int i = 0;
    out = DecodeUtf8Sequence(lead, [&] { return c[i++]; }, [] {});
    p = q;
    return true;
}

// After a "=" that `cur` delivered: the escape, from the buffer when it
// holds a two-digit escape, else through DecodeQuotedPrintableEscape (soft
// line breaks, the end of the buffer or of the input).
inline QpEscape TakeEscape(BufferCursor &cur, Instance *inst, uint8_t &out) {
    const uint8_t *p = cur.at();
    if (EscapeInBuffer(p, cur.end(), out)) {
        cur.moveTo(p);
        return QpEscape::Byte;
    }
    cur.commit();
    const QpEscape e = DecodeQuotedPrintableEscape(&out, inst);
    cur.load();
    return e;
}

// DecodeUtf8FromReader with the reader at `cur`: the same bytes taken, the
// same result.
inline int32_t DecodeUtf8FromCursor(uint32_t lead, BufferCursor &cur, Instance *inst) {
    const uint8_t *p = cur.at();
    int32_t code;
    if (DecodeUtf8InBuffer(lead, inst->work.encoding == Encoding::QuotedPrintable, p, cur.end(), code)) {
        cur.moveTo(p);
        return code;
    }
    cur.commit();
    code = DecodeUtf8FromReader(lead, inst);
    cur.load();
    return code;
}

// ---- runs of plain bytes ---------------------------------------------------

// Bytes that reach the host as they stand, one PutChar each: every byte but
// those of `special` and, under UTF-8, those from 0x80 on.
constexpr ByteSet PlainSet(bool utf8, std::initializer_list<uint8_t> special) {
    ByteSet set{};
    for (std::size_t b = 0; b < 256; ++b) set[b] = !utf8 || b < 0x80;
    for (uint8_t b : special) set[b] = false;
    return set;
}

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
// no `plain` set holds (a NUL may be in it there).
inline const uint8_t *PutPlainRun(const uint8_t *p, const uint8_t *end, const ByteSet &plain, const Instance *inst) {
    if (p >= end) return p;
    return PutPlainText(p, plain, inst);
}

}  // namespace vcf
