#pragma once
// A run that a page follows. The job hands what it has to the page's view through the UI
// thread, the view gone by then or not, and the page hears of the run's end once, however the
// job ends. Each page keeps its own rule over several runs: its view follows the latest run
// (the cleaning card, the speed panel) or shows while any runs (the report's bar).
#include "common/reporter.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <utility>

namespace ndf {

// The runs of one page, on the UI thread: their numbers, the latest the highest, and how many
// are under way.
class PageRuns {
public:
    // A run starts: its number.
    int start() {
        ++running_;
        return ++latest_;
    }
    // A run is over: true when no other is under way.
    bool end() { return --running_ == 0; }
    int latest() const { return latest_; }

private:
    int latest_ = 0;
    int running_ = 0;
};

// Once at a time, from any thread: a start while a run holds the guard is refused with the
// guard's lines and "alert.wav".
class OnceAtATime {
public:
    explicit OnceAtATime(QStringList refusal) : refusal_(std::move(refusal)) {}
    // True when the caller now holds the guard; false, with the refusal said, when not.
    bool take(Reporter& reporter) {
        if (!held_.exchange(true)) return true;
        for (const QString& line : refusal_)
            reporter.post(line);
        reporter.sound(QStringLiteral("alert.wav"));
        return false;
    }
    void release() { held_.store(false); }
    bool held() const { return held_.load(); }

private:
    QStringList refusal_;
    std::atomic<bool> held_{false};
};

// The job's side of one run: what it hands the page's view, on the UI thread.
template <class View> class RunFeed {
public:
    RunFeed(QObject* ui, View* view, int run) : ui_(ui), view_(view), run_(run) {}

    int run() const { return run_; }
    View* view() const { return view_.data(); }

    // `f(view, run)` on the UI thread; dropped when the view is gone by then.
    template <class F> void send(F f) const {
        at_ui([f = std::move(f)](View* view, int run) {
            if (view) f(*view, run);
        });
    }
    // `f(view or null, run)` on the UI thread, the view gone or not.
    template <class F> void at_ui(F f) const {
        QMetaObject::invokeMethod(
            ui_, [view = view_, run = run_, f = std::move(f)] { f(view.data(), run); },
            Qt::QueuedConnection);
    }

private:
    QObject* ui_;
    QPointer<View> view_;
    int run_;
};

// Starts `job(feed)` through `runner.run_thread` (the window's). However the job ends,
// `end(view or null, run)` then runs on the UI thread and `guard`, when given, is released.
// When no job starts, both come at once and the error goes on.
template <class Runner, class View, class Job, class End>
void start_run(Runner& runner, const RunFeed<View>& feed, Job job, End end,
               OnceAtATime* guard = nullptr) {
    try {
        runner.run_thread([feed, job = std::move(job), end, guard] {
            struct Over {
                const RunFeed<View>& feed;
                const End& end;
                OnceAtATime* guard;
                ~Over() {
                    feed.at_ui(end);
                    if (guard) guard->release();
                }
            } over{feed, end, guard};
            job(feed);
        });
    } catch (...) {
        end(feed.view(), feed.run());
        if (guard) guard->release();
        throw;
    }
}

} // namespace ndf
