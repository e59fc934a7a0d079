// Planning a run: which inputs, where each one's output goes, and what must
// be refused before anything is converted.  The inputs named on the command
// line are known at the start; the names of --files-from are read as the
// work goes, so that a list of millions of names is never held at once.
#pragma once

#include "viewer/formats/format.h"
#include "viewer/run/options.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vcfview {

struct FileKey {
    dev_t dev;
    ino_t ino;
    bool operator<(const FileKey &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    bool operator==(const FileKey &o) const { return dev == o.dev && ino == o.ino; }
};
// The identity of the file at `path`; false when it cannot be examined.
bool KeyOf(const std::string &path, FileKey *key);

// A set of 64-bit values (hashes of names and file identities) in one open
// table: 16 bytes or less per entry, however many inputs a run meets.
class HashSet64 {
public:
    // True when `value` was not in the set yet.
    bool insert(uint64_t value);
    bool contains(uint64_t value) const;

private:
    std::vector<uint64_t> slots_;   // 0 = empty; the value 0 is kept apart
    std::size_t used_ = 0;
    bool hasZero_ = false;
};
uint64_t Hash64(std::string_view bytes);
uint64_t Hash64(const FileKey &key);

// The names of the output files one run gives out below its directory.
// A name given out before comes back as name-2.ext, name-3.ext and so on
// (the lowest number not given out yet).  For each name found taken, the
// number to try next is kept, so that one name given N times costs about N
// probes, not N * N / 2.  Names are kept as hashes.
class OutputNames {
public:
    std::string take(std::string name);
    // The names looked up in the set of names given out so far.
    uint64_t probes() const { return probes_; }

private:
    HashSet64 given_;
    std::unordered_map<uint64_t, unsigned> next_;   // hash of a name -> the number to try next
    uint64_t probes_ = 0;
};

// Where the output of an input goes below -o DIR: its path relative to the
// current directory, cleaned (no empty or "." components, "a/.." removed).
// An absolute path loses its leading "/", and each ".." that is left becomes
// "_up", so that nothing lands outside DIR.  Standard input is "stdin".
std::string MirrorPath(std::string_view path);
// For a directory operand: the name its files go below (the last component
// of its absolute, cleaned path; "" for "/").
std::string MirrorDirName(std::string_view dir);

// One input as the run meets it.
struct InputName {
    std::string path;      // as given, or as found below a directory operand
    std::string mirror;    // MirrorPath, or the directory's name and the path below it
    std::string error;     // set: refused before conversion (a directory that could not be read, ...)
    bool reported = false; // its message was shown already
};

// The inputs in order: the operands (directories walked, sorted,
// recursively), then the names of the list.
class InputSource {
public:
    InputSource() = default;
    ~InputSource();
    InputSource(const InputSource &) = delete;
    InputSource &operator=(const InputSource &) = delete;

    // Opens the list of names if there is one; false with a message.
    bool open(const Options &options, std::string *error);
    // The next input; false at the end (and after the list could not be
    // read further: see listError()).
    bool next(InputName *out);
    // Reads ahead until `n` inputs are waiting or the inputs end; the number
    // of inputs waiting (not counting directories that could not be read).
    std::size_t peek(std::size_t n);
    // Reads the whole list now.
    void readAll() { peek(static_cast<std::size_t>(-1)); }
    std::deque<InputName> &waiting() { return pending_; }
    // True when every input is known (no list, or the list read to its end).
    bool complete() const { return list_ == nullptr; }
    const std::string &listName() const { return listName_; }
    const std::string &listError() const { return listError_; }

private:
    bool readName();
    void expand(const std::string &name, bool fromList);
    void push(InputName in);

    std::deque<InputName> pending_;
    std::size_t inputsWaiting_ = 0;
    std::FILE *list_ = nullptr;
    bool ownsList_ = false;
    bool listFromStdin_ = false;
    char delimiter_ = '\n';
    std::string listName_;
    std::string listError_;
    char *line_ = nullptr;
    std::size_t lineCapacity_ = 0;
};

// One input and what became of it.
struct Task {
    std::string path;
    uint32_t ordinal = 0;
    std::string outputPath;          // directory mode: the file written ("" for none)
    std::string presetError;         // refused before conversion (with its name)
    bool reported = false;           // presetError was shown already
    std::FILE *piece = nullptr;      // parallel mode: the rendered piece
    bool pieceWritten = false;
    std::vector<std::string> errors;
    std::vector<std::string> notices;   // with its name; no failure
    uint32_t sections = 0;
    bool accepted = false;
    bool failed = false;
    bool done = false;
};

struct Plan {
    InputSource source;
    // A directory with one output file per input, its tree mirroring the
    // inputs' (else one output for all: standard output or -o).
    bool dirMode = false;
    bool several = false;                    // several inputs share one output
    std::string title;                       // of the shared output
    uint64_t totalBytes = 0;                 // of the regular files named, for the progress bar; 0 = unknown
    std::string extension;                   // of the outputs in directory mode
    std::string outputDir;
    uint32_t count = 0;                      // inputs taken so far (not counting directories that failed)
    HashSet64 inputKeys;                     // every input met so far: never written over
    OutputNames outputNames;                 // directory mode: the files given out
    // The format records every input, one refused before conversion too
    // (JSON): such an input then has its output file in directory mode.
    bool recordsEveryInput = false;
    std::FILE *status = nullptr;             // --status, open from the start
    std::string statusPath;
    // No input at all: no FILE, and a --files-from list without a name in
    // it.  Nothing is planned then but the status file, left empty.
    bool noInputs = false;

    Plan() = default;
    ~Plan();
    Plan(const Plan &) = delete;
    Plan &operator=(const Plan &) = delete;
};

// False with a message in *error when the run cannot start (an output or
// extraction directory that cannot be made, an output that is an input, a
// list or status file that cannot be opened).  True with plan->noInputs
// when there is nothing to convert.
bool MakePlan(const Options &options, const Document &document, Plan *plan, std::string *error);

// The next task, its output decided; false when the inputs have ended.
bool NextTask(Plan &plan, Task *task);

}  // namespace vcfview
