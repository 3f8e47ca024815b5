#pragma once
// Background jobs: each on a detached thread of its own, never joined. The tracker only
// counts them, so that tests can wait for the jobs they started instead of sleeping.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace ndf {

class JobTracker {
public:
    void started();
    void finished();
    // True when no job is running, waiting at most `timeout`.
    bool wait_idle(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

// Inside a catch block: writes the escaping error's text to the error output, so that a job
// or a command that ended without a word can still be traced. `where` names what ended
// (a feminine noun phrase: "Une tâche de fond").
void report_escaped_error(const char* where);

// Starts `job` on a new detached thread. An exception that escapes the job ends it without a
// console line or a sound; its text goes to the error output.
void start_detached_job(std::shared_ptr<JobTracker> tracker, std::function<void()> job);

} // namespace ndf
