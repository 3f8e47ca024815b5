#pragma once
// A fixed-size pool of threads that runs a list of tasks in list order and hands their
// outcomes back in order of completion. The collector may give up at a deadline; closing
// the pool still waits for every task, including those that had not started yet.
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace ndf {

// The text of an exception caught with catch (...).
inline QString current_error_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        const QString what = QString::fromUtf8(e.what());
        return what.isEmpty() ? QStringLiteral("erreur inconnue") : what;
    } catch (...) {
        return QStringLiteral("erreur inconnue");
    }
}

template <class T> class CompletionPool {
public:
    using Clock = std::chrono::steady_clock;

    struct Done {
        std::size_t index = 0;  // position of the task in the list given
        std::optional<T> value; // empty when the task threw
        QString error;          // the exception's text when it threw
    };

    // Starts `size` threads (at least one). If a thread cannot be started, the tasks not yet
    // taken are dropped, the threads already started are joined and the error is thrown.
    CompletionPool(int size, std::vector<std::function<T()>> tasks)
        : state_(std::make_shared<State>()) {
        state_->tasks = std::move(tasks);
        const int n = size < 1 ? 1 : size;
        try {
            for (int i = 0; i < n; ++i)
                threads_.emplace_back(&CompletionPool::run, state_);
        } catch (...) {
            {
                std::lock_guard lock(state_->mutex);
                state_->next = state_->tasks.size();
            }
            close();
            throw;
        }
    }

    CompletionPool(const CompletionPool&) = delete;
    CompletionPool& operator=(const CompletionPool&) = delete;
    ~CompletionPool() { close(); }

    // The next finished task not yet handed out, or nothing once `deadline` has passed (or
    // when every task has been handed out).
    std::optional<Done> next(Clock::time_point deadline) {
        std::unique_lock lock(state_->mutex);
        if (state_->handed == state_->tasks.size()) return std::nullopt;
        if (!state_->done.wait_until(lock, deadline, [&] { return !state_->finished.empty(); }))
            return std::nullopt;
        Done d = std::move(state_->finished.front());
        state_->finished.pop_front();
        ++state_->handed;
        return d;
    }

    std::size_t handed_out() const {
        std::lock_guard lock(state_->mutex);
        return state_->handed;
    }

    // Waits until every task has ended, then joins the threads. Outcomes not handed out are
    // dropped.
    void close() {
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<std::function<T()>> tasks;
        std::size_t next = 0;   // the next task to start
        std::size_t handed = 0; // outcomes handed to the collector
        std::deque<Done> finished;
    };

    static void run(std::shared_ptr<State> state) {
        for (;;) {
            std::size_t index;
            {
                std::lock_guard lock(state->mutex);
                if (state->next == state->tasks.size()) return;
                index = state->next++;
            }
            Done d;
            d.index = index;
            try {
                d.value = state->tasks[index]();
            } catch (...) {
                d.error = current_error_text();
            }
            {
                std::lock_guard lock(state->mutex);
                state->finished.push_back(std::move(d));
            }
            state->done.notify_all();
        }
    }

    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};

} // namespace ndf
