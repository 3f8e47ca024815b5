#include "vault/protect.h"

#include "vault/protect_native.h"
#include "vault/vault_error.h"

#include <QFile>

namespace ndf {

QString key_dir(const EnvSnapshot& env) {
    return config_dir(env) + QStringLiteral("/Norvane Diduviz Free");
}

Protection::Protection(const QString& key_dir)
    : sealer_(std::make_unique<native::Sealer>(QFile::encodeName(key_dir).toStdString())) {
}

Protection::~Protection() = default;

QString Protection::protect_password(const QString& password) {
    try {
        return QString::fromStdString(sealer_->seal(password.toStdString()));
    } catch (const native::ProtectError& e) {
        throw VaultError(QString::fromUtf8(e.what()));
    }
}

RevealedPassword Protection::reveal_password(const QString& stored) {
    if (!stored.startsWith(DPAPI_PREFIX) && !stored.startsWith(SECRETBOX_PREFIX))
        return {Reading::Plain, stored};
    const QString own =
        QString::fromUtf8(native::own_prefix().data(), qsizetype(native::own_prefix().size()));
    if (!stored.startsWith(own)) return {Reading::Unreadable, {}};
    const auto plain = sealer_->open(stored.toStdString());
    if (!plain) return {Reading::Unreadable, {}};
    return {Reading::Revealed, QString::fromStdString(*plain)};
}

} // namespace ndf
