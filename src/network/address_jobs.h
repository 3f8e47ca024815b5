#pragma once
// The local-address and public-address jobs.
#include "common/reporter.h"
#include "network/http_client.h"
#include "network/local_address.h"

#include <QStringList>

#include <functional>

namespace ndf {

// One GET with the body read whole; the program passes http_get, tests their own.
using HttpFetch = std::function<HttpResult(const HttpRequest&)>;

// The whole answer of an address service, decoded and trimmed; empty when it is not made of
// hexadecimal digits, colons and full stops alone.
QString accepted_address(const QByteArray& body);

void local_ip_job(Reporter& reporter, const LocalAddressProbe& probe);

// Asks `services` in turn; the first accepted answer wins.
void public_ip_job(Reporter& reporter, const QStringList& services, const HttpFetch& fetch);

} // namespace ndf
