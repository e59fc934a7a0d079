// The escaping every format needs, appending to any output with
// append(const char *, size_t) and push_back(char) (a Writer, a
// std::string).  Text is taken as UTF-8; an ill-formed sequence is one
// U+FFFD (see ForEachChar).  Plain ASCII goes through in whole runs.
#pragma once

#include "viewer/text/utf8.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vcfview {

inline constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";

namespace escape {

// Byte classes: 0 passes as it is, 1 needs a look.
constexpr std::array<uint8_t, 256> MakeClasses(std::string_view special, bool tabAndLineFeedPlain) {
    std::array<uint8_t, 256> c{};
    for (int b = 0; b < 256; ++b) c[b] = (b < 0x20 || b >= 0x7F) ? 1 : 0;
    if (tabAndLineFeedPlain) c['\t'] = c['\n'] = 0;
    for (char s : special) c[static_cast<uint8_t>(s)] = 1;
    return c;
}
inline constexpr auto kPrintable = MakeClasses("", true);
inline constexpr auto kOneLine = MakeClasses("", false);
inline constexpr auto kHtml = MakeClasses("&<>\"'", false);
inline constexpr auto kJson = MakeClasses("\"\\", false);

// A control character that must not reach a terminal or a page: C0 but tab
// and line feed, DEL, C1.
constexpr bool Unsafe(uint32_t cp) { return (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F); }

// Eight bytes at a time: true when none of them needs a look (printable
// ASCII, none of the given specials).  Tabs and line feeds get their look
// one byte at a time.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;
constexpr uint64_t HasZero(uint64_t v) { return (v - kOnes) & ~v & kHighs; }
template <char... Specials>
constexpr bool WordPlain(uint64_t w) {
    const uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;   // a byte below 0x20
    const uint64_t above = ((w + kOnes) | w) & kHighs;         // a byte above 0x7E
    return (below | above | (HasZero(w ^ (kOnes * static_cast<uint8_t>(Specials))) | ... | 0)) == 0;
}

// Calls plain(run) for runs of bytes of class 0 and special(cp, bytes) for
// every other character.
template <typename Word, typename Plain, typename Special>
void Scan(std::string_view text, const std::array<uint8_t, 256> &classes, Word &&wordPlain, Plain &&plain,
          Special &&special) {
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        const char *run = p;
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (!wordPlain(w)) break;
            p += 8;
        }
        while (p < end && classes[static_cast<uint8_t>(*p)] == 0) ++p;
        if (p != run) plain(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        uint32_t cp;
        const std::size_t n = NextUtf8(p, end, &cp);
        if (n == 0) {
            special(uint32_t{0xFFFD}, kReplacementText);
            ++p;
            while (p < end && (static_cast<uint8_t>(*p) & 0xC0u) == 0x80u) ++p;
            continue;
        }
        special(cp, std::string_view(p, n));
        p += n;
    }
}

}  // namespace escape

// Text made safe to show: control characters (C0 but tab and line feed,
// DEL, C1) become U+FFFD.  With `oneLine`, tabs and line breaks too (names in
// messages, headings and list lines).
template <typename Out>
void AppendPrintable(Out &out, std::string_view text, bool oneLine = false) {
    escape::Scan(
        text, oneLine ? escape::kOneLine : escape::kPrintable, [](uint64_t w) { return escape::WordPlain<>(w); },
        [&](const char *p, std::size_t n) { out.append(p, n); },
        [&](uint32_t cp, std::string_view bytes) {
            if (escape::Unsafe(cp) || (oneLine && (cp == '\t' || cp == '\n'))) out.append(kReplacementText.data(), 3);
            else out.append(bytes.data(), bytes.size());
        });
}

