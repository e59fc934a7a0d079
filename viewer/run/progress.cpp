/*
 * Draws a one-line status on standard error from a background thread while the run's work updates
 * atomic counters. start() launches loop(), which redraws from those counters until stop() sets a
 * flag, wakes it and joins it. One mutex covers the flag, the shown state and the bar's writes, so
 * message() can clear the line and print without a redraw cutting in.
 */
#include "viewer/run/progress.h"
#include "viewer/text/strcat.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace vcfview {
namespace {

constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kTick = std::chrono::milliseconds(150);

// Below 1 MiB everything is in KiB, so 1536 gives "1.5 KiB" and 100 gives "0.1 KiB".
std::string Bytes(double b) {
    char buf[32];
    if (b < 1024.0 * 1024.0) std::snprintf(buf, sizeof buf, "%.1f KiB", b / 1024.0);
    else if (b < 1024.0 * 1024.0 * 1024.0) std::snprintf(buf, sizeof buf, "%.1f MiB", b / (1024.0 * 1024.0));
    else std::snprintf(buf, sizeof buf, "%.2f GiB", b / (1024.0 * 1024.0 * 1024.0));
    return buf;
}

unsigned TerminalWidth() {
    struct winsize ws {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

}  // namespace

ProgressBar::ProgressBar(uint64_t totalBytes, bool enabled) : total_(totalBytes), enabled_(enabled) {}

ProgressBar::~ProgressBar() { stop(); }

std::string ProgressBar::Format(uint64_t bytes, uint64_t total, uint64_t cards, double seconds, unsigned width) {
    if (seconds <= 0) seconds = 1e-3;
    char tail[160];
    std::snprintf(tail, sizeof tail, "  %s  %s/s  %llu cards  %.0f cards/s", Bytes(static_cast<double>(bytes)).c_str(),
                  Bytes(static_cast<double>(bytes) / seconds).c_str(), static_cast<unsigned long long>(cards),
                  static_cast<double>(cards) / seconds);
    std::string line;
    if (total > 0) {
        // Capped at 1 so that `cells - filled` cannot wrap below zero; 50 of 200 bytes gives 5
        // '#', 15 '-' and " 25%".
        const double done = bytes >= total ? 1.0 : static_cast<double>(bytes) / static_cast<double>(total);
        const unsigned cells = 20;
        const auto filled = static_cast<unsigned>(done * cells);
        line = Cat("[", std::string(filled, '#'), std::string(cells - filled, '-'), "]");
        char pct[16];
        std::snprintf(pct, sizeof pct, " %3.0f%%", done * 100.0);
        line += pct;
    }
    line += tail;
    // The last column stays free: a wrapped line could not be redrawn with "\r".
    if (width > 1 && line.size() > width - 1) line.resize(width - 1);
    return line;
}

void ProgressBar::start() {
    if (!enabled_) return;
    startTime_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this]() { loop(); });
}

void ProgressBar::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A later call, such as the destructor's after an explicit stop(), ends here.
        if (stopping_) return;
        stopping_ = true;
        cv_.notify_all();
    }
    // Joined with the mutex released, since loop() must take it again to leave its wait.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    clearLocked();
}

void ProgressBar::clearLocked() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

void ProgressBar::message(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLocked();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void ProgressBar::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A run stopped within the delay draws nothing.
    if (cv_.wait_for(lock, kDelay, [this]() { return stopping_; })) return;
    while (!stopping_) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_).count();
        const std::string line = Format(progress_.bytes.load(), total_, progress_.sections.load(), seconds, TerminalWidth());
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        shown_ = true;
        // Waiting releases the mutex, which lets message() and stop() in between redraws.
        cv_.wait_for(lock, kTick, [this]() { return stopping_; });
    }
}

}  // namespace vcfview
