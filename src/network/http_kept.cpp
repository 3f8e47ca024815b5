/*
 * Repeats one GET on a single libcurl easy handle, so that a connection left open by one trip can
 * serve the next. The constructor sets what stays the same between trips; trip() then lends the
 * handle its own buffers, runs the transfer, adds to the running totals and sorts the outcome.
 * Nothing here locks, so trips on one object must not overlap.
 */
#include "network/http_kept.h"

#include "network/http_handle.h"

#include <chrono>

namespace ndf {

namespace {

struct Body {
    std::size_t seen = 0;
    std::size_t max = 0;
    bool too_long = false;
};

size_t on_body(char*, size_t size, size_t count, void* user) {
    auto* b = static_cast<Body*>(user);
    b->seen += size * count;
    // With max 1024, the 1024th byte passes and the 1025th fails. Returning 0 for a non-empty
    // chunk makes libcurl abort the transfer.
    if (b->seen > b->max) {
        b->too_long = true;
        return 0;
    }
    return size * count;
}

} // namespace

HttpKeptConnection::HttpKeptConnection(HttpRequest request, std::size_t max_body)
    : request_(std::move(request)), max_body_(max_body), url_(request_.url.toUtf8()),
      headers_(http_header_list(request_)) {
    CURL* easy = http_new_handle();
    easy_ = easy;
    if (!easy) return;
    http_setup_handle(easy, request_, url_, headers_);
    // Must follow http_setup_handle, which sets redirects itself.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request_.connect_timeout.count()));
    // libcurl reads a timeout of 0 as no limit, hence the replacement.
    const auto whole = request_.total_timeout.count() > 0 ? request_.total_timeout
                                                          : std::chrono::milliseconds(6000);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(whole.count()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
}

HttpKeptConnection::~HttpKeptConnection() {
    if (easy_) curl_easy_cleanup(static_cast<CURL*>(easy_));
    curl_slist_free_all(headers_);
}

HttpTrip HttpKeptConnection::trip() {
    HttpTrip t;
    CURL* easy = static_cast<CURL*>(easy_);
    if (!easy) {
        t.error = QStringLiteral("initialisation HTTP impossible");
        return t;
    }
    Body body;
    body.max = max_body_;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode code = curl_easy_perform(easy);
    // errbuf dies with this call, while the handle lives on.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

    long status = 0, connects = 0, request_size = 0, header_size = 0;
    curl_off_t pre = 0, start = 0, downloaded = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_size);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &header_size);
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pre);
    curl_easy_getinfo(easy, CURLINFO_STARTTRANSFER_TIME_T, &start);
    // Zero when the connection was reused. Both totals grow before the outcome is judged, so
    // failed trips count too.
    connections_ += int(connects);
    bytes_ += std::uint64_t(request_size) + std::uint64_t(header_size) + std::uint64_t(downloaded);

    // Tested before code, which would only report a write error here.
    if (body.too_long) {
        t.error = QStringLiteral("réponse trop longue (plus de %1 octets)").arg(max_body_);
    } else if (code != CURLE_OK) {
        t.error = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(code)).trimmed();
    } else if (status < 200 || status > 299) {
        t.error = QStringLiteral("HTTP %1").arg(status);
    } else {
        t.ok = true;
        // Both times are microseconds since the transfer began, so connecting cancels out: 45000 -
        // 30000 gives 15 ms.
        t.ms = double(start - pre) / 1000.0;
    }
    return t;
}

} // namespace ndf
