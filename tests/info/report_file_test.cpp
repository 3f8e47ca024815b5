#include "info/report_file.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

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
#ifdef _WIN32
        EXPECT_EQ(report_file_bytes(c.text), QByteArray(c.bytes).replace("\n", "\r\n"));
#else
        EXPECT_EQ(report_file_bytes(c.text), c.bytes);
#endif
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
