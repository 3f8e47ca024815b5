/*
 * Turns a run's progress and outcome into the French texts and the bars that the speed panel
 * draws. The first entry of ranked is the retained server, and the figure, verdict and highlighted
 * bar all follow from it. An empty ranking leaves the figure empty, and the verdict then says why.
 */
#include "network/speed_summary.h"

#include "common/text.h"

#include <algorithm>

namespace ndf {

QString speed_phase_text(const SpeedTestProgress& phase) {
    switch (phase.phase) {
    case SpeedTestProgress::Connectivity:
        return QStringLiteral("Connectivité");
    case SpeedTestProgress::Servers:
        return QStringLiteral("Serveurs %1/%2").arg(phase.done).arg(phase.total);
    case SpeedTestProgress::Confirmation:
        return QStringLiteral("Confirmation %1/%2").arg(phase.done).arg(phase.total);
    case SpeedTestProgress::Finished:
        break;
    }
    return QStringLiteral("Terminé");
}

QString speed_retained(const SpeedTestOutcome& outcome) {
    return outcome.ranked.empty() ? QString() : outcome.ranked.front().label;
}

QString speed_figure_text(const SpeedTestOutcome& outcome) {
    if (outcome.ranked.empty()) return {};
    return fmt_fixed(outcome.ranked.front().mbps, 0) + QStringLiteral(" Mb/s");
}

QString speed_verdict_text(const SpeedTestOutcome& outcome) {
    // Asked before the ranking, so that a run without Internet is not reported as servers that did
    // not answer.
    if (!outcome.online) return QStringLiteral("Internet injoignable : débit non mesuré.");
    if (outcome.ranked.empty())
        return QStringLiteral("Débit non mesuré : aucun serveur de test n’a répondu.");
    return speed_verdict(outcome.ranked.front().mbps);
}

QString speed_result_text(const SpeedTestOutcome& outcome) {
    if (outcome.ranked.empty()) return speed_verdict_text(outcome);
    return QStringLiteral("Débit : %1, %2, serveur retenu %3")
        .arg(speed_figure_text(outcome), speed_verdict_text(outcome), speed_retained(outcome));
}

std::vector<SpeedBar> speed_bars(const SpeedTestOutcome& outcome, int room) {
    // Sorted on a copy, because the retained server leads the ranking without having to be the
    // fastest. Equal speeds keep their ranking order.
    std::vector<SpeedTestFigure> order = outcome.ranked;
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.mbps > b.mbps; });
    const QString retained = speed_retained(outcome);
    if (int(order.size()) > room) {
        // The number kept does not depend on room: with 3 servers and room for 2, all 3 stay.
        const std::ptrdiff_t keep =
            std::min<std::ptrdiff_t>(SPEED_BARS_WHEN_CROWDED, std::ptrdiff_t(order.size()));
        const auto at = std::find_if(order.begin(), order.end(),
                                     [&](const auto& s) { return s.label == retained; });
        std::vector<SpeedTestFigure> few(order.begin(), order.begin() + keep);
        // A retained server among the first five is already there. At index 5 or beyond it is
        // added last, as a sixth bar that is still in order of speed.
        if (at != order.end() && at - order.begin() >= keep) few.push_back(*at);
        order = std::move(few);
    }
    double top = 0;
    for (const auto& s : order)
        top = std::max(top, s.mbps);
    std::vector<SpeedBar> bars;
    for (const auto& s : order)
        bars.push_back({s.label, fmt_fixed(s.mbps, 0) + QStringLiteral(" Mb/s"),
                        top > 0 ? s.mbps / top : 0.0, s.label == retained});
    return bars;
}

} // namespace ndf