namespace escape {
// Eight bytes at a time: true when none is one of the HTML specials & < > "
// '.  0x26 and 0x27 differ only in bit 0, 0x3C and 0x3E only in bit 1, so
// three compares cover the five.
[[gnu::always_inline]] constexpr bool WordHtmlFree(uint64_t w) {
    return (HasZero(w ^ (kOnes * 0x22)) | HasZero((w | kOnes) ^ (kOnes * 0x27)) |
            HasZero((w | (kOnes * 0x02)) ^ (kOnes * 0x3E))) == 0;
}
// The same, and every byte printable ASCII.
constexpr bool WordHtmlPlain(uint64_t w) { return WordPlain<>(w) && WordHtmlFree(w); }
// True when `test` holds for a text of 1 to 16 bytes, read as one or two
// (overlapping) words whose bytes are all bytes of the text.
template <bool (*Test)(uint64_t)>
[[gnu::always_inline]] inline bool ShortTextIs(const char *p, std::size_t n) {
    if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
        return Test(a) && Test(b);
    }
    if (n >= 4) {
        uint32_t x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        return Test(x | (uint64_t{y} << 32));
    }
    const uint64_t x = static_cast<uint8_t>(p[0]) | (uint64_t{static_cast<uint8_t>(p[n / 2])} << 8) |
                       (uint64_t{static_cast<uint8_t>(p[n - 1])} << 16) | (uint64_t{static_cast<uint8_t>(p[0])} << 24);
    return Test(x | (x << 32));
}
#if defined(__SSE2__)
// The HTML specials among 16 bytes, a bit each (bit i for byte i); the
// same three compares as WordHtmlFree.
inline unsigned HtmlSpecials16(__m128i v) {
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x22));
    const __m128i amp = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x01)), _mm_set1_epi8(0x27));
    const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(quote, _mm_or_si128(amp, angle))));
}
inline __m128i Load16(const char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
#endif
#if defined(__SSE2__)
// A text of 1 to 16 bytes in one vector of its bytes only (some twice), as
// ShortTextIs reads it: two overlapping words, two overlapping halves of a
// word, or the first, middle and last byte.
[[gnu::always_inline]] inline __m128i ShortTextVector(const char *p, std::size_t n) {
    uint64_t a, b;
    if (n >= 8) {
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
    } else if (n >= 4) {
        uint32_t x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        a = b = x | (uint64_t{y} << 32);
    } else {
        const uint64_t x = static_cast<uint8_t>(p[0]) | (uint64_t{static_cast<uint8_t>(p[n / 2])} << 8) |
                           (uint64_t{static_cast<uint8_t>(p[n - 1])} << 16) |
                           (uint64_t{static_cast<uint8_t>(p[0])} << 24);
        a = b = x | (x << 32);
    }
    return _mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a));
}
#endif
// ShortTextIs<WordHtmlFree>: a text of 1 to 16 bytes in one vector, three
// compares for all.
inline bool ShortTextHtmlFree(const char *p, std::size_t n) {
#if defined(__SSE2__)
    return HtmlSpecials16(ShortTextVector(p, n)) == 0;
#else
    return ShortTextIs<WordHtmlFree>(p, n);
#endif
}
#if defined(__SSE2__)
// Bits of the bytes among 16 that are no printable ASCII or one of HTML's
// specials: below 0x20 or above 0x7F (negative as signed bytes) or 0x7F.
inline unsigned HtmlUnplain16(__m128i v) {
    const __m128i odd = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    return HtmlSpecials16(v) | static_cast<unsigned>(_mm_movemask_epi8(odd));
}
#endif
// ShortTextIs<WordHtmlPlain> for 1 to 32 bytes: as one vector, or (above
// 16) two overlapping vectors.
inline bool TextUpTo32HtmlPlain(const char *p, std::size_t n) {
#if defined(__SSE2__)
    if (n > 16) return (HtmlUnplain16(Load16(p)) | HtmlUnplain16(Load16(p + n - 16))) == 0;
    return HtmlUnplain16(ShortTextVector(p, n)) == 0;
#else
    if (n > 16) return ShortTextIs<WordHtmlPlain>(p, 16) && ShortTextIs<WordHtmlPlain>(p + 16, n - 16);
    return ShortTextIs<WordHtmlPlain>(p, n);
#endif
}
// The same for 1 to 32 bytes: above 16, as two overlapping vectors.
inline bool TextUpTo32HtmlFree(const char *p, std::size_t n) {
#if defined(__SSE2__)
    if (n > 16) return (HtmlSpecials16(Load16(p)) | HtmlSpecials16(Load16(p + n - 16))) == 0;
    return ShortTextHtmlFree(p, n);
#else
    if (n > 16) return ShortTextIs<WordHtmlFree>(p, 16) && ShortTextIs<WordHtmlFree>(p + 16, n - 16);
    return ShortTextIs<WordHtmlFree>(p, n);
#endif
}
inline std::string_view HtmlEntity(char c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return "&#39;";
    }
}
}  // namespace escape

