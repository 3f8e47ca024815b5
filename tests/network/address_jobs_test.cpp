/*
 * Tests the two address jobs and the character test they lean on. The jobs take their look-up or
 * fetch as a function and post lines and sounds to a RecordingReporter, so a test hands in canned
 * results or a wrapped real fetch and then compares what was recorded. The public address tests
 * send real requests to a loopback TestServer: a job walks its list of services in order, stops at
 * the first acceptable answer and posts the failure line once the list is used up.
 */
#include "network/address_jobs.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

using namespace ndf;
using namespace ndf::test;
using namespace std::chrono_literals;

namespace {

// Kept without the "post:" mark, since it is compared both with lines(), which has no mark, and
// with events(), where the test adds it.
const QString FAILURE_LINE = QString::fromUtf8(
    "IP publique impossible à récupérer. Vérifiez pare-feu, antivirus ou blocage navigateur.");

TEST(AcceptedAddress, DecodesTrimsAndTestsTheCharacters) {
    const struct {
        QByteArray body;
        QString address; // empty: not accepted
    } cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"203.0.113.7\n", "203.0.113.7"},
        {"\r\n\t 203.0.113.7 \r\n", "203.0.113.7"},
        {"\xc2\xa0\xe2\x80\x83"
         "1.2.3.4\xe3\x80\x80",
         "1.2.3.4"}, // Unicode spaces
        {"\x1c"
         "1.2.3.4\x1f",
         "1.2.3.4"},
        {"2001:DB8::a:F", "2001:DB8::a:F"},
        {"abcdef", "abcdef"},
        {"....", "...."},
        {"", ""},
        {" \n\t", ""},
        {"1.2.3.4 5.6.7.8", ""},
        {"<html><body>1.2.3.4</body></html>", ""},
        {"1.2.3.4\xff", ""}, // invalid UTF-8 becomes U+FFFD
        {"\xef\xbb\xbf"
         "1.2.3.4",
         ""}, // a byte-order mark is no white space
        {"g", ""},
        {"1.2.3.4/32", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(accepted_address(c.body), c.address);
    }
}

// The second member of LocalAddress carries the reason shown when the first holds no address.
// Neither outcome plays a sound, unlike the public address job.
TEST(LocalIpJob, PostsTheAddressOrTheError) {
    RecordingReporter ok;
    local_ip_job(ok, [] { return LocalAddress{QStringLiteral("192.168.1.20"), {}}; });
    EXPECT_EQ(ok.lines(), QStringList({"\n=== IP locale ===", "IP locale : 192.168.1.20"}));
    RecordingReporter fail;
    local_ip_job(fail, [] { return LocalAddress{std::nullopt, "réseau inaccessible"}; });
    EXPECT_EQ(fail.lines(),
              QStringList({"\n=== IP locale ===", "Erreur IP locale : réseau inaccessible"}));
    EXPECT_TRUE(ok.sounds().isEmpty());
    EXPECT_TRUE(fail.sounds().isEmpty());
}

// The four services are four paths of one loopback server: three over HTTPS, one over HTTP.
class PublicIpTest : public ::testing::Test {
protected:
    QStringList services() const {
        return {server.https_url("/s1"), server.https_url("/s2"), server.https_url("/s3"),
                server.http_url("/ip")};
    }
    // The limits are checked before any is shortened, so the expectations see what the job itself
    // asked for. The function returned holds the fixture's pointer and must not outlive it.
    HttpFetch fetch() const {
        return [this](HttpRequest r) {
            EXPECT_EQ(r.connect_timeout, 10s);
            EXPECT_EQ(r.idle_timeout, 10s);
            EXPECT_EQ(r.total_timeout, 30s);
            // Lets the server's own certificate pass; the one behind untrusted_url must still fail
            // with it.
            r.ca_file = server.ca_file();
            if (slow_first && r.url.endsWith(QLatin1String("/s1"))) {
                // The stalling and trickling first service, its limits shortened. The others
                // keep the program's: a loaded machine must not fail a service that answers.
                r.total_timeout = 1s;
                // Longer than the 200 ms between trickled bytes, so the trickling answer is ended
                // by the 1 s total and only the silent one by this limit.
                r.idle_timeout = 300ms;
            }
            // The oversized case sends 64 * 1024 + 1 bytes, one more than this cap.
            return http_get(r, 64 * 1024);
        };
    }
    // "post:..." and "sound:..." in order.
    QStringList run(const QStringList& list) {
        RecordingReporter rep;
        public_ip_job(rep, list, fetch());
        return rep.events();
    }
    TestServer server;
    bool slow_first = false;
};

