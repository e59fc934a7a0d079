// vcf_gen_corpus: writes synthetic address books and calendars of a requested
// size, the way phones and mail programs export them, for the throughput
// comparison.  The output depends only on the format, the size and the seed:
// the same arguments give the same bytes on every machine (the generator,
// corpus.cpp, uses its own integer PRNG and no library distribution).
//
//   vcf_gen_corpus --format v21|v30|vcal --size-mib N --seed S --out PATH
//   vcf_gen_corpus --format v21 --size-mib 1 --seed S --files 64 --dir DIR
//
// --size-mib takes a decimal (0.25) and --size-bytes an exact byte count.
// Whole cards (or calendar entries) are written until the size is reached, so
// a file ends a little past the requested size, never before it.  --files K
// writes K files DIR/000.vcf ... with the seeds S, S+1, ...
#include "corpus.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using vcfcorpus::Format;
using vcfcorpus::parseFormat;

// Writes one file of at least `target` bytes; returns the bytes written or -1.
long long writeFile(const std::string &path, Format format, uint64_t target, uint64_t seed) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "vcf_gen_corpus: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    long long written = vcfcorpus::generate(format, target, seed, [f](std::string_view piece) {
        return std::fwrite(piece.data(), 1, piece.size(), f) == piece.size();
    });
    if (std::fclose(f) != 0) written = -1;
    if (written < 0) {
        std::fprintf(stderr, "vcf_gen_corpus: write error on %s\n", path.c_str());
        return -1;
    }
    return written;
}

void usage() {
    std::fprintf(stderr,
                 "usage: vcf_gen_corpus --format v21|v30|vcal (--size-mib N | --size-bytes B) [--seed S]\n"
                 "                      (--out PATH | --files K --dir DIR)\n");
}

}  // namespace

int main(int argc, char **argv) {
    Format format = Format::V21;
    bool haveFormat = false;
    double sizeMib = -1;
    long long sizeBytes = -1;
    uint64_t seed = 1;
    const char *out = nullptr;
    const char *dir = nullptr;
    long files = 0;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            usage();
            return 0;
        }
        if (!value) {
            usage();
            return 2;
        }
        ++i;
        char *end = nullptr;
        if (!std::strcmp(arg, "--format")) {
            if (!parseFormat(value, &format)) {
                std::fprintf(stderr, "vcf_gen_corpus: unknown format %s\n", value);
                return 2;
            }
            haveFormat = true;
        } else if (!std::strcmp(arg, "--size-mib")) {
            sizeMib = std::strtod(value, &end);
            if (*end || sizeMib <= 0) return usage(), 2;
        } else if (!std::strcmp(arg, "--size-bytes")) {
            sizeBytes = std::strtoll(value, &end, 10);
            if (*end || sizeBytes <= 0) return usage(), 2;
        } else if (!std::strcmp(arg, "--seed")) {
            seed = std::strtoull(value, &end, 10);
            if (*end) return usage(), 2;
        } else if (!std::strcmp(arg, "--out")) {
            out = value;
        } else if (!std::strcmp(arg, "--dir")) {
            dir = value;
        } else if (!std::strcmp(arg, "--files")) {
            files = std::strtol(value, &end, 10);
            if (*end || files <= 0 || files > 100000) return usage(), 2;
        } else {
            usage();
            return 2;
        }
    }
    if (!haveFormat || (sizeMib < 0 && sizeBytes < 0) || (!out && !(dir && files > 0)) || (out && dir)) {
        usage();
        return 2;
    }
    const uint64_t target = sizeBytes > 0 ? static_cast<uint64_t>(sizeBytes) : static_cast<uint64_t>(sizeMib * 1048576.0);
    if (out) {
        const long long n = writeFile(out, format, target, seed);
        if (n < 0) return 1;
        std::printf("%s %lld\n", out, n);
        return 0;
    }
    const char *ext = format == Format::VCal ? "vcs" : "vcf";
    for (long k = 0; k < files; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/%03ld.%s", k, ext);
        const std::string path = std::string(dir) + name;
        if (writeFile(path, format, target, seed + static_cast<uint64_t>(k)) < 0) return 1;
    }
    std::printf("%s %ld files\n", dir, files);
    return 0;
}
