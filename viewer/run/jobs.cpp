#include "viewer/run/jobs.h"

#include "viewer/run/convert.h"
#include "viewer/run/first_run.h"
#include "viewer/host/folder_names.h"
#include "viewer/run/input.h"
#include "viewer/text/output.h"
#include "viewer/text/strcat.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace vcfview {
namespace {

// What every task of a run shares.
struct RunContext {
    Plan &plan;
    const Options &options;
    const Document &document;
    const hostkit::EntryPoints &entry;
    ProgressBar &bar;
    ConvertSettings settings;
    std::unique_ptr<FolderNames> extractNames;   // --extract: one counter per name for every input
    std::unique_ptr<Writer> shared;   // standard output or -o, unless one file per input
    RunOutcome outcome;
    bool statusFailed = false;
};

// One thread's tools: its own decoder (iconv descriptors are not shared).
struct Worker {
    TextDecoder decoder;
    bool ready = false;
    std::string error;
};

void Report(ProgressBar &bar, const std::string &e) { bar.message("vcfview: " + OneLine(e) + "\n"); }

// The input's messages without its name in front (the status file and
// jsonl name it in a field of its own): its errors, and with `notices` its
// notices after them.
std::vector<std::string> Messages(const Task &task, bool notices = false) {
    const std::string prefix = DisplayName(task.path) + ": ";
    std::vector<std::string> out;
    auto add = [&](const std::string &e) {
        out.push_back(e.compare(0, prefix.size(), prefix) == 0 ? e.substr(prefix.size()) : e);
    };
    if (!task.presetError.empty()) add(task.presetError);
    for (const std::string &e : task.errors) add(e);
    if (notices)
        for (const std::string &n : task.notices) add(n);
    return out;
}

// Renders `task` into `out`.
void Render(RunContext &run, Task &task, Worker &worker, Writer &out, bool several, std::function<void()> gate) {
    InputInfo info;
    info.name = DisplayName(task.path);
    info.stem = StemOf(info.name);
    info.ordinal = task.ordinal;
    info.several = several;
    auto finish = [&](Format &format) {
        const std::vector<std::string> messages = Messages(task);
        format.finish(InputOutcome{task.accepted, task.failed, messages});
    };
    // Refused before conversion: only its record.
    if (task.failed) {
        finish(*run.document.format(out, info));
        return;
    }
    PreparedInput input;
    std::string error;
    if (!input.open(task.path, run.options.type, &error)) {
        task.errors.push_back(info.name + ": " + error);
        task.failed = true;
        finish(*run.document.format(out, info));
        return;
    }
    info.fileId = input.fileId();
    const std::unique_ptr<Format> format = run.document.format(out, info);
    ConvertJob job;
    job.entry = &run.entry;
    job.input = &input;
    job.info = &info;
    job.settings = &run.settings;
    job.format = format.get();
    job.decoder = &worker.decoder;
    job.progress = &run.bar.progress();
    job.extractGate = std::move(gate);
    const ConvertResult result = Convert(job);
    run.bar.progress().files += 1;
    for (const std::string &e : result.errors) task.errors.push_back(e);
    for (const std::string &n : result.notices) task.notices.push_back(n);
    task.sections = result.sections;
    task.accepted = result.accepted;
    if (!result.ok) task.failed = true;
    finish(*format);
}

// The text written before a piece of the shared output.
std::string PrefixFor(const RunContext &run, const Writer &out) {
    return out.written() ? run.document.separator() : run.document.head(run.plan.title);
}

// One task, its output going where the plan says: its own file (a directory
// of outputs), the shared output (`shared`, one task at a time), or a piece
// kept for the shared output (tasks at once).
void RunTask(RunContext &run, Task &task, Worker &worker, Writer *shared, std::function<void()> gate) {
    if (!task.presetError.empty()) {
        task.failed = true;
    } else if (!worker.ready) {
        task.errors.push_back(DisplayName(task.path) + ": not converted");
        task.failed = true;
    }
    // An input refused before conversion gives nothing but its record, in
    // the formats that have one; and no file where its output would be an
    // input.
    if (task.failed && (!run.document.recordsEveryInput() || (run.plan.dirMode && task.outputPath.empty()))) return;
    std::string e;
    if (run.plan.dirMode) {
        Writer out(task.outputPath);
        out.makeParents();
        out.setPrefix(run.document.head(DisplayName(task.path)));
        Render(run, task, worker, out, false, std::move(gate));
        // A converted input has its output, though it shows nothing.
        if (task.accepted && !out.written()) out.touch();
        if (out.written()) out << run.document.tail();
        if (!out.finish(&e)) task.errors.push_back(e), task.failed = true;
        return;
    }
    if (shared != nullptr) {
        shared->setPrefix(PrefixFor(run, *shared));
        Render(run, task, worker, *shared, run.plan.several, std::move(gate));
        shared->setPrefix({});
        return;
    }
    const std::string name = DisplayName(task.path);
    const int fd = OpenTempFile();
    task.piece = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
    if (task.piece == nullptr) {
        task.errors.push_back(Cat(name, ": cannot create a temporary file: ", Reason(errno)));
        task.failed = true;
        if (fd >= 0) ::close(fd);
        return;
    }
    Writer out(task.piece, name + ": cannot write a temporary file");
    Render(run, task, worker, out, run.plan.several, std::move(gate));
    task.pieceWritten = out.written();
    if (!out.finish(&e)) task.errors.push_back(e), task.failed = true;
}

// The rest of a task, in input order: its piece into the shared output, its
// messages, its status line.
void Complete(RunContext &run, Task &task) {
    Writer *shared = run.shared.get();
    if (task.piece != nullptr) {
        if (task.pieceWritten) {
            shared->setPrefix(PrefixFor(run, *shared));
            std::rewind(task.piece);
            char buffer[1 << 16];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, task.piece)) > 0) shared->append(buffer, n);
            if (std::ferror(task.piece)) {
                task.errors.push_back(Cat(DisplayName(task.path), ": cannot read a temporary file: ", Reason(errno)));
                task.failed = true;
            }
            shared->setPrefix({});
        }
        std::fclose(task.piece);
        task.piece = nullptr;
    }
    // A status line says the input's output is out of our hands.
    std::string e;
    if (run.plan.status != nullptr && shared != nullptr && !shared->sync(&e)) {
        task.errors.push_back(e);
        task.failed = true;
    }
    if (!task.presetError.empty() && !task.reported) Report(run.bar, task.presetError);
    for (const std::string &m : task.errors) Report(run.bar, m);
    for (const std::string &m : task.notices) Report(run.bar, m);
    if (task.failed) run.outcome.inputFailed = true;
    if (run.plan.status != nullptr && !run.statusFailed) {
        const std::string line = StatusLine(task);
        if (std::fwrite(line.data(), 1, line.size(), run.plan.status) != line.size() ||
            std::fflush(run.plan.status) != 0) {
            Report(run.bar, Cat(run.plan.statusPath, ": ", Reason(errno != 0 ? errno : EIO)));
            run.statusFailed = true;
            run.outcome.runFailed = true;
        }
    }
}