// For HTML text and attribute values: also & < > " ' escaped, and U+FFFE and
// U+FFFF replaced.  A short text with nothing to escape, the common case,
// is one test and one append.
template <typename Out>
void AppendHtml(Out &out, std::string_view text) {
    if (text.size() - 1 < 32 && escape::TextUpTo32HtmlPlain(text.data(), text.size())) {
        out.append(text.data(), text.size());
        return;
    }
    escape::Scan(
        text, escape::kHtml, [](uint64_t w) { return escape::WordHtmlPlain(w); },
        [&](const char *p, std::size_t n) { out.append(p, n); },
        [&](uint32_t cp, std::string_view bytes) {
            std::string_view r;
            switch (cp) {
            case '&': r = "&amp;"; break;
            case '<': r = "&lt;"; break;
            case '>': r = "&gt;"; break;
            case '"': r = "&quot;"; break;
            case '\'': r = "&#39;"; break;
            default: r = escape::Unsafe(cp) || cp == 0xFFFE || cp == 0xFFFF ? kReplacementText : bytes;
            }
            out.append(r.data(), r.size());
        });
}

namespace escape {
// True when none of the 1 to 32 bytes at `p` needs a JSON escape (all
// printable ASCII but " and \\).
[[gnu::always_inline]] inline bool TextUpTo32JsonPlain(const char *p, std::size_t n) {
    constexpr auto plain = &WordPlain<'"', '\\'>;
    if (n <= 16) return ShortTextIs<plain>(p, n);
    return ShortTextIs<plain>(p, 16) && ShortTextIs<plain>(p + n - 16, 16);
}
}  // namespace escape

// The inside of a JSON string: every control character escaped, and U+2028
// and U+2029.
template <typename Out>
void AppendJsonText(Out &out, std::string_view text) {
    // A short text with nothing to escape, the common case (dates, names of
    // rule parts), is one test and one append.
    if (text.size() - 1 < 16 && escape::ShortTextIs<&escape::WordPlain<'"', '\\'>>(text.data(), text.size())) {
        out.append(text.data(), text.size());
        return;
    }
    escape::Scan(
        text, escape::kJson, [](uint64_t w) { return escape::WordPlain<'"', '\\'>(w); },
        [&](const char *p, std::size_t n) { out.append(p, n); },
        [&](uint32_t cp, std::string_view bytes) {
            switch (cp) {
            case '"': out.append("\\\"", 2); return;
            case '\\': out.append("\\\\", 2); return;
            case '\n': out.append("\\n", 2); return;
            case '\t': out.append("\\t", 2); return;
            case '\r': out.append("\\r", 2); return;
            default: break;
            }
            if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
                constexpr std::string_view kHex = "0123456789ABCDEF";
                const char buf[6] = {'\\', 'u', kHex[(cp >> 12) & 15], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15],
                                     kHex[cp & 15]};
                out.append(buf, sizeof buf);
            } else {
                out.append(bytes.data(), bytes.size());
            }
        });
}

// A JSON string with its quotes.
template <typename Out>
void AppendJsonString(Out &out, std::string_view text) {
    out.push_back('"');
    AppendJsonText(out, text);
    out.push_back('"');
}

// The same for text known to be well-formed UTF-8 without control
// characters (but tabs and line breaks), DEL, C1 controls, U+2028, U+2029,
// U+FFFE or U+FFFF (ParagraphView::safe): only the ASCII specials need a
// look, and bytes above 0x7F go through as they are.
namespace escape {
template <char... Specials>
constexpr bool WordFree(uint64_t w) {
    return ((HasZero(w ^ (kOnes * static_cast<uint8_t>(Specials))) | ... | 0)) == 0;
}
// The same with tab and line feed also special, in one test of the bytes
// below 0x0B (safe text has no other byte there).
template <char... Specials>
constexpr bool WordFreeNoTabOrLine(uint64_t w) {
    const uint64_t below = (w - kOnes * 0x0B) & ~w & kHighs;
    return (below | (HasZero(w ^ (kOnes * static_cast<uint8_t>(Specials))) | ... | 0)) == 0;
}
template <typename Out, typename Word, typename Replace>
void ScanSafe(Out &out, std::string_view text, Word &&wordFree, const std::array<uint8_t, 256> &special,
              Replace &&replace) {
    const char *p = text.data();
    const char *const end = p + text.size();
    const char *run = p;
    while (p < end) {
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (wordFree(w)) {
                p += 8;
                continue;
            }
        }
        const auto b = static_cast<uint8_t>(*p);
        if (special[b] == 0) {
            ++p;
            continue;
        }
        if (p != run) out.append(run, static_cast<std::size_t>(p - run));
        const std::string_view r = replace(static_cast<char>(b));
        out.append(r.data(), r.size());
        run = ++p;
    }
    if (p != run) out.append(run, static_cast<std::size_t>(p - run));
}
constexpr std::array<uint8_t, 256> Specials(std::string_view chars) {
    std::array<uint8_t, 256> c{};
    for (char s : chars) c[static_cast<uint8_t>(s)] = 1;
    return c;
}
inline constexpr auto kHtmlSafe = Specials("&<>\"'");
inline constexpr auto kJsonSafe = Specials("\"\\\t\n");
}  // namespace escape

