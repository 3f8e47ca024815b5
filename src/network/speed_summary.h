#pragma once
// The texts and bars of the Internet page's speed panel, from a run's figures (no widgets).
#include "network/speedtest.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace ndf {

// « Connectivité », « Serveurs : 5 en cours, 3/11 terminés », « Confirmation 1/3 : Tele2 1GB ».
QString speed_phase_text(const SpeedTestProgress& phase);
// How far the phase has come, 0 to 1, `elapsed` after it began (in the confirmation, after the
// lone measurement under way began): by the time it should take, never past what has ended
// and short of the end until it has.
double speed_phase_fraction(const SpeedTestProgress& phase, std::chrono::milliseconds elapsed);
// The large figure: "372 Mb/s"; empty when nothing was measured.
QString speed_figure_text(const SpeedTestOutcome& outcome);
// The retained server's label and the verdict, or why there is none.
QString speed_retained(const SpeedTestOutcome& outcome);
QString speed_verdict_text(const SpeedTestOutcome& outcome);
// The whole result as one sentence, the latency after it, for the panel's accessible
// description.
QString speed_result_text(const SpeedTestOutcome& outcome);

// The latency under the verdict: the grade, when there is one, and the figures.
struct SpeedLatencyRow {
    QString grade; // empty when the line was not measured under load
    QString text;  // « Latence : 12 ms au repos, 140 ms en charge (+128 ms) »
    QString brief; // where the height is short: « Latence : +128 ms »
};
std::optional<SpeedLatencyRow> speed_latency_row(const SpeedTestOutcome& outcome);
// The grade's colour on the card: A+ and A green, B and C orange, D and F red.
QString speed_grade_colour(const QString& grade);

struct SpeedBar {
    QString label;
    QString value; // "372 Mb/s"
    double share;  // of the largest figure drawn, 0 to 1
    bool retained;
};

// What the bars measured: the lone measurements (« seul ») first, best first; then, where
// room is left, the pass's figures, told apart by their caption. With no lone figure the
// pass's figures are the first series, under the same caption.
struct SpeedBars {
    std::vector<SpeedBar> lone;
    QString pass_caption; // « Passe : mesurés à 5 en même temps »; empty without a pass series
    std::vector<SpeedBar> pass;
};
// `room`: the rows there is height for, a caption taking one.
SpeedBars speed_bars(const SpeedTestOutcome& outcome, int room);

} // namespace ndf
