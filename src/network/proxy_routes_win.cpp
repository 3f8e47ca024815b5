/*
 * Supplies the Windows decision to the general `prepare`, which passes it only undecided keys and
 * stores the result.
 */
#include "network/proxy_routes.h"
#include "network/win_proxy.h"

#include <algorithm>

namespace ndf {

void ProxyRoutes::prepare(const std::vector<std::string>& urls) {
    prepare(urls, [](const std::vector<std::string>& keys) {
        // Loopback is never proxied: nothing to read or ask.
        if (std::all_of(keys.begin(), keys.end(), [](const std::string& key) {
                // `route_key` always writes "://", so skipping three characters past its start
                // leaves the host.
                return is_loopback_host(key.substr(key.find("://") + 3));
            })) {
            std::vector<std::pair<std::string, ProxyChoice>> direct;
            for (const std::string& key : keys)
                direct.emplace_back(key, ProxyChoice{});
            return direct;
        }
        // Reached as soon as one key is not loopback; the whole batch, loopback keys included,
        // then goes to `decide_proxies`.
        const ProxySettings settings = user_proxy_settings();
        return decide_proxies(settings, keys, winhttp_auto_proxy(settings));
    });
}

} // namespace ndf
