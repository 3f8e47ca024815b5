// The speed panel's texts and bars from a finished run's figures, and the run it follows.
#include "network/speed_panel.h"
#include "network/speed_summary.h"
#include "support/paint_watch.h"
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
    // Guards `seen`: the callback takes it for each append. The tests read `seen` without it,
    // which holds because they do so once speedtest_job has returned.
    std::mutex mutex;
    QStringList seen;
    // The function handed out keeps a bare pointer to this object, so a Phases must outlive the
    // run it listens to.
    ProgressFn fn() {
        return [this](const SpeedTestProgress& p) {
            std::lock_guard lock(mutex);
            seen.append(speed_phase_text(p));
        };
    }
};

// Builds an online outcome whose servers have a pass figure and no lone one: -1 stands for "not
// measured alone". The order given is kept, so callers list the server to be retained first.
SpeedTestOutcome outcome_of(std::initializer_list<std::pair<const char*, double>> ranked) {
    SpeedTestOutcome o;
    o.online = true;
    for (const auto& [label, mbps] : ranked)
        o.ranked.push_back({label, mbps, mbps, -1});
    return o;
}

// Marks the retained bar with a star, so that comparing one list checks the order of the bars,
// their labels and which one is retained.
QStringList labels(const std::vector<SpeedBar>& bars) {
    QStringList out;
    for (const SpeedBar& b : bars)
        out.append(b.label + (b.retained ? "*" : ""));
    return out;
}

} // namespace

// Four servers go through a real run with a fake measurement, and the texts are then read from its
// outcome. The fake answers at once with the rate set for each URL, so the figures are known
// beforehand.
TEST(SpeedPanelText, AFinishedRunsFiguresAndPhases) {
    test::RecordingReporter r;
    Phases k;
    const QList<SpeedTestServer> servers = {
        {"OVH 1Gb", "u1"}, {"Hetzner 1GB", "u2"}, {"Tele2 1GB", "u3"}, {"Lent", "u4"}};
    // "Lent", at 3 Mb/s, is the one that must not be ranked. The map is const, so measurements
    // that overlap do nothing but read it.
    const QMap<QString, double> rates = {{"u1", 120.4}, {"u2", 372.2}, {"u3", 95}, {"u4", 3}};
    SpeedTestLimits limits;
    // Two at a time over four servers gives the "en cours" counts expected below: 2 as long as two
    // or more remain, then 1 at 3/4 and 0 at 4/4.
    limits.pool_size = 2;
    limits.lone_quiet = std::chrono::milliseconds(0);
    const SpeedTestOutcome outcome =
        speedtest_job(r, {"p"}, servers,
                      {[](const QString&) { return true; },
                       [&](const QString& url, double, int, const SettleRule&) {
                           // The same text comes with every rate, the good ones included, and
                           // three servers are still ranked: a text beside a rate is not enough to
                           // rule a server out.
                           return std::pair{rates.value(url), QStringLiteral("trop lent")};
                       },
                       k.fn()},
                      limits);
    // The pass's phases in order; a confirmation pass, where there is one, comes after them.
    const QStringList pass = {"Connectivité",
                              "Serveurs : 2 en cours, 0/4 terminés",
                              "Serveurs : 2 en cours, 1/4 terminés",
                              "Serveurs : 2 en cours, 2/4 terminés",
                              "Serveurs : 1 en cours, 3/4 terminés",
                              "Serveurs : 0 en cours, 4/4 terminés"};
    // The start and the last phase are checked apart, because the number of phases between them
    // depends on whether servers are confirmed.
    EXPECT_EQ(k.seen.mid(0, pass.size()), pass);
    EXPECT_EQ(k.seen.last(), "Terminé");
    // Compared as a set, so this check says who counted and leaves their order to the texts below.
    std::set<QString> counted;
    for (const auto& s : outcome.ranked)
        counted.insert(s.label);
    EXPECT_EQ(counted, (std::set<QString>{"OVH 1Gb", "Hetzner 1GB", "Tele2 1GB"}));
    // 372.2 is shown as 372, and the retained server is the fastest of the four, not the first in
    // the list.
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
    const SpeedTestOutcome offline =
        speedtest_job(r, {"p"}, {{"A", "u"}},
                      {[](const QString&) { return false; },
                       [](const QString&, double, int, const SettleRule&) {
                           return std::pair{0.0, QString()};
                       },
                       k.fn()});
    // With no connectivity the run goes straight to its end: no "Serveurs" phase is told, and the
    // verdict speaks of the connection, not of the servers.
    EXPECT_EQ(k.seen, (QStringList{"Connectivité", "Terminé"}));
    EXPECT_EQ(speed_result_text(offline), "Internet injoignable : débit non mesuré.");

    // A measurement that throws must not stop the job: it still returns an outcome, which reads as
    // a server that did not answer. No phase callback is given here either, so the job has to do
    // without one.
    const SpeedTestOutcome none = speedtest_job(
        r, {"p"}, {{"A", "u"}},
        {[](const QString&) { return true; },
         [](const QString&, double, int, const SettleRule&) -> std::pair<double, QString> {
             throw std::runtime_error("refusé");
         }});
    EXPECT_EQ(speed_result_text(none), "Débit non mesuré : aucun serveur de test n’a répondu.");
    // The figure text is empty when nothing counted, while the result text still gives the reason.
    EXPECT_TRUE(speed_figure_text(none).isEmpty());
}

