/*
 * Builds escaped strings and link targets from text, and reads and writes whole buffers through
 * descriptors. Most of the string functions reserve room and hand the work to an append function
 * or to a partner that fills a caller's string. The link builders look each byte up in a table
 * made at compile time, then copy, encode, drop or refuse it. A refused value leaves the output
 * empty, so an empty result means no link. They empty the output before they read the value, so
 * the value must not be a view of that same string.
 */
#include "viewer/text/output.h"

#include "viewer/text/escape.h"
#include "viewer/text/utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vcfview {

// The message is copied into a string at once, because a later strerror call may overwrite the
// buffer it returns.
std::string Reason(int err) { return std::strerror(err); }

// pread takes its own offset and leaves the descriptor's file position alone, so data, size and
// offset have to advance together after a short read. A size of 0 succeeds without a system call.
// After a failure the start of data may already be overwritten.
bool ReadAllAt(int fd, char *data, std::size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // pread reports the end of the file as 0 and sets no errno, so one is set here for
            // callers that print the reason.
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

std::string TempDirectory() {
    const char *dir = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset; otherwise the paths built from it would
    // start at the root directory.
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

int OpenTempFile() {
    std::string pattern = TempDirectory() + "/vcfview-XXXXXX";
    // mkostemp writes the chosen name over the Xs in place, so the pattern must be writable, and
    // the unlink below then removes that very name. The file lives on until its descriptor is
    // closed, which is up to the caller.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}

bool WriteAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// Only s is folded, and only its ASCII letters, so the prefix must be given in lower case.
bool StartsNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendPrintable(out, text);
    return out;
}

std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendPrintable(out, text, true);
    return out;
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    // The extra eighth is a guess at the room for escapes; the string still grows if they need
    // more.
    out.reserve(text.size() + text.size() / 8);
    AppendHtml(out, text);
    return out;
}

bool HtmlPlain(std::string_view text) {
    const auto *p = reinterpret_cast<const uint8_t *>(text.data());
    const auto *const end = p + text.size();
    while (p < end) {
        // Eight bytes are tested at once while that many remain. A word that fails is not refused
        // yet, since it may hold well-formed wide characters; the loop below decides.
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (escape::WordHtmlPlain(w)) {
                p += 8;
                continue;
            }
        }
        // The characters that start in these eight bytes, one by one.
        const uint8_t *const stop = end - p > 8 ? p + 8 : end;
        // The stop bounds where a character starts, not where it ends. A three-byte character at
        // the eighth byte leaves p two bytes past stop, and the outer loop goes on from there.
        // Length checks therefore use end.
        while (p < stop) {
            const uint8_t b = p[0];
            if (b < 0x80) {
                if (b < 0x20 || b == 0x7F || b == '&' || b == '<' || b == '>' || b == '"' || b == '\'') return false;
                ++p;
            } else if (b >= 0xC2 && b <= 0xDF) {
                // Not U+0080 to U+009F.
                if (end - p < 2 || (p[1] & 0xC0u) != 0x80u || (b == 0xC2 && p[1] < 0xA0)) return false;
                p += 2;
            } else if (b >= 0xE0 && b <= 0xEF) {
                if (end - p < 3 || (p[1] & 0xC0u) != 0x80u || (p[2] & 0xC0u) != 0x80u) return false;
                if (b == 0xE0 && p[1] < 0xA0) return false;                  // overlong
                if (b == 0xED && p[1] >= 0xA0) return false;                 // a surrogate
                if (b == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return false;   // U+FFFE, U+FFFF
                p += 3;
            } else {
                // Stray continuation bytes, the overlong leads 0xC0 and 0xC1, and everything from
                // 0xF0 up.
                return false;
            }
        }
    }
    return true;
}

std::string CEscaped(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    auto hex = [&](uint8_t b) {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
    };
    while (p < end) {
        uint32_t cp;
        const std::size_t n = NextUtf8(p, end, &cp);
        if (n == 0) {
            // Only one byte is consumed, so that a well-formed character right after a bad byte is
            // still recognised.
            hex(static_cast<uint8_t>(*p++));
            continue;
        }
        switch (cp) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                // Escaped byte by byte, not by code point, so that undoing the escapes gives back
                // the same bytes: U+0085 becomes \xC2\x85.
                for (std::size_t i = 0; i < n; ++i) hex(static_cast<uint8_t>(p[i]));
            } else {
                out.append(p, n);
            }
        }
        p += n;
    }
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    AppendJsonString(out, text);
    return out;
}

