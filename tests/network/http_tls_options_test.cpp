// What the program itself sets on every handle: certificates always checked (peer and host
// name), and on Windows no CA file of its own, so Schannel checks against the system's store.
#include "network/http_platform.h"

#include <gtest/gtest.h>

using namespace ndf;

TEST(HttpTlsOptions, TheProgramsOwnSetUpChecksEveryCertificate) {
    const HttpTlsOptions o = http_tls_options("");
    EXPECT_EQ(o.verify_peer, 1);
    EXPECT_EQ(o.verify_host, 2);
    EXPECT_FALSE(o.set_ca_info) << "no CURLOPT_CAINFO: the system's store";
    EXPECT_TRUE(o.ca_info.empty());
#ifdef _WIN32
    EXPECT_EQ(o.ssl_options, long(CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT));
#else
    EXPECT_EQ(o.ssl_options, 0);
#endif
}

TEST(HttpTlsOptions, ATestCaFileStillChecksEveryCertificate) {
    const HttpTlsOptions o = http_tls_options("ca.pem");
    EXPECT_EQ(o.verify_peer, 1);
    EXPECT_EQ(o.verify_host, 2);
#ifdef _WIN32
    EXPECT_TRUE(o.set_ca_info);
    EXPECT_EQ(o.ca_info, "ca.pem");
#else
    EXPECT_FALSE(o.set_ca_info) << "the shared store made from the file";
#endif
}
