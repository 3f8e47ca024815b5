#pragma once
// Keyed digests of passwords: equal passwords have equal digests, and a digest kept in memory
// tells nothing about the password without the key, which lives only as long as the process.
#include "vault/secret_bytes.h"

#include <QByteArray>

namespace ndf {

// HMAC-SHA256 of the bytes under a random key made at the first call.
QByteArray password_digest(const SecretBytes& utf8);

} // namespace ndf
