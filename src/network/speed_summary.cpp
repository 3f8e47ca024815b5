/*
 * Turns a run's progress and its finished outcome into French wording, a progress fraction, a
 * colour and bar rows, keeping no state between calls. The outcome functions take the front of
 * `ranked`, which the run sorts best first, as the retained server, and read an empty `ranked` as
 * no rate to show. The verdict and the latency line come from the same functions the console
 * report uses, so both say the same thing.
 */
#include "network/speed_summary.h"

#include "common/text.h"

#include <algorithm>

namespace ndf {

namespace {

// Short of full until the phase has really ended.
constexpr double NOT_YET = 0.97;

QString rate_text(double mbps) {
    return fmt_fixed(mbps, 0) + QStringLiteral(" Mb/s");
}

// The latency as the console says it: under load only where a figure was measured.
SpeedTestLatency shown_latency(const SpeedTestOutcome& outcome) {
    // Callers check that `latency` is set before coming here. This is a copy, so dropping the load
    // figure leaves the outcome as it was.
    SpeedTestLatency l = *outcome.latency;
    if (outcome.ranked.empty()) l.load_ms.reset();
    return l;
}

} // namespace

QString speed_phase_text(const SpeedTestProgress& phase) {
    switch (phase.phase) {
    case SpeedTestProgress::Connectivity:
        return QStringLiteral("Connectivité");
    case SpeedTestProgress::Servers:
        return QStringLiteral("Serveurs : %1 en cours, %2/%3 terminés")
            .arg(phase.running)
            .arg(phase.done)
            .arg(phase.total);
    case SpeedTestProgress::Confirmation:
        // `done` counts from 1 here: it is the lone measurement under way, not the number
        // finished.
        if (phase.label.isEmpty())
            return QStringLiteral("Confirmation %1/%2").arg(phase.done).arg(phase.total);
        return QStringLiteral("Confirmation %1/%2 : %3")
            .arg(phase.done)
            .arg(phase.total)
            .arg(phase.label);
    case SpeedTestProgress::Finished:
        break;
    }
    return QStringLiteral("Terminé");
}

double speed_phase_fraction(const SpeedTestProgress& phase, std::chrono::milliseconds elapsed) {
    // Keeps the divisions below off zero; the Finished report, sent with a total of 0, gets 0
    // here.
    if (phase.total <= 0) return 0;
    // Without an expected duration only the counts move the bar.
    const double by_time =
        phase.expected.count() > 0
            ? std::min(NOT_YET, double(elapsed.count()) / double(phase.expected.count()))
            : 0.0;
    switch (phase.phase) {
    case SpeedTestProgress::Servers:
        if (phase.done >= phase.total) return 1;
        // With 3 of 11 collected after 8 s of an expected 24 s, the count gives 0.27 and the time
        // 0.33, so 0.33 is returned.
        return std::max(double(phase.done) / phase.total, by_time);
    case SpeedTestProgress::Confirmation:
        // Halfway through the second of three, (2 - 1 + 0.5) / 3 gives 0.5. The clamp covers a
        // `done` of 0, which would go negative.
        return std::clamp((phase.done - 1 + by_time) / phase.total, 0.0, 1.0);
    default:
        return 0;
    }
}

QString speed_retained(const SpeedTestOutcome& outcome) {
    return outcome.ranked.empty() ? QString() : outcome.ranked.front().label;
}

QString speed_figure_text(const SpeedTestOutcome& outcome) {
    if (outcome.ranked.empty()) return {};
    return rate_text(outcome.ranked.front().mbps);
}

QString speed_verdict_text(const SpeedTestOutcome& outcome) {
    if (!outcome.online) return QStringLiteral("Internet injoignable : débit non mesuré.");
    if (!outcome.ranked.empty()) return speed_verdict(outcome.ranked.front().mbps);
    // Why nothing counted, the likeliest cause first.
    if (outcome.limit_ran_out)
        return QStringLiteral("Débit non mesuré : arrêté par la limite de %1 s.")
            .arg(QString::number(double(outcome.collect_limit.count()) / 1000.0));
    if (outcome.answered == 0)
        return QStringLiteral("Débit non mesuré : aucun serveur de test n’a répondu.");
    if (outcome.usable == 0)
        return QStringLiteral("Débit non mesuré : aucune donnée exploitable reçue des serveurs.");
    // Some rate above 0 came, but no pass figure reached 10 and no lone measurement gave a figure,
    // since a lone figure ranks at any rate.
    return QStringLiteral("Débit non mesuré : aucun serveur n’a atteint 10 Mb/s.");
}

QString speed_result_text(const SpeedTestOutcome& outcome) {
    QString text = outcome.ranked.empty()
                       ? speed_verdict_text(outcome)
                       : QStringLiteral("Débit : %1, %2, serveur retenu %3")
                             .arg(speed_figure_text(outcome), speed_verdict_text(outcome),
                                  speed_retained(outcome));
    if (!outcome.latency) return text;
    // The failure sentences already end with a full stop, the result sentence does not.
    if (!text.endsWith(u'.')) text += u'.';
    return text + u' ' + latency_line(shown_latency(outcome));
}

std::optional<SpeedLatencyRow> speed_latency_row(const SpeedTestOutcome& outcome) {
    if (!outcome.latency) return std::nullopt;
    const SpeedTestLatency l = shown_latency(outcome);
    // No grade without both figures; the full line then serves as the short text too.
    if (!l.rest_ms || !l.load_ms) return SpeedLatencyRow{{}, latency_line(l), latency_line(l)};
    // Grade and short text both use this one increase, so they cannot disagree.
    const LatencyShown s = latency_shown(*l.rest_ms, *l.load_ms);
    return SpeedLatencyRow{latency_grade(s.increase), latency_figures_text(s),
                           QStringLiteral("Latence : +%1 ms").arg(s.increase)};
}

QString speed_grade_colour(const QString& grade) {
    if (grade == QStringLiteral("A+") || grade == QStringLiteral("A"))
        return QStringLiteral("#16c784"); // GREEN, 7.6:1 on the card
    if (grade == QStringLiteral("B") || grade == QStringLiteral("C"))
        return QStringLiteral("#ff8a00"); // ORANGE, 7.1:1
    return QStringLiteral("#ff5c5c");     // 5.6:1: the palette has no red
}

SpeedBars speed_bars(const SpeedTestOutcome& outcome, int room) {
    SpeedBars bars;
    const QString retained = speed_retained(outcome);
    struct Row {
        QString label;
        double mbps;
    };
    // `ranked` is ordered by the larger of two figures, so each series is sorted again by its own.
    std::vector<Row> lone, pass;
    for (const SpeedTestFigure& f : outcome.ranked) {
        if (f.lone > 0) lone.push_back({f.label, f.lone});
        // The pass's counting floor: a server ranked by its lone figure only has no bar here.
        if (f.pass >= 10) pass.push_back({f.label, f.pass});
    }
    const auto best_first = [](const Row& a, const Row& b) { return a.mbps > b.mbps; };
    std::stable_sort(lone.begin(), lone.end(), best_first);
    std::stable_sort(pass.begin(), pass.end(), best_first);

    const int together = std::max(2, outcome.pool_size);
    const QString caption = QStringLiteral("Passe : mesurés à %1 en même temps").arg(together);
    // A negative `room` must become 0 before the unsigned conversion, or it would allow every row.
    std::size_t lone_rows = std::min<std::size_t>(lone.size(), std::max(0, room));
    int left = room - int(lone_rows);
    std::size_t pass_rows = 0;
    // The caption needs a row, so two must be left. With room for 6, 3 lone bars leave 3 rows: the
    // caption and 2 pass bars.
    if (left >= 2 && !pass.empty()) pass_rows = std::min<std::size_t>(pass.size(), left - 1);

    // One scale for both series, taken from the drawn rows only, keeps their lengths comparable.
    double top = 0;
    for (std::size_t i = 0; i < lone_rows; ++i)
        top = std::max(top, lone[i].mbps);
    for (std::size_t i = 0; i < pass_rows; ++i)
        top = std::max(top, pass[i].mbps);
    const auto bar = [&](const Row& r, const QString& label, bool blue) {
        return SpeedBar{label, rate_text(r.mbps), top > 0 ? r.mbps / top : 0.0, blue};
    };
    for (std::size_t i = 0; i < lone_rows; ++i)
        bars.lone.push_back(
            bar(lone[i], lone[i].label + QStringLiteral(" · seul"), lone[i].label == retained));
    if (pass_rows > 0) {
        bars.pass_caption = caption;
        // The retained mark goes to pass bars only when there is no lone series at all.
        for (std::size_t i = 0; i < pass_rows; ++i)
            bars.pass.push_back(
                bar(pass[i], pass[i].label, lone.empty() && pass[i].label == retained));
    }
    return bars;
}

} // namespace ndf
