#include "network/speedtest.h"

#include "common/text.h"
#include "network/completion_pool.h"

#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace ndf {

namespace {

// Inclusive: 10.0 counts, while 9.9 goes to the error list with its detail text. The same floor
// decides whether a lone figure is kept.
constexpr double MIN_COUNTED_MBPS = 10.0;
constexpr int ERRORS_SHOWN = 6;
constexpr int ERROR_CUT = 250;
// Servers measured again alone: enough that one slow host cannot hide the line.
constexpr std::size_t CONFIRMED = 3;

using Clock = std::chrono::steady_clock;
using Measurement = MeasureResult;

// A pass measurement that returned a figure, in collection order.
struct Measured {
    qsizetype server;    // its row in the server list
    double pass;         // its figure in the pass; 0.0 when nothing usable came
    std::uint64_t bytes; // what it received in the pass, below the floor of a figure too
    double lone = -1;    // its figure measured alone, when that gave one

    bool counted() const { return pass >= MIN_COUNTED_MBPS; }
};

// A server as the report ranks it.
struct Counted {
    double mbps; // the rate the report ranks
    const Measured* m;
};

// Dividing as a double keeps fractions: 55000 ms reads "55", 1500 ms reads "1.5".
QString seconds_text(std::chrono::milliseconds limit) {
    return QString::number(static_cast<double>(limit.count()) / 1000.0);
}

void tell(const ProgressFn& progress, SpeedTestProgress::Phase phase, int done, int total,
          int running = 0, const QString& label = {},
          std::chrono::milliseconds expected = std::chrono::milliseconds(0)) {
    if (progress) progress(SpeedTestProgress{phase, done, total, running, label, expected});
}

std::chrono::milliseconds seconds_ms(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

// What a measurement says about why nothing may count.
void note(SpeedTestOutcome& outcome, const MeasureResult& m) {
    ++outcome.measured;
    if (m.answered) ++outcome.answered;
    if (m.mbps > 0) ++outcome.usable;
}

// Trips at rest on one connection, then a second connection opened for the trips under load,
// while the line is still idle. Nothing here stops the run.
std::optional<TripFn> trips_at_rest(const TripsFn& trips, const QString& url,
                                    const LatencySchedule& schedule, SpeedTestLatency& latency) {
    try {
        std::vector<double> times;
        {
            const TripFn rest = trips(url);
            for (int i = 0; rest && i < schedule.rest_trips; ++i) {
                const std::optional<double> ms = rest();
                if (!ms) return std::nullopt;
                times.push_back(*ms);
            }
        }
        if (times.empty()) return std::nullopt;
        latency.rest_ms = median(times);
        TripFn loaded = trips(url);
        if (!loaded || !loaded()) return TripFn{}; // connected but unusable: not measured
        return loaded;
    } catch (...) {
        return std::nullopt;
    }
}

// Measuring and collecting: every failure here ends up in `errors`, never outside.
void measure_all(const QList<SpeedTestServer>& servers, const MeasureFn& measure,
                 const SpeedTestLimits& limits, Reporter& reporter, std::vector<Measured>& measured,
                 QStringList& errors, const ProgressFn& progress, SpeedTestOutcome& outcome) {
    std::vector<std::function<Measurement()>> tasks;
    tasks.reserve(servers.size());
    for (const SpeedTestServer& s : servers)
        tasks.push_back([&measure, url = s.url, &limits] {
            return measure(url, limits.seconds, limits.workers, SettleRule{});
        });

    const int total = int(servers.size());
    const int pool_size = std::max(1, limits.pool_size);
    const int waves = (total + pool_size - 1) / pool_size;
    const auto expected = seconds_ms(limits.seconds) * waves;
    const auto tell_pass = [&](int done) {
        tell(progress, SpeedTestProgress::Servers, done, total, std::min(pool_size, total - done),
             {}, expected);
    };
    tell_pass(0);
    std::unique_ptr<CompletionPool<Measurement>> started;
    try {
        started = std::make_unique<CompletionPool<Measurement>>(limits.pool_size, std::move(tasks));
    } catch (const std::system_error& e) {
        errors.append(QStringLiteral("impossible de démarrer les mesures : ") +
                      QString::fromLocal8Bit(e.what()));
        return;
    }
    CompletionPool<Measurement>& pool = *started;
    std::optional<QString> late;
    {
        const Clock::time_point deadline = Clock::now() + limits.collect_limit;
        while (pool.handed_out() < static_cast<std::size_t>(servers.size())) {
            auto done = pool.next(deadline);
            if (!done) {
                const qsizetype left = servers.size() - qsizetype(pool.handed_out());
                outcome.limit_ran_out = true;
                late = QStringLiteral("Délai de collecte de %1 s dépassé : %2 mesure(s) sur %3 "
                                      "non terminée(s)")
                           .arg(seconds_text(limits.collect_limit))
                           .arg(left)
                           .arg(servers.size());
                break;
            }
            const qsizetype row = qsizetype(done->index);
            const QString& label = servers[row].label;
            if (!done->value) {
                errors.append(label + QStringLiteral(" : ") + done->error);
            } else {
                note(outcome, *done->value);
                const double mbps = done->value->mbps;
                const QString& detail = done->value->detail;
                measured.push_back({row, mbps, done->value->bytes});
                if (measured.back().counted()) {
                    reporter.post(QStringLiteral("Serveur OK : %1 -> %2 Mb/s")
                                      .arg(label, fmt_fixed(mbps, 0)));
                } else {
                    errors.append(label + QStringLiteral(" : ") + detail);
                    reporter.post(QStringLiteral("Serveur ignoré : %1 -> %2").arg(label, detail));
                }
            }
            tell_pass(int(pool.handed_out()));
        }
        pool.close(); // every measurement, collected or not, has ended past this point
    }
    if (late) errors.append(*late);
}

// Servers measured together share the user's line, so a pass figure is a share of it, and
// below 50 Mb/s a line split five ways counts nowhere. The best servers of distinct hosts that
// delivered anything are measured again alone, one after the other, each until its rate
// settles.
void confirm_best(const QList<SpeedTestServer>& servers, const MeasureFn& measure,
                  const SpeedTestLimits& limits, Reporter& reporter,
                  std::vector<Measured>& measured, const ProgressFn& progress,
                  SpeedTestOutcome& outcome, LoadTrips* loaded) {
    // The pass figures first, by rate. On a narrow line five shares may all stay under the
    // 2,000,000 bytes of a figure: then the servers that delivered the most follow, by bytes,
    // so that a line too slow for any share is still measured alone.
    std::vector<std::size_t> order, below;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        if (measured[i].pass > 0)
            order.push_back(i);
        else if (measured[i].bytes > 0)
            below.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&measured](std::size_t a, std::size_t b) {
        return measured[a].pass > measured[b].pass;
    });
    std::stable_sort(below.begin(), below.end(), [&measured](std::size_t a, std::size_t b) {
        return measured[a].bytes > measured[b].bytes;
    });
    order.insert(order.end(), below.begin(), below.end());
    // Two test files of one host share that host's own link: the better one stands for it.
    std::vector<std::size_t> chosen;
    QStringList hosts;
    for (std::size_t i : order) {
        const QString host = server_host(servers[measured[i].server].url);
        if (hosts.contains(host)) continue;
        hosts.append(host);
        chosen.push_back(i);
        if (chosen.size() == CONFIRMED) break;
    }
    if (chosen.empty()) return;

