#pragma once
// The user's proxy setting on Windows (what the browsers on that machine use), in the form
// libcurl takes: automatic configuration (auto-detection, which Windows has on by default, or
// a configuration script's address) asked through WinHTTP, else the manual proxy and its
// bypass list. Plain C++ so that the Windows file needs no Qt.
#include "network/proxy_routes.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ndf {

// As WinHttpGetIEProxyConfigForCurrentUser reads it.
struct ProxySettings {
    bool auto_detect = false;
    std::string auto_config_url; // a configuration script's address, empty when none
    std::string proxy;           // the manual proxy list, empty when switched off
    std::string bypass;          // its bypass list
};

ProxySettings user_proxy_settings();

// Asks automatic configuration for the proxy list of one URL: empty for a direct connection,
// nothing when it gave no answer (no script found, an error).
using AutoProxyAsk = std::function<std::optional<std::string>(const std::string& url)>;

// WinHttpGetProxyForUrl with the configuration script's address when there is one, else with
// auto-detection (DHCP and DNS); empty when neither is set.
AutoProxyAsk winhttp_auto_proxy(const ProxySettings& settings);

// How long a run waits for automatic configuration before it connects without it.
inline constexpr std::chrono::milliseconds AUTO_DETECT_WAIT{2000};
inline constexpr std::chrono::milliseconds CONFIG_SCRIPT_WAIT{10000};

// One decision for each "scheme://host" of `keys` (route_key): loopback directly; with
// automatic configuration, each key asked once, in order, on a thread of its own, for at most
// `wait` in all (auto-detection's or the script's when zero), the keys left without an answer
// going as the manual setting says; otherwise the manual setting.
std::vector<std::pair<std::string, ProxyChoice>>
decide_proxies(const ProxySettings& settings, const std::vector<std::string>& keys,
               const AutoProxyAsk& ask, std::chrono::milliseconds wait = {});

// The manual setting for one scheme and host: the scheme's entry unless the bypass list
// names the host.
ProxyChoice manual_proxy(const ProxySettings& settings, const std::string& scheme,
                         const std::string& host);

// The proxy for `scheme` in a proxy list as Windows keeps it: "host:port" for every scheme,
// or entries such as "http=host:port;https=host:port;socks=host:port"; empty when the list
// sends that scheme directly.
std::string proxy_for_scheme(const std::string& list, const std::string& scheme);

// An answer of automatic configuration for one URL, as WinHTTP gives it ("a:8080;b:8080") or
// as the script wrote it ("PROXY a:8080; PROXY b:8080; DIRECT"): its first entry, a SOCKS
// entry as socks5h://; empty for DIRECT.
std::string proxy_from_auto_answer(const std::string& answer, const std::string& scheme);

// Windows' bypass list ("*.example.com;10.*;<local>") as libcurl's NOPROXY: the entries libcurl
// can match (host names, domains, addresses), comma-separated.
std::string no_proxy_from_bypass(const std::string& bypass);

// Whether Windows' bypass list sends `host` directly: "<local>" for names without a dot, the
// other entries as patterns in which "*" stands for any text.
bool bypassed(const std::string& bypass, const std::string& host);

} // namespace ndf
