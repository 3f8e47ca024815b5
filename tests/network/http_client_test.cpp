#include "network/http_client.h"
#include "support/test_server.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace ndf;
using namespace ndf::test;
using namespace std::chrono_literals;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    // Gives a request that trusts the test CA and has generous limits; total_timeout keeps its
    // default. Tests shorten just the limit they examine, so that another one does not end the
    // transfer first.
    HttpRequest request(const QString& url) const {
        HttpRequest r;
        r.url = url;
        r.headers.append({QByteArray("User-Agent"), QByteArray("Mozilla/5.0 Norvane Diduviz")});
        r.ca_file = server.ca_file();
        r.connect_timeout = 5s;
        r.idle_timeout = 5s;
        return r;
    }
    TestServer server;
};

struct GetCase {
    const char* what;
    TestResponse response;
    bool ok;
    // Checked for failures too: an answer that is too long or cut short still reports the 200 it
    // began with.
    long status;
    QByteArray body;        // expected when ok
    const char* error_part; // expected in the error when !ok
};

TEST_F(HttpClientTest, GetJudgesStatusAndBody) {
    // http_get is called below without a cap, so this pins its default: 65,536 bytes pass and
    // 65,537 fail.
    const QByteArray at_cap(64 * 1024, 'x');
    const GetCase cases[] = {
        {"address with a line break", TestResponse::text("203.0.113.7\n"), true, 200,
         "203.0.113.7\n", ""},
        {"empty body", TestResponse::text(""), true, 200, "", ""},
        {"204", TestResponse::text("", 204), true, 204, "", ""},
        {"404 with a body", TestResponse::text("nope", 404), false, 404, "", "HTTP 404"},
        {"500 without a body", TestResponse::text("", 500), false, 500, "", "HTTP 500"},
        {"exactly the cap", TestResponse::text(at_cap), true, 200, at_cap, ""},
        {"one byte over the cap", TestResponse::text(at_cap + "y"), false, 200, "", "trop longue"},
        {"huge body", TestResponse::large(50 * 1024 * 1024), false, 200, "", "trop longue"},
        {"chunked",
         [] {
             // Eleven characters in pieces of three, 3 + 3 + 3 + 2, which must come back joined
             // and without the chunk framing.
             auto r = TestResponse::text("2001:db8::1");
             r.chunked = true;
             r.chunk_size = 3;
             return r;
         }(),
         true, 200, "2001:db8::1", ""},
        {"server closes before the announced end",
         [] {
             // Announces 100,000 bytes and closes after 1,000. A short body must not pass for a
             // complete one, even with status 200.
             auto r = TestResponse::large(100000);
             r.close_after = 1000;
             return r;
         }(),
         false, 200, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.route("/case", c.response);
        // The expectations are the same for both schemes, including the connection that closes
        // early.
        for (const QString& url : {server.https_url("/case"), server.http_url("/case")}) {
            SCOPED_TRACE(url.toStdString());
            const HttpResult r = http_get(request(url));
            EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
            EXPECT_EQ(r.status, c.status);
            if (c.ok) {
                EXPECT_EQ(r.body, c.body);
                EXPECT_TRUE(r.error.isEmpty());
            } else {
                // A failed request hands over no partial body, so a caller cannot mistake a
                // fragment for the answer.
                EXPECT_TRUE(r.body.isEmpty());
                EXPECT_TRUE(r.error.contains(QLatin1String(c.error_part))) << r.error.toStdString();
                EXPECT_FALSE(r.error.isEmpty());
            }
        }
    }
}

bool libcurl_mapped() {
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl.so");
}

// libcurl and its chain come with the first request, not with the process (each test here
// runs in a process of its own), and the request goes through them in full: HTTPS, the
// system's trust store kept aside for the test CA, a redirect.
TEST_F(HttpClientTest, LibcurlIsLoadedByTheFirstRequestAndNotBefore) {
    EXPECT_FALSE(libcurl_mapped());
    server.route("/ip", TestResponse::text("192.0.2.9"));
    server.route("/old", TestResponse::redirect("/ip", 301));
    const HttpResult r = http_get(request(server.https_url("/old")));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body, "192.0.2.9");
    EXPECT_TRUE(libcurl_mapped());
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithTheSameHeaders) {
    server.route("/ip", TestResponse::text("198.51.100.2"));
    server.route("/old", TestResponse::redirect("/ip", 301));
    // This hop gives an absolute URL and the next one a bare path, so both forms of Location are
    // followed.
    server.route("/older", TestResponse::redirect(server.https_url("/old").toUtf8(), 302));
    HttpRequest req = request(server.https_url("/older"));
    // A header of the test's own shows that the whole list is sent again at each hop, not just the
    // User-Agent.
    req.headers.append({QByteArray("X-Probe"), QByteArray("1")});
    const HttpResult r = http_get(req);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "198.51.100.2");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, "/older");
    EXPECT_EQ(seen[2].target, "/ip");
    for (const auto& s : seen) {
        // Asked for in lower case although it was sent as "User-Agent": header() has to ignore
        // case.
        EXPECT_EQ(s.header("user-agent"), "Mozilla/5.0 Norvane Diduviz");
        EXPECT_EQ(s.header("X-Probe"), "1");
    }
}

