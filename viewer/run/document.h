// The output document the options ask for.
#pragma once

#include "viewer/formats/format.h"
#include "viewer/run/options.h"

#include <memory>

namespace vcfview {

// The presentation settings of the options.
Presentation PresentationOf(const Options &options);

std::unique_ptr<Document> MakeDocument(FormatKind format, const Presentation &presentation = {});
std::unique_ptr<Document> MakeDocument(const Options &options);

}  // namespace vcfview
