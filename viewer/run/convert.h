// Converting one input: the module driven over it with the host kit's
// session driver, vcfview's host turning its calls into the format's
// paragraphs and sections.
//
//   bring-up and VwStreamOpen; then per section VwStreamSection,
//   VwStreamTell and VwStreamRead until the section's PutBreak 3 or 2;
//   VwLocalDown.
// With --section the host first runs through the file with the output
// discarded, saving the point at the start of each wanted section, then
// restores each point in the order asked and renders that section alone.
#pragma once

#include "hostkit/loader.h"
#include "viewer/formats/format.h"
#include "viewer/host/host.h"
#include "viewer/run/input.h"
#include "viewer/host/text_decoder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vcfview {

struct Progress {
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> sections{0};
};

struct ConvertResult {
    bool ok = false;                   // no error at all
    bool accepted = false;             // the module accepted the input
    std::vector<std::string> errors;   // "reason" texts, one per line
    std::vector<std::string> notices;  // "NAME: notice" texts that are no failure
    uint32_t sections = 0;
};

struct ConvertJob {
    const hostkit::EntryPoints *entry = nullptr;
    PreparedInput *input = nullptr;
    const InputInfo *info = nullptr;
    const ConvertSettings *settings = nullptr;
    Format *format = nullptr;
    TextDecoder *decoder = nullptr;
    Progress *progress = nullptr;
    // Called once per input before its first object file is created
    // (--extract): inputs converted at once wait there for the inputs before
    // them, so that clashing names are numbered in input order.
    std::function<void()> extractGate;
};

ConvertResult Convert(const ConvertJob &job);

}  // namespace vcfview
