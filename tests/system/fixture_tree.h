#pragma once
// Builds fixture trees for the cleaner tests, always under a folder the test made itself.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace ndf::test {

inline QByteArray fs(const QString& path) {
    return QFile::encodeName(path);
}

// rwxr-xr-x, through Qt: the two-argument mkdir is POSIX only.
inline void make_dir(const QString& path) {
    QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// A file of `size` bytes; returns false when it cannot be made.
inline bool make_file(const QString& path, std::size_t size = 0) {
    const int fd = ::open(fs(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string data(size, 'x');
    const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ::close(fd);
    return ok;
}

// A socket bound at `path` and closed again: the entry stays, as a crashed program's would.
inline bool make_socket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = fs(path);
    if (fd < 0 || p.size() >= static_cast<int>(sizeof addr.sun_path)) return false;
    std::memcpy(addr.sun_path, p.constData(), p.size());
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

inline bool make_link(const QString& target, const QString& link) {
    return ::symlink(fs(target).constData(), fs(link).constData()) == 0;
}

// Exists without following a final link.
inline bool present(const QString& path) {
    struct stat st {};
    return ::lstat(fs(path).constData(), &st) == 0;
}

inline std::string native(const QString& path) {
    return fs(path).toStdString();
}

} // namespace ndf::test
