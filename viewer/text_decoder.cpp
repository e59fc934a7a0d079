/*
 * Turns text in UTF-8, a named character set or one guessed from the bytes into UTF-8. init opens
 * the iconv handles and picks the mode, so it has to succeed before anything is converted;
 * decodeDefault then routes each text by that mode, while decodeWindows1251 goes straight to its
 * own handle. Convert is the loop they share, and it appends to out without clearing it.
 */
#include "viewer/text_decoder.h"

#include <cerrno>
#include <cstring>

namespace vcfview {
namespace {

// What iconv_open returns on failure; the destructor skips handles with this value.
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);
constexpr uint32_t kReplacement = 0xFFFD;

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char &c : r) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

}  // namespace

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

TextDecoder::~TextDecoder() {
    for (iconv_t cd : {cp1251_, cp1252_, chosen_}) {
        if (cd != kNoIconv) iconv_close(cd);
    }
}

bool TextDecoder::init(const std::string &charset, std::string *error) {
    cp1251_ = iconv_open("UTF-8", "WINDOWS-1251");
    cp1252_ = iconv_open("UTF-8", "WINDOWS-1252");
    if (cp1251_ == kNoIconv || cp1252_ == kNoIconv) {
        *error = "the character sets windows-1251 and windows-1252 are not available";
        return false;
    }
    const std::string lower = Lower(charset);
    if (lower == "auto") {
        mode_ = Mode::Auto;
    } else if (lower == "utf-8" || lower == "utf8") {
        mode_ = Mode::Utf8;
    } else {
        // Takes the name as the caller spelled it; the lowered copy serves only the comparisons
        // above.
        chosen_ = iconv_open("UTF-8", charset.c_str());
        if (chosen_ == kNoIconv) {
            *error = "unknown character set '" + charset + "'";
            return false;
        }
        mode_ = Mode::Iconv;
    }
    return true;
}

void TextDecoder::Convert(iconv_t cd, std::string_view bytes, std::string &out) {
    // Handles are reused between texts, so shift state left by the last one is cleared first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[1024];
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char *o = buffer;
        std::size_t oLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (r == static_cast<std::size_t>(-1)) {
            // Only the buffer was full: its bytes are already in out, and in and inLeft point at
            // the rest.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (a sequence cut off at the end): one byte
            // becomes U+FFFD and conversion goes on after it.
            AppendUtf8(kReplacement, out);
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char *o = buffer;
    std::size_t oLeft = sizeof buffer;
    // A stateful converter may still hold output after the last input byte; this call draws it
    // out.
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
}

void TextDecoder::decodeDefault(std::string_view bytes, std::string &out) {
    if (forceUtf8_ || mode_ == Mode::Utf8) {
        DecodeUtf8(bytes, out);
    } else if (mode_ == Mode::Iconv) {
        // In Auto mode the whole text is judged at once: C3 A9 is valid and stays é, a lone E9
        // becomes é through windows-1252, but C3 A9 E9 is invalid as a whole and becomes Ã©é.
        Convert(chosen_, bytes, out);
    } else if (IsValidUtf8(bytes)) {
        out.append(bytes);
    } else {
        Convert(cp1252_, bytes, out);
    }
}

void TextDecoder::decodeWindows1251(std::string_view bytes, std::string &out) { Convert(cp1251_, bytes, out); }

}  // namespace vcfview
