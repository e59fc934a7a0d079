/*
 * Carries a run from a finished plan to its output and a single success flag. RunTasks prepares
 * the settings and the shared writer, then works through the tasks itself or hands them to
 * threads; either way each task passes through RunTask, which picks its destination, and Render,
 * which converts it. Threads never touch the shared writer: they leave a temporary file in the
 * task, and the calling thread joins these in input order. One mutex and one condition variable
 * guard the tasks' done flags, on which both that joining and the extraction gates wait.
 */
#include "viewer/jobs.h"

#include "viewer/convert.h"
#include "viewer/first_run.h"
#include "viewer/input.h"
#include "viewer/output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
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
    // Filled in by RunTasks before the first task runs; each job is then given its address, so it
    // has to outlive the tasks.
    ConvertSettings settings;
};

// One thread's tools: its own decoder (iconv descriptors are not shared).
struct Worker {
    TextDecoder decoder;
    bool ready = false;
    std::string error;
};

void Report(ProgressBar &bar, const std::vector<std::string> &errors) {
    for (const std::string &e : errors) bar.message("vcfview: " + OneLine(e) + "\n");
}

// Renders `task` into `out`.
void Render(RunContext &run, Task &task, Worker &worker, Writer &out, bool several, std::function<void()> gate) {
    PreparedInput input;
    std::string error;
    if (!input.open(task.path, run.options.type, &error)) {
        task.errors.push_back(DisplayName(task.path) + ": " + error);
        task.failed = true;
        return;
    }
    // Never render over one of the inputs.
    FileKey key{};
    // The path is empty when the task goes to the shared output, so only outputs with a file of
    // their own are compared. The comparison is by file key rather than by spelling, so another
    // path to the same input is caught too.
    if (!task.outputPath.empty() && KeyOf(task.outputPath, &key) && run.plan.inputKeys.count(key) != 0) {
        task.errors.push_back(task.outputPath + ": is also an input; not overwritten");
        task.failed = true;
        return;
    }
    InputInfo info;
    info.name = DisplayName(task.path);
    info.stem = StemOf(info.name);
    info.fileId = input.fileId();
    info.ordinal = task.ordinal;
    info.several = several;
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
    // A conversion may leave messages and still count as a success; only a result that is not ok
    // fails the task.
    for (const std::string &e : result.errors) task.errors.push_back(e);
    if (!result.ok) task.failed = true;
}

// The text written before a piece of the shared output.
std::string PrefixFor(const RunContext &run, const Writer &out) {
    // The choice rests on what has been written, not on the task's position: if the first input
    // wrote nothing, the second still gets the head and no stray separator.
    return out.written() ? run.document.separator() : run.document.head(run.plan.title);
}

// One task, its output going where the plan says: its own file (a directory
// of outputs), the shared output (`shared`, one task at a time), or a piece
// kept for the shared output (tasks at once).
void RunTask(RunContext &run, Task &task, Worker &worker, Writer *shared, std::function<void()> gate) {
    if (!worker.ready) {
        task.errors.push_back(DisplayName(task.path) + ": not converted");
        task.failed = true;
        return;
    }
    std::string e;
    if (run.plan.dirMode) {
        Writer out(task.outputPath);
        out.setPrefix(run.document.head(DisplayName(task.path)));
        Render(run, task, worker, out, false, std::move(gate));
        if (out.written()) out << run.document.tail();
        // A failed finish fails the task even when the rendering went well.
        if (!out.finish(&e)) task.errors.push_back(e), task.failed = true;
        return;
    }
    if (shared != nullptr) {
        shared->setPrefix(PrefixFor(run, *shared));
        Render(run, task, worker, *shared, run.plan.several, std::move(gate));
        // Dropped so that a prefix this task had no use for is not left in place for the
        // document's tail.
        shared->setPrefix({});
        return;
    }
    // The task owns this file until RunTasks has copied and closed it, so it must still be open
    // once the local Writer is gone.
    task.piece = std::tmpfile();
    if (task.piece == nullptr) {
        task.errors.push_back(std::string("cannot create a temporary file: ") + std::strerror(errno));
        task.failed = true;
        return;
    }
    Writer out(task.piece, "temporary file");
    Render(run, task, worker, out, run.plan.several, std::move(gate));
    // Kept in the task because the Writer no longer exists when the pieces are joined.
    task.pieceWritten = out.written();
    if (!out.finish(&e)) task.errors.push_back(e), task.failed = true;
}

void SetUp(Worker &worker, const Options &options, ProgressBar &bar) {
    worker.ready = worker.decoder.init(options.charset, &worker.error);
    if (!worker.ready) bar.message("vcfview: " + OneLine(worker.error) + "\n");
}

}  // namespace

