#include "viewer/output.h"

#include "viewer/text_decoder.h"

#include <nettle/base64.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vcfview {

std::string Reason(int err) { return std::strerror(err); }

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

constexpr std::size_t kFlushAt = 1 << 16;

// Calls f(codepoint, bytes) for each character of well-formed UTF-8, with
// U+FFFD (and its bytes) for anything ill-formed.
template <typename F>
void ForEachChar(std::string_view text, F f) {
    std::string clean;
    if (!IsValidUtf8(text)) {
        DecodeUtf8(text, clean);
        text = clean;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<uint8_t>(text[i]);
        std::size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1Fu) : n == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3Fu);
        f(cp, text.substr(i, n));
        i += n;
    }
}

bool Unsafe(uint32_t cp) { return (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F); }

const char kReplacement[] = "\xEF\xBF\xBD";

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

Out::Out(std::FILE *stream, std::string name) : stream_(stream), name_(std::move(name)) {}
Out::Out(std::string path) : owned_(true), name_(std::move(path)) {}

Out::~Out() {
    std::string ignored;
    finish(&ignored);
}

void Out::write(std::string_view text) {
    if (text.empty()) return;
    written_ = true;
    if (!prefix_.empty()) {
        buffer_ += prefix_;
        prefix_.clear();
    }
    buffer_.append(text);
    if (buffer_.size() >= kFlushAt) flush();
}

void Out::flush() {
    if (buffer_.empty() || errno_ != 0) {
        buffer_.clear();
        return;
    }
    if (stream_ == nullptr && owned_) {
        stream_ = std::fopen(name_.c_str(), "wb");
        if (stream_ == nullptr) {
            errno_ = errno;
            buffer_.clear();
            return;
        }
    }
    if (stream_ != nullptr && std::fwrite(buffer_.data(), 1, buffer_.size(), stream_) != buffer_.size())
        errno_ = errno != 0 ? errno : EIO;
    buffer_.clear();
}

bool Out::finish(std::string *error) {
    flush();
    if (stream_ != nullptr) {
        if (std::fflush(stream_) != 0 && errno_ == 0) errno_ = errno != 0 ? errno : EIO;
        if (owned_) {
            if (std::fclose(stream_) != 0 && errno_ == 0) errno_ = errno != 0 ? errno : EIO;
        }
        stream_ = nullptr;
    }
    owned_ = false;
    if (errno_ != 0) {
        *error = name_ + ": " + std::strerror(errno_);
        errno_ = 0;
        return false;
    }
    return true;
}

std::string PrintableText(std::string_view text) {
    // Most text is printable ASCII, tabs and line breaks: nothing to change.
    // Valid UTF-8 without control characters (C1 controls are C2 80 to C2 9F)
    // is kept as it is.
    bool plain = true;
    bool ascii = true;
    for (std::size_t i = 0; i < text.size() && plain; ++i) {
        const auto u = static_cast<uint8_t>(text[i]);
        if (u < 0x20) plain = u == '\t' || u == '\n';
        else if (u == 0x7F) plain = false;
        else if (u >= 0x80) {
            ascii = false;
            if (u == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) <= 0x9F) plain = false;
        }
    }
    if (plain && (ascii || IsValidUtf8(text))) return std::string(text);
    std::string out;
    out.reserve(text.size());
    ForEachChar(text, [&](uint32_t cp, std::string_view bytes) {
        if (Unsafe(cp)) out += kReplacement;
        else out.append(bytes);
    });
    return out;
}

std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachChar(text, [&](uint32_t cp, std::string_view bytes) {
        if (Unsafe(cp) || cp == '\t' || cp == '\n') out += kReplacement;
        else out.append(bytes);
    });
    return out;
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    ForEachChar(text, [&](uint32_t cp, std::string_view bytes) {
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            if (Unsafe(cp) || cp == 0xFFFE || cp == 0xFFFF) out += kReplacement;
            else out.append(bytes);
        }
    });
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    ForEachChar(text, [&](uint32_t cp, std::string_view bytes) {
        switch (cp) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "\\u%04X", cp);
                out += buf;
            } else {
                out.append(bytes);
            }
        }
    });
    out += '"';
    return out;
}

std::string Base64(std::string_view bytes) {
    std::string out(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(out.data(), bytes.size(), reinterpret_cast<const uint8_t *>(bytes.data()));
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
    const std::size_t at = value.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= value.size() || value.find(':') != std::string_view::npos)
        return {};
    std::string out = "mailto:";
    for (const char c : value) {
        const auto u = static_cast<uint8_t>(c);
        if (u <= 0x20 || u == 0x7F) return {};
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '.' ||
            c == '-' || c == '_' || c == '+' || c == '~') {
            out += c;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(u));
            out += buf;
        }
    }
    return out;
}

}  // namespace vcfview
