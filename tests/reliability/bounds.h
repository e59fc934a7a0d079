// How much work any input may cost the filter, per input byte: host output
// calls and Read calls for one pass over the document (a host that restores
// a point replays at most the document once more per restore).  The largest
// ratios seen over the corpus, the hostile inputs and in fuzzing stand in
// fuzz/README.md; these leave room above them.
#pragma once

#include <cstdint>

namespace vcfrel {

constexpr uint64_t kCallsPerByte = 24;
constexpr uint64_t kCallsFixed = 4096;
constexpr uint64_t kReadsPerByte = 24;
constexpr uint64_t kReadsFixed = 256;

constexpr uint64_t CallBound(uint64_t bytes) { return kCallsPerByte * bytes + kCallsFixed; }
constexpr uint64_t ReadBound(uint64_t bytes) { return kReadsPerByte * bytes + kReadsFixed; }

}  // namespace vcfrel
