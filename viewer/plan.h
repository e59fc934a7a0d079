// Planning a run: which inputs, where each one's output goes, and what must
// be refused before anything is converted.
#pragma once

#include "viewer/format.h"
#include "viewer/options.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace vcfview {

struct FileKey {
    dev_t dev;
    ino_t ino;
    bool operator<(const FileKey &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};
// The identity of the file at `path`; false when it cannot be examined.
bool KeyOf(const std::string &path, FileKey *key);

// One input and what became of it.
struct Task {
    std::string path;
    uint32_t ordinal = 0;
    std::string outputPath;          // directory mode: the file written
    std::FILE *piece = nullptr;      // parallel mode: the rendered piece
    bool pieceWritten = false;
    std::vector<std::string> errors;
    bool failed = false;
    bool done = false;
};

struct Plan {
    std::vector<Task> tasks;
    std::vector<std::string> expandErrors;   // directories that could not be read
    // A directory with one output file per input (else one output for all:
    // standard output or -o).
    bool dirMode = false;
    bool several = false;                    // several inputs share one output
    std::string title;                       // of the shared output
    uint64_t totalBytes = 0;                 // of the regular files, for the progress bar
    std::set<FileKey> inputKeys;             // never written over
};

// False with a message in *error when the run cannot start (an output or
// extraction directory that cannot be made, an output that is an input).
bool MakePlan(const Options &options, const Document &document, Plan *plan, std::string *error);

}  // namespace vcfview
