#include "network/speed_summary.h"

#include "common/text.h"

#include <algorithm>

namespace ndf {

QString speed_phase_text(const SpeedPhase& phase) {
    switch (phase.kind) {
    case SpeedPhase::Connectivity:
        return QStringLiteral("Connectivité");
    case SpeedPhase::Servers:
        return QStringLiteral("Serveurs %1/%2").arg(phase.done).arg(phase.total);
    case SpeedPhase::Confirmation:
        return QStringLiteral("Confirmation %1/%2").arg(phase.done).arg(phase.total);
    }
    return {};
}

QString speed_figure_text(const SpeedFigures& figures) {
    if (figures.counted.empty()) return {};
    return fmt_fixed(figures.best, 0) + QStringLiteral(" Mb/s");
}

QString speed_verdict_text(const SpeedFigures& figures) {
    if (!figures.online) return QStringLiteral("Internet injoignable : débit non mesuré.");
    if (figures.counted.empty())
        return QStringLiteral("Débit non mesuré : aucun serveur de test n’a répondu.");
    return figures.verdict;
}

QString speed_result_text(const SpeedFigures& figures) {
    if (figures.counted.empty()) return speed_verdict_text(figures);
    return QStringLiteral("Débit : %1, %2, serveur retenu %3")
        .arg(speed_figure_text(figures), figures.verdict, figures.retained);
}

std::vector<SpeedBar> speed_bars(const SpeedFigures& figures, int room) {
    std::vector<SpeedFigures::Server> order = figures.counted;
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.mbps > b.mbps; });
    if (int(order.size()) > room) {
        const auto retained = std::find_if(
            order.begin(), order.end(), [&](const auto& s) { return s.label == figures.retained; });
        std::vector<SpeedFigures::Server> few(
            order.begin(), order.begin() + std::min<std::ptrdiff_t>(SPEED_BARS_WHEN_CROWDED,
                                                                    std::ptrdiff_t(order.size())));
        if (retained != order.end() && retained - order.begin() >= SPEED_BARS_WHEN_CROWDED)
            few.push_back(*retained);
        order = std::move(few);
    }
    const double top =
        order.empty()
            ? 0
            : std::max_element(order.begin(), order.end(), [](const auto& a, const auto& b) {
                  return a.mbps < b.mbps;
              })->mbps;
    std::vector<SpeedBar> bars;
    for (const auto& s : order)
        bars.push_back({s.label, fmt_fixed(s.mbps, 0) + QStringLiteral(" Mb/s"),
                        top > 0 ? s.mbps / top : 0.0, s.label == figures.retained});
    return bars;
}

} // namespace ndf
