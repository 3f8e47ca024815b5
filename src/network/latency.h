#pragma once
// How the line behaves under load: round trips to the probe that answered, at rest before
// the measurements and while each lone measurement fills the line, and the grade of the
// increase. A trip is one small request on a connection kept alive for all of them, timed
// from the request sent to the first byte of the answer.
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace ndf {

// One trip on a kept-alive connection: its milliseconds, or nothing when it failed.
using TripFn = std::function<std::optional<double>()>;
// Opens a connection of its own to `url` for trips (nothing is sent before the first trip).
using TripsFn = std::function<TripFn(const QString& url)>;

struct LatencySchedule {
    int rest_trips = 10;
    std::chrono::milliseconds from{1500}; // after the start of each lone measurement
    std::chrono::milliseconds every{250}; // from the start of one trip to the next
    int least_loaded = 8;                 // trips under load, over all lone measurements
};

struct SpeedTestLatency {
    std::optional<double> rest_ms; // median at rest; none when a trip failed
    std::optional<double> load_ms; // median under load; none below the least or on a failure
    int load_trips = 0;            // the trips timed under load
};

// The trips under load of a whole run: each lone measurement runs inside `during`.
class LoadTrips {
public:
    LoadTrips(TripFn trip, LatencySchedule schedule)
        : trip_(std::move(trip)), schedule_(schedule) {}
    // Runs `work` on the calling thread; trips run on a thread of their own from
    // `schedule.from` after the call until `work` has returned, one at a time. A trip under
    // way then is waited for and counts.
    void during(const std::function<void()>& work);
    // A failed trip (or a thread that could not start) ends the trips for the run.
    bool failed() const { return failed_; }
    const std::vector<double>& times() const { return times_; }

private:
    TripFn trip_;
    LatencySchedule schedule_;
    std::vector<double> times_;
    bool failed_ = false;
};

double median(std::vector<double> values);

// The figures as shown, in whole milliseconds; the increase is that of the shown figures,
// never below 0.
struct LatencyShown {
    long long rest = 0, load = 0, increase = 0;
};
LatencyShown latency_shown(double rest_ms, double load_ms);

// From the increase in whole milliseconds: A+ < 5, A < 30, B < 60, C < 200, D < 400, F.
QString latency_grade(long long increase_ms);

// « Latence : 12 ms au repos, 140 ms en charge (+128 ms) · note C », or the figure that is
// missing as « non mesurée ».
QString latency_line(const SpeedTestLatency& latency);
// « Latence : 12 ms au repos, 140 ms en charge (+128 ms) »: the figures alone.
QString latency_figures_text(const LatencyShown& shown);

} // namespace ndf
