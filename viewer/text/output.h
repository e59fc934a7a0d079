// Escaping as whole strings (for messages, names and tests; the formats
// append through viewer/text/escape.h), links, and writing to descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vcfview {

// The text of an errno value, for "NAME: reason" messages.
std::string Reason(int err);

// Writes all of `data` to `fd`, retrying short and interrupted writes.
bool WriteAll(int fd, const char *data, std::size_t size);
// Reads `size` bytes at `offset` of `fd` into `data`, retrying short and
// interrupted reads; false (errno set, EIO for a file that ends before
// them) when they cannot all be read.
bool ReadAllAt(int fd, char *data, std::size_t size, uint64_t offset);

// Where temporary files go: $TMPDIR, else /tmp.
std::string TempDirectory();
// A new temporary file there, removed from the directory at once: its
// descriptor (read and write, closed on exec), or -1 with errno set.
int OpenTempFile();

// Text made safe to show: control characters (C0 but tab and line feed,
// DEL, C1) and ill-formed UTF-8 become U+FFFD.
std::string PrintableText(std::string_view text);
// The same for text that must stay on one line and in one column (file
// names in messages, headings and list lines): tabs and line breaks become
// U+FFFD too.
std::string OneLine(std::string_view text);
// For HTML text and attribute values: also & < > " ' escaped.
std::string HtmlEscape(std::string_view text);
// True when HTML escaping leaves `text` as it stands: printable ASCII but
// & < > " ', and well-formed characters of two or three bytes but the C1
// controls, U+FFFE and U+FFFF.  (False for the rest, four-byte characters
// too: those take the general way.)
bool HtmlPlain(std::string_view text);
// Bytes as they stand, on one line and in one field: a backslash, tab, line
// feed and carriage return as \\ \t \n \r, every other control character
// (C0, DEL, C1) and every byte that is not part of well-formed UTF-8 as \xNN.
// Undone by C's (and printf %b's) escapes.
std::string CEscaped(std::string_view bytes);
// A JSON string with its quotes: every control character escaped.
std::string JsonString(std::string_view text);
// Standard base64 with padding.
std::string Base64(std::string_view bytes);
// The link target for a value, or "" when the value is not an http, https
// or mailto URL (whole value, no blanks or control characters).
std::string SafeLink(std::string_view value);
// The same into `out` (emptied first; left empty when it is no link).
void SafeLinkInto(std::string_view value, std::string &out);
// "mailto:" and the address, percent-encoded, when `value` looks like an
// e-mail address; else "".
std::string MailtoLink(std::string_view value);
// The same into `out` (emptied first; left empty when it is no address),
// whose storage serves from one value to the next.
void MailtoLinkInto(std::string_view value, std::string &out);
// A telephone number, "+1 (555) 010-0100" or "tel:+1-555-0100": only
// digits, a leading "+", blanks and the separators - . ( ) /, and at least
// three digits.
bool PhoneLike(std::string_view value);
// Its tel: link ("tel:" and the digits and "+") into `out` (emptied first;
// left empty when `value` is no number).
void TelLinkInto(std::string_view value, std::string &out);

}  // namespace vcfview
