// The options, parsed by CLI11; values are checked here, so that every
// usage error reads the same way.
#include "viewer/run/options.h"
#include "viewer/text/strcat.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include <limits>
#include <optional>
#include <string_view>

namespace vcfview {
namespace {

// Turns the command line into an Options. ParseOptions registers the options with CLI11, which
// writes flags and operands straight into Options but leaves options that take a value as strings
// in locals. FlagWithValue looks at argv before CLI11 does, and FromMismatch rewords some of what
// CLI11 throws. After the parse each string is checked, by ParseNumber and ParseSections where it
// holds numbers, and only then stored. The first error ends the work with its message in *error,
// so Options may be partly filled by then. The help text is a constant kept apart from the
// registrations, so an option added to one has to be added to the other.
const char kUsage[] =
    "Usage: vcfview [OPTION]... FILE...\n"
    "  or:  vcfview [OPTION]... --files-from LIST [FILE]...\n"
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
    "  -f, --format FORMAT   text (default), html, json, jsonl (one line of JSON\n"
    "                        per input), trace or csv\n"
    "  -l, --list            one line per card or entry: number and name\n"
    "  -o, --output PATH     write to PATH; a directory for several inputs (or\n"
    "                        when PATH is one or ends in /), where each output\n"
    "                        keeps its input's path and adds its extension\n"
    "  -s, --section N[,N..] only the N-th card or entry (from 1); repeatable\n"
    "  -x, --extract DIR     write every embedded photo, logo, sound, key and\n"
    "                        attachment into DIR\n"
    "      --no-bom          csv: no UTF-8 byte-order mark before the header row\n"
    "      --csv-raw         csv: cells as they are; without it a cell that\n"
    "                        begins with =, +, -, @, a tab or a carriage return\n"
    "                        gets a ' before it (not a telephone number or a\n"
    "                        date such as --04-12), so that a spreadsheet does\n"
    "                        not run it as a formula\n"
    "\n"
    "Input:\n"
    "  -t, --type TYPE       vcard or vcalendar: do not guess from the content\n"
    "  -c, --charset NAME    character set of text without a CHARSET (default\n"
    "                        auto: UTF-8 where valid, else the file's legacy set\n"
    "                        as detected, else windows-1252)\n"
    "\n"
    "Calendars (vCalendar 1.0, iCalendar 2.0):\n"
    "  One entry per event, to-do, journal entry, free/busy time or time zone.\n"
    "  What is nested in an entry (alarms, a time zone's standard and daylight\n"
    "  rules) is shown in place under a heading of its own, and the entry goes\n"
    "  on after it.  A file may begin with an entry (BEGIN:VEVENT, ...) without\n"
    "  VCALENDAR around it; it is read as iCalendar unless its VERSION says 1.0.\n"
    "\n"
    "Batches:\n"
    "      --files-from FILE read the names of the inputs from FILE (- for\n"
    "                        standard input), one a line, after any FILE given\n"
    "  -0, --null            the names in --files-from end in NUL, not newline\n"
    "      --status FILE     one line per input: name, exit status, sections,\n"
    "                        message, tab-separated; then a failed input does\n"
    "                        not make the exit status 1\n"
    "\n"
    "Presentation:\n"
    "      --raw             dates, times, durations and recurrence rules as\n"
    "                        written (20151010T060000Z), not in words\n"
    "      --all-fields      keep the parts of a name or address that are empty\n"
    "\n"
    "Running:\n"
    "  -j, --jobs N          convert N files at once (default 1)\n"
    "      --page-size K     hand control back to the host every K paragraphs\n"
    "      --buffer-kib N    input buffer of the module, in KiB (option 112)\n"
    "  -q, --quiet           no progress bar\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "Exit status: 0 all inputs converted (with --status: every failure\n"
    "recorded there), 1 some input failed, 2 usage error.\n";

// Takes decimal digits only: a sign, a blank or an empty text fails. Ten characters at most keep
// the value at or below 9999999999, which fits 64 bits, so the sum cannot wrap before the range is
// checked. Leading zeros count towards the ten. *out is written only on success, so a default in
// it survives a failure.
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

// Appends to *out without clearing it, which lets a repeated --section add to the earlier ones.
// Order and duplicates are kept. Numbers ahead of a bad one have already been appended when it
// returns false.
bool ParseSections(std::string_view text, std::vector<uint32_t> *out) {
    while (true) {
        const std::size_t comma = text.find(',');
        uint32_t n = 0;
        // With no comma left, `comma` is npos and substr takes the whole rest. An empty piece
        // fails in ParseNumber, so "1,,3" and "1," are both refused.
        if (!ParseNumber(text.substr(0, comma), 1, std::numeric_limits<uint32_t>::max(), &n)) return false;
        out->push_back(n);
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

// `option` is the long name without its dashes: a "0" for jobs gives "invalid number '0' for
// --jobs".
std::string Invalid(const char *what, std::string_view value, const char *option) {
    return Cat("invalid ", what, " '", value, "' for --", option);
}

// CLI11's own messages, in ours: "NAME: 1 required TEXT missing" and "NAME
// was given a disallowed flag override".
std::string FromMismatch(const std::string &message) {
    // The name is what stands before the first colon: "--output: 1 required TEXT missing" becomes
    // "option '--output' needs a value".
    const std::size_t colon = message.find(':');
    if (message.find("missing") != std::string::npos && colon != std::string::npos)
        return Cat("option '", std::string_view(message).substr(0, colon), "' needs a value");
    // Here the dashes are put before the name: "quiet was given a disallowed flag override"
    // becomes "option '--quiet' takes no value". A message of neither form is passed on as it is.
    const std::size_t was = message.find(" was given a disallowed flag override");
    if (was != std::string::npos) return Cat("option '--", std::string_view(message).substr(0, was), "' takes no value");
    return message;
}

// A group of short flags that ends in "=" ("-q=1", "-lq=x"): CLI11 would
// take the "=" for an option of its own.  The flag before it takes no value.
bool FlagWithValue(int argc, char **argv, std::string *error) {
    // These two lists must agree with the short names registered in ParseOptions. A new flag left
    // out of kFlags would end the scan of its group early, and its "=" would go unnoticed.
    constexpr std::string_view kFlags = "lqhV0";
    constexpr std::string_view kValued = "fosxtcj";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // What follows "--" is operands, which may look like options.
        if (arg == "--") return false;
        // The shortest case is three characters, such as "-q=". Long options are left to CLI11,
        // where disable_flag_override refuses their "=".
        if (arg.size() < 3 || arg[0] != '-' || arg[1] == '-') continue;
        // For "-lq=x", k = 1 is "l" followed by "q", so the scan goes on; k = 2 is "q" followed by
        // "=", and the message names '-q'.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            // In "-ofoo=bar" the "=" is part of the path, so the scan must stop at the "o".
            if (kValued.find(arg[k]) != std::string_view::npos) break;   // the rest is its value
            if (kFlags.find(arg[k]) == std::string_view::npos) break;     // CLI11 reports it
            if (k + 1 < arg.size() && arg[k + 1] == '=') {
                *error = Cat("option '-", arg.substr(k, 1), "' takes no value");
                return true;
            }
        }
    }
    return false;
}

}  // namespace

const char *UsageText() { return kUsage; }

// "list" is a name given here that --format does not accept; that format comes from --list. The
// switch has no default, so a compiler can warn when a new FormatKind is missing from it.
const char *FormatName(FormatKind format) {
    switch (format) {
    case FormatKind::Text: return "text";
    case FormatKind::Html: return "html";
    case FormatKind::Json: return "json";
    case FormatKind::Trace: return "trace";
    case FormatKind::List: return "list";
    case FormatKind::Jsonl: return "jsonl";
    case FormatKind::Csv: return "csv";
    }
    return "text";
}

// Expects a fresh Options, since an option that is not given leaves its field as it was.
bool ParseOptions(int argc, char **argv, Options *o, std::string *error) {
    CLI::App app{"vcfview"};
    // Called without a name, this removes CLI11's built-in help option. Otherwise -h,--help could
    // not be registered below as a plain flag.
    app.set_help_flag();
    // Unknown options are gathered in remaining() instead of thrown, so that the loop after the
    // parse can word the message.
    app.allow_extras(true);
    // An optional tells an option that was not given from one that was, so defaults in Options are
    // replaced only by a given value.
    std::optional<std::string> format, output, extract, type, charset, jobs, pageSize, bufferKib;
    std::vector<std::string> sections;
    // The last of several wins: "-f json -f csv" means csv. CLI11 would otherwise refuse the
    // repetition. `into` is bound by reference and has to live until the parse is done.
    auto value = [&app](const char *names, std::optional<std::string> &into) {
        app.add_option(names, into)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    };
    value("-f,--format", format);
    app.add_flag("-l,--list", o->list)->disable_flag_override();
    value("-o,--output", output);
    // One value for each -s. A vector option would otherwise go on taking arguments, and "-s 1
    // a.vcf" would read the file name as a section.
    app.add_option("-s,--section", sections)->allow_extra_args(false);
    value("-x,--extract", extract);
    value("-t,--type", type);
    value("-c,--charset", charset);
    value("-j,--jobs", jobs);
    value("--page-size", pageSize);
    value("--buffer-kib", bufferKib);
    app.add_flag("-q,--quiet", o->quiet)->disable_flag_override();
    app.add_flag("--raw", o->raw)->disable_flag_override();
    app.add_flag("--all-fields", o->allFields)->disable_flag_override();
    // Held in a local because the option has the opposite sense of Options::bom.
    bool noBom = false;
    app.add_flag("--no-bom", noBom)->disable_flag_override();
    app.add_flag("--csv-raw", o->csvRaw)->disable_flag_override();
    app.add_flag("-h,--help", o->help)->disable_flag_override();
    app.add_flag("-V,--version", o->version)->disable_flag_override();
    std::optional<std::string> filesFrom, status;
    value("--files-from", filesFrom);
    app.add_flag("-0,--null", o->nullSeparated)->disable_flag_override();
    value("--status", status);
    app.add_option("files", o->inputs);
    if (FlagWithValue(argc, argv, error)) return false;
    // ArgumentMismatch derives from ParseError, so its handler has to come first to be reached.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch &e) {
        *error = FromMismatch(e.what());
        return false;
    } catch (const CLI::ParseError &e) {
        *error = e.what();
        return false;
    }
    for (const std::string &extra : app.remaining()) {
        if (extra == "--") continue;
        // A short group is cut to its first letter, "-zfoo" to '-z'; a long option is shown whole.
        if (extra.size() >= 2 && extra[0] == '-' && extra[1] != '-') *error = Cat("unknown option '", extra.substr(0, 2), "'");
        else *error = Cat("unknown option '", extra, "'");
        return false;
    }

