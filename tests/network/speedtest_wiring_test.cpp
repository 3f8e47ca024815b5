// The window's speed test end to end, against loopback servers only.
#include "support/app_harness.h"
#include "support/test_server.h"

#include "network/speed_panel.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ndf;
using namespace ndf::test;

namespace {

QString refused_https_url() {
    return refused_url("/", "https");
}

SpeedPanel* panel(App& app) {
    return named<SpeedPanel>(app.tab_net, "speed_panel");
}

QPushButton* speed_button(App& app) {
    for (QPushButton* b : app.tab_net->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("🚀 Test débit réel interne")) return b;
    return nullptr;
}

TEST(SpeedTestWindow, OfflineGivesTheProblemLineOnly) {
    const QString nowhere = refused_https_url();
    AppHarness h([&](AppConfig& c) {
        c.connectivity_probes = {nowhere, nowhere, nowhere};
        c.speed_servers = {{QStringLiteral("Local"), nowhere}};
    });
    // The first PC sheet comes by itself 400 ms after start: it must not land in the middle.
    ASSERT_TRUE(h.settle_first_info());
    const QString before = h.console();
    ASSERT_TRUE(before.startsWith(QStringLiteral("Norvane Diduviz Free prêt. Version 2.2.2\n\n")));
    h.player->clear();
    QPushButton* button = speed_button(*h.app);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.console(),
              before + QStringLiteral("\n=== Test Internet / débit multi-serveurs ===\n"
                                      "Test interne silencieux : aucune fenêtre noire ne doit "
                                      "apparaître.\n"
                                      "Statut Internet : PROBLÈME\n"));
    EXPECT_EQ(h.player->count(QStringLiteral("alert.wav")), 1);
    EXPECT_FALSE(panel(*h.app)->busy());
    EXPECT_EQ(panel(*h.app)->shown_text(), "Internet injoignable : débit non mesuré.");
    EXPECT_EQ(h.player->played().value(0), QStringLiteral("click.wav"));
}

TEST(SpeedTestWindow, MeasuresLoopbackServers) {
    TestServer server; // outlives the window and its jobs
    server.route("/generate_204", TestResponse::text("", 204));
    server.route("/big.bin", TestResponse::large(50u * 1024 * 1024));
    AppHarness h([&](AppConfig& c) {
        c.http_ca_file = server.ca_file();
        c.connectivity_probes = {refused_https_url(), server.https_url("/generate_204")};
        c.speed_servers = {{QStringLiteral("Boucle HTTPS"), server.https_url("/big.bin")},
                           {QStringLiteral("Absent"), server.http_url("/missing")},
                           {QStringLiteral("Boucle HTTP"), server.http_url("/big.bin?bytes=9")}};
        // Two seconds: 2 MB and 10 Mb/s are in reach over TLS under sanitizers on a loaded
        // machine too.
        c.speed_seconds = 2.0;
        c.speed_workers = 2;
        c.speed_pool_size = 2;
        c.speed_collect_limit_s = 30;
    });
    h.player->clear();
    h.app->run_speedtest();
    ASSERT_TRUE(h.settle(std::chrono::seconds(60)));
    const QStringList lines = h.console().split('\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("Statut Internet : OK")));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Serveur ignoré : Absent -> aucune donnée exploitable reçue")));
    EXPECT_EQ(lines
                  .filter(QRegularExpression(QStringLiteral("^Serveur OK : Boucle HTTPS? -> "
                                                            "[0-9]+ Mb/s$")))
                  .size(),
              2);
    EXPECT_EQ(lines
                  .filter(QRegularExpression(
                      QStringLiteral("^RESULTAT DOWNLOAD : [0-9]+ Mb/s \\([0-9]+\\.[0-9]{2} "
                                     "Gb/s\\)$")))
                  .size(),
              1);
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "Note : test intégré indicatif. Le meilleur serveur est retenu pour éviter un débit "
        "mensonger.")));
    EXPECT_EQ(h.player->count(QStringLiteral("success.wav")), 1);
    EXPECT_EQ(h.player->count(QStringLiteral("alert.wav")), 0);
    // The panel tells the same result as the console's lines.
    EXPECT_FALSE(panel(*h.app)->busy());
    const QString retained = lines.filter("Serveur retenu : ").value(0).mid(17);
    const QString rate = lines.filter("RESULTAT DOWNLOAD : ").value(0).section(' ', 3, 4);
    const QString verdict = lines.filter("Statut final : ").value(0).mid(15);
    // The latency at rest went to the probe that answered; 2-second lone measurements leave
    // too few trips under load.
    const QStringList latency = lines.filter(QStringLiteral("Latence : "));
    ASSERT_EQ(latency.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Latence : \\d+ ms au repos, en charge non "
                                                  "mesurée$"))
                    .match(latency.first())
                    .hasMatch())
        << latency.first().toStdString();
    int probed = 0;
    for (const TestRequest& r : server.requests())
        if (r.path == "/generate_204") ++probed;
    EXPECT_GE(probed, 1 + 10 + 1);
    EXPECT_EQ(panel(*h.app)->shown_text(), "Débit : " + rate + ", " + verdict +
                                               ", serveur retenu " + retained + ". " +
                                               latency.first());
    EXPECT_EQ(panel(*h.app)->focusPolicy(), Qt::TabFocus);
    // Every download carried the measurement's value; the probe's request did not.
    for (const TestRequest& r : server.requests())
        if (r.path == "/big.bin") {
            EXPECT_TRUE(r.target.contains("norvane=")) << r.target.toStdString();
        }
}

