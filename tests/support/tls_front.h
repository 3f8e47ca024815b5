#pragma once
// Under Wine the tests' servers speak plain HTTP (no OpenSSL for mingw); the Wine runner may
// put a TLS front before them (tests/support/tls_front.cpp, NDF_WINE_TLS=1), whose certificate
// the test CA signed and which Wine's system store trusts. These give a server's address
// through it, empty when there is no front.
#include "support/test_server.h"

#include <QString>
#include <QUrl>

namespace ndf::test {

enum class FrontCert {
    Trusted,     // signed by the test CA for 127.0.0.1 and localhost
    SelfSigned,  // for the same names, signed by nobody trusted
    AnotherName, // signed by the test CA for another name only
};

inline QString tls_front_url(const TestServer& server, const QByteArray& path,
                             FrontCert cert = FrontCert::Trusted) {
    const char* var = cert == FrontCert::Trusted      ? "NDF_TLS_FRONT"
                      : cert == FrontCert::SelfSigned ? "NDF_TLS_FRONT_UNTRUSTED"
                                                      : "NDF_TLS_FRONT_OTHER";
    const QString front = qEnvironmentVariable(var);
    if (front.isEmpty()) return {};
    const int backend = QUrl(server.http_url("/")).port();
    return QStringLiteral("https://127.0.0.1:%1/%2").arg(front).arg(backend) +
           QString::fromLatin1(path);
}

// The test CA as a Windows path, for the CA-file path of the HTTP client.
inline QString tls_front_ca() {
    return qEnvironmentVariable("NDF_TLS_CA");
}

} // namespace ndf::test
