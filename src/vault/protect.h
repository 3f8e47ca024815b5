#pragma once
// Every reader and writer of the `password` column goes through protect_password and
// reveal_password. A stored value is in a protected form only when its prefix is followed by
// base64 of a blob of that form's shape; anything else is a password stored plain, returned
// as it is. This platform's form opens to the password; another platform's form, or one that
// fails to open, is unreadable here and is never shown as it stands.
#include "common/env.h"
#include "vault/secret_bytes.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace ndf {

namespace native {
class Sealer;
}

inline const QString DPAPI_PREFIX = QStringLiteral("dpapi:");
inline const QString SECRETBOX_PREFIX = QStringLiteral("sbx1:");

enum class StoredForm {
    Plain,     // the password itself
    Secretbox, // "sbx1:" + base64 of nonce, tag and ciphertext (Unix)
    Dpapi,     // "dpapi:" + base64 of a DPAPI blob (Windows)
};

// Which form a stored value is in: a known prefix followed by canonical base64 (standard
// alphabet, padded) of at least a nonce and a tag for "sbx1:", of a blob that begins with the
// DPAPI header (version 1 and the provider's identifier) for "dpapi:". Anything else is Plain.
StoredForm stored_form(const QString& stored);

// True for a value in this platform's protected form, the one reveal_password can open.
bool is_own_protected_form(const QString& stored);

// The vault's values in this platform's protected form, newest first. Throws VaultError.
QStringList held_protected_values(const QString& db_path);

// The UTF-8 bytes of `text` into `out`, with no other copy made on the way.
void utf8_into(QStringView text, SecretBytes& out);

enum class Reading { Plain, Revealed, Unreadable };

struct RevealedPassword {
    Reading outcome = Reading::Unreadable;
    QString password; // empty when unreadable
};

// The per-user key's file name, in key_dir (Unix).
inline const QString KEY_FILE_NAME = QStringLiteral("vault.key");

// The folder of the per-user key: "Norvane Diduviz Free" in the configuration folder; empty
// when no configuration folder is known.
QString key_dir(const EnvSnapshot& env);

// Removes what a killed first store left in the key folder (old temporary key files); run
// once at start.
void remove_stale_key_files(const QString& key_dir);

// The protection of one vault operation; the key is read at most once.
class Protection {
public:
    // `vault_path` is only named in the errors that advise moving the vault aside.
    explicit Protection(const QString& key_dir, const QString& vault_path = {});
    ~Protection();
    Protection(const Protection&) = delete;
    Protection& operator=(const Protection&) = delete;

    // The text to store. `held` is every value the vault holds in this platform's protected
    // form (held_protected_values), newest first: only when it is empty may a missing key be
    // made, and otherwise the key must open one of them, so that one vault never mixes two
    // keys. Throws VaultError.
    QString protect_password(const QString& password, const QStringList& held);
    // The password of a stored value, and whether it was plain, opened or unreadable.
    RevealedPassword reveal_password(const QString& stored);
    // The same on the bytes the vault holds: a plain value comes back byte for byte, even
    // where it is not UTF-8. Empty when unreadable.
    QByteArray reveal_bytes(const QByteArray& stored, Reading* outcome);
    // For a vault holding values in this platform's protected form: throws VaultError, with
    // the reason a store gives, when the key cannot be read at all. Those values are then
    // not another account's, and must not be taken for such.
    void require_key();
    // The password's UTF-8 bytes into `out`, no QString or other copy of it made: for the
    // digests and estimates that must not keep stored passwords in memory. `out` is empty
    // when unreadable.
    Reading reveal_secret(const QString& stored, SecretBytes& out);

private:
    std::unique_ptr<native::Sealer> sealer_;
};

} // namespace ndf
