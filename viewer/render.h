// The output formats: text, html, json, trace and the --list lines.
//
// A Document is the format's frame around the inputs that share one output
// (the HTML page, the JSON top-level object); each input writes its own
// piece through a Sink.  Pieces are independent, so several inputs can be
// rendered at once and their pieces joined in input order afterwards.
#pragma once

#include "viewer/converter.h"
#include "viewer/options.h"
#include "viewer/output.h"

#include <memory>
#include <string>

namespace vcfview {

struct InputInfo {
    std::string name;        // as given (for messages and headings)
    uint16_t fileId = 0;
    uint32_t ordinal = 1;    // position of the input in its output, from 1
    bool several = false;    // several inputs share the output
};

class Document {
public:
    virtual ~Document() = default;
    // Written once before the first piece of an output, and after the last.
    virtual std::string head(const std::string & /*title*/) const { return {}; }
    virtual std::string tail() const { return {}; }
    // Written between two pieces.
    virtual std::string separator() const { return {}; }
    virtual std::unique_ptr<Sink> sink(Out &out, const InputInfo &info) const = 0;
    // File name extension for outputs written into a directory.
    virtual const char *extension() const = 0;
};

std::unique_ptr<Document> MakeDocument(Format format);

}  // namespace vcfview
