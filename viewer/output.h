// Output streams and the escaping every format needs.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace vcfview {

// The text of an errno value, for "NAME: reason" messages.
std::string Reason(int err);

// Writes all of `data` to `fd`, retrying short and interrupted writes.
bool WriteAll(int fd, const char *data, std::size_t size);

// A buffered output: an open stdio stream, or a file created on the first
// write (so that an input that produced nothing leaves no file).  A prefix
// set with setPrefix is written just before the next byte that follows, and
// not at all when nothing follows.
class Out {
public:
    explicit Out(std::FILE *stream, std::string name);
    explicit Out(std::string path);   // created (truncated) on the first write
    ~Out();
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;

    void setPrefix(std::string prefix) { prefix_ = std::move(prefix); }
    void write(std::string_view text);
    Out &operator<<(std::string_view text) {
        write(text);
        return *this;
    }
    bool written() const { return written_; }
    // Flushes, and closes a file this Out created.  False with "NAME:
    // reason" in *error when anything failed.
    bool finish(std::string *error);

private:
    void flush();

    std::FILE *stream_ = nullptr;
    bool owned_ = false;
    std::string name_;
    std::string prefix_;
    std::string buffer_;
    bool written_ = false;
    int errno_ = 0;
};

// Text made safe to show: control characters (C0 but tab and line feed,
// DEL, C1) and ill-formed UTF-8 become U+FFFD.
std::string PrintableText(std::string_view text);
// The same for text that must stay on one line and in one column (file
// names in messages, headings and list lines): tabs and line breaks become
// U+FFFD too.
std::string OneLine(std::string_view text);
// For HTML text and attribute values: also & < > " ' escaped.
std::string HtmlEscape(std::string_view text);
// A JSON string with its quotes: every control character escaped.
std::string JsonString(std::string_view text);
// Standard base64 with padding.
std::string Base64(std::string_view bytes);
// The link target for a value, or "" when the value is not an http, https
// or mailto URL (whole value, no blanks or control characters).
std::string SafeLink(std::string_view value);
// "mailto:" and the address, percent-encoded, when `value` looks like an
// e-mail address; else "".
std::string MailtoLink(std::string_view value);

}  // namespace vcfview
