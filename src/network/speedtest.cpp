#include "network/speedtest.h"

#include "common/text.h"
#include "network/completion_pool.h"

#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace ndf {

namespace {

constexpr double MIN_COUNTED_MBPS = 10.0;
constexpr int ERRORS_SHOWN = 6;
constexpr int ERROR_CUT = 250;
// Servers measured again alone: enough that one slow host cannot hide the line.
constexpr std::size_t CONFIRMED = 3;

using Clock = std::chrono::steady_clock;
using Measurement = std::pair<double, QString>;

struct Counted {
    double mbps;      // the rate the report ranks
    qsizetype server; // its row in the server list
    double pass;      // its figure in the pass
    double lone = -1; // its figure measured alone, when that gave one
};

QString seconds_text(std::chrono::milliseconds limit) {
    return QString::number(static_cast<double>(limit.count()) / 1000.0);
}

void tell(const ProgressFn& progress, SpeedTestProgress::Phase phase, int done, int total) {
    if (progress) progress(SpeedTestProgress{phase, done, total});
}

// Measuring and collecting: every failure here ends up in `errors`, never outside.
void measure_all(const QList<SpeedTestServer>& servers, const MeasureFn& measure,
                 const SpeedTestLimits& limits, Reporter& reporter, std::vector<Counted>& results,
                 QStringList& errors, const ProgressFn& progress) {
    std::vector<std::function<Measurement()>> tasks;
    tasks.reserve(servers.size());
    for (const SpeedTestServer& s : servers)
        tasks.push_back([&measure, url = s.url, &limits] {
            return measure(url, limits.seconds, limits.workers);
        });

    const int total = int(servers.size());
    tell(progress, SpeedTestProgress::Servers, 0, total);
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
                const auto& [mbps, detail] = *done->value;
                if (mbps >= MIN_COUNTED_MBPS) {
                    results.push_back({mbps, row, mbps});
                    reporter.post(QStringLiteral("Serveur OK : %1 -> %2 Mb/s")
                                      .arg(label, fmt_fixed(mbps, 0)));
                } else {
                    errors.append(label + QStringLiteral(" : ") + detail);
                    reporter.post(QStringLiteral("Serveur ignoré : %1 -> %2").arg(label, detail));
                }
            }
            tell(progress, SpeedTestProgress::Servers, int(pool.handed_out()), total);
        }
        pool.close(); // every measurement, collected or not, has ended past this point
    }
    if (late) errors.append(*late);
}

// Servers measured together share the user's line, so a pass figure is a share of it. The
// best servers of distinct hosts are measured again alone, one after the other, and each
// keeps the larger of its two figures.
void confirm_best(const QList<SpeedTestServer>& servers, const MeasureFn& measure,
                  const SpeedTestLimits& limits, Reporter& reporter, std::vector<Counted>& results,
                  const ProgressFn& progress) {
    std::vector<std::size_t> order(results.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&results](std::size_t a, std::size_t b) {
        return results[a].mbps > results[b].mbps;
    });
    // Two test files of one host share that host's own link: the better one stands for it.
    std::vector<std::size_t> chosen;
    QStringList hosts;
    for (std::size_t i : order) {
        const QString host = server_host(servers[results[i].server].url);
        if (hosts.contains(host)) continue;
        hosts.append(host);
        chosen.push_back(i);
        if (chosen.size() == CONFIRMED) break;
    }

    reporter.post(QStringLiteral("Confirmation des meilleurs serveurs, un par un..."));
    const int total = int(chosen.size());
    tell(progress, SpeedTestProgress::Confirmation, 0, total);
    int done = 0;
    for (std::size_t i : chosen) {
        Counted& c = results[i];
        const SpeedTestServer& s = servers[c.server];
        QString shown;
        try {
            const auto [mbps, detail] = measure(s.url, limits.seconds, limits.workers);
            if (mbps >= MIN_COUNTED_MBPS) {
                shown = fmt_fixed(mbps, 0) + QStringLiteral(" Mb/s");
                c.lone = mbps;
                c.mbps = std::max(c.mbps, mbps);
            } else {
                shown = detail;
            }
        } catch (...) {
            shown = QStringLiteral("échec : ") + cut_chars(current_error_text(), ERROR_CUT);
        }
        reporter.post(QStringLiteral("Mesure seule : %1 -> %2").arg(s.label, shown));
        tell(progress, SpeedTestProgress::Confirmation, ++done, total);
    }
}

} // namespace

QString server_host(const QString& url) {
    const QUrl u(url);
    if (!u.isValid() || u.host().isEmpty()) return url;
    const QString scheme = u.scheme().toLower();
    const int port = u.port(scheme == QLatin1String("https")  ? 443
                            : scheme == QLatin1String("http") ? 80
                                                              : -1);
    return u.host().toLower() + u':' + QString::number(port);
}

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
    SpeedTestOutcome outcome;
    reporter.post(QStringLiteral("\n=== Test Internet / débit multi-serveurs ==="));
    reporter.post(
        QStringLiteral("Test interne silencieux : aucune fenêtre noire ne doit apparaître."));

    tell(progress, SpeedTestProgress::Connectivity, 0, int(probes.size()));
    const Clock::time_point t0 = Clock::now();
    bool online = false;
    for (const QString& url : probes) {
        try {
            online = probe(url);
        } catch (...) {
            online = false;
        }
        if (online) break;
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

    std::vector<Counted> results;
    QStringList errors;
    try {
        measure_all(servers, measure, limits, reporter, results, errors, progress);
    } catch (...) {
        errors.append(current_error_text());
    }
    if (!results.empty()) {
        try {
            confirm_best(servers, measure, limits, reporter, results, progress);
        } catch (...) {
            // The pass figures stand.
        }
    }

    if (!results.empty()) {
        std::stable_sort(results.begin(), results.end(),
                         [](const Counted& a, const Counted& b) { return a.mbps > b.mbps; });
        for (const Counted& c : results)
            outcome.ranked.push_back({servers[c.server].label, c.mbps, c.pass, c.lone});
        const Counted& best = results.front();
        const std::size_t top = std::min<std::size_t>(3, results.size());
        double sum = 0;
        for (std::size_t i = 0; i < top; ++i)
            sum += results[i].mbps;
        const double avg = sum / double(top);
        reporter.post(QStringLiteral("\nRESULTAT DOWNLOAD : %1 Mb/s (%2 Gb/s)")
                          .arg(fmt_fixed(best.mbps, 0), fmt_fixed(best.mbps / 1000.0, 2)));
        reporter.post(QStringLiteral("Serveur retenu : ") + servers[best.server].label);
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
    reporter.sound(QStringLiteral("alert.wav"));
    tell(progress, SpeedTestProgress::Finished, 0, 0);
    return outcome;
}

} // namespace ndf
