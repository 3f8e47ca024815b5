#pragma once
// The texts and bars of the Internet page's speed panel, from a run's figures (no widgets).
#include "network/speedtest.h"

#include <QString>

#include <vector>

namespace ndf {

// « Connectivité », « Serveurs 6/11 », « Confirmation 2/3 ».
QString speed_phase_text(const SpeedTestProgress& phase);
// The large figure: "372 Mb/s"; empty when nothing was measured.
QString speed_figure_text(const SpeedTestOutcome& outcome);
// The retained server's label and the verdict, or why there is none.
QString speed_retained(const SpeedTestOutcome& outcome);
QString speed_verdict_text(const SpeedTestOutcome& outcome);
// The whole result as one sentence, for the panel's accessible description.
QString speed_result_text(const SpeedTestOutcome& outcome);

struct SpeedBar {
    QString label;
    QString value; // "372 Mb/s"
    double share;  // of the best figure, 0 to 1
    bool retained;
};

// The servers to draw, best first: all of them when `room` rows allow, otherwise the five
// best and the retained one (the first of the ranking).
std::vector<SpeedBar> speed_bars(const SpeedTestOutcome& outcome, int room);

inline constexpr int SPEED_BARS_WHEN_CROWDED = 5;

} // namespace ndf
