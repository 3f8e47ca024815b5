// Opens the window on the display it is given (the test starts Xvfb and a window manager),
// once the window manager has said where its free area is, and prints where the framed
// window landed:
//   available X Y W H / frame X Y W H / size W H / minimum W H / bars PAGE H V (each page's
//   scroll bars shown: 1, or not: 0)
#include "app/app.h"
#include "app/app_deps.h"
#include "app/folders.h"
#include "app/qt_arguments.h"
#include "app/window_size.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace {

void pump_until(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

void print(const char* what, const QRect& r) {
    std::printf("%s %d %d %d %d\n", what, r.x(), r.y(), r.width(), r.height());
}

} // namespace

int main(int, char** argv) {
    ndf::QtArguments qt_args(argv);
    QApplication qapp(qt_args.argc(), qt_args.argv());
    QTemporaryDir dir;
    ndf::EnvSnapshot env;
    env.vars["APPDATA"] = dir.path();
    env.vars["HOME"] = dir.path();
    QString error;
    auto f = ndf::resolve_folders(env, QCoreApplication::applicationDirPath(), &error);
    if (!f) return 3;
    ndf::set_folders(*f);
    QScreen* screen = QGuiApplication::primaryScreen();
    // A window manager starting on a loaded machine may take many seconds to claim its margin.
    pump_until([&] { return screen->availableGeometry() != screen->geometry(); }, 40000);

    ndf::AppDeps deps;
    deps.player = std::make_shared<ndf::SystemSoundPlayer>();
    ndf::App app(std::move(deps));
    app.show();
    // Framed, fitted and placed (a loaded machine's window manager may take seconds), then
    // given a moment for the window manager to settle.
    pump_until(
        [&] {
            const QWindow* w = app.windowHandle();
            if (!w || w->frameMargins().isNull()) return false;
            const QSize free = screen->availableGeometry().size();
            return app.size() == ndf::first_window_size(free, w->frameMargins()) &&
                   app.minimumSize() == ndf::minimum_window_size(free, w->frameMargins()) &&
                   screen->availableGeometry().contains(app.frameGeometry());
        },
        30000);
    pump_until([] { return false; }, 700);
    print("available", screen->availableGeometry());
    print("frame", app.frameGeometry());
    std::printf("size %d %d\n", app.width(), app.height());
    std::printf("minimum %d %d\n", app.minimumWidth(), app.minimumHeight());
    for (int i = 0; i < app.nb->count(); ++i) {
        app.nb->setCurrentIndex(i);
        pump_until([] { return false; }, 150);
        auto* scroll = app.nb->widget(i)->findChild<QScrollArea*>("page_scroll");
        if (!scroll) continue;
        std::printf("bars %d %d %d\n", i + 1, int(scroll->horizontalScrollBar()->isVisible()),
                    int(scroll->verticalScrollBar()->isVisible()));
    }
    std::fflush(stdout);
    dir.remove();
    std::_Exit(0); // the PC sheet's job may still be running
}