TEST_F(PublicIpTest, FirstAcceptedAnswerWins) {
    const struct {
        const char* what;
        TestResponse first;
        QString shown;
    } cases[] = {
        {"address and a line break", TestResponse::text("203.0.113.7\n"), "203.0.113.7"},
        {"IPv6", TestResponse::text("2001:db8::5\r\n"), "2001:db8::5"},
        {"letters a to f only", TestResponse::text("abcdef"), "abcdef"},
        {"a redirect to a good answer", TestResponse::redirect("/good", 301), "198.51.100.9"},
    };
    server.route("/good", TestResponse::text("198.51.100.9\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.route("/s1", c.first);
        const QStringList events = run(services());
        EXPECT_EQ(events, QStringList({"post:\n=== IP publique ===",
                                       "post:IP publique : " + c.shown, "sound:success.wav"}));
    }
    // Only the first service was asked, every time with the program's own header.
    for (const auto& r : server.requests()) {
        EXPECT_TRUE(r.path == "/s1" || r.path == "/good") << r.path.toStdString();
        EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0 Norvane Diduviz");
    }
}

TEST_F(PublicIpTest, FailingServicesArePassedOverSilently) {
    TestResponse silent;
    silent.stall_before_headers = true;
    // One byte every 200 ms: never idle for long, but a valid answer only after 9 s.
    TestResponse trickle = TestResponse::text("192.0.2.1234567890123456789012345678901234567");
    // The 45 bytes take 45 x 200 ms = 9 s. About five have come when the 1 s total ends the
    // request, and those would pass the character test too, so a cut answer must count as a
    // failure.
    trickle.chunk_size = 1;
    trickle.chunk_delay = 200ms;
    const struct {
        const char* what;
        TestResponse first;
    } cases[] = {
        {"empty body", TestResponse::text("")},
        {"white space only", TestResponse::text(" \r\n")},
        {"an HTML page with 200", TestResponse::text("<!doctype html><html><p>1.2.3.4</p></html>")},
        {"404", TestResponse::text("1.2.3.4", 404)},
        {"500", TestResponse::text("1.2.3.4", 500)},
        {"larger than the cap", TestResponse::text(QByteArray(64 * 1024 + 1, 'a'))},
        {"accepts and never answers", silent},
        {"trickles its answer past the bound on the whole request", trickle},
    };
    server.route("/s2", TestResponse::text("192.0.2.44"));
    slow_first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.route("/s1", c.first);
        const QStringList events = run(services());
        EXPECT_EQ(events, QStringList({"post:\n=== IP publique ===",
                                       "post:IP publique : 192.0.2.44", "sound:success.wav"}));
    }
}

TEST_F(PublicIpTest, UntrustedCertificateIsPassedOver) {
    // An acceptable address on purpose: if the certificate were not checked, it would be posted
    // instead of the one from /ip.
    server.route("/s1", TestResponse::text("6.6.6.6"));
    server.route("/ip", TestResponse::text("192.0.2.80"));
    QStringList list = services();
    list[0] = server.untrusted_url("/s1");
    list[1] = server.untrusted_url("/s1");
    list[2] = server.untrusted_url("/s1");
    const QStringList events = run(list);
    EXPECT_EQ(events.value(1), "post:IP publique : 192.0.2.80");
    // The three refused handshakes leave no request in the log, as they fail before one is sent.
    EXPECT_EQ(server.targets(), std::vector<QByteArray>({"/ip"}));
}

TEST_F(PublicIpTest, AllFourFailing) {
    server.route("/s1", TestResponse::text("", 500));
    server.route("/s2", TestResponse::text("<html></html>"));
    server.route("/s3", TestResponse::text("not an address"));
    // /ip is not routed: 404
    const QStringList events = run(services());
    EXPECT_EQ(events, QStringList({"post:\n=== IP publique ===", "post:" + FAILURE_LINE,
                                   "sound:alert.wav"}));
    // Each service is asked once, in list order, with no second try.
    EXPECT_EQ(server.targets(), std::vector<QByteArray>({"/s1", "/s2", "/s3", "/ip"}));
}

TEST(PublicIpJob, NothingReachableAndThrowingFetch) {
    QString refused;
    {
        // Destroyed at the end of this block, which leaves a URL whose port no longer has a
        // listener.
        TestServer gone;
        refused = gone.http_url("/ip");
    }
    RecordingReporter rep;
    int calls = 0;
    public_ip_job(rep, {refused, refused, refused, refused}, [&](const HttpRequest& r) {
        // The second fetch throws and the others are refused: four calls in all show that the job
        // treats an exception as one more failed service and goes on.
        if (++calls == 2) throw std::runtime_error("broken");
        return http_get(r);
    });
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(rep.lines(), QStringList({"\n=== IP publique ===", FAILURE_LINE}));
    EXPECT_EQ(rep.sounds(), QStringList({"alert.wav"}));
}

} // namespace