// The overall rate is the better of the two figures. With lone at -1 the maximum falls back on the
// pass: (82, -1) gives 82.
SpeedTestFigure figure(const char* label, double pass, double lone) {
    return {label, std::max(pass, lone), pass, lone};
}

// Flattens the bars into rows from top to bottom, with the caption in brackets. An empty caption
// adds no row, so its absence is checked too.
QStringList shown(const SpeedBars& bars) {
    QStringList out = labels(bars.lone);
    if (!bars.pass_caption.isEmpty()) out.append("[" + bars.pass_caption + "]");
    out += labels(bars.pass);
    return out;
}

// The lone measurements first, each « seul »; the pass's figures under their caption where
// room is left, never told as lone ones.
TEST(SpeedPanelText, BarsSayWhatEachMeasured) {
    SpeedTestOutcome o;
    o.online = true;
    // The caption's "5 en même temps" comes from this.
    o.pool_size = 5;
    // Ranked by overall rate: 392, 391, 390, 82, 60. The pass figures follow another order, which
    // is what the second series has to show.
    o.ranked = {figure("Hetzner 1GB", 102, 392), figure("Tele2 1GB", 82, 391),
                figure("OVH 1Gb", 80, 390), figure("Bouygues 1G", 82, -1),
                figure("Scaleway 1G", 60, -1)};
    const QString caption = "[Passe : mesurés à 5 en même temps]";
    // The pass bars are sorted by their own figure: 102, 82, 82, 80, 60. OVH drops below Bouygues
    // there although it ranks above it overall, and the tie at 82 keeps the ranked order.
    EXPECT_EQ(shown(speed_bars(o, 10)),
              (QStringList{"Hetzner 1GB · seul*", "Tele2 1GB · seul", "OVH 1Gb · seul", caption,
                           "Hetzner 1GB", "Tele2 1GB", "Bouygues 1G", "OVH 1Gb", "Scaleway 1G"}));
    // The second argument counts rows, caption included: 3 lone bars, the caption and 1 pass bar
    // make 5. With 4, the caption would stand over nothing, so it goes too.
    EXPECT_EQ(shown(speed_bars(o, 5)), (QStringList{"Hetzner 1GB · seul*", "Tele2 1GB · seul",
                                                    "OVH 1Gb · seul", caption, "Hetzner 1GB"}));
    // No room for a caption and a bar: the lone measurements alone.
    EXPECT_EQ(shown(speed_bars(o, 4)),
              (QStringList{"Hetzner 1GB · seul*", "Tele2 1GB · seul", "OVH 1Gb · seul"}));
    EXPECT_EQ(shown(speed_bars(o, 2)), (QStringList{"Hetzner 1GB · seul*", "Tele2 1GB · seul"}));
    // One scale for both series, so a share reads as the share it was.
    const SpeedBars bars = speed_bars(o, 10);
    // The longest bar of both series sets the scale: 392 is full width, and 102 beside it is about
    // 0.26 even though it leads its own series.
    EXPECT_DOUBLE_EQ(bars.lone[0].share, 1.0);
    EXPECT_DOUBLE_EQ(bars.pass[0].share, 102.0 / 392.0);
    EXPECT_EQ(bars.pass[0].value, "102 Mb/s");
    EXPECT_FALSE(bars.pass[0].retained) << "the retained one is its lone bar";

    // No lone figure: the pass's figures are the series, under their caption.
    SpeedTestOutcome pass_only;
    pass_only.online = true;
    pass_only.pool_size = 2;
    // With no lone bar to carry the star, it goes to the first bar of the pass.
    pass_only.ranked = {figure("A", 120, -1), figure("B", 90, -1)};
    EXPECT_EQ(shown(speed_bars(pass_only, 5)),
              (QStringList{"[Passe : mesurés à 2 en même temps]", "A*", "B"}));
    EXPECT_TRUE(shown(speed_bars(SpeedTestOutcome{}, 5)).isEmpty());
}

