#include "network/http_client.h"
#include "network/speedtest.h"

namespace ndf {

bool http_probe(const QString& url, const QString& ca_file,
                std::shared_ptr<const ProxyRoutes> proxies) {
    HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", "Mozilla/5.0 Norvane Diduviz"}};
    request.connect_timeout = std::chrono::seconds(6);
    request.idle_timeout = std::chrono::seconds(6);
    // A server that trickles its answer a byte at a time never trips the idle limit.
    request.total_timeout = std::chrono::seconds(12);
    request.ca_file = ca_file;
    request.proxies = std::move(proxies);
    // Only the first 512 bytes are read; the body is not examined.
    std::size_t seen = 0;
    const HttpResult r = http_get_stream(request, [&seen](const char*, std::size_t n) {
        seen += n;
        return seen < 512;
    });
    return r.ok;
}

} // namespace ndf
