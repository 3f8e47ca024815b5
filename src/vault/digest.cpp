/*
 * Computes HMAC-SHA256 over a password's bytes under a key held for the whole process, so digests
 * can be compared only within one run.
 */
#include "vault/digest.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <array>

namespace ndf {

namespace {

const QByteArray& digest_key() {
    // A local static is initialised once, even if several threads arrive together, so each digest
    // uses the same key.
    static const QByteArray key = [] {
        std::array<quint32, 8> words{};
        QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
        const QByteArray k(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof words));
        wipe_bytes(words.data(), sizeof words);
        return k;
    }();
    return key;
}

} // namespace

QByteArray password_digest(const SecretBytes& utf8) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, digest_key());
    mac.addData(reinterpret_cast<const char*>(utf8.data()), qsizetype(utf8.size()));
    return mac.result();
}

} // namespace ndf