TEST_F(HttpClientTest, RedirectToAnErrorIsAnError) {
    server.route("/old", TestResponse::redirect("/gone", 301));
    const HttpResult r = http_get(request(server.http_url("/old")));
    EXPECT_FALSE(r.ok);
    // The status is that of the last answer, not the 301 that led to it.
    EXPECT_EQ(r.status, 404);
}

TEST_F(HttpClientTest, CertificatesAreChecked) {
    server.route("/ip", TestResponse::text("1.2.3.4"));
    // Signed by no CA that the request trusts.
    const HttpResult untrusted = http_get(request(server.untrusted_url("/ip")));
    EXPECT_FALSE(untrusted.ok);
    // Zero means that no HTTP answer came, here because the handshake failed.
    EXPECT_EQ(untrusted.status, 0);
    EXPECT_FALSE(untrusted.error.isEmpty());
    // The system's store does not know the test CA either.
    HttpRequest plain = request(server.https_url("/ip"));
    plain.ca_file.clear();
    EXPECT_FALSE(http_get(plain).ok);
    // The same server is fine once its CA is given.
    EXPECT_TRUE(http_get(request(server.https_url("/ip"))).ok);
    // The refused handshakes never reached the request stage.
    EXPECT_EQ(server.targets().size(), 1u);
}

// Covers both places where a server can fall silent: before the headers, and after 4,096 bytes of
// a body that was well under way.
TEST_F(HttpClientTest, IdleWaitEndsAStalledTransfer) {
    TestResponse silent;
    silent.stall_before_headers = true;
    TestResponse stops = TestResponse::large(1 << 20);
    stops.stall_after = 4096;
    server.route("/silent", silent);
    server.route("/stops", stops);
    for (const char* path : {"/silent", "/stops"}) {
        SCOPED_TRACE(path);
        HttpRequest req = request(server.https_url(path));
        req.idle_timeout = 300ms;
        // The 4 MiB cap is above the 1 MiB body, so the size cannot be what ends /stops.
        const HttpResult r = http_get(req, 4 << 20);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QString::fromUtf8("aucune donnée"))) << r.error.toStdString();
    }
}