void SetUp(Worker &worker, const Options &options, ProgressBar &bar) {
    worker.ready = worker.decoder.init(options.charset, &worker.error);
    if (!worker.ready) Report(bar, worker.error);
}

void RunSerial(RunContext &run) {
    Worker worker;
    SetUp(worker, run.options, run.bar);
    if (!worker.ready) {
        run.outcome.runFailed = true;
        return;
    }
    Task task;
    while (NextTask(run.plan, &task)) {
        RunTask(run, task, worker, run.shared.get(), {});
        Complete(run, task);
    }
}

// Threads take the tasks of a window in order; this thread keeps the
// window filled from the plan and completes its first task when it is
// done.  Tasks in a deque keep their place while others come and go.
void RunThreads(RunContext &run, uint32_t jobs) {
    const std::size_t limit = std::max<std::size_t>(8, std::size_t{4} * jobs);
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> window;
    uint64_t front = 0;   // number of the window's first task
    uint64_t taken = 0;   // tasks taken by threads
    bool ended = false;
    bool setupFailed = false;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < jobs; ++t) {
        threads.emplace_back([&]() {
            Worker worker;
            SetUp(worker, run.options, run.bar);
            std::unique_lock<std::mutex> lock(mutex);
            if (!worker.ready) setupFailed = true;
            for (;;) {
                cv.wait(lock, [&]() { return taken < front + window.size() || ended; });
                if (taken == front + window.size()) return;
                const uint64_t mine = taken++;
                Task &task = window[mine - front];
                lock.unlock();
                // Objects are written in input order, as one after the other
                // would write them: every input before this one is taken by
                // a thread already, so the wait ends.
                auto gate = [&, mine]() {
                    std::unique_lock<std::mutex> l(mutex);
                    cv.wait(l, [&]() {
                        for (uint64_t k = front; k < mine; ++k)
                            if (!window[k - front].done) return false;
                        return true;
                    });
                };
                RunTask(run, task, worker, nullptr, gate);
                lock.lock();
                task.done = true;
                cv.notify_all();
            }
        });
    }
    for (;;) {
        bool more = true;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (ended || window.size() >= limit) break;
            }
            Task task;
            more = NextTask(run.plan, &task);
            std::lock_guard<std::mutex> lock(mutex);
            if (!more) {
                ended = true;
            } else {
                window.push_back(std::move(task));
            }
            cv.notify_all();
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (window.empty()) break;
        cv.wait(lock, [&]() { return window.front().done; });
        Task &first = window.front();
        lock.unlock();
        Complete(run, first);
        lock.lock();
        window.pop_front();
        ++front;
        cv.notify_all();
    }
    for (std::thread &t : threads) t.join();
    if (setupFailed) run.outcome.runFailed = true;
}

}  // namespace

