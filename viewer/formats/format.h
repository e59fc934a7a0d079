// The output formats: what the host hands them as the module's calls arrive.
//
// A Document is a format's frame around the inputs that share one output
// (the HTML page, the JSON top-level object); for each input it makes a
// Format, which writes that input's piece as the host finishes paragraphs
// and sections.  Pieces are independent, so several inputs can be rendered
// at once and their pieces joined in input order afterwards.
//
// Per input the host calls:
//   begin()                         the module accepted the input
//   per section:  sectionStart(index)
//                 paragraph(p, section) for every paragraph that shows something
//                 sectionEnd(section)
//   end()
// and, for a format with a CallSink, every output routine call as it comes.
#pragma once

#include "viewer/paragraph/model.h"
#include "viewer/paragraph/paragraph.h"
#include "viewer/text/writer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vcfview {

struct InputInfo {
    std::string name;        // as given (for messages and headings)
    std::string stem;        // the base name objects are offered under
    uint16_t fileId = 0;
    uint32_t ordinal = 1;    // position of the input in its output, from 1
    bool several = false;    // several inputs share the output
};

// The section as far as the host has it.  The host keeps only the objects
// still to be placed: those announced since the last paragraph it handed
// over (in paragraph(), the objects of that paragraph).  An object's index,
// which a run names, counts every object of the section.
struct SectionView {
    uint32_t index = 0;                    // 1-based
    bool endOfInput = false;               // ended by PutBreak 2 (else 3); at sectionEnd
    std::string_view title;                // see SectionTitle; complete at sectionEnd
    std::span<const ObjectInfo> objects;   // the objects kept, from index objectBase on
    uint32_t objectBase = 0;               // the index of objects[0]
    const StyleSheet *styles = nullptr;    // the styles of this open
    // The object of index `index`, or null when it is not kept.
    const ObjectInfo *object(uint32_t index) const {
        return index >= objectBase && index - objectBase < objects.size() ? &objects[index - objectBase] : nullptr;
    }
    // The objects announced in the section so far.
    uint32_t objectCount() const { return objectBase + static_cast<uint32_t>(objects.size()); }
};

// What became of an input.
struct InputOutcome {
    bool accepted = false;                  // the module accepted it
    bool failed = false;                    // some error (the exit status 1)
    std::span<const std::string> messages;  // its errors, without its name in front
};

// What a format needs of the announced objects.
enum class ObjectNeed : uint8_t {
    None,    // nothing (unless --extract writes them)
    Size,    // their size and first bytes
    Bytes,   // all their bytes, until the paragraph that places them is written
};

// Every output routine call, for formats that show them.
class CallSink {
public:
    virtual ~CallSink() = default;
    virtual void putChar(uint32_t code) = 0;
    // Any other call: its arguments and record as the recording host keeps
    // them (hostkit::Event).
    virtual void call(uint16_t routine, std::span<const uint64_t> args, std::span<const uint8_t> record) = 0;
};

class Format {
public:
    virtual ~Format() = default;
    virtual ObjectNeed objectNeed() const { return ObjectNeed::Size; }
    // False when the format shows no paragraphs (the host then builds none).
    virtual bool wantsParagraphs() const { return true; }
    virtual CallSink *calls() { return nullptr; }

    // The set the input's text without a CHARSET is read in ("UTF-8",
    // "windows-1255", "auto", a --charset name), and whether it was
    // detected from the text; before begin().
    virtual void defaultCharset(std::string_view /*name*/, bool /*detected*/) {}
    // A format whose output depends on the whole input (CSV's columns) has
    // the input converted twice: first with setFirstRun(true), writing
    // nothing, then as usual.
    virtual bool wantsFirstRun() const { return false; }
    virtual void setFirstRun(bool /*on*/) {}

    virtual void begin() {}
    virtual void sectionStart(uint32_t /*index*/) {}
    virtual void paragraph(const ParagraphView &p, const SectionView &section) = 0;
    virtual void sectionEnd(const SectionView &section) = 0;
    // Once when all requested sections are done (not for a refused input).
    virtual void end() {}
    // After end(): why some of the input's output was lost where its writer
    // cannot see it (a spool that could not be written or read back), or ""
    // when nothing was.
    virtual std::string_view failure() const { return {}; }
    // Once everything about the input is known, a refused or unreadable
    // one too (formats that give every input a record: json, jsonl).
    virtual void finish(const InputOutcome & /*outcome*/) {}
};

class Document {
public:
    virtual ~Document() = default;
    // Written once before the first piece of an output, and after the last.
    virtual std::string head(const std::string & /*title*/) const { return {}; }
    virtual std::string tail() const { return {}; }
    // Written between two pieces.
    virtual std::string separator() const { return {}; }
    virtual std::unique_ptr<Format> format(Writer &out, const InputInfo &info) const = 0;
    // File name extension for outputs written into a directory.
    virtual const char *extension() const = 0;
    // Whether every input has its record, also one that is refused before
    // it is converted (a folder that cannot be read, nothing to read): its
    // Format is then made and only finish() is called.
    virtual bool recordsEveryInput() const { return false; }

    // A document whose head depends on every input of a shared output (the
    // columns of one CSV table): before the run each input is converted
    // once by a format with setFirstRun(true), then beginShared is called
    // (see first_run.h).
    virtual bool firstRunShared() const { return false; }
    virtual void beginShared(bool /*calendar*/) const {}
};

// How values are presented: the settings the formats take (the run fills
// them from --raw, --all-fields, --no-bom and --csv-raw).
struct Presentation {
    bool raw = false;            // dates, durations and rules as written
    bool allFields = false;      // empty sub-labels kept
    bool bom = true;             // CSV: a UTF-8 byte-order mark first
    bool guardFormulas = true;   // CSV: a ' before a cell that looks like a formula
};

// The documents of the formats.
std::unique_ptr<Document> MakeTextDocument(const Presentation &presentation);
std::unique_ptr<Document> MakeHtmlDocument(const Presentation &presentation);
std::unique_ptr<Document> MakeJsonDocument(const Presentation &presentation);
std::unique_ptr<Document> MakeJsonLinesDocument(const Presentation &presentation);   // one line per input
std::unique_ptr<Document> MakeCsvDocument(const Presentation &presentation);
std::unique_ptr<Document> MakeTraceDocument();
std::unique_ptr<Document> MakeListDocument();

// How an object is named in every format: its kind ("Photo", ...), its
// summary ("PNG image, 120 bytes", "could not be read"), the file name it is
// offered or extracted under, and the bracketed line of the text format.
std::string_view KindTitle(const ObjectInfo &o);
std::string ObjectSummary(const ObjectInfo &o);
std::string OfferedName(const ObjectInfo &o, std::string_view stem);
std::string ObjectText(const ObjectInfo &o);
// The character style's name in JSON ("label", ..., "styleN").
std::string StyleName(uint32_t id);

}  // namespace vcfview
