// The whole speed-test job against the benchmark's paced servers (paced_servers.cpp), the
// client trusting them through the system's own trust store. Prints, per server, the job's
// exact figures (in the pass, and alone when it was measured again) against the server's
// nominal rate and against what it delivered, and the median time from a worker's URL (its
// "norvane=" value) to its request reaching the server. The latency trips go to the probe as
// the program's do; the epoch times of the job's start and of each lone measurement ("@ job",
// "@ lone START END") let a ping beside it be read over the same moments.
//   bench_speedtest LOG SCHEME FIRST_PORT MBPS_1 ... MBPS_11
// or the cost of connecting alone: THREADS threads each making COUNT probes (connection,
// handshake, request, 512 bytes read) one after the other:
//   bench_speedtest --handshakes URL THREADS COUNT
#include "common/reporter.h"
#include "network/download_measure.h"
#include "network/http_kept.h"
#include "network/speedtest.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace {

double epoch_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class PrintReporter : public ndf::Reporter {
public:
    void post(const QString& text) override {
        // The servers' log after this moment belongs to the lone measurements.
        if (text.startsWith(QStringLiteral("Confirmation des meilleurs serveurs")))
            pass_ended = epoch_now();
        std::printf("  | %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    }
    double pass_ended = 1e300;
    void sound(const QString& name) override {
        std::printf("  | (%s)\n", name.toUtf8().constData());
    }
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

// 0 where the system does not tell it (under Wine: the host's, read by the script).
double load_average() {
    std::ifstream in("/proc/loadavg");
    double l = 0;
    in >> l;
    return l;
}

double cpu_seconds() {
#ifdef _WIN32
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    auto secs = [](const FILETIME& t) {
        return double((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return secs(kernel) + secs(user);
#else
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
#endif
}

int handshakes(const QString& url, int threads, int count) {
    ndf::http_probe(url); // the one-time set-up (curl, the trust store) is not what is measured
    std::mutex mutex;
    std::vector<double> times_ms;
    int failed = 0;
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&] {
            for (int k = 0; k < count; ++k) {
                const auto a = std::chrono::steady_clock::now();
                const bool ok = ndf::http_probe(url);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a)
                        .count();
                std::lock_guard g(mutex);
                times_ms.push_back(ms);
                if (!ok) ++failed;
            }
        });
    for (auto& t : pool)
        t.join();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    std::printf("%d x %d probes (%d failed), load %.2f: %.1f s, median %.1f ms, p90 %.1f ms, "
                "CPU %.2f ms a probe\n",
                threads, count, failed, load_average(), wall, median(times_ms),
                quantile(times_ms, 0.9), cpu * 1000 / double(times_ms.size()));
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--handshakes")
        return handshakes(QString::fromUtf8(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s LOG SCHEME FIRST_PORT MBPS...\n", argv[0]);
        return 2;
    }
    const std::string log_path = argv[1];
    const QString scheme = QString::fromUtf8(argv[2]);
    const int first_port = std::atoi(argv[3]);
    std::vector<double> nominal;
    for (int i = 4; i < argc; ++i)
        nominal.push_back(std::atof(argv[i]));

    std::streamoff log_from = 0;
    {
        std::ifstream in(log_path, std::ios::ate);
        if (in) log_from = in.tellg();
    }

    // NDF_BENCH_HOST=localhost: the servers by a name that must be looked up.
    const QString host = qEnvironmentVariableIsEmpty("NDF_BENCH_HOST")
                             ? QStringLiteral("127.0.0.1")
                             : qEnvironmentVariable("NDF_BENCH_HOST");
    QList<ndf::SpeedTestServer> servers;
    for (std::size_t i = 0; i < nominal.size(); ++i)
        servers.append(
            {QStringLiteral("S%1").arg(i + 1),
             QStringLiteral("%1://%2:%3/file.bin").arg(scheme, host).arg(first_port + int(i))});
    const QStringList probes = {
        QStringLiteral("%1://%2:%3/probe").arg(scheme, host).arg(first_port)};

    std::mutex mutex;
    std::map<QString, double> figures, lone; // url -> exact Mb/s in the pass, alone
    std::uint64_t lone_bytes = 0;
    std::vector<std::shared_ptr<ndf::HttpKeptConnection>> kept; // the trips' connections
    PrintReporter reporter;
    const double load_before = load_average();
    const auto t0 = std::chrono::steady_clock::now();
    std::printf("@ job %.6f\n", epoch_now());
    ndf::SpeedTestEffects effects;
    effects.probe = [](const QString& url) { return ndf::http_probe(url); };
    effects.measure = [&](const QString& url, double seconds, int workers,
                          const ndf::SettleRule& settle) {
        ndf::DownloadOptions o;
        o.settle = settle;
        const double began = epoch_now();
        const ndf::DownloadFigures f = ndf::measure_download(url, seconds, workers, o);
        const ndf::MeasureResult r{f.mbps, f.detail, f.answered, f.bytes};
        std::lock_guard g(mutex);
        if (settle.on()) {
            std::printf("@ lone %.6f %.6f\n", began, epoch_now());
            lone_bytes += f.bytes;
        }
        std::printf("  : %s %s: %llu bytes in %.2f s%s\n", settle.on() ? "alone" : "pass",
                    url.toUtf8().constData(), static_cast<unsigned long long>(f.bytes), f.elapsed,
                    f.settled ? ", settled" : "");
        (figures.count(url) ? lone : figures)[url] = r.mbps;
        return r;
    };
    effects.trips = [&](const QString& url) -> ndf::TripFn {
        // The program's own trip request; the connection kept here to count its bytes.
        auto c = std::make_shared<ndf::HttpKeptConnection>(ndf::http_trip_request(url));
        kept.push_back(c);
        return [c]() -> std::optional<double> {
            const ndf::HttpTrip t = c->trip();
            return t.ok ? std::optional<double>(t.ms) : std::nullopt;
        };
    };
    ndf::SpeedTestLimits limits;
    // run.sh passes every knob, empty when not set: empty keeps the program's own.
    if (!qEnvironmentVariableIsEmpty("NDF_BENCH_QUIET_MS"))
        limits.lone_quiet =
            std::chrono::milliseconds(qEnvironmentVariableIntValue("NDF_BENCH_QUIET_MS"));
    if (!qEnvironmentVariableIsEmpty("NDF_BENCH_BUDGET_MS"))
        limits.confirm_budget =
            std::chrono::milliseconds(qEnvironmentVariableIntValue("NDF_BENCH_BUDGET_MS"));
    const ndf::SpeedTestOutcome outcome =
        ndf::speedtest_job(reporter, probes, servers, effects, limits);
    const double job_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the servers' last "end" lines

    // Per port: requests' arrivals, URL-to-request delays, bytes sent and last write.
    struct PortLog {
        double first_arrival = 1e300, last_write = 0;
        unsigned long long bytes = 0;
    };
    std::map<int, PortLog> ports;
    std::vector<double> delays_ms;
    std::ifstream in(log_path);
    in.seekg(log_from);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind;
        int port = 0;
        ls >> kind >> port;
        PortLog& p = ports[port];
        if (kind == "req") {
            double arrival = 0;
            std::string target;
            ls >> arrival >> target;
            const auto at = target.find("norvane=");
            if (at == std::string::npos) continue; // the connectivity probe
            if (arrival > reporter.pass_ended) continue;
            const std::string value = target.substr(at + 8, 13); // epoch ms, then the worker
            delays_ms.push_back(arrival * 1000.0 - std::atof(value.c_str()));
            p.first_arrival = std::min(p.first_arrival, arrival);
        } else if (kind == "end") {
            unsigned long long bytes = 0;
            double first = 0, last = 0;
            ls >> bytes >> first >> last;
            if (first > reporter.pass_ended) continue;
            p.bytes += bytes;
            p.last_write = std::max(p.last_write, last);
        }
    }

    std::printf("\n%s, %zu servers on %s, load average %.2f before the job, job %.1f s\n", argv[2],
                nominal.size(), host.toUtf8().constData(), load_before, job_s);
    std::printf("%-5s %10s %10s %9s %10s %9s %10s %9s\n", "", "true Mb/s", "reported", "rep/true",
                "delivered", "rep/deliv", "alone", "alone/true");
    // "delivered": what the port sent during the pass, from its first request to its last write.
    double worst = 1e9, best_ratio = 0, best_rate = -1;
    for (std::size_t i = 0; i < nominal.size(); ++i) {
        const QString url = servers[qsizetype(i)].url;
        const double rep = figures.count(url) ? figures[url] : -1;
        const PortLog& p = ports[first_port + int(i)];
        const double span = p.last_write - p.first_arrival;
        const double delivered = span > 0 ? double(p.bytes) * 8 / span / 1e6 : 0;
        const double ratio = rep / nominal[i];
        const double alone = lone.count(url) ? lone[url] : -1;
        std::printf("%-5s %10.1f %10.1f %9.3f %10.1f %9.3f",
                    servers[qsizetype(i)].label.toUtf8().constData(), nominal[i], rep, ratio,
                    delivered, delivered > 0 ? rep / delivered : 0);
        if (alone >= 0) std::printf(" %10.1f %9.3f", alone, alone / nominal[i]);
        std::printf("\n");
        worst = std::min(worst, ratio);
        if (nominal[i] > best_rate) {
            best_rate = nominal[i];
            best_ratio = ratio;
        }
    }
    std::printf("worst rep/true %.3f, fastest server rep/true %.3f\n", worst, best_ratio);
    if (outcome.latency) {
        const ndf::SpeedTestLatency& l = *outcome.latency;
        std::uint64_t trip_bytes = 0;
        for (const auto& c : kept)
            trip_bytes += c->bytes();
        std::printf("latency: rest %.2f ms, loaded %.2f ms over %d trips; trips' bytes %llu = "
                    "%.4f %% of the lone measurements' %llu\n",
                    l.rest_ms.value_or(-1), l.load_ms.value_or(-1), l.load_trips,
                    static_cast<unsigned long long>(trip_bytes),
                    lone_bytes ? 100.0 * double(trip_bytes) / double(lone_bytes) : 0.0,
                    static_cast<unsigned long long>(lone_bytes));
    }
    std::printf("URL-to-request (%s, %zu requests): median %.1f ms, p90 %.1f ms, max %.1f ms\n",
                argv[2], delays_ms.size(), median(delays_ms), quantile(delays_ms, 0.9),
                quantile(delays_ms, 1.0));
    return 0;
}
