#pragma once
// The views that follow the window's runs, each with its page's rule, kept out of app.h so
// that a view of its own for one more page rebuilds only the window's files.
#include "app/page_run.h"

class QProgressBar;

namespace ndf {

class CleanCard;
class SpeedPanel;

struct FollowedViews {
    // « Dernier nettoyage »: follows the latest run, which the card numbers itself.
    CleanCard* clean_card = nullptr;
    // Under the Internet page's buttons: follows the latest run; one test at a time, since two
    // at once would each measure a share of the line and both results would be false.
    SpeedPanel* speed_panel = nullptr;
    PageRuns speed_runs;
    // One line without a header: a header would open a block among the running test's lines.
    OnceAtATime speedtest{
        {QStringLiteral("Test de débit déjà en cours : son résultat s’affichera à la fin.")}};
    // The Report page's bar, and the same on the Info page: show while any report is being
    // built.
    QProgressBar* report_busy = nullptr;
    QProgressBar* info_report_busy = nullptr;
    PageRuns report_runs;
};

} // namespace ndf