TEST_F(HttpClientTest, ConnectionRefusedIsAnError) {
    QString url;
    {
        // Lives just long enough to supply a port; once it is destroyed, connecting there is
        // refused.
        TestServer gone;
        url = gone.http_url("/ip");
    }
    const HttpResult r = http_get(request(url));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST_F(HttpClientTest, StreamHandsOverEveryByteOrStopsEarly) {
    const std::uint64_t size = 20 * 1024 * 1024;
    server.route("/big", TestResponse::large(size));
    std::uint64_t got = 0;
    HttpResult r =
        http_get_stream(request(server.https_url("/big")), [&](const char*, std::size_t n) {
            got += n;
            return true;
        });
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(got, size);
    // Streamed bytes go to the callback alone and are not kept in the result.
    EXPECT_TRUE(r.body.isEmpty());

    got = 0;
    r = http_get_stream(request(server.https_url("/big")), [&](const char*, std::size_t n) {
        got += n;
        // Returning false stops the transfer. The piece that crosses 100,000 has already been
        // added, so got ends at or above that figure but below the full 20 MiB.
        return got < 100000;
    });
    // Stopping at the callback's wish is a success, not an error.
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_GE(got, 100000u);
    EXPECT_LT(got, size);
}

// The status is judged before the callback is used, so a caller that counts or stores bytes never
// takes in an error page.
TEST_F(HttpClientTest, StreamSeesNoByteOfAnErrorBody) {
    server.route("/denied", TestResponse::text(QByteArray(100000, 'e'), 403));
    std::uint64_t got = 0;
    const HttpResult r =
        http_get_stream(request(server.http_url("/denied")), [&](const char*, std::size_t n) {
            got += n;
            return true;
        });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(got, 0u);
}

// Sixteen transfers at once, as the speed test opens them: the server holds every answer
// until all sixteen requests have arrived, so they overlap for certain.
TEST_F(HttpClientTest, ManyTransfersRunAtOnce) {
    constexpr int N = 16;
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    // Waiting releases the mutex, so the other requests can enter and be counted; the last arrival
    // wakes them all. The handler refers to locals of this test, so /slot must not be asked for
    // after it returns.
    server.route("/slot", [&](const TestRequest&) {
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        // The limit keeps a missing request from hanging the server. The clients' idle limit of 5
        // s also runs while answers are held, so the sixteen must arrive sooner than that.
        cv.wait_for(lock, 20s, [&] { return arrived >= N; });
        return TestResponse::large(2 * 1024 * 1024);
    });
    // Atomic because the callbacks and the final count run on sixteen threads.
    std::atomic<int> ok{0};
    std::atomic<std::uint64_t> bytes{0};
    std::vector<std::jthread> threads; // joined even when a later one cannot be made
    for (int i = 0; i < N; ++i)
        threads.emplace_back([&] {
            const HttpResult r = http_get_stream(request(server.https_url("/slot")),
                                                 [&](const char*, std::size_t n) {
                                                     bytes += n;
                                                     return true;
                                                 });
            if (r.ok) ++ok;
        });
    // The totals are complete only after every thread has been joined.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), N);
    EXPECT_EQ(bytes.load(), std::uint64_t(N) * 2 * 1024 * 1024);
    // Sixteen connections open at the same moment: the transfers neither queue nor share one.
    EXPECT_GE(server.peak_connections(), N);
}

// The bound on a whole request ends an answer that keeps trickling in, which the wait for
// each byte never would.
TEST_F(HttpClientTest, TotalTimeoutEndsATricklingAnswer) {
    // 1,000 bytes at 100 ms each would take about 100 s, while no single gap comes near the 5 s
    // idle limit.
    auto trickle = TestResponse::large(1000);
    trickle.chunk_size = 1;
    trickle.chunk_delay = 100ms;
    server.route("/trickle", trickle);
    HttpRequest req = request(server.https_url("/trickle"));
    req.total_timeout = 1500ms;
    const auto t0 = std::chrono::steady_clock::now();
    const HttpResult r = http_get(req);
    // The slack above 1.5 s is for the handshake and a loaded machine; it is still far from the
    // length of the whole answer.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
    EXPECT_FALSE(r.ok);
    // The message gives the limit that was set, 1500 ms written as 1.5 s, and not the time
    // measured.
    EXPECT_EQ(r.error.toStdString(), "délai dépassé : la requête a duré plus de 1.5 s");
    // Without the bound the same answer arrives whole.
    req.total_timeout = 0ms;
    req.url = server.https_url("/short");
    auto short_trickle = trickle;
    short_trickle.generated_bytes = 5;
    server.route("/short", short_trickle);
    EXPECT_TRUE(http_get(req).ok);
}

// The trust store is shared, the connections are not: every request makes its own
// connection with a full handshake, and each CA file given has a store of its own.
TEST_F(HttpClientTest, EveryRequestHandshakesInFullAgainstItsOwnAnchors) {
    server.route("/ip", TestResponse::text("1.2.3.4"));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(http_get(request(server.https_url("/ip"))).ok);
    EXPECT_EQ(server.targets().size(), 5u);
    // Reusing a TLS session would skip the certificate check of a full handshake, so none may be
    // resumed.
    EXPECT_EQ(server.resumed_sessions(), 0);

    // The self-signed certificate as the only anchor: its own server passes, the CA's fails.
    HttpRequest own = request(server.untrusted_url("/ip"));
    own.ca_file = test_certificates().untrusted_cert;
    EXPECT_TRUE(http_get(own).ok);
    // Same anchor, other server: a certificate given as the only anchor does not add to the trust
    // loaded for earlier requests.
    own.url = server.https_url("/ip");
    EXPECT_FALSE(http_get(own).ok);
    // And the first store still trusts what it did.
    EXPECT_TRUE(http_get(request(server.https_url("/ip"))).ok);
    HttpRequest missing = request(server.https_url("/ip"));
    // A CA file that does not exist makes the request fail; a store loaded earlier from another
    // file does not stand in for it.
    missing.ca_file = server.ca_file() + ".missing";
    EXPECT_FALSE(http_get(missing).ok);
}

} // namespace

// A name cache looks the host up without connecting; the requests that use it then ask no
// name server, and each still opens its own connection.
TEST_F(HttpClientTest, NameCacheLooksUpOnceAndConnectsNothing) {
    server.route("/ip", TestResponse::text("1.2.3.4"));
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        // Noted on each pass because the log keeps growing: the second host starts with the three
        // requests of the first.
        const std::size_t before = server.targets().size();
        const int peak = server.peak_connections();
        auto names = std::make_shared<HttpNameCache>();
        HttpRequest req = request(server.https_url("/ip").replace("127.0.0.1", host));
        ASSERT_TRUE(names->look_up(req));
        EXPECT_EQ(server.targets().size(), before);
        EXPECT_EQ(server.peak_connections(), peak) << "nothing connected";
        // Attached after look_up() has filled it, so the three requests find the entry there and
        // the count stays at 1.
        req.names = names;
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(http_get(req).ok);
        EXPECT_EQ(server.targets().size(), before + 3);
        EXPECT_EQ(names->lookups(), 1);
    }
}

TEST_F(HttpClientTest, NameCacheOfANameNotFound) {
    auto names = std::make_shared<HttpNameCache>();
    // The .invalid domain is reserved and never resolves, so the outcome does not depend on the
    // network.
    HttpRequest req = request("https://ndf-no-such-host.invalid/x");
    req.connect_timeout = 3s;
    EXPECT_FALSE(names->look_up(req));
    // Nothing is kept for a name not found: the request asks again, and fails.
    req.names = names;
    const HttpResult r = http_get(req);
    EXPECT_FALSE(r.ok);
    // Failed lookups are counted as well: one by look_up() and one by the request itself.
    EXPECT_EQ(names->lookups(), 2);
}