namespace escape {
#if defined(__SSE2__)
// The entities of HTML's specials, each padded to a word for a store of
// one size.
struct EntityWord {
    char text[8];
    uint8_t size;
};
inline constexpr EntityWord kEntityWords[5] = {{"&amp;", 5}, {"&lt;", 4}, {"&gt;", 4}, {"&quot;", 6}, {"&#39;", 5}};
inline const EntityWord &EntityWordOf(char c) {
    switch (c) {
    case '&': return kEntityWords[0];
    case '<': return kEntityWords[1];
    case '>': return kEntityWords[2];
    case '"': return kEntityWords[3];
    default: return kEntityWords[4];
    }
}

// AppendHtmlSafe of a text of 16 bytes or more straight into an output
// with room() and advance(): sixteen bytes at a time, tested and stored in
// one go, the bytes of a special written over by its entity.  What is left
// for the caller (the text's end where the room ran out, or where its last
// bytes hold a special) is returned; the text up to there is written.
template <typename Out>
std::string_view HtmlSafeInRoom(Out &out, std::string_view text) {
    const char *p = text.data();
    const char *const end = p + text.size();
    // The room asked for keeps, before each step, the rest of the text
    // and a vector's and a word's store beyond it.
    constexpr std::size_t kSlack = 24;
    char *to = out.room(text.size() + kSlack);
    if (to == nullptr) return text;
    char *limit = to + text.size() + kSlack;
    char *copied = to;   // from here to `to`, the output is the text's bytes before p
    while (end - p >= 16) {
        const __m128i v = Load16(p);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), v);
        const unsigned specials = HtmlSpecials16(v);
        if (specials == 0) {
            p += 16;
            to += 16;
            continue;
        }
        const auto i = static_cast<unsigned>(__builtin_ctz(specials));
        p += i;
        to += i;
        const EntityWord &e = EntityWordOf(*p);
        std::memcpy(to, e.text, sizeof e.text);
        to += e.size;
        copied = to;
        ++p;
        const auto rest = static_cast<std::size_t>(end - p);
        if (static_cast<std::size_t>(limit - to) < rest + kSlack) {
            out.advance(to);
            to = out.room(rest + kSlack);
            if (to == nullptr) return std::string_view(p, rest);
            limit = to + rest + kSlack;
            copied = to;
        }
    }
    const auto rest = static_cast<std::size_t>(end - p);
    if (rest != 0) {
        // The text's last sixteen bytes end it, stored where they stood
        // when the output before `to` is the bytes before them.
        const std::size_t before = 16 - rest;
        const __m128i v = Load16(end - 16);
        if (static_cast<std::size_t>(to - copied) < before || (HtmlSpecials16(v) >> before) != 0) {
            out.advance(to);
            return std::string_view(p, rest);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to - before), v);
        to += rest;
    }
    out.advance(to);
    return {};
}
#endif
}  // namespace escape

