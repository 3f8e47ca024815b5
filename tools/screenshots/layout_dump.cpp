// Opens the real window at 1100 × 720, shows each tab in turn and prints every widget's
// place in the window and the font it is drawn in, one line each: two builds' outputs compared
// with diff show whether a change of look moved, resized or re-fonted anything. Meant to run
// inside scripts/sandbox.
#include "app/app.h"
#include "shot_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>

using ndf::shots::pump;

namespace {

QString describe(QWidget* w) {
    QString what;
    // Named by the Qt class it shows as, so that a new subclass alone makes no difference.
    const char* kind = qobject_cast<QPushButton*>(w) ? "QPushButton" : w->metaObject()->className();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        what = b->text();
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        what = l->text().left(40);
    } else {
        what = w->accessibleName();
    }
    // The font as drawn (what fontconfig matched), not as asked for.
    const QFontInfo font(w->font());
    return QStringLiteral("%1 %2 \"%3\" [%4 %5pt %6]")
        .arg(QLatin1String(kind), w->objectName(), what, font.family())
        .arg(font.pointSize())
        .arg(font.weight());
}

} // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    if (!ndf::shots::settle_folders(argc, argv)) return 2;
    ndf::App app;
    app.move(0, 0);
    app.show();
    pump(1000);
    app.resize(1100, 720);
    pump(500);
    for (int i = 0; i < app.nb->count(); ++i) {
        app.nb->setCurrentIndex(i);
        pump(400);
        std::printf("== tab %d\n", i + 1);
        for (QWidget* w : app.findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            const QRect r(w->mapTo(&app, QPoint(0, 0)), w->size());
            std::printf("%s %d,%d %dx%d\n", describe(w).toUtf8().constData(), r.x(), r.y(),
                        r.width(), r.height());
        }
    }
    return 0;
}
