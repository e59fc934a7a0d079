/*
 * Turns the options into a list of tasks, one per expanded input in input order, and settles where
 * output goes before anything is converted. Directories are made first, then each input is
 * examined for its identity and size, and last a single output file is checked against the
 * identities collected. That check must follow the loop, which fills the set it searches. A false
 * return leaves a message in *error and the plan partly filled.
 */
#include "viewer/plan.h"

#include "viewer/input.h"
#include "viewer/objects.h"
#include "viewer/output.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace vcfview {
namespace {

namespace fs = std::filesystem;

// Makes `dir` (and its parents) unless it is a directory already.
bool MakeDirectory(const std::string &dir, std::string *error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec)) {
        *error = OneLine(dir) + ": " + (ec ? ec.message() : std::string("not a directory"));
        return false;
    }
    return true;
}

}  // namespace

// Follows symbolic links, so a link and its target give the same key. *key is left untouched on
// failure.
bool KeyOf(const std::string &path, FileKey *key) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    *key = FileKey{st.st_dev, st.st_ino};
    return true;
}

bool MakePlan(const Options &options, const Document &document, Plan *plan, std::string *error) {
    const std::vector<std::string> inputs = ExpandInputs(options.inputs, &plan->expandErrors);
    if (!options.extractDir.empty() && !MakeDirectory(options.extractDir, error)) return false;

    std::error_code ec;
    // With the error code passed, an output path that does not exist yet counts as no directory
    // instead of throwing.
    plan->dirMode = !options.outputPath.empty() && (inputs.size() > 1 || fs::is_directory(options.outputPath, ec));
    if (plan->dirMode && !MakeDirectory(options.outputPath, error)) return false;

    plan->tasks.resize(inputs.size());
    std::map<std::string, unsigned> usedNames;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Task &task = plan->tasks[i];
        task.path = inputs[i];
        task.ordinal = static_cast<uint32_t>(i + 1);
        FileKey key{};
        if (inputs[i] != "-" && KeyOf(inputs[i], &key)) plan->inputKeys.insert(key);
        struct stat st {};
        if (inputs[i] != "-" && ::stat(inputs[i].c_str(), &st) == 0 && S_ISREG(st.st_mode))
            plan->totalBytes += static_cast<uint64_t>(st.st_size);
        if (plan->dirMode) {
            std::string name = StemOf(inputs[i]) + "." + document.extension();
            // The first input with a given name keeps it; the second is passed to NumberedName
            // with 2, the third with 3.
            const unsigned n = ++usedNames[name];
            if (n > 1) name = NumberedName(name, n);
            task.outputPath = options.outputPath + "/" + name;
        }
    }
    if (!plan->dirMode && !options.outputPath.empty()) {
        FileKey key{};
        // An output that does not exist yet has no key and passes. Comparing keys catches an input
        // reached by another spelling or a hard link.
        if (KeyOf(options.outputPath, &key) && plan->inputKeys.count(key) != 0) {
            *error = OneLine(options.outputPath) + ": is also an input; not overwritten";
            return false;
        }
    }
    plan->several = !plan->dirMode && inputs.size() > 1;
    plan->title = inputs.size() == 1 ? DisplayName(inputs[0]) : std::to_string(inputs.size()) + " files";
    return true;
}

}  // namespace vcfview
