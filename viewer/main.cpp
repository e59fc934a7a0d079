// vcfview: renders vCard and vCalendar files through the filter module.
#include "hostkit/loader.h"
#include "viewer/run/document.h"
#include "viewer/run/jobs.h"
#include "viewer/run/options.h"
#include "viewer/text/output.h"
#include "viewer/run/plan.h"
#include "viewer/run/progress.h"
#include "viewer/host/text_decoder.h"

#include "vcfilter.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#ifndef VCFVIEW_VERSION
#define VCFVIEW_VERSION "0"
#endif

namespace vcfview {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A usage error is one line, like every other error.
int UsageError(const std::string &message) {
    std::fprintf(stderr, "vcfview: %s; try 'vcfview --help'\n", OneLine(message).c_str());
    return kExitUsage;
}

int Failure(const std::string &message) {
    std::fprintf(stderr, "vcfview: %s\n", OneLine(message).c_str());
    return kExitFailed;
}

int Flushed() { return std::fflush(stdout) == 0 ? kExitOk : kExitFailed; }

// The version of vcfview and when it was built, the module it loads, and the
// build date the module reports (a fixed value, the same for every build).
int PrintVersion(const std::string &modulePath) {
    std::printf("vcfview %s, built %s %s\n", VCFVIEW_VERSION, __DATE__, __TIME__);
    std::string error;
    const std::unique_ptr<hostkit::ModuleLoader> module = hostkit::ModuleLoader::Open(modulePath, &error);
    if (module == nullptr || module->entryPoints().VwGetInfo == nullptr) {
        std::printf("module %s: not loaded\n", modulePath.c_str());
        return Flushed();
    }
    char date[16] = {}, time[16] = {};
    module->entryPoints().VwGetInfo(date, 8);
    module->entryPoints().VwGetInfo(time, 9);
    date[sizeof date - 1] = time[sizeof time - 1] = '\0';
    std::printf("module %s\n", module->path().c_str());
    std::printf("module date (fixed value the module reports): %s %s\n", date, time);
    return Flushed();
}

int Main(int argc, char **argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) return UsageError(error);
    if (options.help) {
        std::fputs(UsageText(), stdout);
        return Flushed();
    }
    const std::string modulePath = hostkit::DefaultModulePath();
    if (options.version) return PrintVersion(modulePath);
    if (options.inputs.empty() && options.filesFrom.empty()) return UsageError("no input files");
    {
        TextDecoder probe;
        if (!probe.init(options.charset, &error)) return UsageError(error);
    }

    const std::unique_ptr<hostkit::ModuleLoader> module = hostkit::ModuleLoader::Open(modulePath, &error);
    if (module == nullptr) return Failure(error.empty() ? modulePath + ": cannot load" : error);
    if (options.bufferKib != 0) {
        const uint32_t kib = options.bufferKib;
        UTSetGlobalOption(VCF_OPTION_BUFFER_KIB, &kib, sizeof kib);
    }

    const std::unique_ptr<Document> document = MakeDocument(options);
    Plan plan;
    if (!MakePlan(options, *document, &plan, &error)) return Failure(error);
    if (plan.noInputs) return UsageError("no input files");

    ProgressBar bar(plan.totalBytes, !options.quiet && ::isatty(STDERR_FILENO) == 1);
    bar.start();
    // Directories named that could not be read, before anything else.
    for (InputName &in : plan.source.waiting()) {
        if (in.error.empty()) continue;
        bar.message("vcfview: " + OneLine(in.error) + "\n");
        in.reported = true;
    }
    const RunOutcome outcome = RunTasks(plan, options, *document, module->entryPoints(), bar);
    bar.stop();
    // With --status, a failed input is a line there, not the exit status.
    if (outcome.runFailed) return kExitFailed;
    if (outcome.inputFailed && options.statusPath.empty()) return kExitFailed;
    return kExitOk;
}

}  // namespace
}  // namespace vcfview

int main(int argc, char **argv) { return vcfview::Main(argc, argv); }
