// The listing, the export and a store on a vault of 10,000 entries, against the sqlite3 command
// selecting the same columns ordered by service into a file. Run through scripts/sandbox:
//   scripts/sandbox build/bench/vault/vault_bench
#include "app/app.h"
#include "app/app_deps.h"
#include "app/folders.h"
#include "common/env.h"
#include "vault/protect.h"
#include "vault_rows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ndf;

namespace {

// Runs the program's own App without a user, on a vault filled directly through SQL, and compares
// its listing and export with the sqlite3 command. main sets the folders, builds App with a silent
// player and dialogs that answer by themselves, then fills the table and times App's methods. The
// measures that only read come before the saves, so those saves do not change the vault they are
// taken on.
constexpr int ENTRIES = 10000;
constexpr int RUNS = 7;

// Keeps sound playback out of the timings.
class SilentPlayer final : public SoundPlayer {
public:
    void play(const QString&) override {}
};

// Answers at once where a person would be waited for: yes to a question, `path` for a file to
// save. Errors go to stderr, so a failed step leaves a trace beside its figure.
class BenchDialogs final : public Dialogs {
public:
    QString path;
    void info(QWidget*, const QString&, const QString&) override {}
    void warning(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
    bool ask_yes_no(QWidget*, const QString&, const QString&) override { return true; }
    QString save_txt(QWidget*, const QString&) override { return path; }
};

// Creates no table, so the database must already have one. The rows are committed when `rows` goes
// out of scope, before the first timing.
void fill(const QString& db_path, const QString& keys) {
    Protection protection(keys);
    bench::RowWriter rows(db_path);
    for (int i = 0; i < ENTRIES; ++i) {
        const QByteArray pw =
            protection.protect_password(QStringLiteral("Mot-de-passe-%1!xY").arg(i), {}).toUtf8();
        rows.add(bench::service_of(i), bench::user_of(i), pw, "2024-03-04 05:06:07");
    }
}

// Nothing is run beforehand to warm up; a slow first run is one value of seven, and the fourth
// smallest (index 3) is returned.
template <typename F> double median_ms(F&& run) {
    std::vector<double> times;
    for (int i = 0; i < RUNS; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which chooses its platform plugin when constructed. A value
    // already set is kept, so the bench can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const EnvSnapshot env = EnvSnapshot::from_process();
    QString error;
    const auto f = resolve_folders(env, QCoreApplication::applicationDirPath(), &error);
    if (!f) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    set_folders(*f);
    // Removed before App is built, so that the vault holds the rows of this fill and none from an
    // earlier run.
    QFile::remove(f->db_path);

    auto dialogs = std::make_shared<BenchDialogs>();
    // `dialogs` stays shared after deps is moved into App, which lets the export's size be read
    // through the same path later.
    dialogs->path = f->data_dir + QStringLiteral("/export.txt");
    AppDeps deps;
    deps.player = std::make_shared<SilentPlayer>();
    deps.dialogs = dialogs;
    App app(std::move(deps));
    fill(f->db_path, f->key_dir);

    const double listing = median_ms([&] { app.refresh_passwords(); });
    // Lines that each end in a line break leave one empty block after them: 3 lines make 4 blocks.
    const int lines = app.pwd_list->blockCount() - 1;
    const double exported = median_ms([&] { app.export_passwords(); });
    const qint64 export_size = QFile(dialogs->path).size();

    const QString cli_out = f->data_dir + QStringLiteral("/sqlite3.txt");
    // Process start-up is included. The output file is truncated at each start, so its size is
    // that of one run. The password column comes out as stored, with nothing revealed.
    const double cli = median_ms([&] {
        QProcess p;
        p.setStandardOutputFile(cli_out);
        p.start(QStringLiteral("sqlite3"),
                {f->db_path, QStringLiteral("SELECT service, username, password, created_at FROM "
                                            "passwords ORDER BY service")});
        p.waitForFinished(-1);
    });
    const qint64 cli_size = QFile(cli_out).size();

    // Storing reads the vault's protected values first, to check the key against them.
    app.service->setText(QStringLiteral("nouveau"));
    app.username->setText(QStringLiteral("moi"));
    app.pwd->setText(QStringLiteral("secret"));
    const double saved = median_ms([&] { app.save_pwd(); });
    // The same read on its own, to show how much of a save it accounts for.
    const double checked = median_ms([&] { (void)held_protected_values(f->db_path); });

    std::printf("entries                    %d\n", ENTRIES);
    std::printf("sqlite3 select into file   %8.2f ms  (%lld bytes)\n", cli, (long long)cli_size);
    std::printf("refresh_passwords          %8.2f ms  (%d lines)  %.2f x sqlite3\n", listing, lines,
                listing / cli);
    std::printf("export_passwords           %8.2f ms  (%lld bytes)  %.2f x sqlite3\n", exported,
                (long long)export_size, exported / cli);
    std::printf("save_pwd (listing redrawn) %8.2f ms\n", saved);
    std::printf("  of which the key check   %8.2f ms  (held_protected_values)\n", checked);
    std::printf("median of %d runs each\n", RUNS);
    std::fflush(stdout);
    std::_Exit(0);
}
