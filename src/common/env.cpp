#include "common/env.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#ifdef _WIN32
#include "common/win_folders.h"
#else
#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>
#endif

namespace ndf {

EnvSnapshot EnvSnapshot::from_process() {
    EnvSnapshot env;
    const QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
#ifdef _WIN32
    // Windows names are case-insensitive and its own block spells "windir" in lower case.
    for (const QString& key : pe.keys())
        env.vars.insert(key.toUpper(), pe.value(key));
#else
    for (const QString& key : pe.keys())
        env.vars.insert(key, pe.value(key));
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

#ifndef _WIN32
namespace {
// The home folder of the account running the program, from the password database.
QString account_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? std::size_t(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == ERANGE)
        buf.resize(buf.size() * 2);
    if (!found || !found->pw_dir || !*found->pw_dir) return {};
    return QFile::decodeName(found->pw_dir);
}
} // namespace
#endif

QString account_home_dir() {
#ifdef _WIN32
    const QString h = QString::fromStdWString(winfs::account_profile_folder());
#else
    const QString h = account_home();
#endif
    return h.isEmpty() ? h : QDir::cleanPath(h);
}

QString EnvSnapshot::value_or(const QString& name, const QString& fallback) const {
    const QString v = vars.value(name);
    return v.isEmpty() ? fallback : v;
}

QString EnvSnapshot::home() const {
#ifdef _WIN32
    const QString h = QString::fromStdWString(winfs::profile_folder(win_lookup(*this)));
#else
    // Not QDir::homePath(): without HOME it gives "/", and the data would go to the root.
    QString h = value(QStringLiteral("HOME"));
    if (h.isEmpty()) h = account_home();
    if (h.isEmpty()) return {};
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
    const QString home = env.home();
    if (home.isEmpty()) return {};
    return home + QStringLiteral("/.config");
#endif
}

} // namespace ndf
