#pragma once
// The HTTP/HTTPS client shared by the address lookup and the speed test: libcurl, one easy
// handle per request, usable from any thread. Certificates are verified against the system's
// trust store; redirects are followed with the same headers; a final status outside 200-299
// is an error before a byte of the body counts.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace ndf {

class HttpDeadline;
class HttpNameCache;
class ProxyRoutes;

struct HttpRequest {
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers; // name, value
    std::chrono::milliseconds connect_timeout{10000};
    // Longest wait for the answer once connected, then for each next byte (libcurl has no such
    // option: it is tracked). Connecting, TLS included, is bounded by connect_timeout alone.
    std::chrono::milliseconds idle_timeout{10000};
    // The whole request, connecting included; 0 for no such bound.
    std::chrono::milliseconds total_timeout{0};
    // Only ever set by tests and benchmarks: the CA bundle (PEM) trusted instead of the
    // system's store.
    QString ca_file;
    // Names looked up once for many requests (the download measurement's workers); none: each
    // request looks its host up itself.
    std::shared_ptr<HttpNameCache> names;
    // The proxies decided for the run's hosts before its timed steps; none: decided for this
    // request alone.
    std::shared_ptr<const ProxyRoutes> proxies;
    // Once it passes, the request ends wherever it stands (connecting, waiting, inside the
    // body), as a close by the caller does: what came before it was handed over.
    std::shared_ptr<const HttpDeadline> deadline;
};

struct HttpResult {
    bool ok = false; // connected, status 200-299, body read as asked
    long status = 0; // final HTTP status, 0 when none was received
    QByteArray body; // for http_get: the body, at most max_body bytes
    QString error;   // a short text when !ok
};

// A name cache that many requests running at once use (a libcurl share of its DNS data):
// the host is looked up once, before the requests, and each request still opens its own
// connection. libcurl does not merge look-ups that run at the same time, so without it every
// request of a measurement would look the same name up again.
class HttpNameCache {
public:
    HttpNameCache();
    ~HttpNameCache();
    HttpNameCache(const HttpNameCache&) = delete;
    HttpNameCache& operator=(const HttpNameCache&) = delete;

    // Looks up the name `request` would connect to (its host, or its proxy's) and keeps the
    // addresses; nothing is connected or sent. False when the name cannot be found.
    bool look_up(const HttpRequest& request);
    // Name look-ups started for the requests that used this cache, `look_up` included.
    int lookups() const;

    struct Share;

private:
    std::unique_ptr<Share> share_;
    friend struct HttpNameCacheAccess;
};

// A moment shared by many requests at which all of them end (the download measurement's
// deadline). It may be brought forward while they run; a request waiting for data then wakes
// at once instead of at its next wait's end.
class HttpDeadline {
public:
    using Clock = std::chrono::steady_clock;
    explicit HttpDeadline(Clock::time_point at);
    ~HttpDeadline();
    HttpDeadline(const HttpDeadline&) = delete;
    HttpDeadline& operator=(const HttpDeadline&) = delete;

    Clock::time_point at() const;
    bool passed() const { return Clock::now() >= at(); }
    // Moves the moment to `at` when that is sooner.
    void bring_forward(Clock::time_point at) const;

    struct Waiters;

private:
    mutable std::atomic<Clock::rep> at_;
    std::unique_ptr<Waiters> waiters_;
    friend struct HttpDeadlineAccess;
};

// GET with the body read whole, up to max_body bytes; a longer body is an error (a hostile or
// broken service cannot make the program swallow gigabytes).
HttpResult http_get(const HttpRequest& request, std::size_t max_body = 64 * 1024);

// GET with the body handed over as it arrives. `on_data` returns false to close the response
// early (which is not an error). The body is never stored.
HttpResult http_get_stream(const HttpRequest& request,
                           const std::function<bool(const char* data, std::size_t size)>& on_data);

} // namespace ndf
