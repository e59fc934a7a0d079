/*
 * Appends, validates and repairs UTF-8 on top of the inline encoder and decoder in the header, so
 * the check and the repair share one rule for what is well-formed.
 */
#include "viewer/text/utf8.h"

#include <cstring>

namespace vcfview {

void AppendUtf8(uint32_t cp, std::string &out) {
    char bytes[4];
    out.append(bytes, EncodeUtf8(cp, bytes));
}

bool IsValidUtf8(std::string_view bytes) {
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        // ASCII goes eight bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            // A set top bit means a non-ASCII byte somewhere in the word, so NextUtf8 takes over
            // at p.
            if ((word & 0x8080808080808080ull) != 0) break;
            p += 8;
        }
        if (p == end) break;
        uint32_t cp;
        const std::size_t n = NextUtf8(p, end, &cp);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

void DecodeUtf8(std::string_view bytes, std::string &out) {
    ForEachChar(bytes, [&out](uint32_t, std::string_view b) { out.append(b); });
}

}  // namespace vcfview
