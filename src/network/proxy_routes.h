#pragma once
// The proxy of each host and scheme that one run reaches, decided once before the run's timed
// steps: on Windows, automatic configuration (auto-detection, a configuration script) asks
// WinHTTP for every host and may take seconds, which must not land inside a measured time.
// Plain C++ so that the Windows files need no Qt.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ndf {

struct ProxyChoice {
    std::string proxy;    // for CURLOPT_PROXY; empty: connect directly
    std::string no_proxy; // for CURLOPT_NOPROXY; empty: none
};

// "scheme://host" of an http or https URL, both in lower case (the port and path dropped);
// empty for anything else.
std::string route_key(const std::string& url);
// 127.0.0.0/8, ::1 and localhost: never reached through a proxy.
bool is_loopback_host(const std::string& host);

class ProxyRoutes {
public:
    // Decides, for every URL whose scheme and host have no decision yet, how to reach it. Off
    // Windows nothing is decided: libcurl follows the proxy variables of the environment.
    void prepare(const std::vector<std::string>& urls);
    // The same with the decision given: it gets the keys (route_key) not decided yet, each once.
    using Decide = std::function<std::vector<std::pair<std::string, ProxyChoice>>(
        const std::vector<std::string>& keys)>;
    void prepare(const std::vector<std::string>& urls, const Decide& decide);
    // The decision for the URL's scheme and host, if one was made.
    std::optional<ProxyChoice> find(const std::string& url) const;
    void set(const std::string& url, ProxyChoice choice);

private:
    mutable std::mutex mutex_;
    std::map<std::string, ProxyChoice> routes_; // by route_key
};

} // namespace ndf
