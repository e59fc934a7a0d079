/*
 * Turns the command line into an Options record, and supplies the usage text and the format names.
 * ParseOptions walks the arguments once: what is no option becomes an input, and an option is
 * looked up in kSpecs, paired with its value and handed to Apply, which checks and stores it. The
 * table and the if chain in Apply are tied together by the long name, so an option needs an entry
 * in both. The first error ends the walk with a message in *error, and whatever was stored before
 * it stays in *o.
 */
#include "viewer/options.h"
#include "viewer/strcat.h"

#include <cstring>
#include <limits>
#include <string_view>

namespace vcfview {
namespace {

// Written by hand and not derived from kSpecs, so a change to an option, its letter or its
// accepted values has to be repeated here.
const char kUsage[] =
    "Usage: vcfview [OPTION]... FILE...\n"
    "Render vCard (2.0, 2.1, 3.0, 4.0) and vCalendar files as text, HTML, JSON\n"
    "or a call trace.  FILE may be a directory (its .vcf, .vcard, .vcs and .ics\n"
    "files are read, recursively) or - for standard input.\n"
    "\n"
    "Formats:\n"
    "  Each card is read by its VERSION line (a card without one as the card\n"
    "  before it, the first as 2.1).  2.1 keeps the blank of a folded line and\n"
    "  knows no backslash escapes; 2.0, 3.0 and 4.0 drop the blank and decode\n"
    "  \\\\ \\, \\; \\: \\n; 2.0 and 4.0 read UTF-8 unless a line names a CHARSET.\n"
    "  4.0 adds its parameters (TYPE lists, PREF=1, ^ escapes) and properties.\n"
    "  A photo, logo, sound or key given as base64, or as a base64 data: URI in\n"
    "  any version, is an embedded object.\n"
    "\n"
    "Output:\n"
    "  -f, --format FORMAT   text (default), html, json or trace\n"
    "  -l, --list            one line per card or entry: number and name\n"
    "  -o, --output PATH     write to PATH; a directory for several inputs\n"
    "  -s, --section N[,N..] only the N-th card or entry (from 1); repeatable\n"
    "  -x, --extract DIR     write every embedded photo, logo, sound, key and\n"
    "                        attachment into DIR\n"
    "\n"
    "Input:\n"
    "  -t, --type TYPE       vcard or vcalendar: do not guess from the content\n"
    "  -c, --charset NAME    character set of text without a CHARSET (default\n"
    "                        auto: UTF-8 where valid, else windows-1252)\n"
    "\n"
    "Calendars (vCalendar 1.0, iCalendar 2.0):\n"
    "  One entry per event, to-do, journal entry, free/busy time or time zone.\n"
    "  What is nested in an entry (alarms, a time zone's standard and daylight\n"
    "  rules) is shown in place under a heading of its own, and the entry goes\n"
    "  on after it.  A file may begin with an entry (BEGIN:VEVENT, ...) without\n"
    "  VCALENDAR around it; it is read as iCalendar unless its VERSION says 1.0.\n"
    "\n"
    "Running:\n"
    "  -j, --jobs N          convert N files at once (default 1)\n"
    "      --page-size K     hand control back to the host every K paragraphs\n"
    "      --buffer-kib N    input buffer of the module, in KiB (option 112)\n"
    "  -q, --quiet           no progress bar\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "Exit status: 0 all inputs converted, 1 some input failed, 2 usage error.\n";

// Accepts plain decimal digits only: no sign, no blanks. Ten characters are enough for 4294967295,
// and even 9999999999 cannot overflow the 64-bit sum, so the range check at the end is exact. *out
// is written only on success.
bool ParseNumber(std::string_view text, uint32_t low, uint32_t high, uint32_t *out) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value < low || value > high) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

// Appends to *out instead of replacing it, which is what makes the option repeatable. "3,5" adds 3
// and then 5; an empty part, as in "3," or "1,,2", fails in ParseNumber, and the numbers before it
// have been added by then.
bool ParseSections(std::string_view text, std::vector<uint32_t> *out) {
    while (true) {
        const std::size_t comma = text.find(',');
        uint32_t n = 0;
        if (!ParseNumber(text.substr(0, comma), 1, std::numeric_limits<uint32_t>::max(), &n)) return false;
        out->push_back(n);
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

// One option. longName is also the key Apply compares with; a shortName of 0 means there is no
// one-letter form.
struct Spec {
    const char *longName;
    char shortName;
    bool takesValue;
};

constexpr Spec kSpecs[] = {
    {"format", 'f', true},  {"list", 'l', false},    {"output", 'o', true},   {"section", 's', true},
    {"extract", 'x', true}, {"type", 't', true},     {"charset", 'c', true},  {"jobs", 'j', true},
    {"page-size", 0, true}, {"buffer-kib", 0, true}, {"quiet", 'q', false},   {"help", 'h', false},
    {"version", 'V', false},
};

// Stores one option that has already been matched. For options without a value, `value` is empty
// and is not looked at. A repeated option overwrites the earlier setting, except for the section
// list, which grows.
bool Apply(const Spec &spec, std::string_view value, Options *o, std::string *error) {
    const std::string_view name = spec.longName;
    auto bad = [&](const char *what) {
        *error = Cat("invalid ", what, " '", value, "' for --", name);
        return false;
    };
    if (name == "format") {
        if (value == "text") o->format = Format::Text;
        else if (value == "html") o->format = Format::Html;
        else if (value == "json") o->format = Format::Json;
        else if (value == "trace") o->format = Format::Trace;
        else return bad("format");
        // Set only here, so it stays false when ParseOptions switches the format because of
        // --list.
        o->formatGiven = true;
    } else if (name == "list") {
        o->list = true;
    } else if (name == "output") {
        // Catches "--output=" and an empty argument after -o, both of which count as a given value
        // in ParseOptions.
        if (value.empty()) return bad("path");
        o->outputPath = value;
    } else if (name == "section") {
        if (!ParseSections(value, &o->sections)) return bad("section number");
    } else if (name == "extract") {
        if (value.empty()) return bad("directory");
        o->extractDir = value;
    } else if (name == "type") {
        if (value == "vcard") o->type = ForcedType::VCard;
        else if (value == "vcalendar") o->type = ForcedType::VCalendar;
        else return bad("type");
    } else if (name == "charset") {
        if (value.empty()) return bad("character set");
        o->charset = value;
    } else if (name == "jobs") {
        if (!ParseNumber(value, 1, 256, &o->jobs)) return bad("number");
    } else if (name == "page-size") {
        if (!ParseNumber(value, 1, std::numeric_limits<uint32_t>::max(), &o->pageSize)) return bad("number");
    } else if (name == "buffer-kib") {
        // The upper limit is 1048576 KiB, or 2^30 bytes, so the size still fits in 32 bits once
        // converted to bytes.
        if (!ParseNumber(value, 1, 1u << 20, &o->bufferKib)) return bad("number");
    } else if (name == "quiet") {
        o->quiet = true;
    } else if (name == "help") {
        o->help = true;
    } else if (name == "version") {
        o->version = true;
    }
    return true;
}

}  // namespace

const char *UsageText() { return kUsage; }

const char *FormatName(Format format) {
    switch (format) {
    case Format::Text: return "text";
    case Format::Html: return "html";
    case Format::Json: return "json";
    case Format::Trace: return "trace";
    case Format::List: return "list";
    }
    // Reached only by a value that none of the cases names.
    return "text";
}

bool ParseOptions(int argc, char **argv, Options *o, std::string *error) {
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" is an input, and so is an empty argument; the size test also guards the reads
        // of arg[1] below.
        if (onlyFiles || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            o->inputs.emplace_back(arg);
            continue;
        }
        // Only the first "--" is swallowed. A later one is caught by the onlyFiles test above and
        // becomes an input.
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        const Spec *spec = nullptr;
        std::string_view value;
        bool hasValue = false;
        if (arg[1] == '-') {
            std::string_view name = arg.substr(2);
            // Splits at the first '=', so "--output=a=b" gives the name "output" and the value
            // "a=b".
            const std::size_t eq = name.find('=');
            if (eq != std::string_view::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                hasValue = true;
            }
            // The name must match in full; shortened long names are not recognised.
            for (const Spec &s : kSpecs) {
                if (name == s.longName) spec = &s;
            }
            if (spec == nullptr) {
                *error = Cat("unknown option '", arg, "'");
                return false;
            }
            if (hasValue && !spec->takesValue) {
                *error = Cat("option '--", name, "' takes no value");
                return false;
            }
        } else {
            for (const Spec &s : kSpecs) {
                if (s.shortName != 0 && s.shortName == arg[1]) spec = &s;
            }
            if (spec == nullptr) {
                *error = Cat("unknown option '", arg.substr(0, 2), "'");
                return false;
            }
            // The rest of a short option is its value: "-j4" gives "4". One-letter options cannot
            // be bundled, so "-lq" is an error because -l takes no value.
            if (arg.size() > 2) {
                if (!spec->takesValue) {
                    *error = Cat("option '", arg.substr(0, 2), "' takes no value");
                    return false;
                }
                value = arg.substr(2);
                hasValue = true;
            }
        }
        // The next argument is taken whatever it looks like, so "-o -q" writes to a path named
        // "-q". The ++i keeps the loop from reading it again as an option or input.
        if (spec->takesValue && !hasValue) {
            if (i + 1 >= argc) {
                *error = Cat("option '--", spec->longName, "' needs a value");
                return false;
            }
            value = argv[++i];
        }
        if (!Apply(*spec, value, o, error)) return false;
    }
    // Done after the loop so that the order does not matter: "-l -f html" and "-f html -l" both
    // end as a list.
    if (o->list) o->format = Format::List;
    return true;
}

}  // namespace vcfview
