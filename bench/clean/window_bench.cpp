// The cleaning as the window shows it: TMPDIR filled with 100,000 files of 16 bytes in
// 1,000 folders, the Cleaning page's first button clicked, and the time from the header
// line to the last summary line appearing in the console; then `find TMPDIR -mindepth 1
// -delete` on an identical tree. 5 rounds, the order alternating, medians at the end.
// Run through the sandbox on a TMPDIR of its own (bench/clean/run-window.sh [SHOT.png]: the
// window as it stands at the end, saved to SHOT.png).
#include "app/app.h"
#include "app/app_deps.h"
#include "app/folders.h"
#include "common/env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Silent final : public ndf::SoundPlayer {
public:
    void play(const QString&) override {}
};

void make_tree(const std::string& root) {
    for (int t = 0; t < 10; ++t) {
        const std::string top = root + "/t" + std::to_string(t);
        ::mkdir(top.c_str(), 0755);
        for (int s = -1; s < 99; ++s) {
            const std::string dir = s < 0 ? top : top + "/s" + std::to_string(s);
            ::mkdir(dir.c_str(), 0755);
            for (int f = 0; f < 100; ++f) {
                const std::string p = dir + "/f" + std::to_string(f) + ".tmp";
                const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0 || ::write(fd, "0123456789abcdef", 16) != 16) std::abort();
                ::close(fd);
            }
        }
    }
    ::sync();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds from the header to the summary's last line in the console; the console's lines of
// the run in `lines`.
double clean_through_window(ndf::App& app, QPushButton* button, QString* lines) {
    const QString header = QStringLiteral("=== Nettoyage cache Windows ===");
    const QString last = QStringLiteral("Ignorés/verrouillés : ");
    const int from = app.output->document()->characterCount();
    button->click();
    QElapsedTimer t;
    t.start();
    qint64 seen_header = -1;
    int blocks = app.output->document()->blockCount();
    for (;;) {
        // Drained at once instead of every 100 ms, and looked at only when it grew, so that
        // watching takes no core from the walk.
        QCoreApplication::processEvents();
        app.drain();
        const int now = app.output->document()->blockCount();
        if (now != blocks) {
            blocks = now;
            const QString text = app.output->document()->toRawText().mid(from > 0 ? from - 1 : 0);
            if (seen_header < 0 && text.contains(header)) seen_header = t.nsecsElapsed();
            if (seen_header >= 0 && text.contains(last) &&
                text.indexOf(QChar(0x2029), text.indexOf(last)) >= 0) {
                *lines = text;
                return (t.nsecsElapsed() - seen_header) / 1e9;
            }
        }
        ::usleep(1000);
    }
}

double run_find(const std::string& root) {
    QElapsedTimer t;
    t.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("find", "find", root.c_str(), "-mindepth", "1", "-delete", (char*)nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const ndf::EnvSnapshot env = ndf::EnvSnapshot::from_process();
    const std::string tmp = ndf::temp_dir(env).toStdString();
    QString error;
    const auto f =
        ndf::resolve_folders(env, QCoreApplication::applicationDirPath() + "/../..", &error);
    if (!f || tmp.empty()) return 2;
    ndf::set_folders(*f);
    ndf::AppDeps deps;
    deps.player = std::make_shared<Silent>();
    ndf::App app(std::move(deps));
    app.show();
    QPushButton* button = nullptr;
    for (QPushButton* b : app.tab_clean->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Vider cache temporaire Windows")) button = b;
    if (!button) return 3;
    // The PC sheet gathers itself 400 ms after start: let it pass first.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    std::vector<double> window, find;
    QString lines;
    for (int round = 0; round < 5; ++round) {
        for (int k = 0; k < 2; ++k) {
            make_tree(tmp);
            if ((k == 0) == (round % 2 == 0)) {
                window.push_back(clean_through_window(app, button, &lines));
                std::printf("round %d  window %.3f s\n", round + 1, window.back());
            } else {
                find.push_back(run_find(tmp));
                std::printf("round %d  find   %.3f s\n", round + 1, find.back());
            }
            std::fflush(stdout);
        }
    }
    std::printf("console of the last run:\n%s\n",
                lines.replace(QChar(0x2029), QLatin1Char('\n')).trimmed().toUtf8().constData());
    if (argc > 1) { // the console as it stands, on the Internet page
        app.nb->setCurrentWidget(app.tab_net);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        app.grab().save(QString::fromLocal8Bit(argv[1]));
    }
    const double w = median(window), fd = median(find);
    std::printf("median of 5: header to summary %.3f s, find -delete %.3f s, ratio %.2f\n", w, fd,
                w / fd);
    return 0;
}
