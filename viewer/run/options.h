// Command-line options of vcfview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcfview {

enum class FormatKind {
    Text, Html, Json, Trace, List, Csv,
    Jsonl,   // one line of JSON per input
};
enum class ForcedType { None, VCard, VCalendar };

struct Options {
    FormatKind format = FormatKind::Text;
    bool formatGiven = false;
    bool list = false;                     // --list (wins over --format)
    ForcedType type = ForcedType::None;
    std::string charset = "auto";          // default character set of the input
    std::string outputPath;                // -o; empty = standard output
    std::string extractDir;                // --extract; empty = none
    std::vector<uint32_t> sections;        // --section, 1-based, in the order given
    uint32_t pageSize = 0;                 // --page-size; 0 = never stop
    uint32_t jobs = 1;                     // --jobs
    uint32_t bufferKib = 0;                // --buffer-kib; 0 = leave option 112 unset
    bool quiet = false;
    // How values are presented (text, HTML, the parsed forms of JSON).
    bool raw = false;                      // --raw: dates, durations and rules as written
    bool allFields = false;                // --all-fields: empty sub-labels kept
    bool bom = true;                       // CSV: a UTF-8 byte-order mark first (--no-bom drops it)
    bool csvRaw = false;                   // CSV: --csv-raw, no ' before cells that look like formulas
    bool help = false;
    bool version = false;
    std::vector<std::string> inputs;       // files, directories, "-"
    // Batches: names read from a file, and one status line per input.
    std::string filesFrom;                 // --files-from; "-" = standard input
    bool nullSeparated = false;            // -0: the names end in NUL, not newline
    std::string statusPath;                // --status; empty = none
};

// Parses argv.  On a usage error returns false with a message (without the
// "vcfview: " prefix and the hint at --help) in *error.
bool ParseOptions(int argc, char **argv, Options *options, std::string *error);

// The text of --help.
const char *UsageText();

// Name of a format as given to --format ("text", "html", ...).
const char *FormatName(FormatKind format);

}  // namespace vcfview
