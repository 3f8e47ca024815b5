#pragma once
// What a libcurl handle needs from its platform: its trust anchors and, on Windows, the
// user's proxy. With OpenSSL, loading the system's bundle for every connection costs more
// than the handshake itself under many parallel connections, so the store is built once per
// process (once per CA file for tests) and shared by every connection; each connection still
// does a full handshake and verifies the peer and its host name.
#include <curl/curl.h>

#include <string>

namespace ndf {

// Sets the trust anchors (and on Windows the SSL options and the proxy) of `easy`, about to
// fetch `url`. `ca_file` (tests and benchmarks only) is a PEM bundle trusted instead of the
// system's store.
void http_platform_setup(CURL* easy, const std::string& url, const std::string& ca_file);

} // namespace ndf
