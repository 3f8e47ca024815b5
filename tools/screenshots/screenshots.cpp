// Opens the real window, shows each tab in turn and saves a screenshot of the whole screen
// (`import -window root`) and of the window alone. Meant to run inside scripts/sandbox.
#include "app/app.h"
#include "app/folders.h"
#include "app/windows_defaults.h"
#include "common/env.h"
#include "shot_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTabWidget>
#include <QThread>

using ndf::shots::pump;

int main(int argc, char** argv) {
    ndf::choose_windows_defaults();
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shot");
    if (!ndf::shots::settle_folders(argc, argv)) return 2;
    ndf::App app;
    app.move(0, 0);
    app.show();
    pump(1500);
    for (int i = 0; i < app.nb->count(); ++i) {
        app.nb->setCurrentIndex(i);
        pump(700);
        app.grab().save(QStringLiteral("%1-%2-window.png").arg(out).arg(i + 1));
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           QStringLiteral("%1-%2.png").arg(out).arg(i + 1)});
    }
    return 0;
}
