#include "network/http_client.h"
#include "network/http_kept.h"
#include "network/speedtest.h"

namespace ndf {

namespace {

// What the probe and the latency trips ask of the probe's server alike.
HttpRequest probe_request(const QString& url, const QString& ca_file,
                          std::shared_ptr<const ProxyRoutes> proxies) {
    HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", "Mozilla/5.0 Norvane Diduviz"}};
    request.connect_timeout = std::chrono::seconds(6);
    request.ca_file = ca_file;
    request.proxies = std::move(proxies);
    return request;
}

} // namespace

bool http_probe(const QString& url, const QString& ca_file,
                std::shared_ptr<const ProxyRoutes> proxies) {
    HttpRequest request = probe_request(url, ca_file, std::move(proxies));
    request.idle_timeout = std::chrono::seconds(6);
    // A server that trickles its answer a byte at a time never trips the idle limit.
    request.total_timeout = std::chrono::seconds(12);
    // Only the first 512 bytes are read; the body is not examined.
    std::size_t seen = 0;
    const HttpResult r = http_get_stream(request, [&seen](const char*, std::size_t n) {
        seen += n;
        return seen < 512;
    });
    return r.ok;
}

HttpRequest http_trip_request(const QString& url, const QString& ca_file,
                              std::shared_ptr<const ProxyRoutes> proxies) {
    HttpRequest request = probe_request(url, ca_file, std::move(proxies));
    request.total_timeout = std::chrono::seconds(6);
    return request;
}

TripFn http_trips(const QString& url, const QString& ca_file,
                  std::shared_ptr<const ProxyRoutes> proxies) {
    auto connection =
        std::make_shared<HttpKeptConnection>(http_trip_request(url, ca_file, std::move(proxies)));
    return [connection]() -> std::optional<double> {
        const HttpTrip t = connection->trip();
        if (!t.ok) return std::nullopt;
        return t.ms;
    };
}

} // namespace ndf
