#pragma once
// One connection kept alive for many small requests, the latency trips of the speed test: a
// libcurl easy handle kept from one request to the next, so that each request after the
// first goes on the connection the first one opened.
#include "network/http_client.h"

#include <QString>

#include <cstddef>
#include <cstdint>

struct curl_slist;

namespace ndf {

struct HttpTrip {
    bool ok = false;
    double ms = 0; // from the request sent to the first byte of the answer
    QString error;
};

class HttpKeptConnection {
public:
    // `request.total_timeout` bounds each trip (6 s when 0), `request.connect_timeout` its
    // connecting when the connection must be opened (again). Redirects are not followed: a
    // trip is one request. A body longer than `max_body` fails the trip.
    explicit HttpKeptConnection(HttpRequest request, std::size_t max_body = 1024);
    ~HttpKeptConnection();
    HttpKeptConnection(const HttpKeptConnection&) = delete;
    HttpKeptConnection& operator=(const HttpKeptConnection&) = delete;

    // One GET, its body read whole (the connection stays usable) and dropped.
    HttpTrip trip();
    // Bytes of every trip so far: requests, answers' headers and bodies.
    std::uint64_t bytes() const { return bytes_; }
    // Connections opened so far (1 when every trip reused the first).
    int connections() const { return connections_; }

private:
    HttpRequest request_;
    std::size_t max_body_;
    QByteArray url_;
    curl_slist* headers_ = nullptr;
    void* easy_ = nullptr;
    std::uint64_t bytes_ = 0;
    int connections_ = 0;
};

} // namespace ndf