TEST(SpeedPanelText, PhaseTexts) {
    EXPECT_EQ(speed_phase_text({SpeedTestProgress::Connectivity, 0, 3}), "Connectivité");
    // The first number means different things by phase: here 3 servers have ended and 5 are
    // running, while in a confirmation it is the rank of the server being measured, so 1/3 is told
    // before any has ended.
    EXPECT_EQ(speed_phase_text({SpeedTestProgress::Servers, 3, 11, 5}),
              "Serveurs : 5 en cours, 3/11 terminés");
    EXPECT_EQ(speed_phase_text({SpeedTestProgress::Confirmation, 1, 3, 1, "Tele2 1GB"}),
              "Confirmation 1/3 : Tele2 1GB");
}

// The bar moves by the time the phase should take, never past what has ended, and is full
// only once everything has.
TEST(SpeedPanelText, PhaseBarsMoveByTime) {
    using namespace std::chrono_literals;
    // The last field is the time the phase should take: 24 s here, so 12 s is half way.
    const SpeedTestProgress servers{SpeedTestProgress::Servers, 0, 11, 5, {}, 24000ms};
    struct Case {
        SpeedTestProgress phase;
        std::chrono::milliseconds elapsed;
        double fraction;
    };
    // The larger of the two shares wins. At 0 ms the 3 ended servers give 3/11; at 12 s the time
    // gives 0.5, which is more.
    SpeedTestProgress three = servers;
    three.done = 3;
    SpeedTestProgress all = servers;
    all.done = 11;
    // The second of three, expected to take 8 s: one third is already earned and the time fills
    // the next. At 4 s that is (1 + 0.5) / 3 = 0.5; at 20 s the time's part stops at 0.97.
    const SpeedTestProgress second{SpeedTestProgress::Confirmation, 2, 3, 1, "B", 8000ms};
    const Case cases[] = {
        {servers, 0ms, 0.0},
        {servers, 12000ms, 0.5},
        {servers, 60000ms, 0.97},
        {three, 0ms, 3.0 / 11},
        {three, 12000ms, 0.5},
        {all, 1000ms, 1.0},
        {second, 0ms, 1.0 / 3},
        {second, 4000ms, 0.5},
        {second, 20000ms, (1 + 0.97) / 3},
        {{SpeedTestProgress::Connectivity, 0, 3}, 5000ms, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(speed_phase_fraction(c.phase, c.elapsed), c.fraction, 1e-9)
            << speed_phase_text(c.phase).toStdString() << " after " << c.elapsed.count();
}

// Why nothing counted, from the run's own figures.
TEST(SpeedPanelText, NoResultTextsAreTrue) {
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        int measured, answered, usable;
        bool limit;
        const char* text;
    };
    const Case cases[] = {
        {"refused everywhere", 11, 0, 0, false,
         "Débit non mesuré : aucun serveur de test n’a répondu."},
        {"answered 503 or under 2,000,000 bytes", 11, 4, 0, false,
         "Débit non mesuré : aucune donnée exploitable reçue des serveurs."},
        {"the collection limit", 3, 3, 1, true, "Débit non mesuré : arrêté par la limite de 55 s."},
        {"slow pass figures, nothing alone", 12, 12, 2, false,
         "Débit non mesuré : aucun serveur n’a atteint 10 Mb/s."},
    };
    for (const Case& c : cases) {
        // `ranked` stays empty in each case, so the verdict has to explain itself from the counts
        // and the limit flag.
        SpeedTestOutcome o;
        o.online = true;
        o.measured = c.measured;
        o.answered = c.answered;
        o.usable = c.usable;
        o.limit_ran_out = c.limit;
        // The limit is quoted from the outcome in whole seconds: 55000 ms reads "55 s".
        o.collect_limit = 55000ms;
        EXPECT_EQ(speed_verdict_text(o), QString::fromUtf8(c.text)) << c.what;
    }
}

TEST(SpeedPanelText, LatencyUnderTheVerdictWithItsGrade) {
    SpeedTestOutcome o = outcome_of({{"Hetzner 1GB", 392}});
    EXPECT_FALSE(speed_latency_row(o));
    // The increase is taken between the rounded figures: 141 - 12 = 129, where the raw difference
    // of 128.2 would read 128. At 129 ms the grade is C.
    o.latency = SpeedTestLatency{12.4, 140.6, 20};
    const auto row = speed_latency_row(o);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->grade, "C");
    EXPECT_EQ(row->text, "Latence : 12 ms au repos, 141 ms en charge (+129 ms)");
    EXPECT_EQ(row->brief, "Latence : +129 ms");
    EXPECT_EQ(speed_result_text(o), "Débit : 392 Mb/s, Très bonne connexion, serveur retenu "
                                    "Hetzner 1GB. Latence : 12 ms au repos, 141 ms en charge "
                                    "(+129 ms) · note C");
    // Without a figure under load there is no increase to grade, so the grade is empty, but the
    // idle figure is still shown.
    o.latency->load_ms.reset();
    EXPECT_EQ(speed_latency_row(o)->grade, "");
    EXPECT_EQ(speed_latency_row(o)->text, "Latence : 12 ms au repos, en charge non mesurée");
    // Nothing counted: the line was never loaded, as the console says.
    SpeedTestOutcome none;
    none.online = true;
    none.latency = SpeedTestLatency{12.0, 140.0, 20};
    EXPECT_EQ(speed_result_text(none), "Débit non mesuré : aucun serveur de test n’a répondu. "
                                       "Latence : 12 ms au repos, en charge non mesurée");

    // Six grades share three colours, two neighbours to each.
    const std::pair<const char*, const char*> colours[] = {{"A+", "#16c784"}, {"A", "#16c784"},
                                                           {"B", "#ff8a00"},  {"C", "#ff8a00"},
                                                           {"D", "#ff5c5c"},  {"F", "#ff5c5c"}};
    for (const auto& [grade, colour] : colours)
        EXPECT_EQ(speed_grade_colour(grade), colour) << grade;
}