    reporter.post(QStringLiteral("Confirmation des meilleurs serveurs, un par un..."));
    const int total = int(chosen.size());
    const Clock::time_point budget_end = Clock::now() + limits.confirm_budget;
    // Cut shorter than its rule's earliest end, a measurement could not be judged settled.
    const double shortest = limits.lone.on() ? std::min(limits.seconds, limits.lone.earliest) : 0.0;
    int done = 0;
    for (std::size_t i : chosen) {
        double seconds = limits.seconds;
        if (limits.confirm_budget.count() > 0) {
            const double left =
                std::chrono::duration<double>(budget_end - Clock::now() - limits.lone_quiet)
                    .count();
            seconds = std::min(seconds, left);
            if (seconds <= 0 || seconds < shortest) break;
        }
        Measured& m = measured[i];
        const SpeedTestServer& s = servers[m.server];
        tell(progress, SpeedTestProgress::Confirmation, ++done, total, 1, s.label,
             limits.lone_quiet + seconds_ms(seconds));
        QString shown;
        std::this_thread::sleep_for(limits.lone_quiet);
        try {
            MeasureResult r;
            // The trips under load ride on the lone measurements: the line is then the user's
            // alone, and full.
            const auto lone = [&] { r = measure(s.url, seconds, limits.workers, limits.lone); };
            if (loaded)
                loaded->during(lone);
            else
                lone();
            note(outcome, r);
            const double mbps = r.mbps;
            const QString& detail = r.detail;
            // 0.0 means fewer than 2,000,000 bytes: anything above is a usable figure.
            if (mbps > 0) {
                shown = fmt_fixed(mbps, 0) + QStringLiteral(" Mb/s");
                m.lone = mbps;
            } else {
                shown = detail;
            }
        } catch (...) {
            shown = QStringLiteral("échec : ") + cut_chars(current_error_text(), ERROR_CUT);
        }
        reporter.post(QStringLiteral("Mesure seule : %1 -> %2").arg(s.label, shown));
    }
}