std::string StatusLine(const Task &task) {
    std::string messages;
    for (const std::string &m : Messages(task, true)) {
        if (!messages.empty()) messages += '\n';
        messages += m;
    }
    return Cat(CEscaped(task.path), "\t", task.failed ? "1" : "0", "\t", std::to_string(task.sections), "\t",
               CEscaped(messages), "\n");
}

RunOutcome RunTasks(Plan &plan, const Options &options, const Document &document, const hostkit::EntryPoints &entry,
                    ProgressBar &bar) {
    RunContext run{plan, options, document, entry, bar, {}, nullptr, nullptr, {}};
    run.settings.pageSize = options.pageSize;
    run.settings.sections = options.sections;
    run.settings.extractDir = options.extractDir;
    if (!options.extractDir.empty()) {
        run.extractNames = std::make_unique<FolderNames>(options.extractDir);
        run.settings.extractNames = run.extractNames.get();
    }

    // One CSV table of several inputs: its columns from all of them first.
    {
        std::vector<std::string> errors;
        if (!FirstRunShared(plan, options, document, entry, run.settings, &errors)) {
            for (const std::string &e : errors) Report(bar, e);
            run.outcome.runFailed = true;
            return run.outcome;
        }
    }

    if (!plan.dirMode) {
        run.shared = options.outputPath.empty() ? std::make_unique<Writer>(stdout, "standard output")
                                                : std::make_unique<Writer>(options.outputPath);
    }

    // Fewer threads than jobs when fewer inputs are known to come.
    uint32_t jobs = options.jobs;
    if (plan.source.complete())
        jobs = std::min<uint32_t>(jobs, static_cast<uint32_t>(std::max<std::size_t>(1, plan.source.waiting().size())));
    if (jobs <= 1) RunSerial(run);
    else RunThreads(run, jobs);

    if (!plan.source.listError().empty()) {
        Report(bar, plan.source.listError());
        run.outcome.runFailed = true;
    }
    if (run.shared != nullptr) {
        if (run.shared->written()) *run.shared << document.tail();
        std::string e;
        if (!run.shared->finish(&e)) {
            Report(bar, e);
            run.outcome.runFailed = true;
        }
    }
    return run.outcome;
}

}  // namespace vcfview
