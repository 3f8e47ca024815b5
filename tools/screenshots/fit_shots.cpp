// The window as it shows at its minimum and on small screens, grabbed as PNGs under OUT and
// described on the output (screen, minimum, size, each page's scroll bars). Meant to run
// inside scripts/sandbox (see scripts/fit-shots), where TMPDIR is a fresh folder of its own.
//   ndf_fit_shots OUT BASE minimum   at 980 × 620: the Cleaning page after a preview, the
//                                    card focused, the Report page, the Info page's bar
//   ndf_fit_shots OUT BASE screen    as the window first shows on this screen, every page
//                                    (the window grabbed, and off Windows the whole screen)
#include "app/app.h"
#include "app/app_deps.h"
#include "app/windows_defaults.h"
#include "common/platform.h"
#include "shot_support.h"
#include "system/clean_card.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include <cstdio>

using ndf::shots::pump;

namespace {

QString g_out;

void shot(ndf::App& app, const QString& name) {
    const QString path = QStringLiteral("%1/%2.png").arg(g_out, name);
    app.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

void screen_shot(const QString& name) {
    const QString path = QStringLiteral("%1/%2.png").arg(g_out, name);
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"), path});
    std::printf("%s\n", qPrintable(path));
}

QPushButton* button(QWidget* page, const QString& text) {
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

template <class Pred> bool wait_for(Pred done, int ms) {
    for (int t = 0; t < ms && !done(); t += 20)
        pump(20);
    return done();
}

void describe(ndf::App& app) {
    const QScreen* s = app.screen();
    const QRect a = s->availableGeometry();
    std::printf("screen %dx%d (device pixel ratio %.2f), free %dx%d\n", s->geometry().width(),
                s->geometry().height(), s->devicePixelRatio(), a.width(), a.height());
    std::printf("window %dx%d, minimum %dx%d, frame %dx%d\n", app.width(), app.height(),
                app.minimumWidth(), app.minimumHeight(), app.frameGeometry().width(),
                app.frameGeometry().height());
}

void page_bars(ndf::App& app, int i) {
    auto* scroll = app.nb->widget(i)->findChild<QScrollArea*>(QStringLiteral("page_scroll"));
    if (!scroll) return;
    const bool h = scroll->horizontalScrollBar()->isVisible();
    const bool v = scroll->verticalScrollBar()->isVisible();
    std::printf("page %d %s: scroll bars %s\n", i + 1,
                qPrintable(app.nb->widget(i)->accessibleName()),
                h && v ? "both"
                : h    ? "horizontal"
                : v    ? "vertical"
                       : "none");
}

// A few files in TMPDIR for the preview to count.
void make_files() {
    const QString root = QDir::tempPath() + QStringLiteral("/cache-navigateur");
    QDir().mkpath(root + QStringLiteral("/images"));
    for (int i = 0; i < 12; ++i) {
        QFile f(root + (i % 3 ? QStringLiteral("/images") : QString()) +
                QStringLiteral("/f%1.tmp").arg(i));
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray((i + 1) * 37 * 1024, 'x'));
    }
}

int minimum(ndf::App& app) {
    app.resize(980, 620);
    pump(400);
    describe(app);
    app.nb->setCurrentWidget(app.tab_net);
    pump(300);
    if (QWidget* panel = app.tab_net->findChild<QWidget*>(QStringLiteral("speed_panel")))
        std::printf("speed panel %dx%d\n", panel->width(), panel->height());
    page_bars(app, app.nb->currentIndex());
    shot(app, QStringLiteral("net-980x620"));
    app.nb->setCurrentWidget(app.tab_clean);
    make_files();
    QPushButton* preview = button(app.tab_clean, QStringLiteral("Aperçu du nettoyage"));
    if (!preview) return 3;
    preview->click();
    auto* card = app.tab_clean->findChild<ndf::CleanCard*>(QStringLiteral("clean_last"));
    if (!card || !wait_for([&] { return !card->busy(); }, 30000)) return 3;
    pump(400);
    page_bars(app, app.nb->currentIndex());
    shot(app, QStringLiteral("clean-preview-980x620"));
    // Tab from the last button, as a keyboard user comes to the card.
    QPushButton* last = button(app.tab_clean, QStringLiteral("Aperçu du nettoyage"));
    last->setFocus(Qt::TabFocusReason);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(last, &tab);
    pump(300);
    std::printf("card focused: %d\n", int(card->hasFocus()));
    shot(app, QStringLiteral("clean-card-focus-980x620"));

    app.nb->setCurrentWidget(app.tab_report);
    QPushButton* generate = button(app.tab_report, QStringLiteral("Générer rapport"));
    generate->click();
    pump(150);
    shot(app, QStringLiteral("report-busy-980x620"));
    if (!wait_for([&] { return !app.tab_report->findChild<QProgressBar*>()->isVisible(); }, 30000))
        return 3;
    pump(300);
    page_bars(app, app.nb->currentIndex());
    shot(app, QStringLiteral("report-980x620"));

    app.nb->setCurrentWidget(app.tab_info);
    pump(200);
    button(app.tab_info, QStringLiteral("Copier dans le rapport"))->click();
    pump(150);
    shot(app, QStringLiteral("info-report-busy-980x620"));
    wait_for([&] { return !app.tab_info->findChild<QProgressBar*>()->isVisible(); }, 30000);
    pump(300);
    shot(app, QStringLiteral("info-980x620"));
    return 0;
}

int on_screen(ndf::App& app) {
    describe(app);
    for (int i = 0; i < app.nb->count(); ++i) {
        app.nb->setCurrentIndex(i);
        pump(500);
        page_bars(app, i);
        shot(app, QStringLiteral("window-%1").arg(i + 1));
        if (!ndf::ON_WINDOWS) screen_shot(QStringLiteral("screen-%1").arg(i + 1)); // with the frame
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ndf::choose_windows_defaults();
    QApplication qapp(argc, argv);
    if (argc < 4) return 2;
    g_out = QString::fromLocal8Bit(argv[1]);
    if (!ndf::shots::settle_folders(argc, argv)) return 2;
    const QString mode = QString::fromLocal8Bit(argv[3]);
    ndf::AppDeps deps;
    // Every outside target on loopback: the report pings 127.0.0.1.
    for (ndf::PingTarget& t : deps.config.ping_targets)
        t.host = QStringLiteral("127.0.0.1");
    deps.config.report_ping_host = QStringLiteral("127.0.0.1");
    deps.config.local_probe_host = QStringLiteral("127.0.0.1");
    ndf::App app(std::move(deps));
    ndf::shots::show_focused(app);
    return mode == QStringLiteral("minimum") ? minimum(app) : on_screen(app);
}
