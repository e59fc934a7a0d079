/*
 * Turns the parsed options into an output document: the presentation settings are copied out
 * first, then the format kind selects the factory, and all but the trace and list factories
 * receive those settings.
 */
#include "viewer/run/document.h"

namespace vcfview {

Presentation PresentationOf(const Options &options) {
    Presentation presentation;
    presentation.raw = options.raw;
    presentation.allFields = options.allFields;
    presentation.bom = options.bom;
    // Inverted on purpose of meaning: csvRaw set to true gives guardFormulas false.
    presentation.guardFormulas = !options.csvRaw;
    return presentation;
}

std::unique_ptr<Document> MakeDocument(FormatKind format, const Presentation &presentation) {
    switch (format) {
    case FormatKind::Text: return MakeTextDocument(presentation);
    case FormatKind::Html: return MakeHtmlDocument(presentation);
    case FormatKind::Json: return MakeJsonDocument(presentation);
    case FormatKind::Trace: return MakeTraceDocument();
    case FormatKind::List: return MakeListDocument();
    case FormatKind::Csv: return MakeCsvDocument(presentation);
    case FormatKind::Jsonl: return MakeJsonLinesDocument(presentation);
    }
    // Reached only by a value that matches none of the cases, which then gives text.
    return MakeTextDocument(presentation);
}

std::unique_ptr<Document> MakeDocument(const Options &options) {
    return MakeDocument(options.format, PresentationOf(options));
}

}  // namespace vcfview
