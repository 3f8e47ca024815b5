#include "info/report_file.h"

#include "common/save_file.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ndf;

namespace {

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Files larger than `limit` bytes cannot be written while it lives: a full disk that hits
// root too. SIGXFSZ is ignored so the write fails with EFBIG instead of killing the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = saved_;
        l.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

} // namespace

TEST(ReportFile, BytesAreUtf8WithTheFinalLineEnd) {
    struct Case {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"", "\n"},
        {"a\nb", "a\nb\n"},
        {QString::fromUtf8("prêt\u00A0!"), "pr\xC3\xAAt\xC2\xA0!\n"}, // no BOM, NBSP kept
        {"fin\n", "fin\n\n"},
    };
    for (const Case& c : cases) {
        const QByteArray crlf = QByteArray(c.bytes).replace("\n", "\r\n");
        EXPECT_EQ(report_file_bytes(c.text, LineEnd::Lf), c.bytes);
        EXPECT_EQ(report_file_bytes(c.text, LineEnd::CrLf), crlf);
        EXPECT_EQ(report_file_bytes(c.text), ON_WINDOWS ? crlf : c.bytes) << "the native end";
    }
}

TEST(ReportFile, CreatesThenReplaces) {
    test::ScratchDir dir;
    const QString path = dir.file("rapport.txt");
    EXPECT_FALSE(write_report_file(path, "premier\n"));
    EXPECT_EQ(read_all(path), "premier\n");
    EXPECT_FALSE(write_report_file(path, "second\n"));
    EXPECT_EQ(read_all(path), "second\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"rapport.txt"});
}

TEST(ReportFile, FailuresGiveAFrenchReason) {
    test::ScratchDir dir;
    write_file(dir.file("fichier"), "x");
    QDir().mkpath(dir.file("dossier"));
    struct Case {
        QString path;
        QString reason;
    };
    const Case cases[] = {
        {dir.file("fichier/rapport.txt"), "un élément du chemin n’est pas un dossier"},
        {dir.file("absent/rapport.txt"), "dossier introuvable"},
        {dir.file("dossier"), "le chemin désigne un dossier"},
    };
    for (const Case& c : cases) {
        const auto error = write_report_file(c.path, "texte\n");
        ASSERT_TRUE(error) << c.path.toStdString();
        EXPECT_EQ(*error, c.reason);
    }
    EXPECT_EQ(read_all(dir.file("fichier")), "x");
}

TEST(ReportFile, FailedWriteLeavesTheEarlierFileAsItWas) {
    test::ScratchDir dir;
    const QString path = dir.file("rapport.txt");
    write_file(path, "rapport d’hier\n");
    std::optional<QString> error;
    {
        FileSizeLimit limit(64);
        error = write_report_file(path, QByteArray(4096, 'n'));
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "fichier trop volumineux");
    EXPECT_EQ(read_all(path), "rapport d’hier\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"rapport.txt"})
        << "no temporary file left behind";
}

TEST(ReportFile, DeviceIsWrittenInPlaceNeverReplaced) {
    // A device node of our own first (the null device), then the machine's full device.
    test::ScratchDir dir;
    const QString node = dir.file("null");
    ASSERT_EQ(::mknod(node.toLocal8Bit().constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
    EXPECT_FALSE(write_report_file(node, "texte\n"));
    struct stat st {};
    ASSERT_EQ(::stat(node.toLocal8Bit().constData(), &st), 0);
    ASSERT_TRUE(S_ISCHR(st.st_mode)) << "never go on to /dev/full if a node gets replaced";

    const auto error = write_report_file("/dev/full", "texte\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "plus de place sur le disque");
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

namespace {

QByteArray name_of(const QString& path) {
    return QFile::encodeName(path);
}

// A named pipe of the test's own; its end that reads, opened on demand.
class Fifo {
public:
    explicit Fifo(const QString& path) : path_(path) {
        ok_ = ::mkfifo(name_of(path).constData(), 0600) == 0;
    }
    ~Fifo() {
        if (reader_ >= 0) ::close(reader_);
    }
    bool ok() const { return ok_; }
    // A reader that never reads: the writer fills the pipe and then waits.
    bool open_reader() {
        reader_ = ::open(name_of(path_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return reader_ >= 0;
    }
    QByteArray drain() {
        QByteArray got;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(reader_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, n);
        }
        return got;
    }
    void close_reader() {
        ::close(reader_);
        reader_ = -1;
    }
    bool still_a_fifo() const {
        struct stat st {};
        return ::lstat(name_of(path_).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    }

private:
    QString path_;
    bool ok_ = false;
    int reader_ = -1;
};

// A folder in which nothing can be made or renamed (the immutable flag: root ignores
// permission bits), while the files already in it can still be written.
class ImmutableDir {
public:
    explicit ImmutableDir(const QString& path) : path_(path) { ok_ = set(true); }
    ~ImmutableDir() {
        if (ok_) set(false);
    }
    bool ok() const { return ok_; }

private:
    bool set(bool on) {
        const int fd = ::open(name_of(path_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }
    QString path_;
    bool ok_ = false;
};

} // namespace

// A pipe is written in place, never waited for: no reader fails at once, a reader that stops
// reading fails after the time-out, and SIGPIPE from a reader that leaves ends nothing.
TEST(ReportFile, APipeNeverHoldsTheWriter) {
    test::ScratchDir dir;
    const QString path = dir.file("tube");
    Fifo fifo(path);
    ASSERT_TRUE(fifo.ok());

    QElapsedTimer t;
    t.start();
    auto error = write_report_file(path, "texte\n");
    EXPECT_LT(t.elapsed(), 1000);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "aucun programme ne lit ce tube ou ce périphérique");

    ASSERT_TRUE(fifo.open_reader());
    EXPECT_FALSE(write_report_file(path, "lu en entier\n"));
    EXPECT_EQ(fifo.drain(), "lu en entier\n");

    // More than the pipe holds, and nobody reading it.
    t.restart();
    error = write_report_file(path, QByteArray(4 << 20, 'r'));
    const qint64 took = t.elapsed();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "le destinataire n’a pas tout lu en 3 s");
    EXPECT_GE(took, DEVICE_WRITE_TIMEOUT_MS - 100);
    EXPECT_LT(took, DEVICE_WRITE_TIMEOUT_MS + 2000);
    fifo.drain();

    fifo.close_reader();
    ASSERT_TRUE(fifo.open_reader());
    fifo.close_reader(); // gone between the open and the write: the write meets no reader
    error = write_report_file(path, "x\n");
    ASSERT_TRUE(error);
    EXPECT_TRUE(fifo.still_a_fifo());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"tube"});
}

// Where no temporary file can be made beside it, the file is rewritten in place, but only
// once its new length is reserved: a full disk leaves the earlier report whole.
TEST(ReportFile, InPlaceSaveReservesItsLengthFirst) {
    test::ScratchDir dir;
    const QString path = dir.file("rapport.txt");
    const QByteArray earlier = QByteArray(3000, 'h') + "fin d’hier\n";
    write_file(path, earlier);
    ImmutableDir frozen(dir.path());
    if (!frozen.ok()) GTEST_SKIP() << "this file system has no immutable flag";

    std::optional<QString> error;
    {
        FileSizeLimit limit(4096);
        error = write_report_file(path, QByteArray(8192, 'n'));
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "fichier trop volumineux");
    EXPECT_EQ(read_all(path), earlier) << "the earlier report, whole";

    EXPECT_FALSE(write_report_file(path, "court\n"));
    EXPECT_EQ(read_all(path), "court\n") << "shorter: the rest cut off";
    const QByteArray longer(10000, 'l');
    EXPECT_FALSE(write_report_file(path, longer));
    EXPECT_EQ(read_all(path), longer);
}

// Where the file system reserves no space itself (NFS before 4.2, most FUSE file systems),
// the C library does it by reading each block and writing a byte into it: the in-place save
// must be able to read the file it rewrites. The child's kernel answers fallocate as such a
// file system does.
TEST(ReportFile, InPlaceSaveWorksWhereTheFileSystemCannotReserve) {
#ifndef __x86_64__
    GTEST_SKIP() << "the filter below is written for x86-64";
#else
    test::ScratchDir dir;
    const QString path = dir.file("rapport.txt");
    write_file(path, QByteArray(3000, 'h'));
    ImmutableDir frozen(dir.path());
    if (!frozen.ok()) GTEST_SKIP() << "this file system has no immutable flag";
    const QByteArray longer(10000, 'l');
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
            ::_exit(2);
        const auto error = write_report_file(path, longer);
        if (error) std::fprintf(stderr, "%s\n", error->toLocal8Bit().constData());
        ::_exit(error ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no seccomp filter can be set here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save failed";
    EXPECT_EQ(read_all(path), longer);
#endif
}

// The dialog decodes a name that is not UTF-8 with U+FFFD: the chosen file cannot be named
// again, so nothing is written rather than a file of another name.
TEST(ReportFile, ANameThatCouldNotBeDecodedIsRefused) {
    test::ScratchDir dir;
    const QString path = dir.file(QString::fromUtf8("rapport-\xff.txt"));
    ASSERT_TRUE(path.contains(QChar::ReplacementCharacter));
    const auto error = write_report_file(path, "texte\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "le nom du fichier contient des caractères illisibles ; choisissez un autre "
                      "nom");
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
