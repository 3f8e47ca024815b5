#include "app/jobs.h"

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
    return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

void start_detached_job(std::shared_ptr<JobTracker> tracker, std::function<void()> job) {
    tracker->started();
    std::thread([tracker, job = std::move(job)] {
        try {
            job();
        } catch (...) {
        }
        tracker->finished();
    }).detach();
}

} // namespace ndf