bool RunTasks(Plan &plan, const Options &options, const Document &document, const hostkit::EntryPoints &entry,
              ProgressBar &bar) {
    RunContext run{plan, options, document, entry, bar, {}};
    run.settings.pageSize = options.pageSize;
    run.settings.sections = options.sections;
    run.settings.extractDir = options.extractDir;
    std::vector<Task> &tasks = plan.tasks;
    bool ok = true;

    // One CSV table of several inputs: its columns from all of them first.
    {
        std::vector<std::string> errors;
        // Runs before any output is opened or any thread started, since it may still change the
        // settings all tasks read.
        if (!FirstRunShared(plan, options, document, entry, run.settings, &errors)) {
            Report(bar, errors);
            return false;
        }
    }

    std::unique_ptr<Writer> shared;
    if (!plan.dirMode) {
        shared = options.outputPath.empty() ? std::make_unique<Writer>(stdout, "standard output")
                                            : std::make_unique<Writer>(options.outputPath);
    }

    // No more threads than tasks: 8 jobs for 3 inputs give 3. An empty plan counts as one task,
    // and 0 or 1 takes the serial path.
    const uint32_t jobs =
        std::min<uint32_t>(options.jobs, static_cast<uint32_t>(std::max<std::size_t>(1, tasks.size())));
    if (jobs <= 1) {
        Worker worker;
        SetUp(worker, options, bar);
        if (!worker.ready) return false;
        for (Task &task : tasks) {
            // The gate is empty because the tasks already run in input order. A failed one does
            // not stop those after it.
            RunTask(run, task, worker, shared.get(), {});
            Report(bar, task.errors);
            ok &= !task.failed;
        }
    } else {
        // Pieces of a shared output go to temporary files and are joined in
        // input order.
        std::mutex mutex;
        std::condition_variable cv;
        // Hands out each index once and in rising order, which the gate below depends on.
        std::atomic<std::size_t> next{0};
        std::atomic<bool> setupFailed{false};
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < jobs; ++t) {
            threads.emplace_back([&]() {
                Worker worker;
                SetUp(worker, options, bar);
                // The worker goes on taking tasks: RunTask marks them as not converted, and they
                // still become done, so nobody waits for them forever.
                if (!worker.ready) setupFailed = true;
                for (std::size_t i = next++; i < tasks.size(); i = next++) {
                    // Objects are written in input order, as one after the
                    // other would write them: every input before this one
                    // is taken by a thread already, so the wait ends.
                    auto gate = [&, i]() {
                        std::unique_lock<std::mutex> lock(mutex);
                        cv.wait(lock, [&]() {
                            for (std::size_t k = 0; k < i; ++k)
                                if (!tasks[k].done) return false;
                            return true;
                        });
                    };
                    // Called without the mutex, because the gate locks it itself and would
                    // otherwise block its own thread.
                    RunTask(run, tasks[i], worker, nullptr, gate);
                    std::lock_guard<std::mutex> lock(mutex);
                    // Set after failures as well, and as the worker's last access to the task;
                    // from here on its piece and errors belong to the joining thread.
                    tasks[i].done = true;
                    // Gates and the joining loop wait on the same variable for different tasks, so
                    // waking just one could wake the wrong one.
                    cv.notify_all();
                }
            });
        }
        // Joins while later tasks are still running, so output and messages appear as soon as
        // their turn comes. With a directory of outputs there are no pieces and only the messages
        // are passed on.
        for (Task &task : tasks) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&]() { return task.done; });
            }
            if (task.piece != nullptr) {
                if (task.pieceWritten) {
                    shared->setPrefix(PrefixFor(run, *shared));
                    // Writing left the position at the end of the file.
                    std::rewind(task.piece);
                    char buffer[1 << 16];
                    std::size_t n;
                    while ((n = std::fread(buffer, 1, sizeof buffer, task.piece)) > 0) shared->append(buffer, n);
                    shared->setPrefix({});
                }
                std::fclose(task.piece);
                task.piece = nullptr;
            }
            Report(bar, task.errors);
            ok &= !task.failed;
        }
        // The threads hold references to the mutex, the counter and other locals of this block, so
        // they must end before it does.
        for (std::thread &t : threads) t.join();
        // A worker whose decoder failed may have found no task left to mark, so the run's result
        // needs this flag too.
        if (setupFailed) ok = false;
    }

    if (shared != nullptr) {
        // An output nothing was written to gets no tail either, as it never got a head.
        if (shared->written()) *shared << document.tail();
        std::string e;
        if (!shared->finish(&e)) {
            Report(bar, {e});
            ok = false;
        }
    }
    return ok;
}

}  // namespace vcfview
