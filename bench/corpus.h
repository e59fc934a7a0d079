// The synthetic corpus: address books and calendars the way phones and mail
// programs export them.  The text depends only on the format, the size and
// the seed: the same arguments give the same bytes on every machine (the
// generator uses its own integer PRNG and no library distribution).  Used by
// vcf_gen_corpus, which writes it to files, and by vcf_microbench, which
// keeps it in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vcfcorpus {

enum class Format { V21, V30, VCal };

// "v21", "v30" or "vcal"; false for anything else.
bool parseFormat(const char *text, Format *out);

// Generates whole cards (or calendar entries) until at least `target` bytes
// are out, so the text ends a little past the target, never before it.  The
// text goes to `sink` in pieces of about 1 MiB; a sink answering false stops
// the generation.  Returns the bytes handed to the sink, or -1 when it
// stopped the generation.
long long generate(Format format, uint64_t target, uint64_t seed,
                   const std::function<bool(std::string_view)> &sink);

// The same text in one string.
std::string generate(Format format, uint64_t target, uint64_t seed);

}  // namespace vcfcorpus
