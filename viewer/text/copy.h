// Short copies as two overlapping loads and stores of a word: the small
// appends of the buffered outputs and of the paragraph's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vcfview {

// Copies n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two
// overlapping loads and stores of Word.
template <typename Word>
inline void CopyTwoWords(char *to, const char *from, std::size_t n) {
    Word a, b;
    std::memcpy(&a, from, sizeof a);
    std::memcpy(&b, from + n - sizeof b, sizeof b);
    std::memcpy(to, &a, sizeof a);
    std::memcpy(to + n - sizeof b, &b, sizeof b);
}

// Sixteen bytes, the widest unit the short copies move.
struct WordPair {
    uint64_t a, b;
};

// Copies `n` bytes; copies of up to 32 bytes stay inline, as two
// overlapping loads and stores of the widest word that fits.
inline void CopyBytes(char *to, const char *from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        CopyTwoWords<uint64_t>(to, from, n);
    } else if (n >= 4 && n < 8) {
        CopyTwoWords<uint32_t>(to, from, n);
    } else if (n >= 2 && n < 4) {
        CopyTwoWords<uint16_t>(to, from, n);
    } else if (n == 1) {
        *to = *from;
    } else if (n > 16 && n <= 32) {
        CopyTwoWords<WordPair>(to, from, n);
    } else if (n > 32) {
        std::memcpy(to, from, n);
    }
}

// CopyBytes for a copy of 1 to 32 bytes, always inline: for the hot short
// copies of a format that makes many.
[[gnu::always_inline]] inline void CopyUpTo32(char *to, const char *from, std::size_t n) {
    if (n > 16) CopyTwoWords<WordPair>(to, from, n);
    else if (n >= 8) CopyTwoWords<uint64_t>(to, from, n);
    else if (n >= 4) CopyTwoWords<uint32_t>(to, from, n);
    else if (n >= 2) CopyTwoWords<uint16_t>(to, from, n);
    else *to = *from;
}

}  // namespace vcfview
