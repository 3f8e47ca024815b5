// The harness itself: a window test reaches nothing outside the machine unless it says so.
#include "support/app_harness.h"

#include <QUrl>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ndf;

namespace {

// Every outside target of `c` as host:port (a URL's default port where it names none).
QStringList targets_of(const AppConfig& c) {
    QStringList out;
    const auto url = [&](const QString& text) {
        const QUrl u(text);
        out << u.host() + ":" + QString::number(u.port(u.scheme() == "https" ? 443 : 80));
    };
    for (const PingTarget& t : c.ping_targets)
        out << t.host;
    out << c.report_ping_host << c.local_probe_host + ":" + QString::number(c.local_probe_port);
    for (const QString& s : c.address_services)
        url(s);
    for (const QString& s : c.connectivity_probes)
        url(s);
    for (const auto& s : c.speed_servers)
        url(s.url);
    return out;
}

// The errno of a blocking TCP connect to 127.0.0.1:port, 0 when it connected.
int connect_error(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int error = rc == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

TEST(Harness, StartsFromAClosedConfigurationWithTheProgramsLabels) {
    test::AppHarness h;
    const AppConfig& c = h.app->config();
    const AppConfig program;
    const QString closed = "127.0.0.1:" + QString::number(h.closed_port());
    const QStringList targets = targets_of(c);
    ASSERT_EQ(targets.size(), targets_of(program).size());
    for (const QString& t : targets)
        EXPECT_TRUE(t == "127.0.0.1" || t == closed) << t.toStdString();

    // What the window shows stays the program's own: labels, names, paths, the order.
    ASSERT_EQ(c.ping_targets.size(), program.ping_targets.size());
    for (qsizetype i = 0; i < c.ping_targets.size(); ++i) {
        EXPECT_EQ(c.ping_targets[i].label, program.ping_targets[i].label);
        EXPECT_EQ(c.ping_targets[i].name, program.ping_targets[i].name);
    }
    ASSERT_EQ(c.speed_servers.size(), program.speed_servers.size());
    for (qsizetype i = 0; i < c.speed_servers.size(); ++i) {
        EXPECT_EQ(c.speed_servers[i].label, program.speed_servers[i].label);
        EXPECT_EQ(QUrl(c.speed_servers[i].url).path(), QUrl(program.speed_servers[i].url).path());
        EXPECT_EQ(QUrl(c.speed_servers[i].url).scheme(),
                  QUrl(program.speed_servers[i].url).scheme());
    }
    EXPECT_EQ(c.site_url, program.site_url) << "only recorded, never opened";
}

TEST(Harness, TheClosedPortRefusesAtOnceForAsLongAsTheHarnessLives) {
    test::AppHarness h;
    ASSERT_NE(h.closed_port(), 0);
    // Twice: a refused connect leaves the port as it was.
    EXPECT_EQ(connect_error(h.closed_port()), ECONNREFUSED);
    EXPECT_EQ(connect_error(h.closed_port()), ECONNREFUSED);
}

TEST(Harness, TheTestsOwnConfigurationComesAfter) {
    test::AppHarness h([](AppConfig& c) {
        c.address_services = {QStringLiteral("http://127.0.0.1:1/ip")};
        c.ping_targets[0].host = QStringLiteral("127.0.0.2");
    });
    EXPECT_EQ(h.app->config().address_services, QStringList{"http://127.0.0.1:1/ip"});
    EXPECT_EQ(h.app->config().ping_targets[0].host, "127.0.0.2");
    EXPECT_EQ(h.app->config().ping_targets[1].host, "127.0.0.1");
}
