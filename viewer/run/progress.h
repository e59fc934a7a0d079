// The progress bar on standard error, and every message that shares it.
#pragma once

#include "viewer/run/convert.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vcfview {

struct RunProgress : Progress {
    std::atomic<uint64_t> files{0};
};

// Draws "[#####-----]  45%  12.0 MiB  3.1 MiB/s  1200 cards  310 cards/s"
// on standard error a few times a second, once the work has taken longer
// than a moment, when enabled (standard error is a terminal and --quiet was
// not given).  Messages go through message(), which clears the bar first.
class ProgressBar {
public:
    ProgressBar(uint64_t totalBytes, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    void start();
    void stop();
    void message(const std::string &text);
    RunProgress &progress() { return progress_; }

    // The bar's text for the given state (for tests).
    static std::string Format(uint64_t bytes, uint64_t total, uint64_t cards, double seconds, unsigned width);

private:
    void loop();
    void clearLocked();

    RunProgress progress_;
    uint64_t total_;
    bool enabled_;
    bool shown_ = false;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
    std::chrono::steady_clock::time_point startTime_;
};

}  // namespace vcfview
