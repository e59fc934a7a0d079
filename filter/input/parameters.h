// Parameters of a content line: TYPE flags, VALUE, ENCODING, CHARSET, the
// four attendee parameters and one extension parameter.
#pragma once

#include "module/instance.h"

#include <cstdint>

namespace vcf {

// Recognisers: 0 when `text` is one of their keywords (recorded), 65535 when not.
constexpr uint16_t kRecognised = 0;
constexpr uint16_t kNotRecognised = 65535;

uint16_t MatchTypeValue(const char *text, Instance *inst);
uint16_t MatchValueKind(const char *text, Instance *inst);
uint16_t MatchEncoding(const char *text, Instance *inst);

}  // namespace vcf
