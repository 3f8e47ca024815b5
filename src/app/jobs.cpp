/*
 * Runs each job on its own detached thread and keeps a mutex-guarded count of those still working.
 * The count rises before the thread starts and falls after the job returns or throws.
 */
#include "app/jobs.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace ndf {

void JobTracker::started() {
    std::lock_guard lock(mutex_);
    ++running_;
}

void JobTracker::finished() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
}

bool JobTracker::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is rechecked at each wake-up, and its value at the timeout is the result.
    return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

void report_escaped_error(const char* where) {
    // Called from a catch block: the error in flight is the one to describe.
    try {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s s’est arrêtée sur une erreur : %s\n", where, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s s’est arrêtée sur une erreur inconnue.\n", where);
    }
    std::fflush(stderr);
}

void start_detached_job(std::shared_ptr<JobTracker> tracker, std::function<void()> job) {
    // Counted here, not in the thread, so a wait_idle that follows at once cannot miss the job.
    tracker->started();
    std::thread([tracker, job = std::move(job)] {
        try {
            // An exception leaving a thread's function would terminate the whole process.
            job();
        } catch (...) {
            report_escaped_error("Une tâche de fond");
        }
        tracker->finished();
    }).detach();
}

} // namespace ndf
