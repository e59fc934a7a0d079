// Turning the module's character codes into UTF-8.
//
// The module passes characters with PutChar under the set chosen last with
// SetCharSet: in the UTF-8 set every code is a UTF-16 unit, in the
// windows-1251 set and in every other named set a byte of that set, in the
// default set a byte of the input's own set, which the host chooses
// (--charset): "auto" takes a run of bytes as UTF-8 when it is valid UTF-8
// and as windows-1252 otherwise, unless the input's legacy set was detected
// (viewer/run/detect.h): then every run is read in that set.  A run named ISO-8859-1 or windows-1252
// that is valid UTF-8 with a multi-byte sequence in it is UTF-8 as well:
// many writers name Latin-1 and write UTF-8.  What cannot be mapped becomes
// U+FFFD.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>
#include <cstddef>
#include <string_view>
#include <vector>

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

// One per thread: iconv descriptors are not shared.
class TextDecoder {
public:
    TextDecoder() = default;
    ~TextDecoder();
    TextDecoder(const TextDecoder &) = delete;
    TextDecoder &operator=(const TextDecoder &) = delete;

    // `charset`: "auto", "utf-8" or any name iconv knows.  False (and a
    // message) when the name is unknown.
    bool init(const std::string &charset, std::string *error);

    // For one input: its default set is UTF-8 whatever --charset says (the
    // input began with a UTF-8 byte-order mark, or was UTF-16).
    void setForceUtf8(bool on) { forceUtf8_ = on; }
    // Whether the default set of the next input is to be detected: "auto",
    // and no byte-order mark.
    bool detects() const { return mode_ == Mode::Auto && !forceUtf8_; }
    // For one input: the legacy set its default-set text was found in (its
    // iconv name, and the name it is shown by), or "" for none.  False when
    // iconv cannot read it (then none is used).
    bool setDetected(const std::string &iconvName, const std::string &name = {});
    bool detected() const { return detectedCd_ != reinterpret_cast<iconv_t>(-1); }
    // The name of the set the default set is read in, for JSON: "UTF-8",
    // the --charset name, the detected set's name, or "auto".
    std::string defaultName() const;

    // How bytes of the default set are taken: kept when they are valid UTF-8
    // (else windows-1252), taken as UTF-8, converted by iconv, or, with a
    // detected legacy set, converted when they are not ASCII.  Text in
    // ASCII stays as it is unless it is converted.
    enum class DefaultRule { KeepValidUtf8, Utf8, Convert, Legacy };
    DefaultRule defaultRule() const {
        if (forceUtf8_ || mode_ == Mode::Utf8) return DefaultRule::Utf8;
        if (mode_ == Mode::Iconv) return DefaultRule::Convert;
        return detected() ? DefaultRule::Legacy : DefaultRule::KeepValidUtf8;
    }

    // Bytes of the default set, of windows-1251.
    void decodeDefault(std::string_view bytes, std::string &out);
    void decodeWindows1251(std::string_view bytes, std::string &out);

    // A SetCharSet: what follows is a new value, whose characters owe
    // nothing to the bytes before it.
    void beginBracket() { bracketBegun_ = true; }
    // One run of bytes under the byte set `code` (any code but UTF-8's): the
    // default set, windows-1251, or one of the further named sets.  An
    // unknown code, or a set this system's iconv lacks, is decoded as the
    // default set.
    void decode(uint32_t code, std::string_view bytes, std::string &out);

    // The iconv name for a named set's code; nullptr for the default set,
    // UTF-8 and unknown codes.
    static const char *IconvName(uint32_t code);
    // Whether runs under `code` are read as the default set: the default
    // set itself, an unknown code, or a named set this system's iconv lacks.
    bool readsAsDefault(uint32_t code);

private:
    static void Convert(iconv_t cd, std::string_view bytes, std::string &out);
    // The same keeping the descriptor's state, which a new bracket resets.
    void ConvertInBracket(iconv_t cd, std::string_view bytes, std::string &out);
    iconv_t named(uint32_t code);

    struct Named {
        uint32_t code;
        iconv_t cd;   // kNoIconv when the set is not available
    };

    enum class Mode { Auto, Utf8, Iconv };
    Mode mode_ = Mode::Auto;
    std::string chosenName_;   // --charset as given
    bool forceUtf8_ = false;
    // The detected set of the current input; its descriptors stay open for
    // the next input that is found in the same set.
    iconv_t detectedCd_ = reinterpret_cast<iconv_t>(-1);
    bool detectedWindows1252_ = false;   // read as the named windows-1252 is
    std::string detectedName_;
    struct Detected {
        std::string name;
        iconv_t cd;
    };
    std::vector<Detected> detectedSets_;
    iconv_t cp1251_ = reinterpret_cast<iconv_t>(-1);
    iconv_t cp1252_ = reinterpret_cast<iconv_t>(-1);
    iconv_t chosen_ = reinterpret_cast<iconv_t>(-1);
    std::vector<Named> named_;   // opened when first used
    uint32_t lastSetCode_ = 0xFFFFFFFFu;   // readsAsDefault's last question and answer
    bool lastSetDefault_ = false;
    iconv_t bracketCd_ = reinterpret_cast<iconv_t>(-1);   // the descriptor of the current bracket
    bool bracketBegun_ = true;
};

}  // namespace vcfview
