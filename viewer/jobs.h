// Running the planned tasks: one after the other, or on several threads
// (--jobs), each thread with its own module instance.  Outputs come out as a
// run one after the other would write them: shared output in input order,
// objects extracted in input order, messages in input order.
#pragma once

#include "hostkit/loader.h"
#include "viewer/format.h"
#include "viewer/options.h"
#include "viewer/plan.h"
#include "viewer/progress.h"

namespace vcfview {

// True when every task succeeded.
bool RunTasks(Plan &plan, const Options &options, const Document &document, const hostkit::EntryPoints &entry,
              ProgressBar &bar);

}  // namespace vcfview
