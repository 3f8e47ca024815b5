// Time from process start until the window is first shown, and peak memory, for the program's
// window and for an empty Qt window, measured alternately in the same run (median of N).
// Run through scripts/sandbox:  scripts/sandbox build/bench/startup/bench_startup [N]
#include "app/app.h"
#include "app/folders.h"
#include "common/env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Scans the status file for the VmHWM line, the kernel's high-water mark of resident memory. A
// line such as "VmHWM:    84512 kB" loses its six-character key, is trimmed, and its first word
// gives 84512. Returns -1 when the file can't be opened or the line is absent.
long peak_rss_kib() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Prints "shown <peak KiB>" at the first expose of `w`, then ends the process.
class ExposeWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Expose) {
            std::printf("shown %ld\n", peak_rss_kib());
            // _Exit runs no destructors and flushes no stdio buffers, so without this flush the
            // line would never reach the parent through the pipe.
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }
};

int child(bool full) {
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    QApplication qapp(argc, argv);
    ExposeWatch watch;
    QWidget* w = nullptr;
    if (full) {
        QString error;
        auto f = ndf::resolve_folders(ndf::EnvSnapshot::from_process(),
                                      QCoreApplication::applicationDirPath() + "/../..", &error);
        if (!f) return 2;
        ndf::set_folders(*f);
        w = new ndf::App;
    } else {
        w = new QWidget;
        w->resize(1100, 720);
    }
    // winId() forces the native window into being; until then windowHandle() is null. The filter
    // goes on before show() so that the first expose can't be missed.
    w->winId();
    w->windowHandle()->installEventFilter(&watch);
    w->show();
    return qapp.exec();
}

struct Sample {
    double ms;
    long kib;
};

Sample run_once(const QString& self, const char* mode) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(self, {QString::fromLatin1(mode)});
    p.waitForReadyRead(30000);
    // The clock is read as soon as the child's first output arrives, so neither parsing nor the
    // child's exit counts in the time.
    const double ms = t.nsecsElapsed() / 1e6;
    const QByteArray out = p.readAllStandardOutput().trimmed();
    p.waitForFinished(10000);
    // The output "shown 84512" splits into two words, and the second is the peak in KiB.
    return {ms, out.split(' ').value(1).toLong()};
}

// Sorts its own copy, so the caller's order is kept. An even count averages the two middle values:
// {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5. The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    // The program starts itself again with these modes. They are handled before the
    // QCoreApplication below because child() builds its own QApplication, and a process may hold
    // only one application object.
    if (argc > 1 && !std::strcmp(argv[1], "--app")) return child(true);
    if (argc > 1 && !std::strcmp(argv[1], "--empty")) return child(false);
    const int n = argc > 1 ? std::atoi(argv[1]) : 10;
    QCoreApplication core(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    run_once(self, "--app"); // warm the file cache and the font cache
    run_once(self, "--empty");
    std::vector<double> app_ms, app_kib, empty_ms, empty_kib;
    for (int i = 0; i < n; ++i) {
        const Sample a = run_once(self, "--app");
        const Sample e = run_once(self, "--empty");
        app_ms.push_back(a.ms);
        app_kib.push_back(a.kib);
        empty_ms.push_back(e.ms);
        empty_kib.push_back(e.kib);
    }
    const double am = median(app_ms), em = median(empty_ms);
    const double ak = median(app_kib), ek = median(empty_kib);
    std::printf("runs: %d (median)\n", n);
    std::printf("empty Qt window : %8.1f ms  %8.0f KiB peak\n", em, ek);
    std::printf("program window  : %8.1f ms  %8.0f KiB peak\n", am, ak);
    std::printf("ratio           : %8.2f x   %8.2f x\n", am / em, ak / ek);
    return 0;
}
