// One drain of 10,000 and of 100,000 queued lines into the console, against the floor:
// appending the same text to an identical pane in a single call. Same run, median of 5.
//   scripts/sandbox build/bench/console/bench_console
#include "app/app.h"
#include "app/app_deps.h"
#include "app/folders.h"
#include "common/env.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Times how long queued console lines take to reach the screen, next to the least work that shows
// the same text. For each size, every round builds a fresh App, posts the lines untimed, then
// times the drain together with the event processing after it. The same text then goes into a
// second pane of equal size, and the medians of both are compared. The folders must be set before
// the first App is built.
class Silent final : public ndf::SoundPlayer {
public:
    void play(const QString&) override { ++count; }
    long count = 0;
};

// The number makes each line of a run distinct: line(12345) ends in 12345 and shows 345 Mb/s.
QString line(int i) {
    return QStringLiteral("Serveur OK : Hetzner 1GB -> %1 Mb/s  (ligne de console n° %2)")
        .arg(i % 1000)
        .arg(i);
}

// Takes a copy to sort, and needs at least one value; with five, it returns v[2].
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QTemporaryDir dir;
    ndf::EnvSnapshot env;
    env.vars["APPDATA"] = dir.path();
    env.vars["HOME"] = dir.path();
    QString error;
    auto f = ndf::resolve_folders(env, QCoreApplication::applicationDirPath() + "/../..", &error);
    if (!f) return 2;
    ndf::set_folders(*f);

    for (int n : {10000, 100000}) {
        std::vector<double> drain_ms, floor_ms;
        for (int round = 0; round < 5; ++round) {
            auto player = std::make_shared<Silent>();
            ndf::AppDeps deps;
            deps.player = player;
            ndf::App app(std::move(deps));
            app.show();
            // Handles the window's first events before the clock starts.
            QCoreApplication::processEvents();
            for (int i = 0; i < n; ++i)
                app.post(line(i));
            QElapsedTimer t;
            t.start();
            app.drain();
            const double insert_only = t.nsecsElapsed() / 1e6;
            QCoreApplication::processEvents();
            // The timer was not restarted, so this figure includes the drain call as well as the
            // events it left pending.
            drain_ms.push_back(t.nsecsElapsed() / 1e6);
            if (std::getenv("NDF_BENCH_VERBOSE"))
                std::printf("  drain call alone %.1f ms\n", insert_only);
            // Only prints a message; the round's time still counts.
            if (player->count < n) std::printf("missing typing sounds\n");

            QPlainTextEdit* pane = ndf::text_pane(nullptr, ndf::Wrap::Word, "floor");
            pane->resize(app.output->size());
            pane->show();
            QString block;
            for (int i = 0; i < n; ++i)
                block += line(i) + QLatin1Char('\n');
            // The text is built and the pane shown before the restart, which keeps both out of the
            // floor.
            QCoreApplication::processEvents();
            t.restart();
            QTextCursor end(pane->document());
            end.movePosition(QTextCursor::End);
            end.insertText(block);
            pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            floor_ms.push_back(t.nsecsElapsed() / 1e6);
            delete pane;
        }
        const double d = median(drain_ms), fl = median(floor_ms);
        std::printf("%6d lines: drain %8.1f ms   floor %8.1f ms   ratio %.2f\n", n, d, fl, d / fl);
    }
    return 0;
}
