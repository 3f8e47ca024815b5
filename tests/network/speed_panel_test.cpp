// The speed panel's texts and bars from a finished run's figures, and the run it follows.
#include "network/speed_panel.h"
#include "network/speed_summary.h"
#include "support/test_env.h"
#include "ui/palette.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <mutex>
#include <set>

using namespace ndf;

namespace {

// The phases a run tells, as the panel shows them.
struct Phases {
    std::mutex mutex;
    QStringList seen;
    ProgressFn fn() {
        return [this](const SpeedTestProgress& p) {
            std::lock_guard lock(mutex);
            seen.append(speed_phase_text(p));
        };
    }
};

SpeedTestOutcome outcome_of(std::initializer_list<std::pair<const char*, double>> ranked) {
    SpeedTestOutcome o;
    o.online = true;
    for (const auto& [label, mbps] : ranked)
        o.ranked.push_back({label, mbps, mbps, -1});
    return o;
}

QStringList labels(const std::vector<SpeedBar>& bars) {
    QStringList out;
    for (const SpeedBar& b : bars)
        out.append(b.label + (b.retained ? "*" : ""));
    return out;
}

} // namespace

TEST(SpeedPanelText, AFinishedRunsFiguresAndPhases) {
    test::RecordingReporter r;
    Phases k;
    const QList<SpeedTestServer> servers = {
        {"OVH 1Gb", "u1"}, {"Hetzner 1GB", "u2"}, {"Tele2 1GB", "u3"}, {"Lent", "u4"}};
    const QMap<QString, double> rates = {{"u1", 120.4}, {"u2", 372.2}, {"u3", 95}, {"u4", 3}};
    SpeedTestLimits limits;
    limits.pool_size = 2;
    const SpeedTestOutcome outcome =
        speedtest_job(r, {"p"}, servers,
                      {[](const QString&) { return true; },
                       [&](const QString& url, double, int) {
                           return std::pair{rates.value(url), QStringLiteral("trop lent")};
                       },
                       k.fn()},
                      limits);
    // The pass's phases in order; a confirmation pass, where there is one, comes after them.
    const QStringList pass = {"Connectivité", "Serveurs 0/4", "Serveurs 1/4",
                              "Serveurs 2/4", "Serveurs 3/4", "Serveurs 4/4"};
    EXPECT_EQ(k.seen.mid(0, pass.size()), pass);
    EXPECT_EQ(k.seen.last(), "Terminé");
    std::set<QString> counted;
    for (const auto& s : outcome.ranked)
        counted.insert(s.label);
    EXPECT_EQ(counted, (std::set<QString>{"OVH 1Gb", "Hetzner 1GB", "Tele2 1GB"}));
    EXPECT_EQ(speed_result_text(outcome),
              "Débit : 372 Mb/s, Très bonne connexion, serveur retenu Hetzner 1GB");
    EXPECT_EQ(speed_figure_text(outcome), "372 Mb/s");
    // The console's lines say the same figure and server.
    EXPECT_TRUE(r.lines().contains("\nRESULTAT DOWNLOAD : 372 Mb/s (0.37 Gb/s)"));
    EXPECT_TRUE(r.lines().contains("Serveur retenu : Hetzner 1GB"));
}

TEST(SpeedPanelText, RunsWithoutAFigure) {
    test::RecordingReporter r;
    Phases k;
    const SpeedTestOutcome offline = speedtest_job(r, {"p"}, {{"A", "u"}},
                                                   {[](const QString&) { return false; },
                                                    [](const QString&, double, int) {
                                                        return std::pair{0.0, QString()};
                                                    },
                                                    k.fn()});
    EXPECT_EQ(k.seen, (QStringList{"Connectivité", "Terminé"}));
    EXPECT_EQ(speed_result_text(offline), "Internet injoignable : débit non mesuré.");

    const SpeedTestOutcome none =
        speedtest_job(r, {"p"}, {{"A", "u"}},
                      {[](const QString&) { return true; },
                       [](const QString&, double, int) -> std::pair<double, QString> {
                           throw std::runtime_error("refusé");
                       }});
    EXPECT_EQ(speed_result_text(none), "Débit non mesuré : aucun serveur de test n’a répondu.");
    EXPECT_TRUE(speed_figure_text(none).isEmpty());
}

