// Property handling: the dispatch of each value by its name in the two
// passes, the first-pass record, and the handlers that render a property.
//
// Every routine here starts with the reader on the first character of the
// value and leaves it at the start of the next content line (or at the end
// of the input); END in the rendering pass repositions the reader itself.
#pragma once

#include "module/instance.h"
#include "properties/keywords.h"

#include <cstdint>

namespace vcf {

// First pass.
void RecordCardProperty(Keyword name, Instance *inst);
void RecordCalendarProperty(Keyword name, Instance *inst);
uint16_t ReadVersion(Instance *inst);
void SkipValue(Instance *inst);

// Rendering pass: the handler of a row of the property table.
void RenderProperty(const PropertyRow &row, Instance *inst);

// Card boundaries.
void HandleEnd(Instance *inst);
void HandleAgent(Instance *inst);

}  // namespace vcf
