// Running the planned tasks: one after the other, or on several threads
// (--jobs), each thread with its own module instance.  Outputs come out as a
// run one after the other would write them: shared output in input order,
// objects extracted in input order, messages and status lines in input
// order.  The inputs are taken from the plan as the work goes, a few ahead
// of the one being written.
#pragma once

#include "hostkit/loader.h"
#include "viewer/formats/format.h"
#include "viewer/run/options.h"
#include "viewer/run/plan.h"
#include "viewer/run/progress.h"

namespace vcfview {

struct RunOutcome {
    bool inputFailed = false;   // some input failed (a line of the status file says so)
    bool runFailed = false;     // something no status line records: the shared output, the status file, the list
};

RunOutcome RunTasks(Plan &plan, const Options &options, const Document &document, const hostkit::EntryPoints &entry,
                    ProgressBar &bar);

// The line of the status file for `task` (with its line feed).
std::string StatusLine(const Task &task);

}  // namespace vcfview
