// The host's own texts for the label IDs the module passes to PutStringById.
#pragma once

#include <cstdint>
#include <string_view>

namespace vcfview {

// The English text for `id`, or an empty view when the ID is not known.
std::string_view LabelText(uint32_t id);
// Whether every text of the table is printable ASCII.
bool LabelsArePrintableAscii();

// Every ID of the table, in ID order (for tests).
struct LabelEntry {
    uint32_t id;
    const char *text;
};
const LabelEntry *LabelTable(std::size_t *count);

}  // namespace vcfview
