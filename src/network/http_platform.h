#pragma once
// What a libcurl handle needs from its platform: its trust anchors and, on Windows, the
// user's proxy. With OpenSSL, loading the system's bundle for every connection costs more
// than the handshake itself under many parallel connections, so the store is built once per
// process (once per CA file for tests) and shared by every connection; each connection still
// does a full handshake and verifies the peer and its host name.
#include <curl/curl.h>

#include <string>

namespace ndf {

class ProxyRoutes;

// The certificate checks a handle gets, kept apart from the handle so that a test can read
// what the program itself sets.
struct HttpTlsOptions {
    long verify_peer = 1; // CURLOPT_SSL_VERIFYPEER
    long verify_host = 2; // CURLOPT_SSL_VERIFYHOST
    long ssl_options = 0; // CURLOPT_SSL_OPTIONS, when not 0
    bool set_ca_info = false;
    std::string ca_info; // CURLOPT_CAINFO, only when set_ca_info
};

// `ca_file` (tests and benchmarks only) is a PEM bundle trusted instead of the system's store;
// empty in the program.
HttpTlsOptions http_tls_options(const std::string& ca_file);

// Sets the trust anchors (and on Windows the SSL options and the proxy) of `easy`, about to
// fetch `url`. `proxies`, when given, holds the proxy decided for the run's hosts.
void http_platform_setup(CURL* easy, const std::string& url, const std::string& ca_file,
                         const ProxyRoutes* proxies);

} // namespace ndf
