// The whole speed test, real measurements included, behind one access line: every test server
// draws on one shared pace, as every server on the internet reaches the user through the same
// line. Scaled down (1.5 s measurements on 4 connections, lone ones settling from 1 s) and
// compared with a lone measurement on the same line, never with the clock; slow lines keep
// 4 s measurements, since the 2,000,000-byte floor does not scale.
#include "network/download_measure.h"
#include "network/speedtest.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <memory>

using namespace ndf;
using namespace ndf::test;

namespace {

constexpr double SECONDS = 1.5;
constexpr int WORKERS = 4;

struct Host {
    std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
};

SpeedTestLimits scaled() {
    SpeedTestLimits l;
    l.pool_size = 5;
    l.collect_limit = std::chrono::seconds(60);
    l.seconds = SECONDS;
    l.workers = WORKERS;
    l.lone = SettleRule{1.0, 0.25, 0.5, 0.02};
    l.lone_quiet = std::chrono::milliseconds(0); // the test line holds nothing queued
    return l;
}

SpeedTestOutcome run(RecordingReporter& log, TestServer& probe_host,
                     const QList<SpeedTestServer>& servers,
                     const SpeedTestLimits& limits = scaled()) {
    return speedtest_job(log, {probe_host.http_url("/generate_204")}, servers,
                         {[](const QString& url) { return http_probe(url); },
                          [](const QString& url, double s, int w, const SettleRule& settle) {
                              DownloadOptions o;
                              o.settle = settle;
                              const DownloadFigures f = measure_download(url, s, w, o);
                              return MeasureResult(f.mbps, f.detail, f.answered, f.bytes);
                          }},
                         limits);
}

QString verdict_line(const QStringList& lines) {
    const QStringList v = lines.filter(QStringLiteral("Statut final : "));
    return v.isEmpty() ? QString() : v.first();
}

// Five servers on three hosts, all of them able to fill the line: the pass splits it five
// ways, the lone measurements do not.
TEST(SpeedTestLine, SharedLineIsReportedWholeWithItsBand) {
    const auto line = TestPace::megabits(200);
    Host a, b, c;
    for (Host* h : {&a, &b, &c}) {
        h->server->route("/generate_204", TestResponse::text("", 204));
        h->server->route("/big.bin", TestResponse::paced_file({line}));
        h->server->route("/small.bin", TestResponse::paced_file({line}));
    }
    const QList<SpeedTestServer> servers = {
        {QStringLiteral("A big"), a.server->http_url("/big.bin")},
        {QStringLiteral("A small"), a.server->http_url("/small.bin")},
        {QStringLiteral("B big"), b.server->http_url("/big.bin")},
        {QStringLiteral("B small"), b.server->http_url("/small.bin")},
        {QStringLiteral("C"), c.server->http_url("/big.bin")},
    };
    const double lone = measure_download_server(servers[0].url, SECONDS, WORKERS).first;
    ASSERT_GT(lone, 100.0) << "the line itself is not what the test expects";

    RecordingReporter log;
    const SpeedTestOutcome out = run(log, *a.server, servers);
    ASSERT_FALSE(out.ranked.empty());
    const QStringList lines = log.lines();
    // All five shared the line in the pass: none of them saw more than a part of it.
    for (const SpeedTestFigure& f : out.ranked)
        EXPECT_LT(f.pass, 0.75 * lone) << f.label.toStdString();
    EXPECT_GE(out.ranked.front().mbps, 0.93 * lone)
        << "reported " << out.ranked.front().mbps << ", lone " << lone;
    EXPECT_EQ(verdict_line(lines), QStringLiteral("Statut final : ") + speed_verdict(lone));
    // One lone measurement per host.
    EXPECT_EQ(lines.filter(QStringLiteral("Mesure seule : ")).size(), 3);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Mesure seule : [ABC]"))).size(), 3);
    QSet<QChar> hosts;
    for (const QString& l : lines.filter(QStringLiteral("Mesure seule : ")))
        hosts.insert(l.at(15));
    EXPECT_EQ(hosts.size(), 3);
}

// One server able to fill the line, two others held to a quarter of it by their own limit:
// the fast one wins the pass with what the others leave and is measured alone.
TEST(SpeedTestLine, OneServerFillsTheLineBesideCappedOnes) {
    const auto line = TestPace::megabits(200);
    Host fast, slow1, slow2;
    fast.server->route("/generate_204", TestResponse::text("", 204));
    fast.server->route("/file.bin", TestResponse::paced_file({line}));
    slow1.server->route("/file.bin", TestResponse::paced_file({TestPace::megabits(50), line}));
    slow2.server->route("/file.bin", TestResponse::paced_file({TestPace::megabits(50), line}));
    const QList<SpeedTestServer> servers = {
        {QStringLiteral("Lent 1"), slow1.server->http_url("/file.bin")},
        {QStringLiteral("Rapide"), fast.server->http_url("/file.bin")},
        {QStringLiteral("Lent 2"), slow2.server->http_url("/file.bin")},
    };
    const double lone = measure_download_server(servers[1].url, SECONDS, WORKERS).first;
    ASSERT_GT(lone, 100.0);

    RecordingReporter log;
    const SpeedTestOutcome out = run(log, *fast.server, servers);
    ASSERT_FALSE(out.ranked.empty());
    EXPECT_EQ(out.ranked.front().label, QStringLiteral("Rapide"));
    EXPECT_GE(out.ranked.front().mbps, 0.93 * lone)
        << "reported " << out.ranked.front().mbps << ", lone " << lone;
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Serveur retenu : Rapide")));
    EXPECT_EQ(verdict_line(log.lines()), QStringLiteral("Statut final : ") + speed_verdict(lone));
    // The capped ones stay at their own limit, alone or not.
    for (const SpeedTestFigure& f : out.ranked) {
        if (f.label == QStringLiteral("Rapide")) continue;
        EXPECT_LT(f.mbps, 0.5 * lone) << f.label.toStdString();
    }
}

// A slow line: five measurements at once leave each a share under 10 Mb/s, so nothing counts
// in the pass; the lone measurements see the whole line. At 8 Mb/s a share also stays under
// the 2,000,000 bytes that make a figure: the server that runs alone in the second wave gives
// one, and without it (five servers, one wave) the servers that delivered the most are
// measured alone all the same. Every pass measurement ends at its deadline: at a twentieth of 8
// Mb/s a 1 MiB block takes 21 s, which used to hold each one far past the collecting limit.
TEST(SpeedTestLine, SlowLineIsReportedFromTheLoneMeasurements) {
    struct Case {
        double mbps;
        int servers;      // on five hosts and more, two files of each of the first two
        double band;      // RESULTAT at least this share of the line
        int lone_figures; // "Mesure seule" lines with a rate
    };
    const Case cases[] = {{30, 5, 0.93, 3}, {8, 6, 0.90, 3}, {8, 5, 0.90, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mbps);
        const auto line = TestPace::megabits(c.mbps);
        Host a, b, h3, h4;
        for (Host* h : {&a, &b, &h3, &h4}) {
            h->server->route("/generate_204", TestResponse::text("", 204));
            h->server->route("/big.bin", TestResponse::paced_file({line}));
            h->server->route("/small.bin", TestResponse::paced_file({line}));
        }
        const QList<SpeedTestServer> all = {
            {QStringLiteral("A big"), a.server->http_url("/big.bin")},
            {QStringLiteral("A small"), a.server->http_url("/small.bin")},
            {QStringLiteral("B big"), b.server->http_url("/big.bin")},
            {QStringLiteral("B small"), b.server->http_url("/small.bin")},
            {QStringLiteral("C"), h3.server->http_url("/big.bin")},
            {QStringLiteral("D"), h4.server->http_url("/big.bin")},
        };
        const QList<SpeedTestServer> servers = all.mid(0, c.servers);
        SpeedTestLimits limits = scaled();
        limits.seconds = 4.0;
        limits.lone = SettleRule{3.0, 0.5, 1.0, 0.02};
        // Far more than two waves of 4 s need, far less than one block of 1 MiB took.
        limits.collect_limit = std::chrono::seconds(14);

        RecordingReporter log;
        const SpeedTestOutcome out = run(log, *a.server, servers, limits);
        const QStringList lines = log.lines();
        ASSERT_FALSE(out.ranked.empty()) << lines.join(u'\n').toStdString();
        const double share = out.ranked.front().mbps / c.mbps;
        EXPECT_GE(share, c.band) << out.ranked.front().mbps;
        EXPECT_LE(share, 1.05) << out.ranked.front().mbps;
        EXPECT_EQ(verdict_line(lines), QStringLiteral("Statut final : Connexion moyenne"));
        // The pass lines as the pass measured them: every server collected, none counted.
        const qsizetype confirming =
            lines.indexOf(QStringLiteral("Confirmation des meilleurs serveurs, un par un..."));
        ASSERT_GE(confirming, 0);
        const QStringList pass = lines.mid(0, confirming).filter(QStringLiteral("Serveur "));
        EXPECT_EQ(pass.size(), c.servers) << pass.join(u'\n').toStdString();
        for (const QString& l : pass)
            EXPECT_TRUE(l.startsWith(QStringLiteral("Serveur ignoré : "))) << l.toStdString();
        const QStringList lone =
            lines.mid(confirming)
                .filter(QRegularExpression(QStringLiteral("^Mesure seule : .* Mb/s$")));
        EXPECT_EQ(lone.size(), c.lone_figures) << lines.join(u'\n').toStdString();
    }
}

} // namespace
