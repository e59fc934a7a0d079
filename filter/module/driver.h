// Stream open, section setup and the per-line reset.
#pragma once

#include "module/instance.h"

#include <cstdint>

namespace vcf {

void InitStreamState(Instance *inst);
void ResetPropertyState(Instance *inst);
// Sets the CHARSET in force afresh: "utf-8" for version 2.0, else none.  A
// CHARSET stays in force for the lines after it within one pass over one
// card, never beyond.
void ResetCharset(Instance *inst);
// Resets the positions, encodings and type blocks of the first-pass record.
void ResetFirstPassRecord(Instance *inst);
// 0 when the input begins with a vCard or vCalendar BEGIN line, else 65535.
uint16_t CheckStreamStart(Instance *inst);

}  // namespace vcf
