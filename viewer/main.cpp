// vcfview: renders vCard and vCalendar files through the filter module.
#include "hostkit/loader.h"
#include "viewer/converter.h"
#include "viewer/input.h"
#include "viewer/options.h"
#include "viewer/output.h"
#include "viewer/progress.h"
#include "viewer/render.h"

#include "vcfilter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef VCFVIEW_VERSION
#define VCFVIEW_VERSION "0"
#endif

namespace vcfview {
namespace {

namespace fs = std::filesystem;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A usage error is one line, like every other error.
int UsageError(const std::string &message) {
    std::fprintf(stderr, "vcfview: %s\n", OneLine(message).c_str());
    return kExitUsage;
}

struct FileKey {
    dev_t dev;
    ino_t ino;
    bool operator<(const FileKey &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

bool KeyOf(const std::string &path, FileKey *key) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    *key = FileKey{st.st_dev, st.st_ino};
    return true;
}

// One input and what became of it.
struct Task {
    std::string path;
    uint32_t ordinal = 0;
    std::string outputPath;          // directory mode: the file written
    std::FILE *piece = nullptr;      // parallel mode: the rendered piece
    bool pieceWritten = false;
    std::vector<std::string> errors;
    bool failed = false;
    bool done = false;
};

class Run {
public:
    Run(const Options &options, const Document &document, ProgressBar &bar)
        : options_(options), document_(document), bar_(bar) {
        settings_.pageSize = options.pageSize;
        settings_.sections = options.sections;
        settings_.extractDir = options.extractDir;
    }

    // Renders `task` into `out` with `converter`.
    void convert(Task &task, Converter &converter, Out &out, bool several) {
        PreparedInput input;
        std::string error;
        if (!input.open(task.path, options_.type, &error)) {
            task.errors.push_back(DisplayName(task.path) + ": " + error);
            task.failed = true;
            return;
        }
        if (!inputKeys_.empty()) {
            // Never render over one of the inputs.
            FileKey key{};
            if (!task.outputPath.empty() && KeyOf(task.outputPath, &key) && inputKeys_.count(key) != 0) {
                task.errors.push_back(task.outputPath + ": is also an input; not overwritten");
                task.failed = true;
                return;
            }
        }
        InputInfo info;
        info.name = DisplayName(task.path);
        info.fileId = input.fileId();
        info.ordinal = task.ordinal;
        info.several = several;
        std::unique_ptr<Sink> sink = document_.sink(out, info);
        const ConvertResult result = converter.convert(input, info.name, settings_, *sink, &bar_.progress());
        bar_.progress().files += 1;
        for (const std::string &e : result.errors) task.errors.push_back(e);
        if (!result.ok) task.failed = true;
    }

