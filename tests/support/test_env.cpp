#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

#include <cstdlib>

namespace ndf::test {

namespace {
QString g_root;
}

void isolate_process_environment() {
    // One owner-only folder under the machine's temporary folder, made once; everything
    // else lives below it.
    QTemporaryDir made(QDir::tempPath() + "/ndf-test-XXXXXX");
    if (!made.isValid()) std::abort();
    made.setAutoRemove(false);
    g_root = made.path();
    const QStringList subdirs = {"home", "tmp",    "appdata", "localappdata",
                                 "data", "config", "runtime"};
    for (const QString& d : subdirs)
        QDir().mkpath(g_root + "/" + d);
    QFile::setPermissions(g_root + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", (g_root + "/home").toLocal8Bit());
    qputenv("USERPROFILE", (g_root + "/home").toLocal8Bit());
    qputenv("TMPDIR", (g_root + "/tmp").toLocal8Bit());
    qputenv("APPDATA", (g_root + "/appdata").toLocal8Bit());
    qputenv("LOCALAPPDATA", (g_root + "/localappdata").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (g_root + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (g_root + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (g_root + "/home/.cache").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (g_root + "/runtime").toLocal8Bit());

    // The DNS commands are stand-ins on the tests' own PATH: the real resolvectl, run as
    // root, would reset this machine's resolver.
    QDir().mkpath(g_root + "/bin");
    for (const char* name : {"resolvectl", "ipconfig"}) {
        QFile f(g_root + "/bin/" + name);
        if (!f.open(QIODevice::WriteOnly)) {
            remove_sandbox_root();
            std::abort();
        }
        f.write(QByteArray("#!/bin/sh\necho \"") + name + " $*: OK\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", (g_root + "/bin" + QDir::listSeparator()).toLocal8Bit() + qgetenv("PATH"));
}

QString sandbox_root() {
    return g_root;
}

void remove_sandbox_root() {
    if (g_root.isEmpty()) return;
    QDir(g_root).removeRecursively();
    g_root.clear();
}

QString asset_base_dir() {
#ifdef NDF_ASSETS_BESIDE_TESTS
    // Under Wine the build folder has no drive; the tests' own folder holds a copy.
    return QCoreApplication::applicationDirPath();
#else
    return QStringLiteral(NDF_BINARY_DIR);
#endif
}

ScratchDir::ScratchDir() : dir_(g_root + "/tmp/scratch-XXXXXX") {
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace ndf::test
