#pragma once
// Every reader and writer of the `password` column goes through protect_password and
// reveal_password. A stored value is read in one of three ways: without a known prefix it is
// a password stored plain; with this platform's prefix it opens to the password; any other
// known form, or one that fails to open, is unreadable here and is never shown as it stands.
#include "common/env.h"

#include <QString>

#include <memory>

namespace ndf {

namespace native {
class Sealer;
}

inline const QString DPAPI_PREFIX = QStringLiteral("dpapi:");
inline const QString SECRETBOX_PREFIX = QStringLiteral("sbx1:");

enum class Reading { Plain, Revealed, Unreadable };

struct RevealedPassword {
    Reading outcome = Reading::Unreadable;
    QString password; // empty when unreadable
};

// The folder of the per-user key: "Norvane Diduviz Free" in the configuration folder.
QString key_dir(const EnvSnapshot& env);

// The protection of one vault operation; the key is read at most once.
class Protection {
public:
    explicit Protection(const QString& key_dir);
    ~Protection();
    Protection(const Protection&) = delete;
    Protection& operator=(const Protection&) = delete;

    // The text to store. Throws VaultError.
    QString protect_password(const QString& password);
    RevealedPassword reveal_password(const QString& stored);

private:
    std::unique_ptr<native::Sealer> sealer_;
};

} // namespace ndf
