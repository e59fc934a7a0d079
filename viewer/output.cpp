/*
 * Provides the low-level write loop and the functions that make text fit for each output format.
 * Most of the escaping functions reserve a string and let an Append helper fill it, while CEscaped
 * and the two link builders do their own walk over the value. The link builders return an empty
 * string for a value they refuse, so callers must test for that before writing a link.
 */
#include "viewer/output.h"

#include "viewer/escape.h"
#include "viewer/text_decoder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vcfview {

std::string Reason(int err) { return std::strerror(err); }

// On failure errno still holds the reason from write, and part of the data may already be out. A
// size of 0 succeeds without a call.
bool WriteAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // Interrupted before a byte was written, so the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// Only `s` is lowered, and only its ASCII letters, so `prefix` must be given in lower case.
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
    out.reserve(text.size() + text.size() / 8);
    AppendHtml(out, text);
    return out;
}

// Keeps well-formed printable UTF-8 and writes the rest as escapes, so that odd bytes remain
// visible one by one.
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
        // Ill-formed here: escape a single byte and try again at the next one, so a valid
        // character right after it is still recognised.
        if (n == 0) {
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
                // A control character is escaped byte by byte as it stands in the input: U+0085 is
                // C2 85 and becomes \xC2\x85.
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
    // Four characters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    AppendBase64(out, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return out;
}

std::string SafeLink(std::string_view value) {
    const std::size_t prefix = StartsNoCase(value, "https://")  ? 8
                               : StartsNoCase(value, "http://") ? 7
                               : StartsNoCase(value, "mailto:") ? 7
                                                                : 0;
    if (prefix == 0 || value.size() <= prefix) return {};
    std::string out;
    bool bad = false;
    ForEachChar(value, [&](uint32_t cp, std::string_view bytes) {
        // The callback cannot end the walk, so a refusal is only noted here and empties the result
        // at the end.
        if (cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFD) bad = true;
        else if (cp == '"' || cp == '<' || cp == '>' || cp == '`' || cp == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(cp & 0xFF));
            out += buf;
        } else {
            out.append(bytes);
        }
    });
    return bad ? std::string() : out;
}

std::string MailtoLink(std::string_view value) {
    std::string out;
    MailtoLinkInto(value, out);
    return out;
}

// `out` is cleared first, so a refused value leaves it empty; `value` must not point into `out`. A
// colon is refused, which keeps out values that already carry a scheme.
void MailtoLinkInto(std::string_view value, std::string &out) {
    out.clear();
    const std::size_t at = value.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= value.size() || value.find(':') != std::string_view::npos)
        return;
    out += "mailto:";
    std::size_t run = 0;   // start of the bytes that go as they are
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const auto u = static_cast<uint8_t>(c);
        if (u <= 0x20 || u == 0x7F) {
            out.clear();
            return;
        }
        // These bytes stay in the pending stretch that starts at `run`. Any other byte first
        // flushes that stretch: for "a&b@c" the '&' appends "a" and "%26", and the end appends
        // "b@c". Characters beyond ASCII are encoded one byte at a time.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '.' ||
            c == '-' || c == '_' || c == '+' || c == '~')
            continue;
        out.append(value.substr(run, i - run));
        char buf[8];
        std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(u));
        out += buf;
        run = i + 1;
    }
    out.append(value.substr(run));
}

}  // namespace vcfview
