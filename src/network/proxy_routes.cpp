/*
 * Keeps one proxy decision per scheme and host, behind a mutex. URLs are reduced to a key,
 * `prepare` has the missing keys decided in one batch, and `find` looks a URL up by the same key.
 */
#include "network/proxy_routes.h"

#include <algorithm>
#include <cctype>

namespace ndf {

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Scheme and host, lower case; false for a URL that is not http or https.
bool split_url(const std::string& url, std::string& scheme, std::string& host) {
    const auto sep = url.find("://");
    if (sep == std::string::npos) return false;
    scheme = lower(url.substr(0, sep));
    if (scheme != "http" && scheme != "https") return false;
    std::string rest = url.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        // "[::1]:80" keeps its brackets and gives "[::1]". Without a closing bracket, npos + 1
        // wraps to 0, the host is empty and the URL is refused.
        host = rest.substr(0, rest.find(']') + 1);
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    host = lower(host);
    return !host.empty();
}

} // namespace

std::string route_key(const std::string& url) {
    std::string scheme, host;
    return split_url(url, scheme, host) ? scheme + "://" + host : std::string();
}

bool is_loopback_host(const std::string& raw) {
    const std::string host = lower(raw);
    if (host == "localhost" || host == "::1" || host == "[::1]") return true;
    if (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0) return true;
    if (host.rfind("127.", 0) != 0) return false;
    // Digits and dots only, so a name such as "127.example.com" does not pass for loopback.
    return std::all_of(host.begin(), host.end(), [](char c) {
        return c == '.' || std::isdigit(static_cast<unsigned char>(c));
    });
}

void ProxyRoutes::prepare(const std::vector<std::string>& urls, const Decide& decide) {
    std::vector<std::string> todo;
    {
        std::lock_guard g(mutex_);
        for (const std::string& url : urls) {
            const std::string key = route_key(url);
            if (key.empty() || routes_.count(key)) continue;
            if (std::find(todo.begin(), todo.end(), key) == todo.end()) todo.push_back(key);
        }
    }
    if (todo.empty()) return;
    // Called with the mutex released, so a slow decision does not block `find` or `set`.
    const auto decided = decide(todo);
    std::lock_guard g(mutex_);
    for (const auto& [key, choice] : decided)
        routes_.emplace(key, choice);
}

std::optional<ProxyChoice> ProxyRoutes::find(const std::string& url) const {
    std::lock_guard g(mutex_);
    const auto it = routes_.find(route_key(url));
    if (it == routes_.end()) return std::nullopt;
    return it->second;
}

void ProxyRoutes::set(const std::string& url, ProxyChoice choice) {
    std::lock_guard g(mutex_);
    routes_[route_key(url)] = std::move(choice);
}

} // namespace ndf
