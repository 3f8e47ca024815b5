// The window's speed test end to end, against loopback servers only.
#include "support/app_harness.h"
#include "support/test_server.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ndf;
using namespace ndf::test;

namespace {

QString refused_https_url() {
    return refused_url("/", "https");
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
    // Every download carried the measurement's value; the probe's request did not.
    for (const TestRequest& r : server.requests())
        if (r.path == "/big.bin") {
            EXPECT_TRUE(r.target.contains("norvane=")) << r.target.toStdString();
        }
}

} // namespace