TEST(SpeedPanelText, BarsBestFirstAndTheFiveBestWhereAllDoNotFit) {
    const SpeedTestOutcome eleven = outcome_of({{"b", 400},
                                                {"d", 300},
                                                {"f", 200},
                                                {"h", 100},
                                                {"k", 70},
                                                {"j", 60},
                                                {"a", 50},
                                                {"i", 40},
                                                {"g", 30},
                                                {"e", 20},
                                                {"c", 10}});
    EXPECT_EQ(labels(speed_bars(eleven, 11)),
              (QStringList{"b*", "d", "f", "h", "k", "j", "a", "i", "g", "e", "c"}));
    EXPECT_EQ(labels(speed_bars(eleven, 10)), (QStringList{"b*", "d", "f", "h", "k"}));
    const std::vector<SpeedBar> bars = speed_bars(eleven, 6);
    EXPECT_DOUBLE_EQ(bars[0].share, 1.0);
    EXPECT_DOUBLE_EQ(bars[1].share, 0.75);
    EXPECT_EQ(bars[1].value, "300 Mb/s");
    EXPECT_TRUE(speed_bars(SpeedTestOutcome{}, 5).empty());
}

TEST(SpeedPanelText, PhaseTexts) {
    EXPECT_EQ(speed_phase_text({SpeedTestProgress::Connectivity, 0, 3}), "Connectivité");
    EXPECT_EQ(speed_phase_text({SpeedTestProgress::Servers, 6, 11}), "Serveurs 6/11");
    EXPECT_EQ(speed_phase_text({SpeedTestProgress::Confirmation, 2, 3}), "Confirmation 2/3");
}

TEST(SpeedPanel, FollowsTheLatestRunAndIsNeverLeftBusy) {
    SpeedPanel panel(nullptr);
    EXPECT_FALSE(panel.busy());
    EXPECT_EQ(panel.accessibleName(), "Résultat du test de débit");
    panel.phase(1, {SpeedTestProgress::Servers, 6, 11});
    EXPECT_TRUE(panel.busy());
    EXPECT_EQ(panel.shown_text(), "Test de débit en cours : Serveurs 6/11");
    panel.phase(2, {SpeedTestProgress::Connectivity, 0, 3});
    panel.finished(1, outcome_of({{"x", 900}})); // the earlier run: dropped
    panel.phase(1, {SpeedTestProgress::Servers, 7, 11});
    EXPECT_EQ(panel.shown_text(), "Test de débit en cours : Connectivité");
    panel.ended(2); // its job stopped on an error, before any figure
    EXPECT_FALSE(panel.busy());
    EXPECT_EQ(panel.shown_text(), "Test de débit interrompu par une erreur.");

    panel.phase(3, {SpeedTestProgress::Confirmation, 2, 3});
    EXPECT_EQ(panel.shown_text(), "Test de débit en cours : Confirmation 2/3");
    panel.phase(3, {SpeedTestProgress::Finished, 0, 0});
    EXPECT_TRUE(panel.busy()) << "the outcome ends the run, not the last phase";
    panel.finished(3, outcome_of({{"Hetzner 1GB", 372.4}, {"OVH 1Gb", 120}}));
    panel.ended(3);
    EXPECT_FALSE(panel.busy());
    EXPECT_EQ(panel.shown_text(),
              "Débit : 372 Mb/s, Très bonne connexion, serveur retenu Hetzner 1GB");
    // Drawn at every height without a fault, from the minimum to more than enough.
    for (int h : {0, 20, 32, 60, 132, 300}) {
        panel.resize(232, h);
        EXPECT_FALSE(panel.grab().isNull() && h > 0);
    }
}

// Reached with Tab, the panel shows the 2 px ring of TEXT every other stop shows, and its
// figures stay clear of it.
TEST(SpeedPanelView, TheFocusIsTheTwoPixelRingOfEveryStop) {
    SpeedPanel panel(nullptr);
    panel.resize(300, 200);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    panel.clearFocus(); // the window's only stop takes the focus as it is activated
    const QImage before = panel.grab().toImage();
    panel.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(panel.hasFocus());
    const QImage focused = panel.grab().toImage();
    const QColor ring(TEXT), card(CARD);
    for (const QPoint at :
         {QPoint(150, 0), QPoint(150, 1), QPoint(0, 100), QPoint(1, 100), QPoint(299, 100),
          QPoint(298, 100), QPoint(150, 199), QPoint(150, 198)}) {
        EXPECT_EQ(focused.pixelColor(at), ring) << at.x() << "," << at.y();
        EXPECT_EQ(before.pixelColor(at), card) << at.x() << "," << at.y();
    }
    EXPECT_EQ(focused.pixelColor(150, 2), card);
    EXPECT_EQ(focused.pixelColor(2, 100), card);
}
