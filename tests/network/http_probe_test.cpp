// The connectivity probe: success is a 2xx answer and a read of its first bytes, nothing else.
#include "network/speedtest.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

using namespace ndf;
using namespace ndf::test;
using namespace std::chrono_literals;

namespace {

TEST(HttpProbe, SucceedsOnAnyAnswerInTheSuccessRange) {
    TestServer server;
    server.route("/generate_204", TestResponse::text("", 204));
    server.route("/trace", TestResponse::text("fl=1\nip=127.0.0.1\n"));
    server.route("/huge", TestResponse::large(200u * 1024 * 1024));
    server.route("/moved", TestResponse::redirect("/generate_204", 302));
    server.route("/broken", TestResponse::text("oops", 503));
    struct Case {
        const char* what;
        QString url;
        bool online;
    };
    const Case cases[] = {
        {"204 with an empty body", server.https_url("/generate_204"), true},
        {"plain text", server.https_url("/trace"), true},
        {"a body far longer than what is read", server.http_url("/huge"), true},
        {"redirect", server.https_url("/moved"), true},
        {"404", server.https_url("/missing"), false},
        {"503", server.http_url("/broken"), false},
        {"certificate not signed by the trusted CA", server.untrusted_url("/generate_204"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(http_probe(c.url, server.ca_file()), c.online);
    }
    for (const TestRequest& r : server.requests())
        EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0 Norvane Diduviz");
}

// The probe's 6 s bound connecting and the wait for the answer separately: a slow handshake
// does not eat into the wait that follows it. Real seconds, one case per test so that they
// run side by side.
struct PhaseCase {
    const char* what;
    std::chrono::milliseconds handshake, answer;
    bool online;
};

void PrintTo(const PhaseCase& c, std::ostream* os) {
    *os << c.what;
}

class HttpProbePhases : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(HttpProbePhases, EachPhaseHasItsOwnLimit) {
    const PhaseCase& c = GetParam();
    TestServer server;
    server.set_handshake_delay(c.handshake);
    TestResponse slow = TestResponse::text("", 204);
    slow.head_delay = c.answer;
    server.route("/generate_204", slow);
    EXPECT_EQ(http_probe(server.https_url("/generate_204"), server.ca_file()), c.online);
}

INSTANTIATE_TEST_SUITE_P(Table, HttpProbePhases,
                         ::testing::Values(PhaseCase{"handshake 4 s, answer 3 s", 4s, 3s, true},
                                           PhaseCase{"handshake 7 s", 7s, 0s, false},
                                           PhaseCase{"answer 7 s", 0s, 7s, false}),
                         [](const auto& info) {
                             return std::string(info.index == 0   ? "Handshake4Answer3Passes"
                                                : info.index == 1 ? "Handshake7Fails"
                                                                  : "Answer7Fails");
                         });

// A byte every 5 s never trips the 6 s wait for data; the whole probe is left at 12 s and the
// next one is tried. Without that bound each answer below would hold the check 100 s or more.
struct TrickleCase {
    const char* what;
    bool head; // the header lines trickle, else the body's bytes after them
};

void PrintTo(const TrickleCase& c, std::ostream* os) {
    *os << c.what;
}

class HttpProbeTrickle : public ::testing::TestWithParam<TrickleCase> {};

TEST_P(HttpProbeTrickle, WholeProbeEndsAtTwelveSecondsAndTheNextIsTried) {
    TestServer server;
    TestResponse slow = TestResponse::text(QByteArray(30, 'x'));
    if (GetParam().head) {
        for (int i = 0; i < 20; ++i)
            slow.headers.append({"X-Slow-" + QByteArray::number(i), "1"});
        slow.trickle = 5s;
    } else {
        slow.chunk_size = 1;
        slow.chunk_delay = 5s;
    }
    server.route("/trickle", slow);
    server.route("/generate_204", TestResponse::text("", 204));
    RecordingReporter log;
    speedtest_job(log, {server.https_url("/trickle"), server.https_url("/generate_204")}, {},
                  {[&](const QString& url) { return http_probe(url, server.ca_file()); },
                   [](const QString&, double, int, const SettleRule&) {
                       return std::pair{0.0, QString()};
                   }});
    const QStringList lines = log.lines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[2], QStringLiteral("Statut Internet : OK"));
    const QString ping = lines[3];
    ASSERT_TRUE(ping.startsWith(QStringLiteral("Ping HTTP approximatif : "))) << ping.toStdString();
    const int ms = ping.mid(25, ping.size() - 28).toInt();
    EXPECT_GE(ms, 12000) << ping.toStdString();
    EXPECT_LT(ms, 40000) << ping.toStdString();
    EXPECT_EQ(server.requests().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Table, HttpProbeTrickle,
                         ::testing::Values(TrickleCase{"a header line every 5 s", true},
                                           TrickleCase{"body a byte every 5 s", false}),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Headers" : "Body");
                         });

} // namespace
