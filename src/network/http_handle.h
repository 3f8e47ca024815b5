#pragma once
// For the client's own files: what every libcurl handle of the program sets, for a handle
// made elsewhere than http_client.cpp (the kept connection of the latency trips).
#include "network/http_client.h"

#include <curl/curl.h>

namespace ndf {

// A new easy handle, libcurl initialised first; null when it cannot be made.
CURL* http_new_handle();
// The request's headers as libcurl takes them (null for none); freed with curl_slist_free_all.
curl_slist* http_header_list(const HttpRequest& request);
// The URL, GET, protocols, redirects, certificate checks, the
// platform's trust store and proxy, and the request's name cache. `url` and `headers` must
// outlive the handle's transfers.
void http_setup_handle(CURL* easy, const HttpRequest& request, const QByteArray& url,
                       curl_slist* headers);

} // namespace ndf
