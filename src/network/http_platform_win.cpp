// On Windows the system's certificate store is already in memory: Schannel reads it, and an
// OpenSSL-flavoured libcurl imports it with CURLSSLOPT_NATIVE_CA. The user's manual proxy is
// passed on, as browsers on the machine use it.
#include "network/http_platform.h"

#include "network/win_proxy.h"

namespace ndf {

void http_platform_setup(CURL* easy, const std::string& url, const std::string& ca_file) {
    // A network that blocks the revocation servers must not fail every request with Schannel.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS,
                     static_cast<long>(CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT));
    if (!ca_file.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    const ProxyChoice proxy = user_proxy(url.rfind("https:", 0) == 0 ? "https" : "http");
    if (!proxy.proxy.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
        if (!proxy.no_proxy.empty())
            curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    }
}

} // namespace ndf
