// The Internet page's buttons, clicked in the window, with every outside target on 127.0.0.1.
#include "support/app_harness.h"
#include "support/test_server.h"

#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

using namespace ndf;
using namespace ndf::test;

namespace {

// ASSERT_NE returns from this helper alone: after a missing label the test is marked failed, but
// the caller's next lines still run.
void click(QWidget* page, const QString& label) {
    QPushButton* b = button(page, label);
    ASSERT_NE(b, nullptr) << label.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
}

TEST(NetworkWiring, AddressButtons) {
    TestServer server;
    server.route("/ip", TestResponse::text("203.0.113.7\n"));
    AppHarness h([&](AppConfig& c) {
        c.local_probe_host = QStringLiteral("127.0.0.1");
        // The server has no route for /none, so the expected address has to come from the second
        // service in the list.
        c.address_services = {server.https_url("/none"), server.https_url("/ip")};
        // Both services are https on the test server, whose certificate the window can check only
        // against this file.
        c.http_ca_file = server.ca_file();
    });
    ASSERT_TRUE(h.settle_first_info());
    click(h.app->tab_net, QStringLiteral("IP locale"));
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.console().contains("\n\n=== IP locale ===\nIP locale : 127.0.0.1\n"))
        << h.console().toStdString();
    // Cleared between the two clicks so that the sound counts at the end cover the public address
    // alone.
    h.player->clear();
    click(h.app->tab_net, QStringLiteral("IP publique"));
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.console().contains("\n\n=== IP publique ===\nIP publique : 203.0.113.7\n"))
        << h.console().toStdString();
    EXPECT_EQ(h.player->count("click.wav"), 1);
    EXPECT_EQ(h.player->count("success.wav"), 1);
}

TEST(NetworkWiring, PingButtonRunsThePlatformsPing) {
    // The sandbox puts its own folder in front of PATH and keeps the rest, so this finds the
    // machine's real ping where there is one.
    if (QStandardPaths::findExecutable(QStringLiteral("ping")).isEmpty())
        GTEST_SKIP() << "no ping here";
    AppHarness h([](AppConfig& c) {
        // Only the host and the name change. The label stays as configured, which is why the click
        // below can look the button up by it.
        c.ping_targets[1].host = QStringLiteral("127.0.0.1");
        c.ping_targets[1].name = QStringLiteral("Boucle locale");
    });
    click(h.app->tab_net, h.app->config().ping_targets[1].label);
    ASSERT_TRUE(h.settle());
    const QString console = h.console();
    ASSERT_TRUE(console.contains("\n\n=== Ping Boucle locale (127.0.0.1) ===\n"))
        << console.toStdString();
    // Loopback answers in well under a millisecond; without the right to send ICMP, ping's
    // own complaint shows instead.
    if (!console.contains("OK - ping moyen : 0 ms\n")) {
        EXPECT_TRUE(console.contains("ping")) << console.toStdString();
    }
}

TEST(NetworkWiring, DnsButtonsShowWhatTheCommandsGave) {
    AppHarness h;
    ASSERT_TRUE(h.settle_first_info());
    click(h.app->tab_net, QStringLiteral("Vider cache DNS"));
    ASSERT_TRUE(h.settle());
    click(h.app->tab_net, QStringLiteral("Reset DNS complet"));
    ASSERT_TRUE(h.settle());
    const QString console = h.console();
    const QStringList lines = console.split('\n');
    // indexOf compares whole lines and gives -1 when the heading is absent, hence the check before
    // flush + 1 is used.
    const qsizetype flush = lines.indexOf("=== Vidage cache DNS ===");
    ASSERT_GE(flush, 0) << console.toStdString();
    // value() gives an empty string past the end of the list, so a heading with nothing after it
    // fails here too.
    EXPECT_FALSE(lines.value(flush + 1).isEmpty());
    EXPECT_TRUE(console.contains("=== Reset DNS complet ===\n> resolvectl flush-caches\n"));
    EXPECT_TRUE(console.contains("\n> resolvectl reset-server-features\n"));
    EXPECT_TRUE(
        console.endsWith(QString::fromUtf8("Reset DNS terminé. Aucune fenêtre CMD affichée.\n")));
    // The player is never cleared in this test, so the count runs from the window's start: both
    // buttons together account for one success sound.
    EXPECT_EQ(h.player->count("success.wav"), 1);
}

} // namespace