    if (format) {
        // The assignment binds tighter than the comma, so the `return *error = ..., false` form
        // used from here on stores the message and returns false.
        if (*format == "text") o->format = FormatKind::Text;
        else if (*format == "html") o->format = FormatKind::Html;
        else if (*format == "json") o->format = FormatKind::Json;
        else if (*format == "trace") o->format = FormatKind::Trace;
        else if (*format == "jsonl") o->format = FormatKind::Jsonl;
        else if (*format == "csv") o->format = FormatKind::Csv;
        else return *error = Invalid("format", *format, "format"), false;
        // Set for "text" as well, so an explicit choice of the default can be told from none.
        o->formatGiven = true;
    }
    if (output) {
        // In Options an empty path means standard output, so an empty value is refused rather than
        // read as that.
        if (output->empty()) return *error = Invalid("path", *output, "output"), false;
        o->outputPath = *output;
    }
    // "-s 3,1 -s 2" gives 3, 1, 2.
    for (const std::string &s : sections)
        if (!ParseSections(s, &o->sections)) return *error = Invalid("section number", s, "section"), false;
    if (extract) {
        if (extract->empty()) return *error = Invalid("directory", *extract, "extract"), false;
        o->extractDir = *extract;
    }
    if (type) {
        if (*type == "vcard") o->type = ForcedType::VCard;
        else if (*type == "vcalendar") o->type = ForcedType::VCalendar;
        else return *error = Invalid("type", *type, "type"), false;
    }
    if (charset) {
        if (charset->empty()) return *error = Invalid("character set", *charset, "charset"), false;
        o->charset = *charset;
    }
    if (jobs && !ParseNumber(*jobs, 1, 256, &o->jobs)) return *error = Invalid("number", *jobs, "jobs"), false;
    // Zero is refused here; "never stop" is had by leaving the option out.
    if (pageSize && !ParseNumber(*pageSize, 1, std::numeric_limits<uint32_t>::max(), &o->pageSize))
        return *error = Invalid("number", *pageSize, "page-size"), false;
    // The upper limit, 1048576 KiB, is 1 GiB, so the size in bytes still fits 32 bits.
    if (bufferKib && !ParseNumber(*bufferKib, 1, 1u << 20, &o->bufferKib))
        return *error = Invalid("number", *bufferKib, "buffer-kib"), false;
    if (noBom) o->bom = false;
    if (filesFrom) {
        if (filesFrom->empty()) return *error = Invalid("file", *filesFrom, "files-from"), false;
        o->filesFrom = *filesFrom;
    }
    // Has to follow the --files-from block, which is where o->filesFrom is filled.
    if (o->nullSeparated && o->filesFrom.empty()) return *error = "option '-0' needs --files-from", false;
    // Sees only a "-" on the command line. One inside the list is met later by
    // InputSource::expand, which makes it an error of that input alone.
    if (o->filesFrom == "-" && std::find(o->inputs.begin(), o->inputs.end(), "-") != o->inputs.end())
        return *error = "standard input cannot be both the list of names (--files-from -) and an input", false;
    if (status) {
        if (status->empty()) return *error = Invalid("file", *status, "status"), false;
        o->statusPath = *status;
    }
    // Comes last so that --list wins wherever it stands. A bad --format has already failed by
    // then, with --list or without.
    if (o->list) o->format = FormatKind::List;
    // Having no inputs is not an error here, and help and version are only recorded. They do not
    // excuse a bad value: "--help -j 0" still returns false.
    return true;
}

}  // namespace vcfview
