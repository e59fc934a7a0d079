/*
 * Converts the inputs of a shared output once into /dev/null, so that the document has met them
 * all before its head is written. The names are read to the end, inputs that cannot be read twice
 * are refused together, and each remaining one runs through a format made by the same document
 * with its first-run flag set. The call to beginShared then ends the pass. RunTasks does this
 * before it creates the shared writer, so a refusal comes before that output is opened.
 */
#include "viewer/run/first_run.h"

#include "viewer/run/convert.h"
#include "viewer/run/input.h"
#include "viewer/text/strcat.h"

#include "vcfilter.h"

#include <sys/stat.h>

namespace vcfview {

bool FirstRunShared(Plan &plan, const Options &options, const Document &document,
                    const hostkit::EntryPoints &entry, const ConvertSettings &settings,
                    std::vector<std::string> *errors) {
    if (!document.firstRunShared() || !plan.several) return true;
    // Every input must be known before the table starts: the whole list of
    // names is read now.
    plan.source.readAll();
    const std::deque<InputName> &inputs = plan.source.waiting();
    // An input read twice must be a file.
    bool ok = true;
    for (const InputName &task : inputs) {
        if (!task.error.empty()) continue;
        struct stat st {};
        // A directory or a path that stat fails on gets past this test; open refuses it in the
        // loop below, which skips it.
        if (task.path == "-" || (::stat(task.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
            errors->push_back(Cat(DisplayName(task.path),
                                  ": cannot share one CSV table with other inputs (it is read twice, and this "
                                  "one can be read once); convert it alone"));
            ok = false;
        }
    }
    if (!ok) return false;

    TextDecoder decoder;
    std::string error;
    if (!decoder.init(options.charset, &error)) {
        errors->push_back(error);
        return false;
    }
    ConvertSettings quiet = settings;
    // With no directory set nothing is extracted here; extraction is left to the real run.
    quiet.extractDir.clear();
    quiet.pageSize = 0;
    bool kindKnown = false, calendar = false;
    std::string first;
    uint32_t ordinal = 0;
    for (const InputName &task : inputs) {
        if (!task.error.empty()) continue;
        // Counted before open, so a failed input still uses its number: if the second of three
        // cannot be opened, the third stays 3.
        ++ordinal;   // as NextTask numbers the inputs of a shared output
        PreparedInput input;
        if (!input.open(task.path, options.type, &error)) continue;
        const bool isCalendar = input.fileId() == VCF_FILE_ID_VCALENDAR;
        // The first input that opens sets the kind for the table, and a later one of the other
        // kind ends the run.
        if (!kindKnown) {
            kindKnown = true;
            calendar = isCalendar;
            first = DisplayName(task.path);
        } else if (isCalendar != calendar) {
            errors->push_back(Cat(DisplayName(task.path), ": a ", isCalendar ? "calendar" : "vCard",
                                  " cannot share one CSV table with the ", calendar ? "calendars" : "vCards",
                                  " of ", first, "; give -o DIR for one table per input"));
            return false;
        }
        InputInfo info;
        info.name = DisplayName(task.path);
        info.stem = StemOf(info.name);
        info.fileId = input.fileId();
        info.ordinal = ordinal;
        info.several = true;
        Writer nowhere(std::string("/dev/null"));   // nothing is written to it
        const std::unique_ptr<Format> format = document.format(nowhere, info);
        format->setFirstRun(true);
        ConvertJob job;
        job.entry = &entry;
        job.input = &input;
        job.info = &info;
        job.settings = &quiet;
        job.format = format.get();
        job.decoder = &decoder;
        (void)Convert(job);
        std::string unused;
        nowhere.finish(&unused);
    }
    // If no input could be opened, calendar is still false here.
    document.beginShared(calendar);
    return true;
}

}  // namespace vcfview
