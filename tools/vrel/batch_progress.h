// The progress of a batch rendered several files at a time: one line on
// standard error, only on a terminal, at most ten times a second, with the
// files done and the share of the slowest file still rendering.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vrel::cli {

class BatchProgress {
public:
    // `names` are the jobs' labels (their inputs' file names).
    BatchProgress(bool enabled, std::vector<std::string> names);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    // Job `job` has rendered `done` frames of `total` (-1: not known).
    void advanced(std::size_t job, std::int64_t done, std::int64_t total);
    // Job `job` ended, well or not.
    void finished(std::size_t job);
    // Erases the line and runs `print` (messages on a clean line, never cut
    // by the progress line); the next update draws it again.
    void clear(const std::function<void()>& print = {});

private:
    struct Job {
        std::int64_t done = 0, total = -1;
        bool running = false;
    };
    void draw();  // with mutex_ held
    void erase();

    bool enabled_;
    std::vector<std::string> names_;
    std::vector<Job> jobs_;
    std::size_t finished_ = 0;
    bool shown_ = false;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace vrel::cli
