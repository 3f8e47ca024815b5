// The speed panel's texts and bars from a finished run's figures, and the run it follows.
#include "network/speed_panel.h"
#include "network/speed_summary.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

using namespace ndf;

namespace {

class Keep final : public SpeedWatcher {
public:
    void phase(const SpeedPhase& p) override {
        std::lock_guard lock(mutex_);
        phases.append(speed_phase_text(p));
    }
    void finished(const SpeedFigures& f) override {
        std::lock_guard lock(mutex_);
        figures = f;
        ++ends;
    }
    std::mutex mutex_;
    QStringList phases;
    SpeedFigures figures;
    int ends = 0;
};

SpeedFigures figures_of(std::initializer_list<std::pair<const char*, double>> servers,
                        const char* retained) {
    SpeedFigures f;
    f.online = true;
    for (const auto& [label, mbps] : servers)
        f.counted.push_back({label, mbps});
    f.retained = retained;
    for (const auto& s : f.counted)
        if (s.label == f.retained) f.best = s.mbps;
    f.verdict = speed_verdict(f.best);
    return f;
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
    Keep k;
    const QList<SpeedTestServer> servers = {
        {"OVH 1Gb", "u1"}, {"Hetzner 1GB", "u2"}, {"Tele2 1GB", "u3"}, {"Lent", "u4"}};
    const QMap<QString, double> rates = {{"u1", 120.4}, {"u2", 372.2}, {"u3", 95}, {"u4", 3}};
    SpeedTestLimits limits;
    limits.pool_size = 2;
    speedtest_job(
        r, {"p"}, servers, [](const QString&) { return true; },
        [&](const QString& url, double, int) {
            return std::pair{rates.value(url), QStringLiteral("trop lent")};
        },
        limits, &k);
    EXPECT_EQ(k.ends, 1);
    EXPECT_EQ(k.phases, (QStringList{"Connectivité", "Serveurs 0/4", "Serveurs 1/4", "Serveurs 2/4",
                                     "Serveurs 3/4", "Serveurs 4/4"}));
    std::set<std::pair<QString, double>> counted;
    for (const auto& s : k.figures.counted)
        counted.insert({s.label, s.mbps});
    EXPECT_EQ(counted, (std::set<std::pair<QString, double>>{
                           {"OVH 1Gb", 120.4}, {"Hetzner 1GB", 372.2}, {"Tele2 1GB", 95}}));
    EXPECT_EQ(speed_result_text(k.figures),
              "Débit : 372 Mb/s, Très bonne connexion, serveur retenu Hetzner 1GB");
    EXPECT_EQ(speed_figure_text(k.figures), "372 Mb/s");
    // The console's RESULTAT line says the same figure.
    EXPECT_TRUE(r.lines().contains("\nRESULTAT DOWNLOAD : 372 Mb/s (0.37 Gb/s)"));
}

TEST(SpeedPanelText, RunsWithoutAFigure) {
    test::RecordingReporter r;
    Keep k;
    speedtest_job(
        r, {"p"}, {{"A", "u"}}, [](const QString&) { return false; },
        [](const QString&, double, int) {
            return std::pair{0.0, QString()};
        },
        {}, &k);
    EXPECT_EQ(k.phases, QStringList{"Connectivité"});
    EXPECT_EQ(speed_result_text(k.figures), "Internet injoignable : débit non mesuré.");

    Keep none;
    speedtest_job(
        r, {"p"}, {{"A", "u"}}, [](const QString&) { return true; },
        [](const QString&, double, int) -> std::pair<double, QString> {
            throw std::runtime_error("refusé");
        },
        {}, &none);
    EXPECT_EQ(none.ends, 1);
    EXPECT_EQ(speed_result_text(none.figures),
              "Débit non mesuré : aucun serveur de test n’a répondu.");
    EXPECT_TRUE(speed_figure_text(none.figures).isEmpty());
}

TEST(SpeedPanelText, BarsBestFirstAndTheFiveBestWhereAllDoNotFit) {
    const SpeedFigures eleven = figures_of({{"a", 50},
                                            {"b", 400},
                                            {"c", 10},
                                            {"d", 300},
                                            {"e", 20},
                                            {"f", 200},
                                            {"g", 30},
                                            {"h", 100},
                                            {"i", 40},
                                            {"j", 60},
                                            {"k", 70}},
                                           "b");
    EXPECT_EQ(labels(speed_bars(eleven, 11)),
              (QStringList{"b*", "d", "f", "h", "k", "j", "a", "i", "g", "e", "c"}));
    EXPECT_EQ(labels(speed_bars(eleven, 10)), (QStringList{"b*", "d", "f", "h", "k"}));
    const std::vector<SpeedBar> bars = speed_bars(eleven, 6);
    EXPECT_DOUBLE_EQ(bars[0].share, 1.0);
    EXPECT_DOUBLE_EQ(bars[1].share, 0.75);
    EXPECT_EQ(bars[1].value, "300 Mb/s");
    // A retained server that is not among the five best still gets its bar.
    const SpeedFigures odd = figures_of(
        {{"a", 50}, {"b", 400}, {"c", 10}, {"d", 300}, {"e", 20}, {"f", 200}, {"g", 30}}, "c");
    EXPECT_EQ(labels(speed_bars(odd, 3)), (QStringList{"b", "d", "f", "a", "g", "c*"}));
    EXPECT_TRUE(speed_bars(SpeedFigures{}, 5).empty());
}

TEST(SpeedPanelText, PhaseTexts) {
    EXPECT_EQ(speed_phase_text({SpeedPhase::Connectivity, 0, 0}), "Connectivité");
    EXPECT_EQ(speed_phase_text({SpeedPhase::Servers, 6, 11}), "Serveurs 6/11");
    EXPECT_EQ(speed_phase_text({SpeedPhase::Confirmation, 2, 3}), "Confirmation 2/3");
}

TEST(SpeedPanel, FollowsTheLatestRunAndIsNeverLeftBusy) {
    SpeedPanel panel(nullptr);
    EXPECT_FALSE(panel.busy());
    EXPECT_EQ(panel.accessibleName(), "Résultat du test de débit");
    panel.phase(1, {SpeedPhase::Servers, 6, 11});
    EXPECT_TRUE(panel.busy());
    EXPECT_EQ(panel.shown_text(), "Test de débit en cours : Serveurs 6/11");
    panel.phase(2, {SpeedPhase::Connectivity, 0, 0});
    panel.finished(1, figures_of({{"x", 900}}, "x")); // the earlier run: dropped
    panel.phase(1, {SpeedPhase::Servers, 7, 11});
    EXPECT_EQ(panel.shown_text(), "Test de débit en cours : Connectivité");
    panel.ended(2); // its job stopped on an error, before any figure
    EXPECT_FALSE(panel.busy());
    EXPECT_EQ(panel.shown_text(), "Test de débit interrompu par une erreur.");

    panel.phase(3, {SpeedPhase::Servers, 11, 11});
    panel.finished(3, figures_of({{"Hetzner 1GB", 372.4}, {"OVH 1Gb", 120}}, "Hetzner 1GB"));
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
