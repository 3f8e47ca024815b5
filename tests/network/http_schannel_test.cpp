// HTTPS through Schannel under Wine, against the Wine runner's TLS front (NDF_WINE_TLS=1): the
// test CA is in the system's store there, as the program's own set-up (no CA file) trusts it.
// Wine 8's Schannel does not check the chain it is given, so a refusal is shown only through
// the CA-file path, where libcurl checks the chain and the name itself.
#include "network/http_client.h"
#include "support/test_server.h"
#include "support/tls_front.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h>

using namespace ndf;
using namespace ndf::test;
using namespace std::chrono_literals;

namespace {

class SchannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (tls_front_url(server, "/").isEmpty()) GTEST_SKIP() << "no TLS front (NDF_WINE_TLS)";
        server.route("/ip", TestResponse::text("203.0.113.7\n"));
    }
    HttpRequest request(const QString& url, const QString& ca_file = {}) const {
        HttpRequest r;
        r.url = url;
        r.ca_file = ca_file;
        r.connect_timeout = 10s;
        r.idle_timeout = 10s;
        return r;
    }
    TestServer server;
};

} // namespace

TEST_F(SchannelTest, TheTestCaIsInTheSystemsRootStore) {
    HCERTSTORE root = CertOpenSystemStoreW(0, L"ROOT");
    ASSERT_TRUE(root);
    PCCERT_CONTEXT cert = CertFindCertificateInStore(
        root, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W, L"ndf walk CA", nullptr);
    EXPECT_TRUE(cert) << "the copy of the bundle mounted over /etc/ssl/certs was not read";
    if (cert) CertFreeCertificateContext(cert);
    CertCloseStore(root, 0);
}

TEST_F(SchannelTest, TheProgramsOwnSetUpSpeaksHttps) {
    const HttpResult r = http_get(request(tls_front_url(server, "/ip")));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body, "203.0.113.7\n");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("X-Ndf-Tls"), "1") << "it came through TLS";
}

// libcurl 7.88's own check under Schannel reads DNS names only (CertGetNameString), so
// these go to "localhost".
TEST_F(SchannelTest, TheCaFilePathRefusesWhatItsCaDidNotSign) {
    const QString ca = tls_front_ca();
    ASSERT_FALSE(ca.isEmpty());
    auto url = [&](FrontCert cert) {
        return tls_front_url(server, "/ip", cert).replace("127.0.0.1", "localhost");
    };
    // Signed by the CA for that name: accepted.
    const HttpResult good = http_get(request(url(FrontCert::Trusted), ca));
    EXPECT_TRUE(good.ok) << good.error.toStdString();
    const std::size_t before = server.requests().size();
    // Self-signed, or signed for another name: refused before any request reaches the server.
    for (FrontCert cert : {FrontCert::SelfSigned, FrontCert::AnotherName}) {
        const HttpResult bad = http_get(request(url(cert), ca));
        EXPECT_FALSE(bad.ok) << int(cert);
        EXPECT_FALSE(bad.error.isEmpty());
    }
    EXPECT_EQ(server.requests().size(), before);
}
