/*
 * Draws one progress line shared by jobs on several threads, and every entry point takes mutex_.
 * advanced records a job's counts and redraws at most every 100 ms. finished only marks the job
 * ended and counts it. clear, and the destructor, erase the line before other output. Nothing is
 * drawn unless enabled and standard error is a terminal.
 */
#include "tools/vrel/batch_progress.h"

#include <unistd.h>

#include <cstdio>

namespace vrel::cli {

BatchProgress::BatchProgress(bool enabled, std::vector<std::string> names)
    : enabled_(enabled && ::isatty(STDERR_FILENO)),
      names_(std::move(names)),
      jobs_(names_.size()) {}

BatchProgress::~BatchProgress() { clear(); }

void BatchProgress::advanced(std::size_t job, std::int64_t done, std::int64_t total) {
    if (!enabled_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_[job] = {done, total, true};
    const auto now = std::chrono::steady_clock::now();
    // last_ starts at the clock's epoch, so the first update always draws; finished never draws,
    // so a new count of files done shows at the next update.
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    draw();
}

void BatchProgress::finished(std::size_t job) {
    if (!enabled_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_[job].running = false;
    ++finished_;
}

void BatchProgress::clear(const std::function<void()>& print) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (enabled_) erase();
    // print runs with the lock held, so no other thread can draw into the middle of its message.
    if (print) print();
}

void BatchProgress::erase() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
    shown_ = false;
}

// "[3/12 done] slowest: s07.wav 26%, 4 rendering"; a file of unknown length
// (from a pipe) shows the seconds of audio it has given.
void BatchProgress::draw() {
    std::size_t slowest = jobs_.size(), running = 0;
    double lowest = 2.0;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        if (!jobs_[i].running) continue;
        ++running;
        const double share = jobs_[i].total > 0
                                 ? static_cast<double>(jobs_[i].done) / jobs_[i].total
                                 : 1.0;  // unknown: shown when nothing else is slower
        // lowest starts above 1.0, so a job of unknown length (share 1.0) is still picked when no
        // other job is lower; the percent truncates, 269 of 1000 frames giving 26%.
        if (share < lowest) lowest = share, slowest = i;
    }
    if (slowest == jobs_.size()) return;
    std::string share = std::to_string(static_cast<int>(100 * lowest)) + "%";
    if (jobs_[slowest].total <= 0) share = std::to_string(jobs_[slowest].done) + " frames";
    std::fprintf(stderr, "\r[%zu/%zu done] slowest: %s %s, %zu rendering\033[K", finished_,
                 jobs_.size(), names_[slowest].c_str(), share.c_str(), running);
    shown_ = true;
}

}  // namespace vrel::cli