// AppendHtml for safe text: a short text is one test of two words, a long
// one goes a word at a time, and its last bytes as the word that ends it.
// Into an output with room(), a long text goes sixteen bytes at a time.
template <typename Out>
[[gnu::flatten]] void AppendHtmlSafe(Out &out, std::string_view text) {
    const char *p = text.data();
    std::size_t size = text.size();
    if (size - 1 < 16) {
        if (escape::ShortTextHtmlFree(p, size)) {
            out.append(p, size);
            return;
        }
    } else if (size == 0) {
        return;
    }
#if defined(__SSE2__)
    if constexpr (requires(Out &o, char *at) {
                      o.room(std::size_t{});
                      o.advance(at);
                  }) {
        if (size >= 16) {
            const std::string_view rest = escape::HtmlSafeInRoom(out, text);
            if (rest.empty()) return;
            p = rest.data();
            size = rest.size();
        }
    }
#endif
    const char *const end = p + size;
    const char *run = p;
    while (p < end) {
        uint64_t w;
        if (end - p >= 8) {
            std::memcpy(&w, p, 8);
            if (escape::WordHtmlFree(w)) {
                p += 8;
                continue;
            }
        } else if (size >= 8) {
            // The bytes before p were looked at already: the last word
            // decides the rest at once when it holds no special.
            std::memcpy(&w, end - 8, 8);
            if (escape::WordHtmlFree(w)) {
                p = end;
                break;
            }
        }
        const char c = *p;
        if (escape::kHtmlSafe[static_cast<uint8_t>(c)] == 0) {
            ++p;
            continue;
        }
        if (p != run) out.append(run, static_cast<std::size_t>(p - run));
        const std::string_view r = escape::HtmlEntity(c);
        out.append(r.data(), r.size());
        run = ++p;
    }
    if (p != run) out.append(run, static_cast<std::size_t>(p - run));
}

namespace escape {
// The bytes of a word that AppendJsonSafeText escapes, as the high bit of
// each: the lowest one set is exact (higher ones may be false).
constexpr uint64_t JsonSafeSpecials(uint64_t w) {
    return ((w - kOnes * 0x0B) & ~w & kHighs) | HasZero(w ^ (kOnes * 0x22)) | HasZero(w ^ (kOnes * 0x5C));
}
// The 1 to 7 bytes at `p` as the low bytes of a word, the rest zero.
[[gnu::always_inline]] inline uint64_t LoadShort(const char *p, std::size_t n) {
    if (n >= 4) {
        uint32_t x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        return x | (uint64_t{y} << ((n - 4) * 8));
    }
    if (n >= 2) {
        uint16_t x, y;
        std::memcpy(&x, p, 2);
        std::memcpy(&y, p + n - 2, 2);
        return x | (uint64_t{y} << ((n - 2) * 8));
    }
    return static_cast<uint8_t>(*p);
}
// One byte of safe text as AppendJsonSafeText writes it, at `to`.
[[gnu::always_inline]] inline char *PutJsonSafeByte(char *to, char c) {
    if (kJsonSafe[static_cast<uint8_t>(c)] == 0) {
        *to = c;
        return to + 1;
    }
    to[0] = '\\';
    to[1] = c == '\t' ? 't' : c == '\n' ? 'n' : c;
    return to + 2;
}
}  // namespace escape

// AppendJsonSafeText straight into memory at `to`, which has room for twice
// the text's size and 8 bytes more (words are stored whole, and what lies
// past the returned end is written over later).  Returns the end.
inline char *PutJsonSafeText(char *to, std::string_view text) {
    static_assert(std::endian::native == std::endian::little);
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        const auto rest = static_cast<std::size_t>(end - p);
        uint64_t w;
        if (rest >= 8) {
            std::memcpy(&w, p, 8);
        } else {
            w = escape::LoadShort(p, rest) | ((escape::kOnes * 'a') << (rest * 8));   // padding: no escape
        }
        const uint64_t specials = escape::JsonSafeSpecials(w);
        std::memcpy(to, &w, 8);
        if (specials == 0) {
            const std::size_t n = rest >= 8 ? 8 : rest;
            to += n;
            p += n;
            continue;
        }
        const auto k = static_cast<std::size_t>(std::countr_zero(specials) >> 3);
        to = escape::PutJsonSafeByte(to + k, p[k]);
        p += k + 1;
    }
    return to;
}

template <typename Out>
void AppendJsonSafeText(Out &out, std::string_view text) {
    escape::ScanSafe(
        out, text, [](uint64_t w) { return escape::WordFreeNoTabOrLine<'"', '\\'>(w); }, escape::kJsonSafe,
        [](char c) -> std::string_view {
            switch (c) {
            case '"': return "\\\"";
            case '\\': return "\\\\";
            case '\t': return "\\t";
            default: return "\\n";
            }
        });
}

