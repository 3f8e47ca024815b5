#include "network/address_jobs.h"

#include "common/text.h"

#include <QStringDecoder>

namespace ndf {

namespace {

bool address_char(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == ':' ||
           u == '.';
}

} // namespace

QString accepted_address(const QByteArray& body) {
    // Every invalid sequence becomes U+FFFD, which then fails the test; a leading byte-order
    // mark is kept as a character too (fromUtf8 would drop it).
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = trim(decode(body));
    if (text.isEmpty()) return {};
    for (QChar c : text)
        if (!address_char(c)) return {};
    return text;
}

void local_ip_job(Reporter& reporter, const LocalAddressProbe& probe) {
    reporter.post(QStringLiteral("\n=== IP locale ==="));
    const LocalAddress r = probe();
    if (r.address)
        reporter.post(QStringLiteral("IP locale : ") + *r.address);
    else
        reporter.post(QStringLiteral("Erreur IP locale : ") + r.error);
}

void public_ip_job(Reporter& reporter, const QStringList& services, const HttpFetch& fetch) {
    reporter.post(QStringLiteral("\n=== IP publique ==="));
    for (const QString& url : services) {
        HttpRequest request;
        request.url = url;
        request.headers.append(
            {QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Mozilla/5.0 Norvane Diduviz")});
        request.connect_timeout = std::chrono::seconds(10);
        request.idle_timeout = std::chrono::seconds(10);
        // A service that trickles its answer would hold the job for hours: it fails like any
        // other after 30 s in all, and the next one is asked.
        request.total_timeout = std::chrono::seconds(30);
        HttpResult result;
        try {
            result = fetch(request);
        } catch (...) {
            continue; // a failed service is passed over silently
        }
        if (!result.ok) continue;
        const QString address = accepted_address(result.body);
        if (address.isEmpty()) continue;
        reporter.post(QStringLiteral("IP publique : ") + address);
        reporter.sound(QStringLiteral("success.wav"));
        return;
    }
    reporter.post(QStringLiteral("IP publique impossible à récupérer. Vérifiez pare-feu, "
                                 "antivirus ou blocage navigateur."));
    reporter.sound(QStringLiteral("alert.wav"));
}

} // namespace ndf