std::string Base64(std::string_view bytes) {
    std::string out;
    // Four characters for each group of three bytes, the last one rounded up: 4 bytes give (4 + 2)
    // / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    AppendBase64(out, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return out;
}

namespace {

// Byte classes of the links: 0 goes as it is, 1 spoils the link, 2 is
// percent-encoded, 3 (bytes above 0x7F) needs a look at its character.
enum : uint8_t { kKeep = 0, kBad = 1, kEncode = 2, kWide = 3 };

constexpr std::array<uint8_t, 256> MakeWebClasses() {
    std::array<uint8_t, 256> c{};
    for (int b = 0; b < 256; ++b) c[b] = b <= 0x20 || b == 0x7F ? kBad : b >= 0x80 ? kWide : kKeep;
    // Runs after the loop, since it overrides the kKeep set there. The percent sign stays kKeep,
    // so a link that is already encoded is not encoded twice; & and ' stay too, so the result is
    // not HTML-escaped.
    for (const char e : std::string_view("\"<>`\\")) c[static_cast<uint8_t>(e)] = kEncode;
    return c;
}
constexpr auto kWebClasses = MakeWebClasses();

// A mail address keeps letters, digits and @ . - _ + ~; every other byte
// is percent-encoded.
constexpr std::array<uint8_t, 256> MakeMailClasses() {
    std::array<uint8_t, 256> c{};
    for (int b = 0; b < 256; ++b) {
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                          b == '@' || b == '.' || b == '-' || b == '_' || b == '+' || b == '~';
        // Bytes from 0x80 up are encoded singly with no look at their character, so é becomes
        // %C3%A9.
        c[b] = b <= 0x20 || b == 0x7F ? kBad : keep ? kKeep : kEncode;
    }
    return c;
}
constexpr auto kMailClasses = MakeMailClasses();

void AppendPercent(std::string &out, uint8_t b) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char e[3] = {'%', kHex[b >> 4], kHex[b & 15]};
    out.append(e, 3);
}

// Telephone numbers: 1 a digit, 2 a separator, 3 "+", 0 anything else.
constexpr std::array<uint8_t, 256> MakePhoneClasses() {
    std::array<uint8_t, 256> c{};
    for (int b = '0'; b <= '9'; ++b) c[b] = 1;
    for (const char s : std::string_view(" -.()/")) c[static_cast<uint8_t>(s)] = 2;
    c['+'] = 3;
    return c;
}
constexpr auto kPhoneClasses = MakePhoneClasses();

std::string_view PhoneDigits(std::string_view value) {
    if (StartsNoCase(value, "tel:")) value.remove_prefix(4);
    return value;
}

}  // namespace

std::string SafeLink(std::string_view value) {
    std::string out;
    SafeLinkInto(value, out);
    return out;
}

