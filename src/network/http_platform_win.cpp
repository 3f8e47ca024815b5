// On Windows the system's certificate store is already in memory: Schannel reads it, and an
// OpenSSL-flavoured libcurl imports it with CURLSSLOPT_NATIVE_CA. The user's proxy is passed
// on as Windows resolves it for the host.
#include "network/http_platform.h"

#include "network/proxy_routes.h"

namespace ndf {

HttpTlsOptions http_tls_options(const std::string& ca_file) {
    HttpTlsOptions o;
    // A network that blocks the revocation servers must not fail every request with Schannel.
    o.ssl_options = CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT;
    // Only tests and benchmarks name a bundle; the program trusts the system's store.
    if (!ca_file.empty()) {
        o.set_ca_info = true;
        o.ca_info = ca_file;
    }
    return o;
}

void http_platform_setup(CURL* easy, const std::string& url, const std::string&,
                         const ProxyRoutes* proxies) {
    std::optional<ProxyChoice> choice;
    if (proxies) choice = proxies->find(url);
    if (!choice) {
        // Not decided before the run: decided now, for this request alone.
        ProxyRoutes once;
        once.prepare({url});
        choice = once.find(url);
    }
    if (!choice) return;
    // An empty proxy is a direct connection, whatever the environment's variables say.
    curl_easy_setopt(easy, CURLOPT_PROXY, choice->proxy.c_str());
    if (!choice->no_proxy.empty())
        curl_easy_setopt(easy, CURLOPT_NOPROXY, choice->no_proxy.c_str());
}

} // namespace ndf
