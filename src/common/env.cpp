#include "common/env.h"

#include <QDir>
#include <QProcessEnvironment>

namespace ndf {

EnvSnapshot EnvSnapshot::from_process() {
    EnvSnapshot env;
    const QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    for (const QString& key : pe.keys()) env.vars.insert(key, pe.value(key));
    return env;
}

QString EnvSnapshot::value_or(const QString& name, const QString& fallback) const {
    const QString v = vars.value(name);
    return v.isEmpty() ? fallback : v;
}

QString EnvSnapshot::home() const {
#ifdef _WIN32
    const QString h = value_or(QStringLiteral("USERPROFILE"), QDir::homePath());
#else
    const QString h = value_or(QStringLiteral("HOME"), QDir::homePath());
#endif
    return QDir::cleanPath(h);
}

QString temp_dir(const EnvSnapshot& env) {
#ifdef _WIN32
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::tempPath()));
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
