#include "common/env.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace ndf {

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

QString account_home_dir() {
    const QString h = account_home();
    return h.isEmpty() ? h : QDir::cleanPath(h);
}

EnvSnapshot EnvSnapshot::from_process() {
    EnvSnapshot env;
    const QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    for (const QString& key : pe.keys())
        env.vars.insert(key, pe.value(key));
    return env;
}

QString EnvSnapshot::home() const {
    // Not QDir::homePath(): without HOME it gives "/", and the data would go to the root.
    QString h = value(QStringLiteral("HOME"));
    if (h.isEmpty()) h = account_home();
    if (h.isEmpty()) return {};
    return QDir::cleanPath(h);
}

QString temp_dir(const EnvSnapshot& env) {
    const QString t = env.value(QStringLiteral("TMPDIR"));
    if (t.isEmpty()) return QStringLiteral("/tmp");
    // Made absolute and clean, never resolved through links.
    return QDir::cleanPath(QDir::isAbsolutePath(t) ? t : QDir::current().absoluteFilePath(t));
}

QString config_dir(const EnvSnapshot& env) {
    const QString x = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (!x.isEmpty() && QDir::isAbsolutePath(x)) return QDir::cleanPath(x);
    const QString home = env.home();
    if (home.isEmpty()) return {};
    return home + QStringLiteral("/.config");
}

} // namespace ndf