QStringList without_typing(const QStringList& sounds) {
    QStringList out;
    for (const QString& s : sounds)
        if (s != QStringLiteral("typing.wav")) out.append(s);
    return out;
}

// Two runs at once would each measure a share of the line: while one is under way, a press of
// the button or of the Home shortcut only says so.
TEST(SpeedTestWindow, OneRunAtATime) {
    TestServer server;
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    server.route("/generate_204", [&](const TestRequest&) {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
        return TestResponse::text("", 204);
    });
    server.route("/big.bin", TestResponse::large(20u * 1024 * 1024));
    const auto release = [&] {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    };
    struct Releaser {
        std::function<void()> f;
        ~Releaser() { f(); } // a failed assertion must not leave the server's thread held
    } releaser{release};
    AppHarness h([&](AppConfig& c) {
        // Each probe is held until its 6 s wait runs out: three of them hold the run long
        // enough for a loaded machine.
        const QString probe = server.http_url("/generate_204");
        c.connectivity_probes = {probe, probe, probe};
        c.speed_servers = {{QStringLiteral("Boucle"), server.http_url("/big.bin")}};
        // Two seconds, as above: each run must reach its counted figure under sanitizers on
        // a loaded machine, so that both end with their RESULTAT line.
        c.speed_seconds = 2.0;
        c.speed_workers = 2;
        c.speed_pool_size = 2;
        c.speed_collect_limit_s = 30;
    });
    ASSERT_TRUE(h.settle_first_info());
    App& app = *h.app;
    const QString header = QStringLiteral("\n=== Test Internet / débit multi-serveurs ===\n");
    // One line, without a header that would open a block among the running test's lines.
    const QString busy =
        QStringLiteral("Test de débit déjà en cours : son résultat s’affichera à la fin.\n");
    const QString opening =
        header +
        QStringLiteral("Test interne silencieux : aucune fenêtre noire ne doit apparaître.\n");
    QString expected = h.console();
    h.player->clear();

    QPushButton* button = speed_button(app);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !server.requests().empty(); })); // a probe, held
    expected += opening;
    ASSERT_TRUE(wait_until([&] { return h.console() == expected; })) << h.console().toStdString();
    EXPECT_TRUE(app.speedtest_running());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isEnabled());
    expected += busy;
    ASSERT_TRUE(wait_until([&] { return h.console() == expected; })) << h.console().toStdString();
    EXPECT_EQ(without_typing(h.player->played()),
              (QStringList{"click.wav", "click.wav", "alert.wav"}));
    // The refused press leaves the panel on the run under way.
    ASSERT_TRUE(wait_until([&] { return panel(app)->busy(); }));
    EXPECT_EQ(panel(app)->shown_text(), "Test de débit en cours : Connectivité");

    // The Home shortcut: the Internet tab at once, the same line 120 ms later.
    app.nb->setCurrentWidget(app.tab_home);
    h.player->clear();
    QPushButton* shortcut = nullptr;
    for (QPushButton* b : app.tab_home->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Test Internet réel")) shortcut = b;
    ASSERT_NE(shortcut, nullptr);
    QTest::mouseClick(shortcut, Qt::LeftButton);
    EXPECT_EQ(app.nb->currentWidget(), app.tab_net);
    expected += busy;
    ASSERT_TRUE(wait_until([&] { return h.console() == expected; })) << h.console().toStdString();
    EXPECT_EQ(without_typing(h.player->played()),
              (QStringList{"click.wav", "tab.wav", "tab.wav", "alert.wav"}));
    for (const TestRequest& r : server.requests())
        EXPECT_EQ(r.path, "/generate_204") << "still in the first run's connectivity check";

    // The run goes on to its one result; then the next press starts a new run.
    release();
    ASSERT_TRUE(h.settle(std::chrono::seconds(60)));
    EXPECT_FALSE(app.speedtest_running());
    const QString after = h.console();
    EXPECT_EQ(after.count(QStringLiteral("\nRESULTAT DOWNLOAD : ")), 1) << after.toStdString();
    EXPECT_EQ(after.count(QStringLiteral("déjà en cours")), 2);
    ASSERT_TRUE(wait_until([&] { return !panel(app)->busy(); }));
    EXPECT_TRUE(panel(app)->shown_text().contains(", serveur retenu Boucle. Latence : "))
        << panel(app)->shown_text().toStdString();
    h.player->clear();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(h.settle(std::chrono::seconds(60)));
    EXPECT_EQ(h.console().mid(after.size()).left(opening.size()), opening);
    EXPECT_EQ(h.console().count(QStringLiteral("\nRESULTAT DOWNLOAD : ")), 2);
    EXPECT_EQ(h.player->count(QStringLiteral("alert.wav")), 0);
}

// A run that ends early (offline) lets the next press run.
TEST(SpeedTestWindow, EndedRunFreesTheButton) {
    const QString nowhere = refused_https_url();
    AppHarness h([&](AppConfig& c) {
        c.connectivity_probes = {nowhere};
        c.speed_servers = {{QStringLiteral("Local"), nowhere}};
    });
    ASSERT_TRUE(h.settle_first_info());
    for (int i = 0; i < 2; ++i) {
        h.app->run_speedtest();
        ASSERT_TRUE(h.settle());
    }
    EXPECT_EQ(h.console().count(QStringLiteral("Statut Internet : PROBLÈME")), 2);
    EXPECT_EQ(h.console().count(QStringLiteral("déjà en cours")), 0);
}

} // namespace