    void setInputKeys(std::set<FileKey> keys) { inputKeys_ = std::move(keys); }
    const ConvertSettings &settings() const { return settings_; }

private:
    const Options &options_;
    const Document &document_;
    ProgressBar &bar_;
    ConvertSettings settings_;
    std::set<FileKey> inputKeys_;
};

void Report(ProgressBar &bar, const std::vector<std::string> &errors) {
    for (const std::string &e : errors) bar.message("vcfview: " + OneLine(e) + "\n");
}

int Main(int argc, char **argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) return UsageError(error);
    if (options.help) {
        std::fputs(UsageText(), stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    }

    std::string modulePath = hostkit::DefaultModulePath();
    std::unique_ptr<hostkit::ModuleLoader> module;
    if (options.version) {
        std::printf("vcfview %s\n", VCFVIEW_VERSION);
        module = hostkit::ModuleLoader::Open(modulePath, &error);
        if (module != nullptr && module->entryPoints().VwGetInfo != nullptr) {
            char date[16] = {}, time[16] = {};
            module->entryPoints().VwGetInfo(date, 8);
            module->entryPoints().VwGetInfo(time, 9);
            date[sizeof date - 1] = time[sizeof time - 1] = '\0';
            std::printf("module %s, built %s %s\n", module->path().c_str(), date, time);
        }
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    }
    if (options.inputs.empty()) return UsageError("no input files");
    {
        TextDecoder probe;
        if (!probe.init(options.charset, &error)) return UsageError(error);
    }

    std::vector<std::string> expandErrors;
    const std::vector<std::string> inputs = ExpandInputs(options.inputs, &expandErrors);

    module = hostkit::ModuleLoader::Open(modulePath, &error);
    if (module == nullptr) {
        std::fprintf(stderr, "vcfview: %s\n", OneLine(error.empty() ? modulePath + ": cannot load" : error).c_str());
        return kExitFailed;
    }
    const hostkit::EntryPoints &entry = module->entryPoints();
    if (options.bufferKib != 0) {
        const uint32_t kib = options.bufferKib;
        UTSetGlobalOption(VCF_OPTION_BUFFER_KIB, &kib, sizeof kib);
    }
    if (!options.extractDir.empty()) {
        std::error_code ec;
        fs::create_directories(options.extractDir, ec);
        if (ec || !fs::is_directory(options.extractDir, ec)) {
            std::fprintf(stderr, "vcfview: %s: %s\n", OneLine(options.extractDir).c_str(),
                         ec ? ec.message().c_str() : "not a directory");
            return kExitFailed;
        }
    }

    const std::unique_ptr<Document> document = MakeDocument(options.format);

    // Where the output goes: standard output or one file for everything,
    // or a directory with one file per input.
    std::error_code ec;
    const bool dirMode = !options.outputPath.empty() &&
                         (inputs.size() > 1 || fs::is_directory(options.outputPath, ec));
    if (dirMode) {
        fs::create_directories(options.outputPath, ec);
        if (ec || !fs::is_directory(options.outputPath, ec)) {
            std::fprintf(stderr, "vcfview: %s: %s\n", OneLine(options.outputPath).c_str(),
                         ec ? ec.message().c_str() : "not a directory");
            return kExitFailed;
        }
    }

    std::vector<Task> tasks(inputs.size());
    std::set<FileKey> inputKeys;
    uint64_t total = 0;
    std::map<std::string, unsigned> usedNames;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        tasks[i].path = inputs[i];
        tasks[i].ordinal = static_cast<uint32_t>(i + 1);
        FileKey key{};
        if (inputs[i] != "-" && KeyOf(inputs[i], &key)) inputKeys.insert(key);
        struct stat st {};
        if (inputs[i] != "-" && ::stat(inputs[i].c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<uint64_t>(st.st_size);
        if (dirMode) {
            std::string name = StemOf(inputs[i]) + "." + document->extension();
            const unsigned n = ++usedNames[name];
            if (n > 1) name = NumberedName(name, n);
            tasks[i].outputPath = options.outputPath + "/" + name;
        }
    }
    if (!dirMode && !options.outputPath.empty()) {
        FileKey key{};
        if (KeyOf(options.outputPath, &key) && inputKeys.count(key) != 0) {
            std::fprintf(stderr, "vcfview: %s: is also an input; not overwritten\n",
                         OneLine(options.outputPath).c_str());
            return kExitFailed;
        }
    }

    ProgressBar bar(total, !options.quiet && ::isatty(STDERR_FILENO) == 1);
    bool failed = false;
    bar.start();
    if (!expandErrors.empty()) {
        Report(bar, expandErrors);
        failed = true;
    }

    Run run(options, *document, bar);
    run.setInputKeys(inputKeys);

    std::unique_ptr<Out> combined;
    const std::string title =
        inputs.size() == 1 ? DisplayName(inputs[0]) : std::to_string(inputs.size()) + " files";
    if (!dirMode) {
        combined = options.outputPath.empty() ? std::make_unique<Out>(stdout, "standard output")
                                              : std::make_unique<Out>(options.outputPath);
    }
    const bool several = !dirMode && inputs.size() > 1;
    auto prefixFor = [&](const Out &out) { return out.written() ? document->separator() : document->head(title); };

    auto checkConverter = [&](Converter &c) {
        std::string e;
        if (c.ready(&e)) return true;
        bar.message("vcfview: " + OneLine(e) + "\n");
        return false;
    };

    const uint32_t jobs = std::min<uint32_t>(options.jobs, static_cast<uint32_t>(std::max<std::size_t>(1, tasks.size())));
    if (jobs <= 1) {
        Converter converter(entry, options.charset);
        if (!checkConverter(converter)) return kExitFailed;
        for (Task &task : tasks) {
            if (dirMode) {
                Out out(task.outputPath);
                out.setPrefix(document->head(DisplayName(task.path)));
                run.convert(task, converter, out, false);
                if (out.written()) out << document->tail();
                std::string e;
                if (!out.finish(&e)) task.errors.push_back(e), task.failed = true;
            } else {
                combined->setPrefix(prefixFor(*combined));
                run.convert(task, converter, *combined, several);
                combined->setPrefix({});
            }
            Report(bar, task.errors);
            failed |= task.failed;
        }
    } else {
        // One converter (one module instance) per thread.  Pieces of a
        // shared output go to temporary files and are joined in input order.
        std::mutex mutex;
        std::condition_variable cv;
        std::atomic<std::size_t> next{0};
        std::atomic<bool> setupFailed{false};
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < jobs; ++t) {
            threads.emplace_back([&]() {
                Converter converter(entry, options.charset);
                const bool ok = checkConverter(converter);
                if (!ok) setupFailed = true;
                for (std::size_t i = next++; i < tasks.size(); i = next++) {
                    Task &task = tasks[i];
                    // Objects are written in input order, as one after the
                    // other would write them: every input before this one
                    // is taken by a thread already, so the wait ends.
                    converter.setExtractGate([&, i]() {
                        std::unique_lock<std::mutex> lock(mutex);
                        cv.wait(lock, [&]() {
                            for (std::size_t k = 0; k < i; ++k) {
                                if (!tasks[k].done) return false;
                            }
                            return true;
                        });
                    });
                    if (!ok) {
                        task.errors.push_back(DisplayName(task.path) + ": not converted");
                        task.failed = true;
                    } else if (dirMode) {
                        Out out(task.outputPath);
                        out.setPrefix(document->head(DisplayName(task.path)));
                        run.convert(task, converter, out, false);
                        if (out.written()) out << document->tail();
                        std::string e;
                        if (!out.finish(&e)) task.errors.push_back(e), task.failed = true;
                    } else {
                        task.piece = std::tmpfile();
                        if (task.piece == nullptr) {
                            task.errors.push_back(std::string("cannot create a temporary file: ") + std::strerror(errno));
                            task.failed = true;
                        } else {
                            Out out(task.piece, "temporary file");
                            run.convert(task, converter, out, several);
                            task.pieceWritten = out.written();
                            std::string e;
                            if (!out.finish(&e)) task.errors.push_back(e), task.failed = true;
                        }
                    }
                    std::lock_guard<std::mutex> lock(mutex);
                    task.done = true;
                    cv.notify_all();
                }
            });
        }
        for (Task &task : tasks) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&]() { return task.done; });
            }
            if (task.piece != nullptr) {
                if (task.pieceWritten) {
                    combined->setPrefix(prefixFor(*combined));
                    std::rewind(task.piece);
                    char buffer[1 << 16];
                    std::size_t n;
                    while ((n = std::fread(buffer, 1, sizeof buffer, task.piece)) > 0) combined->write({buffer, n});
                    combined->setPrefix({});
                }
                std::fclose(task.piece);
                task.piece = nullptr;
            }
            Report(bar, task.errors);
            failed |= task.failed;
        }
        for (std::thread &t : threads) t.join();
        if (setupFailed) failed = true;
    }

    if (combined != nullptr) {
        if (combined->written()) *combined << document->tail();
        std::string e;
        if (!combined->finish(&e)) {
            Report(bar, {e});
            failed = true;
        }
    }
    bar.stop();
    return failed ? kExitFailed : kExitOk;
}

}  // namespace
}  // namespace vcfview

int main(int argc, char **argv) { return vcfview::Main(argc, argv); }
