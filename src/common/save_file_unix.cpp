#include "common/save_file_native.h"
#include "common/unique_fd.h"

#include <QFile>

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

} // namespace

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