// Each call carries its run's number. A higher number takes the panel over, and whatever an
// earlier run still sends is ignored, so a late result cannot replace the current run's text.
TEST(SpeedPanel, FollowsTheLatestRunAndIsNeverLeftBusy) {
    SpeedPanel panel(nullptr);
    EXPECT_FALSE(panel.busy());
    EXPECT_EQ(panel.accessibleName(), "Résultat du test de débit");
    panel.phase(1, {SpeedTestProgress::Servers, 6, 11, 5});
    EXPECT_TRUE(panel.busy());
    EXPECT_EQ(panel.shown_text(), "Test de débit en cours : Serveurs : 5 en cours, 6/11 terminés");
    panel.phase(2, {SpeedTestProgress::Connectivity, 0, 3});
    panel.finished(1, outcome_of({{"x", 900}})); // the earlier run: dropped
    panel.phase(1, {SpeedTestProgress::Servers, 7, 11});
    EXPECT_EQ(panel.shown_text(), "Test de débit en cours : Connectivité");
    // Ending without an outcome is what tells an error: the panel leaves its busy state and says
    // so.
    panel.ended(2); // its job stopped on an error, before any figure
    EXPECT_FALSE(panel.busy());
    EXPECT_EQ(panel.shown_text(), "Test de débit interrompu par une erreur.");

    panel.phase(3, {SpeedTestProgress::Confirmation, 2, 3, 1, "OVH 1Gb"});
    EXPECT_EQ(panel.shown_text(), "Test de débit en cours : Confirmation 2/3 : OVH 1Gb");
    panel.phase(3, {SpeedTestProgress::Finished, 0, 0});
    EXPECT_TRUE(panel.busy()) << "the outcome ends the run, not the last phase";
    SpeedTestOutcome done = outcome_of({{"Hetzner 1GB", 372.4}, {"OVH 1Gb", 120}});
    // outcome_of leaves the lone figure at -1; setting it gives this outcome both a lone bar and
    // pass bars to draw below.
    done.ranked[0].lone = 372.4;
    // 0.4 is shown as 0 and 58.2 as 58, so the increase is 58 ms: grade B, just under the 60 where
    // C begins.
    done.latency = SpeedTestLatency{0.4, 58.2, 30};
    panel.finished(3, done);
    // The job's end also follows a normal finish, and must then leave the result in place instead
    // of announcing an error.
    panel.ended(3);
    EXPECT_FALSE(panel.busy());
    EXPECT_EQ(panel.shown_text(), "Débit : 372 Mb/s, Très bonne connexion, serveur retenu "
                                  "Hetzner 1GB. Latence : 0 ms au repos, 58 ms en charge (+58 "
                                  "ms) · note B");
    // Drawn at every height without a fault, from the minimum to more than enough.
    for (int h : {0, 20, 32, 60, 132, 300}) {
        // The panel was never shown; grab() renders it all the same. A null image is accepted at
        // height 0 alone, where there is nothing to draw.
        panel.resize(232, h);
        EXPECT_FALSE(panel.grab().isNull() && h > 0);
    }
}

