// The first run of a shared output: when several inputs go into one output
// whose head depends on all of them (one CSV table), each input is
// converted once, writing nothing, before anything is written.
#pragma once

#include "hostkit/loader.h"
#include "viewer/formats/format.h"
#include "viewer/host/host.h"
#include "viewer/run/options.h"
#include "viewer/run/plan.h"

#include <string>
#include <vector>

namespace vcfview {

// Does the first run over every input of `plan` (reading the whole list of
// names first) when `document` wants one
// (Document::firstRunShared) and they share one output.  False, with
// messages in *errors, when they cannot share it: an input that cannot be
// read twice (standard input, a pipe), or contacts and calendars together
// (their columns differ).  Inputs that cannot be opened are passed over
// here; their conversion reports them.
bool FirstRunShared(Plan &plan, const Options &options, const Document &document,
                    const hostkit::EntryPoints &entry, const ConvertSettings &settings,
                    std::vector<std::string> *errors);

}  // namespace vcfview