void SafeLinkInto(std::string_view value, std::string &out) {
    out.clear();
    const std::size_t prefix = StartsNoCase(value, "https://")  ? 8
                               : StartsNoCase(value, "http://") ? 7
                               : StartsNoCase(value, "mailto:") ? 7
                                                                : 0;
    // A scheme with nothing after it is no link.
    if (prefix == 0 || value.size() <= prefix) return;
    // Refused: C0 controls, blanks, DEL, C1 controls, U+FFFD and ill-formed
    // UTF-8; the ASCII characters a page would read as its own markup are
    // percent-encoded.
    const char *const begin = value.data();
    const char *const end = begin + value.size();
    const char *run = begin;
    for (const char *p = begin; p < end;) {
        const auto b = static_cast<uint8_t>(*p);
        switch (kWebClasses[b]) {
        case kKeep: ++p; continue;
        case kBad: out.clear(); return;
        case kEncode:
            out.append(run, static_cast<std::size_t>(p - run));
            AppendPercent(out, b);
            run = ++p;
            continue;
        default: {
            uint32_t cp;
            const std::size_t n = NextUtf8(p, end, &cp);
            // C1 controls and U+FFFD can be well-formed UTF-8, so they need tests of their own
            // besides n == 0. Other wide characters stay in the run unencoded.
            if (n == 0 || (cp >= 0x80 && cp <= 0x9F) || cp == 0xFFFD) {
                out.clear();
                return;
            }
            p += n;
        }
        }
    }
    out.append(run, static_cast<std::size_t>(end - run));
}

std::string MailtoLink(std::string_view value) {
    std::string out;
    MailtoLinkInto(value, out);
    return out;
}

void MailtoLinkInto(std::string_view value, std::string &out) {
    out.clear();
    const std::size_t at = value.find('@');
    // Something must stand on both sides of the first @. A colon is refused, so a value that
    // already has a scheme, such as mailto:a@b, gives nothing here.
    if (at == std::string_view::npos || at == 0 || at + 1 >= value.size() || value.find(':') != std::string_view::npos)
        return;
    out.append("mailto:", 7);
    const char *const begin = value.data();
    const char *const end = begin + value.size();
    const char *run = begin;   // start of the bytes that go as they are
    for (const char *p = begin; p < end; ++p) {
        const auto b = static_cast<uint8_t>(*p);
        const uint8_t c = kMailClasses[b];
        if (c == kKeep) continue;
        if (c == kBad) {
            out.clear();
            return;
        }
        out.append(run, static_cast<std::size_t>(p - run));
        AppendPercent(out, b);
        run = p + 1;
    }
    out.append(run, static_cast<std::size_t>(end - run));
}

// Applies the same table and the same tests as TelLinkInto, so it is true exactly when that
// function gives a link; change the two together.
bool PhoneLike(std::string_view value) {
    value = PhoneDigits(value);
    std::size_t digits = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (kPhoneClasses[static_cast<uint8_t>(value[i])]) {
        case 1: ++digits; break;
        case 2: break;
        case 3:
            // The index counts from after any tel: prefix, so tel:+1-555-0100 passes, while a plus
            // after a blank or a digit is refused.
            if (i != 0) return false;
            break;
        default: return false;
        }
    }
    return digits >= 3;
}

void TelLinkInto(std::string_view value, std::string &out) {
    out.clear();
    value = PhoneDigits(value);
    // Built on the stack when it fits, then copied once: no zeroed resize.
    char small[128];
    // Each byte of the value yields at most one byte of output, so 4 + value.size() is always
    // enough. Values of up to 124 bytes use the stack buffer; longer ones are written straight
    // into out.
    if (4 + value.size() > sizeof small) out.resize(4 + value.size());
    char *const begin = 4 + value.size() > sizeof small ? out.data() : small;
    std::memcpy(begin, "tel:", 4);
    char *o = begin + 4;
    std::size_t digits = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (kPhoneClasses[static_cast<uint8_t>(c)]) {
        case 1:
            ++digits;
            *o++ = c;
            break;
        // Separators are dropped: +1 (555) 010-0100 becomes tel:+15550100100.
        case 2: break;
        case 3:
            if (i != 0) {
                out.clear();
                return;
            }
            *o++ = c;
            break;
        default: out.clear(); return;
        }
    }
    if (digits < 3) {
        out.clear();
        return;
    }
    // The stack buffer is copied at its final length; otherwise out is cut back to what was
    // written, since dropped separators leave unused room at its end.
    if (begin == small) out.assign(small, static_cast<std::size_t>(o - begin));
    else out.resize(static_cast<std::size_t>(o - begin));
}

}  // namespace vcfview
