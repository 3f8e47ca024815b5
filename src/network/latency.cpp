/*
 * Samples round trips while some work keeps the line busy, and turns latency figures into a graded
 * line of text. LoadTrips::during gathers samples on a second thread and adds them to times_ once
 * that thread has ended. The text side rounds first, then derives the increase and its grade from
 * the rounded figures.
 */
#include "network/latency.h"

#include "common/text.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace ndf {

void LoadTrips::during(const std::function<void()>& work) {
    if (failed_ || !trip_) {
        work();
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable cv;
    bool over = false;
    const Clock::time_point first = Clock::now() + schedule_.from;
    std::vector<double> got;
    bool failed = false;
    // got and failed need no lock: the trip thread alone writes them, and they are read after the
    // join. Only over is shared while both threads run.
    const auto trips = [&] {
        Clock::time_point next = first;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                // Work that ends before the first trip is due gives no samples.
                if (cv.wait_until(lock, next, [&] { return over; })) return;
            }
            const Clock::time_point started = Clock::now();
            const std::optional<double> ms = trip_();
            if (!ms) {
                failed = true;
                return;
            }
            got.push_back(*ms);
            // With 250 ms spacing, a trip taking 80 ms leaves a 170 ms wait; one taking 400 ms is
            // followed at once, with no backlog to catch up.
            next = std::max(started + schedule_.every, Clock::now());
        }
    };
    std::thread thread;
    try {
        thread = std::thread(trips);
    } catch (const std::system_error&) {
        failed_ = true;
        work();
        return;
    }
    // Setting over under the mutex keeps the wake-up from falling between the thread's check and
    // its wait.
    const auto stop = [&] {
        {
            std::lock_guard lock(mutex);
            over = true;
        }
        cv.notify_all();
        thread.join();
    };
    try {
        work();
    } catch (...) {
        // Destroying a joinable thread would terminate the program. This call's samples are
        // dropped.
        stop();
        throw;
    }
    stop();
    if (failed) failed_ = true;
    // Trips timed before a failure are kept.
    times_.insert(times_.end(), got.begin(), got.end());
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// 12.4 and 16.6 show as 12 and 17, so the increase is 5 (grade A), not 4.2.
LatencyShown latency_shown(double rest_ms, double load_ms) {
    // Half to even, as every figure of the console.
    const long long rest = fmt_fixed(rest_ms, 0).toLongLong();
    const long long load = fmt_fixed(load_ms, 0).toLongLong();
    return {rest, load, std::max(0LL, load - rest)};
}

QString latency_grade(long long increase_ms) {
    if (increase_ms < 5) return QStringLiteral("A+");
    if (increase_ms < 30) return QStringLiteral("A");
    if (increase_ms < 60) return QStringLiteral("B");
    if (increase_ms < 200) return QStringLiteral("C");
    if (increase_ms < 400) return QStringLiteral("D");
    return QStringLiteral("F");
}

QString latency_line(const SpeedTestLatency& latency) {
    // Without a rest figure, a load figure is not shown either.
    if (!latency.rest_ms) return QStringLiteral("Latence : non mesurée");
    const QString rest = fmt_fixed(*latency.rest_ms, 0);
    if (!latency.load_ms)
        return QStringLiteral("Latence : %1 ms au repos, en charge non mesurée").arg(rest);
    const LatencyShown s = latency_shown(*latency.rest_ms, *latency.load_ms);
    return latency_figures_text(s) + QStringLiteral(" · note ") + latency_grade(s.increase);
}

QString latency_figures_text(const LatencyShown& shown) {
    return QStringLiteral("Latence : %1 ms au repos, %2 ms en charge (+%3 ms)")
        .arg(shown.rest)
        .arg(shown.load)
        .arg(shown.increase);
}

} // namespace ndf
