// Parameters of a content line: TYPE flags, VALUE, ENCODING, CHARSET, the
// four attendee parameters and one extension parameter.
#pragma once

#include "module/instance.h"

#include <cstddef>
#include <cstdint>

namespace vcf {

// Recognisers: 0 when `text` is one of their keywords (recorded), 65535 when not.
constexpr uint16_t kRecognised = 0;
constexpr uint16_t kNotRecognised = 65535;

uint16_t MatchTypeValue(const char *text, Instance *inst);
uint16_t MatchValueKind(const char *text, Instance *inst);
uint16_t MatchEncoding(const char *text, Instance *inst);

// RFC 6868's escapes of a parameter value, decoded left to right: "^n" a
// line feed, "^^" a "^", "^'" a double quote; a "^" before anything else
// stays with what follows it.  Writes at most `capacity` - 1 bytes and a NUL
// into `out`, which may be `text` itself (the text only shrinks); returns
// the decoded length.
std::size_t DecodeParameterEscapes(const char *text, char *out, std::size_t capacity);

// The TYPE values that are no known word of the line whose parameters start
// at `paramStart` (a recorded paramPos), read there again into typeTexts
// (emptied first; nothing is read when `paramStart` is kNoPosition).  Only
// the TYPE values and bare parameters are looked at, so nothing else that
// the parameters set changes; the reader is left at the value and the
// parse state in the middle of the line.
void ReadTypeTexts(uint32_t paramStart, Instance *inst);

// True when `text` is a PREF value that means "most preferred": digits
// whose value is 1 (RFC 6350 section 5.3).
bool IsFirstPreference(const char *text);

}  // namespace vcf
