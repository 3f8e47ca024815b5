#include "common/save_file_native.h"

#include "common/private_file.h"
#include "common/unique_fd.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ndf::save_native {

namespace {

// A reader that goes away mid-write raises SIGPIPE, which would end the program: it is
// blocked on this thread for the write, and one raised meanwhile is taken back.
class NoSigpipe {
public:
    NoSigpipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~NoSigpipe() {
        if (!was_pending_) {
            const timespec none{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t pipe_{}, old_{};
    bool was_pending_ = false;
};

// Writes every byte, or fails with errno set. Qt accepts a short write (the file size limit,
// a disk filling up) as success and would commit a cut file: the rest is written until the
// system refuses it with a reason.
bool write_all(QFileDevice& file, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

} // namespace

std::optional<Failure> write_whole(const QString& path, const QByteArray& bytes, FileAccess access,
                                   bool* not_private) {
    QSaveFile file(path);
    // Never Qt's own direct-write fallback: it truncates first, and a full disk then leaves
    // a cut file in place of the earlier one.
    file.setDirectWriteFallback(false);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Failure{errno, file.errorString(), true};
    // A save file takes the permissions of the file it replaces: a secret must not. A file
    // system that cannot make it private does not stop the save; the caller says so.
    if (access == FileAccess::OwnerOnly) {
        const Privacy p = make_private(file.handle());
        if (p.failed) {
            file.cancelWriting();
            return Failure{p.err, {}};
        }
        if (not_private) *not_private = !p.made_private;
    }
    if (!write_all(file, bytes)) {
        const int err = errno;
        file.cancelWriting();
        return Failure{err, file.errorString()};
    }
    errno = 0;
    if (!file.commit()) return Failure{errno, file.errorString()};
    return std::nullopt;
}

std::optional<Failure> write_device(const QString& path, const QByteArray& bytes, int timeout_ms) {
    // Non-blocking: a pipe without a reader fails with ENXIO instead of waiting for one.
    const int raw =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (raw < 0) return Failure{errno, {}};
    UniqueFd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Failure{errno, {}};
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return Failure{0, QStringLiteral("le fichier a changé pendant l’enregistrement")};

    NoSigpipe guard;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return Failure{n < 0 ? errno : EIO, {}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Failure{ETIMEDOUT, {}};
        pollfd p{fd.get(), POLLOUT, 0};
        const int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno != EINTR) return Failure{errno, {}};
        if (r == 0) return Failure{ETIMEDOUT, {}};
        // POLLERR or POLLHUP: the next write says why.
    }
    return std::nullopt;
}

std::optional<Failure> write_in_place(const QString& path, const QByteArray& bytes) {
    // O_NONBLOCK: should the file have been swapped for a pipe, no wait for a reader. Read
    // access too where the file allows it: on a file system that reserves no space itself
    // (NFS before 4.2, most FUSE ones) the C library reads each block it reserves.
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int raw = ::open(name.constData(), O_RDWR | flags);
    if (raw < 0 && errno == EACCES) raw = ::open(name.constData(), O_WRONLY | flags);
    if (raw < 0) return Failure{errno, {}};
    UniqueFd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Failure{errno, {}};
    if (!S_ISREG(st.st_mode))
        return Failure{0, QStringLiteral("le fichier a changé pendant l’enregistrement")};
    // The space first: a disk that fills up must not leave the earlier file cut.
    if (bytes.size() > 0) {
        const int err = ::posix_fallocate(fd.get(), 0, off_t(bytes.size()));
        if (err != 0) {
            if (::ftruncate(fd.get(), st.st_size) != 0) {
                // Nothing more can be done; the reason below is the one that counts.
            }
            return Failure{err, {}};
        }
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd.get(), bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Failure{n < 0 ? errno : EIO, {}};
        done += n;
    }
    if (::ftruncate(fd.get(), off_t(bytes.size())) != 0) return Failure{errno, {}};
    if (::fsync(fd.get()) != 0) return Failure{errno, {}};
    return std::nullopt;
}

} // namespace ndf::save_native
