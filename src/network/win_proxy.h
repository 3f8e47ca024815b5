#pragma once
// The user's manual proxy setting on Windows (what the browsers on that machine use), in the
// form libcurl takes. Plain C++ so that the Windows file needs no Qt.
#include <string>

namespace ndf {

struct ProxyChoice {
    std::string proxy;    // for CURLOPT_PROXY; empty: connect directly
    std::string no_proxy; // for CURLOPT_NOPROXY; empty: none
};

// From WinHttpGetIEProxyConfigForCurrentUser: only a manual proxy that is switched on and has
// a server; `scheme` is the request's ("http" or "https").
ProxyChoice user_proxy(const std::string& scheme);

// The proxy for `scheme` in a proxy list as Windows keeps it: "host:port" for every scheme,
// or entries such as "http=host:port;https=host:port;socks=host:port"; empty when the list
// sends that scheme directly.
std::string proxy_for_scheme(const std::string& list, const std::string& scheme);

// Windows' bypass list ("*.example.com;10.*;<local>") as libcurl's NOPROXY: the entries libcurl
// can match (host names, domains, addresses), comma-separated.
std::string no_proxy_from_bypass(const std::string& bypass);

} // namespace ndf
