// The connectivity probe: success is a 2xx answer and a read of its first bytes, nothing else.
#include "network/speedtest.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

using namespace ndf;
using namespace ndf::test;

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

} // namespace
