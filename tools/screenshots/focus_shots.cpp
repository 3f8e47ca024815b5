// Opens the real window and moves the keyboard focus as a keyboard user does, saving a
// screenshot of the whole screen (`import -window root`) after each step: the focus ring on
// buttons of each colour, the tabs, the check box and an entry; the console after Ctrl+Z;
// the DNS flush started from the keyboard. Meant to run inside scripts/sandbox.
#include "app/app.h"
#include "app/folders.h"
#include "common/env.h"
#include "shot_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>

#include <cstdio>

namespace {

using ndf::shots::pump;

void key(QWidget* to, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QKeyEvent release(QEvent::KeyRelease, k, mods);
    QApplication::sendEvent(to, &press);
    QApplication::sendEvent(to, &release);
}

// Tab to the next widget and Shift+Tab back: the focus arrives from the keyboard, as the
// window then knows (the ring shows after a keyboard move only).
void tab_to(QWidget* target) {
    target->setFocus(Qt::OtherFocusReason);
    key(target, Qt::Key_Tab);
    key(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    pump(300);
    std::fprintf(stderr, "focus on %s: %d\n", target->metaObject()->className(),
                 int(target->hasFocus()));
}

QPushButton* button(QWidget* page, const QString& text) {
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("focus");
    if (!ndf::shots::settle_folders(argc, argv)) return 2;
    ndf::App app;
    ndf::shots::show_focused(app);
    std::fprintf(stderr, "active: %d\n", int(app.isActiveWindow()));
    auto shot = [&](const QString& name) {
        pump(400);
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           QStringLiteral("%1-%2.png").arg(out, name)});
    };

    // Home: the tab bar first, then Tab through the shortcuts to the green and orange ones.
    tab_to(app.nb->tabBar());
    shot(QStringLiteral("tabs"));
    tab_to(button(app.tab_home, QStringLiteral("Nettoyage Windows")));
    shot(QStringLiteral("home-green"));
    key(QApplication::focusWidget(), Qt::Key_Tab);
    shot(QStringLiteral("home-next"));
    tab_to(app.site_button);
    shot(QStringLiteral("site-orange"));
    key(QApplication::focusWidget(), Qt::Key_Tab);
    shot(QStringLiteral("checkbox"));

    // Internet: a blue button, pressed with the space bar: the DNS flush.
    app.nb->setCurrentWidget(app.tab_net);
    tab_to(button(app.tab_net, QStringLiteral("Vider cache DNS")));
    shot(QStringLiteral("blue"));
    key(QApplication::focusWidget(), Qt::Key_Space);
    pump(1500);
    shot(QStringLiteral("dns-flush"));
    // Ctrl+Z twice in the console: its lines stay.
    tab_to(app.output);
    key(app.output, Qt::Key_Z, Qt::ControlModifier);
    key(app.output, Qt::Key_Z, Qt::ControlModifier);
    shot(QStringLiteral("console-ctrl-z"));
    key(app.output, Qt::Key_Tab);
    shot(QStringLiteral("console-tab"));

    // Tools: an entry with the focus, and the next one after Tab.
    app.nb->setCurrentWidget(app.tab_tools);
    tab_to(app.service);
    shot(QStringLiteral("entry"));
    key(app.service, Qt::Key_Tab);
    shot(QStringLiteral("entry-next"));
    app.nb->setCurrentWidget(app.tab_report);
    tab_to(button(app.tab_report, QStringLiteral("Enregistrer TXT")));
    shot(QStringLiteral("report-orange"));
    return 0;
}
