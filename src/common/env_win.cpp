#include "common/env.h"

#include <QDir>
#include <QProcessEnvironment>

namespace ndf {

EnvSnapshot EnvSnapshot::from_process() {
    EnvSnapshot env;
    const QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    // Windows names are case-insensitive and its own block spells "windir" in lower case.
    for (const QString& key : pe.keys())
        env.vars.insert(key.toUpper(), pe.value(key));
    return env;
}

winfs::EnvLookup win_lookup(const EnvSnapshot& env) {
    return [&env](std::wstring_view name) -> std::optional<std::wstring> {
        const QString key = QString::fromWCharArray(name.data(), qsizetype(name.size()));
        if (!env.is_set(key)) return std::nullopt;
        return env.value(key).toStdWString();
    };
}

QString account_home_dir() {
    const QString h = QString::fromStdWString(winfs::account_profile_folder());
    return h.isEmpty() ? h : QDir::cleanPath(h);
}

QString EnvSnapshot::home() const {
    return QDir::cleanPath(QString::fromStdWString(winfs::profile_folder(win_lookup(*this))));
}

QString temp_dir(const EnvSnapshot&) {
    // QDir::tempPath() resolves links and gives nothing for a missing folder.
    return QString::fromStdWString(winfs::temp_folder());
}

QString config_dir(const EnvSnapshot& env) {
    return QDir::cleanPath(env.value_or(QStringLiteral("APPDATA"), env.home()));
}

} // namespace ndf
