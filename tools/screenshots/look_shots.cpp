// Opens the real window and saves what the eye meets: the whole screen as the window first
// shows, a button under the pointer and pressed, the Tools form with its edges, an entry with
// the focus, the sound toggle's box. Whole-screen shots by `import -window root`, close-ups
// grabbed from the window and enlarged three times. Meant to run inside scripts/sandbox
// (scripts/screenshots-look).
#include "app/app.h"
#include "shot_support.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include <cstdio>

namespace {

using ndf::shots::pump;

QPushButton* button(QWidget* page, const QString& text) {
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

void mouse(QWidget* to, QEvent::Type type, QPoint at) {
    QMouseEvent e(type, at, to->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
    QApplication::sendEvent(to, &e);
}

} // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("look");
    if (!ndf::shots::settle_folders(argc, argv)) return 2;
    ndf::App app;
    app.show();
    pump(2000);
    if (!app.isActiveWindow()) QApplication::setActiveWindow(&app);
    pump(200);
    const auto screen = [&](const QString& name) {
        pump(400);
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           QStringLiteral("%1-%2.png").arg(out, name)});
    };
    // Part of the window, three times its size, pixels kept sharp.
    const auto close_up = [&](const QString& name, QWidget* w, int room) {
        pump(400);
        const QRect r(w->mapTo(&app, QPoint(-room, -room)), w->size() + QSize(2 * room, 2 * room));
        const QImage image = app.grab(r).toImage();
        image.scaled(image.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .save(QStringLiteral("%1-%2.png").arg(out, name));
    };
    const QRect free = app.screen()->availableGeometry();
    std::printf("screen %dx%d, free area %d,%d %dx%d, window frame %d,%d %dx%d, window %dx%d\n",
                app.screen()->geometry().width(), app.screen()->geometry().height(), free.x(),
                free.y(), free.width(), free.height(), app.frameGeometry().x(),
                app.frameGeometry().y(), app.frameGeometry().width(), app.frameGeometry().height(),
                app.width(), app.height());
    screen(QStringLiteral("window"));

    // The pointer over a blue shortcut, then over the website button; then a press.
    QPushButton* blue = button(app.tab_home, QStringLiteral("Infos PC"));
    QCursor::setPos(blue->mapToGlobal(blue->rect().center()));
    close_up(QStringLiteral("hover-blue"), blue->parentWidget(), 0);
    QCursor::setPos(app.site_button->mapToGlobal(app.site_button->rect().center()));
    close_up(QStringLiteral("hover-site"), app.site_button, 8);
    QCursor::setPos(blue->mapToGlobal(blue->rect().center()));
    pump(200);
    mouse(blue, QEvent::MouseButtonPress, blue->rect().center());
    close_up(QStringLiteral("pressed-blue"), blue->parentWidget(), 0);
    mouse(blue, QEvent::MouseButtonRelease, QPoint(-5, -5)); // off the button: no click
    QCursor::setPos(app.mapToGlobal(QPoint(app.width() - 4, app.height() - 4)));
    close_up(QStringLiteral("idle-blue"), blue->parentWidget(), 0);
    close_up(QStringLiteral("toggle"), app.sound_toggle, 6);

    // The Tools form, the pointer away; then the service entry with the keyboard focus.
    app.nb->setCurrentWidget(app.tab_tools);
    pump(300);
    screen(QStringLiteral("tools"));
    close_up(QStringLiteral("tools-form"), app.service->parentWidget(), 0);
    // Shift+Tab from the spin box back to the service entry, as a keyboard user goes.
    app.length->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &back);
        pump(100);
    }
    for (const QChar c : QStringLiteral("Messagerie")) {
        QKeyEvent k(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(QApplication::focusWidget(), &k);
    }
    std::fprintf(stderr, "service has the focus: %d\n", int(app.service->hasFocus()));
    screen(QStringLiteral("tools-focused"));
    close_up(QStringLiteral("tools-form-focused"), app.service->parentWidget(), 0);
    return 0;
}