// Reached with Tab, the panel shows the 2 px ring of TEXT every other stop shows, and its
// figures stay clear of it.
TEST(SpeedPanelView, TheFocusIsTheTwoPixelRingOfEveryStop) {
    SpeedPanel panel(nullptr);
    // The points checked below depend on this size: the last column is 299 and the last row 199.
    // They are image pixels, which match the widget's own at a device pixel ratio of 1.
    panel.resize(300, 200);
    panel.show();
    panel.activateWindow();
    // A widget gets the keyboard focus only in an active window, so going on without one would
    // make the focus checks meaningless.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    panel.clearFocus(); // the window's only stop takes the focus as it is activated
    const QImage before = panel.grab().toImage();
    // Set up after the first grab, so that its painting is not taken for the ring's.
    test::PaintWatch paints(&panel);
    panel.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(panel.hasFocus());
    EXPECT_TRUE(test::wait_until([&] { return paints.count > 0; }, std::chrono::seconds(5)))
        << "the ring is drawn as the focus arrives";
    const QImage focused = panel.grab().toImage();
    const QColor ring(TEXT), card(CARD);
    for (const QPoint at :
         {QPoint(150, 0), QPoint(150, 1), QPoint(0, 100), QPoint(1, 100), QPoint(299, 100),
          QPoint(298, 100), QPoint(150, 199), QPoint(150, 198)}) {
        EXPECT_EQ(focused.pixelColor(at), ring) << at.x() << "," << at.y();
        EXPECT_EQ(before.pixelColor(at), card) << at.x() << "," << at.y();
    }
    // The third pixel inwards is the card again: the ring is exactly two pixels wide, and nothing
    // is drawn against it here.
    EXPECT_EQ(focused.pixelColor(150, 2), card);
    EXPECT_EQ(focused.pixelColor(2, 100), card);
    // Read after the second grab, so that the wait below needs a paint that comes later than it.
    const int painted = paints.count;
    panel.clearFocus();
    EXPECT_TRUE(test::wait_until([&] { return paints.count > painted; }, std::chrono::seconds(5)))
        << "and taken away as it goes";
}
