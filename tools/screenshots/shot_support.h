#pragma once
// What the screenshot tools do before they look at the window.
#include "app/folders.h"
#include "common/env.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <QWidget>

namespace ndf::shots {

// Runs the event loop for `ms` milliseconds, so that timers fire and the window paints.
inline void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Settles the program's folders as main does, the assets taken from argv[2] (else the build
// folder above the tool). False when they cannot be settled.
inline bool settle_folders(int argc, char** argv) {
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                  : QCoreApplication::applicationDirPath() + "/../..";
    QString error;
    auto f = resolve_folders(EnvSnapshot::from_process(), base, &error);
    if (!f) return false;
    set_folders(*f);
    return true;
}

// Shows `window` at the screen's corner, painted and holding the focus.
inline void show_focused(QWidget& window) {
    window.move(0, 0);
    window.show();
    window.activateWindow();
    pump(1500);
    // Xvfb has no window manager to hand the window the focus.
    if (!window.isActiveWindow()) QApplication::setActiveWindow(&window);
    pump(200);
}

} // namespace ndf::shots
