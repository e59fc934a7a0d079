// Base64 for the tests, written apart from the module's and the viewer's
// own: the standard alphabet, padded.  Header-only, so that every suite can
// use it without linking the module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testbase64 {

inline std::string Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto at = [&](std::size_t k) { return k < bytes.size() ? uint32_t{static_cast<uint8_t>(bytes[k])} : 0u; };
        const uint32_t group = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return out;
}

inline std::string Encode(const std::vector<uint8_t> &bytes) {
    return Encode(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

// The bytes of `text` up to its first character outside the alphabet (the
// padding included); blanks and tabs are passed over.
inline std::string Decode(std::string_view text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == ' ' || c == '\t') continue;
        else break;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

}  // namespace testbase64