// Every server counted in the pass, at the larger of its two figures, and every server that
// counted alone only, at its lone figure; in collection order.
std::vector<Counted> counted_servers(const std::vector<Measured>& measured) {
    std::vector<Counted> out;
    for (const Measured& m : measured) {
        if (m.counted())
            out.push_back({std::max(m.pass, m.lone), &m});
        else if (m.lone > 0)
            out.push_back({m.lone, &m});
    }
    return out;
}

} // namespace

// An https URL with host "Files" and no port gives "files:443", the same as one that writes port
// 443. Different ports on one host count as different servers. A URL that cannot be parsed or has
// no host is returned as it is, so it equals only an identical text. Schemes other than http and
// https without a port get -1.
QString server_host(const QString& url) {
    const QUrl u(url);
    if (!u.isValid() || u.host().isEmpty()) return url;
    const QString scheme = u.scheme().toLower();
    const int port = u.port(scheme == QLatin1String("https")  ? 443
                            : scheme == QLatin1String("http") ? 80
                                                              : -1);
    return u.host().toLower() + u':' + QString::number(port);
}

// Tested from the top down with inclusive limits: 900 is in the second tier, 899.6 in the third.
QString speed_verdict(double mbps) {
    if (mbps >= 1800) return QStringLiteral("Excellente connexion fibre très haut débit");
    if (mbps >= 900) return QStringLiteral("Excellente connexion fibre");
    if (mbps >= 300) return QStringLiteral("Très bonne connexion");
    if (mbps >= 100) return QStringLiteral("Bonne connexion");
    return QStringLiteral("Connexion moyenne");
}

