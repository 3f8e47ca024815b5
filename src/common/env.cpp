#include "common/env.h"

#include <QDir>
#include <QProcessEnvironment>

#ifdef _WIN32
#include "common/win_folders.h"
#endif

namespace ndf {

EnvSnapshot EnvSnapshot::from_process() {
    EnvSnapshot env;
    const QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
#ifdef _WIN32
    // Windows names are case-insensitive and its own block spells "windir" in lower case.
    for (const QString& key : pe.keys()) env.vars.insert(key.toUpper(), pe.value(key));
#else
    for (const QString& key : pe.keys()) env.vars.insert(key, pe.value(key));
#endif
    return env;
}

#ifdef _WIN32
winfs::EnvLookup win_lookup(const EnvSnapshot& env) {
    return [&env](std::wstring_view name) -> std::optional<std::wstring> {
        const QString key = QString::fromWCharArray(name.data(), qsizetype(name.size()));
        if (!env.is_set(key)) return std::nullopt;
        return env.value(key).toStdWString();
    };
}
#endif

QString EnvSnapshot::value_or(const QString& name, const QString& fallback) const {
    const QString v = vars.value(name);
    return v.isEmpty() ? fallback : v;
}

QString EnvSnapshot::home() const {
#ifdef _WIN32
    const QString h = QString::fromStdWString(winfs::profile_folder(win_lookup(*this)));
#else
    const QString h = value_or(QStringLiteral("HOME"), QDir::homePath());
#endif
    return QDir::cleanPath(h);
}

QString temp_dir(const EnvSnapshot& env) {
#ifdef _WIN32
    // QDir::tempPath() resolves links and gives nothing for a missing folder.
    return QString::fromStdWString(winfs::temp_folder());
#else
    const QString t = env.value(QStringLiteral("TMPDIR"));
    if (t.isEmpty()) return QStringLiteral("/tmp");
    // Made absolute and clean, never resolved through links.
    return QDir::cleanPath(QDir::isAbsolutePath(t) ? t : QDir::current().absoluteFilePath(t));
#endif
}

QString config_dir(const EnvSnapshot& env) {
#ifdef _WIN32
    return QDir::cleanPath(env.value_or(QStringLiteral("APPDATA"), env.home()));
#else
    const QString x = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (!x.isEmpty() && QDir::isAbsolutePath(x)) return QDir::cleanPath(x);
    return env.home() + QStringLiteral("/.config");
#endif
}

} // namespace ndf
