// UTF-8: a code point's bytes, the sequence at a position, the characters
// of a text, and whether bytes are well-formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vcfview {

// The UTF-8 form of `cp` into `out` (room for 4 bytes); answers the number
// of bytes.  Surrogates and values above U+10FFFF become U+FFFD.
inline std::size_t EncodeUtf8(uint32_t cp, char *out) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}
// The same appended to `out`.
void AppendUtf8(uint32_t cp, std::string &out);

// Length of the well-formed UTF-8 sequence at `p` (before `end`) and its
// code point; 0 when the sequence is ill-formed (no overlong forms, no
// surrogates, nothing above U+10FFFF).
inline std::size_t NextUtf8(const char *p, const char *end, uint32_t *cp) {
    const auto b0 = static_cast<uint8_t>(p[0]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    std::size_t n;
    uint32_t value;
    uint32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, value = b0 & 0x1Fu, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, value = b0 & 0x0Fu, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, value = b0 & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<uint8_t>(p[i]);
        if ((b & 0xC0u) != 0x80u) return 0;
        value = (value << 6) | (b & 0x3Fu);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return n;
}

// Calls f(codepoint, bytes) for each character of `text`, as DecodeUtf8
// would leave it: an ill-formed sequence (its first byte and the
// continuation bytes after it) is one U+FFFD.
template <typename F>
void ForEachChar(std::string_view text, F &&f) {
    static constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        uint32_t cp;
        const std::size_t n = NextUtf8(p, end, &cp);
        if (n == 0) {
            f(uint32_t{0xFFFD}, kReplacementBytes);
            ++p;
            while (p < end && (static_cast<uint8_t>(*p) & 0xC0u) == 0x80u) ++p;
            continue;
        }
        f(cp, std::string_view(p, n));
        p += n;
    }
}

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);

// Decodes UTF-8, each ill-formed sequence becoming one U+FFFD.
void DecodeUtf8(std::string_view bytes, std::string &out);

}  // namespace vcfview