SpeedTestOutcome speedtest_job(Reporter& reporter, const QStringList& probes,
                               const QList<SpeedTestServer>& servers,
                               const SpeedTestEffects& effects, const SpeedTestLimits& limits) {
    const ProbeFn& probe = effects.probe;
    const MeasureFn& measure = effects.measure;
    const ProgressFn& progress = effects.progress;
    const TripsFn& trips = effects.trips;
    SpeedTestOutcome outcome;
    outcome.collect_limit = limits.collect_limit;
    outcome.pool_size = std::min(std::max(1, limits.pool_size), int(servers.size()));
    reporter.post(QStringLiteral("\n=== Test Internet / débit multi-serveurs ==="));
    reporter.post(
        QStringLiteral("Test interne silencieux : aucune fenêtre noire ne doit apparaître."));

    tell(progress, SpeedTestProgress::Connectivity, 0, int(probes.size()));
    const Clock::time_point t0 = Clock::now();
    bool online = false;
    QString answered_probe;
    for (const QString& url : probes) {
        try {
            online = probe(url);
        } catch (...) {
            online = false;
        }
        if (online) {
            answered_probe = url;
            break;
        }
    }
    const auto ping_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    if (!online) {
        reporter.post(QStringLiteral("Statut Internet : PROBLÈME"));
        reporter.sound(QStringLiteral("alert.wav"));
        tell(progress, SpeedTestProgress::Finished, 0, 0);
        return outcome;
    }
    outcome.online = true;
    outcome.ping_ms = ping_ms;
    reporter.post(QStringLiteral("Statut Internet : OK"));
    reporter.post(QStringLiteral("Ping HTTP approximatif : %1 ms").arg(ping_ms));
    reporter.post(QStringLiteral("Mesure du débit descendant en cours sur plusieurs serveurs..."));

    // Before the pass, while the line is idle.
    std::optional<LoadTrips> loaded;
    if (trips) {
        SpeedTestLatency& latency = outcome.latency.emplace();
        if (std::optional<TripFn> t = trips_at_rest(trips, answered_probe, limits.latency, latency))
            loaded.emplace(std::move(*t), limits.latency);
    }

    std::vector<Measured> measured;
    QStringList errors;
    try {
        measure_all(servers, measure, limits, reporter, measured, errors, progress, outcome);
    } catch (...) {
        errors.append(current_error_text());
    }
    try {
        confirm_best(servers, measure, limits, reporter, measured, progress, outcome,
                     loaded ? &*loaded : nullptr);
    } catch (...) {
        // The pass figures stand.
    }
    if (outcome.latency && loaded) {
        SpeedTestLatency& latency = *outcome.latency;
        latency.load_trips = int(loaded->times().size());
        if (!loaded->failed() && latency.load_trips >= limits.latency.least_loaded)
            latency.load_ms = median(loaded->times());
    }

    std::vector<Counted> results = counted_servers(measured);
    if (!results.empty()) {
        std::stable_sort(results.begin(), results.end(),
                         [](const Counted& a, const Counted& b) { return a.mbps > b.mbps; });
        for (const Counted& c : results)
            outcome.ranked.push_back({servers[c.m->server].label, c.mbps, c.m->pass, c.m->lone});
        const Counted& best = results.front();
        const std::size_t top = std::min<std::size_t>(3, results.size());
        double sum = 0;
        for (std::size_t i = 0; i < top; ++i)
            sum += results[i].mbps;
        const double avg = sum / double(top);
        if (outcome.latency) reporter.post(latency_line(*outcome.latency));
        reporter.post(QStringLiteral("\nRESULTAT DOWNLOAD : %1 Mb/s (%2 Gb/s)")
                          .arg(fmt_fixed(best.mbps, 0), fmt_fixed(best.mbps / 1000.0, 2)));
        reporter.post(QStringLiteral("Serveur retenu : ") + servers[best.m->server].label);
        reporter.post(
            QStringLiteral("Moyenne des 3 meilleurs serveurs : %1 Mb/s").arg(fmt_fixed(avg, 0)));
        reporter.post(QStringLiteral("Statut final : ") + speed_verdict(best.mbps));
        reporter.post(QStringLiteral("Note : test intégré indicatif. Le meilleur serveur est "
                                     "retenu pour éviter un débit mensonger."));
        reporter.sound(QStringLiteral("success.wav"));
        tell(progress, SpeedTestProgress::Finished, 0, 0);
        return outcome;
    }
    reporter.post(
        QStringLiteral("Débit non mesuré : tous les serveurs de test ont refusé ou expiré."));
    reporter.post(
        QStringLiteral("Connexion Internet : OK, mais mesure impossible depuis ces serveurs."));
    for (qsizetype i = 0; i < std::min<qsizetype>(ERRORS_SHOWN, errors.size()); ++i)
        reporter.post(QStringLiteral("Détail : ") + cut_chars(errors[i], ERROR_CUT));
    if (outcome.latency) {
        SpeedTestLatency at_rest = *outcome.latency; // nothing loaded the line
        at_rest.load_ms.reset();
        reporter.post(latency_line(at_rest));
    }
    reporter.sound(QStringLiteral("alert.wav"));
    tell(progress, SpeedTestProgress::Finished, 0, 0);
    return outcome;
}

} // namespace ndf