namespace escape {
inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The two base64 digits of each 12-bit value, in output order.
constexpr std::array<std::array<char, 2>, 4096> MakeBase64Pairs() {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t v = 0; v < pairs.size(); ++v) pairs[v] = {kBase64Alphabet[v >> 6], kBase64Alphabet[v & 63]};
    return pairs;
}
inline constexpr auto kBase64Pairs = MakeBase64Pairs();
}  // namespace escape

// Standard base64 with padding: three bytes give two 12-bit halves, each
// two digits from one table.
template <typename Out>
void AppendBase64(Out &out, const uint8_t *bytes, std::size_t size) {
    constexpr const char *kAlphabet = escape::kBase64Alphabet;
    char buf[4096];
    std::size_t used = 0;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        std::memcpy(buf + used, escape::kBase64Pairs[v >> 12].data(), 2);
        std::memcpy(buf + used + 2, escape::kBase64Pairs[v & 0xFFF].data(), 2);
        used += 4;
        if (used == sizeof buf) {
            out.append(buf, used);
            used = 0;
        }
    }
    if (i < size) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (i + 1 < size ? uint32_t{bytes[i + 1]} << 8 : 0);
        buf[used] = kAlphabet[v >> 18];
        buf[used + 1] = kAlphabet[(v >> 12) & 63];
        buf[used + 2] = i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        buf[used + 3] = '=';
        used += 4;
    }
    if (used != 0) out.append(buf, used);
}

// Decimal digits of `v`.
namespace escape {
// "00" to "99", for two digits a step.
constexpr std::array<char, 200> MakeDigitPairs() {
    std::array<char, 200> d{};
    for (int i = 0; i < 100; ++i) {
        d[2 * i] = static_cast<char>('0' + i / 10);
        d[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return d;
}
inline constexpr auto kDigitPairs = MakeDigitPairs();
}  // namespace escape

template <typename Out>
void AppendNumberLong(Out &out, uint64_t v);

// The numbers below 100 (style ids, levels) and those of five digits
// (label ids) are the common ones: each one append of a fixed size.
template <typename Out>
inline void AppendNumber(Out &out, uint64_t v) {
    if (v < 10) {
        out.push_back(static_cast<char>('0' + v));
    } else if (v < 100) {
        out.append(&escape::kDigitPairs[v * 2], 2);
    } else if (v >= 10000 && v < 100000) {
        const auto top = static_cast<uint32_t>(v) / 1000;   // 10 to 99
        const auto rest = static_cast<uint32_t>(v) % 1000;
        char buf[5];
        std::memcpy(buf, &escape::kDigitPairs[top * 2], 2);
        std::memcpy(buf + 2, &escape::kDigitPairs[(rest / 10) * 2], 2);
        buf[4] = static_cast<char>('0' + rest % 10);
        out.append(buf, 5);
    } else {
        AppendNumberLong(out, v);
    }
}

template <typename Out>
void AppendNumberLong(Out &out, uint64_t v) {
    char buf[24];
    char *p = buf + sizeof buf;
    while (v > 0xFFFFFFFFu) {
        const auto pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        p -= 2;
        p[0] = escape::kDigitPairs[pair];
        p[1] = escape::kDigitPairs[pair + 1];
    }
    // The rest in 32 bits, whose division is cheaper.
    auto w = static_cast<uint32_t>(v);
    while (w >= 100) {
        const auto pair = static_cast<std::size_t>(w % 100) * 2;
        w /= 100;
        p -= 2;
        p[0] = escape::kDigitPairs[pair];
        p[1] = escape::kDigitPairs[pair + 1];
    }
    v = w;
    if (v >= 10) {
        p -= 2;
        p[0] = escape::kDigitPairs[v * 2];
        p[1] = escape::kDigitPairs[v * 2 + 1];
    } else {
        *--p = static_cast<char>('0' + v);
    }
    out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}
template <typename Out>
void AppendSigned(Out &out, int64_t v) {
    if (v < 0) {
        out.push_back('-');
        AppendNumber(out, static_cast<uint64_t>(-(v + 1)) + 1);
    } else {
        AppendNumber(out, static_cast<uint64_t>(v));
    }
}

}  // namespace vcfview
