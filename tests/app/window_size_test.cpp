// The window's first size on small screens, and a start that gives Qt no options.
#include "app/window_size.h"
#include "support/app_harness.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>

using namespace ndf;

TEST(WindowSize, FirstSizeIsWhatTheFreeAreaHoldsWithTheFrameWithinTheMinimum) {
    const QMargins frame(8, 31, 8, 8); // a title bar and thin borders
    const struct {
        const char* screen;
        QSize available;
        QMargins frame;
        QSize expected;
    } cases[] = {
        {"1366 × 768 less a 40 px taskbar", {1366, 728}, frame, {1100, 689}},
        {"1280 × 680 (1080p at 150 % with its taskbar)", {1280, 680}, frame, {1100, 641}},
        {"a large screen", {2560, 1400}, frame, {1100, 720}},
        {"exactly the first size with its frame", {1116, 759}, frame, {1100, 720}},
        {"one pixel short each way", {1115, 758}, frame, {1099, 719}},
        {"narrow: 1024 wide", {1024, 728}, frame, {1008, 689}},
        {"lower than the minimum", {1024, 600}, frame, {1008, 561}},
        {"tiny", {800, 600}, frame, {784, 561}},
        {"no frame at all", {1366, 728}, QMargins(), {1100, 720}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_window_size(c.available, c.frame), c.expected) << c.screen;
}

// The minimum is 980 × 620 wherever the free area holds it with the frame, and shrinks to the
// free area where it does not, so that the whole window stays on a small screen at 125-150 %.
TEST(WindowSize, TheMinimumShrinksToAFreeAreaThatCannotHoldIt) {
    const QMargins frame(6, 26, 6, 6); // an X11 title bar, in the screen's logical pixels
    const struct {
        const char* screen;
        QSize available; // in logical pixels, as Qt gives it
        QSize expected;
    } cases[] = {
        {"1366 × 768 at 100 %, a 40 px taskbar", {1366, 728}, {980, 620}},
        {"1366 × 768 at 125 %, a 40 px taskbar", {1093, 582}, {980, 550}},
        {"1280 × 800 at 150 %, a 40 px taskbar", {853, 507}, {841, 475}},
        {"1280 × 800 at 150 %, no taskbar", {853, 533}, {841, 501}},
        {"1920 × 1080 at 150 %, a 48 px taskbar", {1280, 688}, {980, 620}},
        {"exactly the minimum with its frame", {992, 652}, {980, 620}},
        {"one pixel short each way", {991, 651}, {979, 619}},
        {"no frame known yet", {853, 533}, {853, 533}},
    };
    for (const auto& c : cases) {
        const QMargins f = QString(c.screen).contains("no frame") ? QMargins() : frame;
        EXPECT_EQ(minimum_window_size(c.available, f), c.expected) << c.screen;
        EXPECT_EQ(first_window_size(c.available, f)
                      .boundedTo(c.available - QSize(f.left() + f.right(), f.top() + f.bottom())),
                  first_window_size(c.available, f))
            << c.screen << ": the first size fits too";
    }
}

TEST(WindowSize, TheShownWindowIsFittedOnceToItsScreen) {
    test::AppHarness h;
    App& app = *h.app;
    EXPECT_EQ(app.size(), QSize(1100, 720)) << "before it shows";
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    QScreen* screen = app.screen();
    const QSize expected =
        first_window_size(screen->availableGeometry().size(), app.windowHandle()->frameMargins());
    ASSERT_TRUE(test::wait_until([&] { return app.size() == expected; }, std::chrono::seconds(5)))
        << app.width() << "×" << app.height() << " on a screen of "
        << screen->availableGeometry().width() << "×" << screen->availableGeometry().height();
    // Once only: a size the user chose stays through hiding and showing again.
    app.resize(1050, 700);
    app.hide();
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    QTest::qWait(100);
    EXPECT_EQ(app.size(), QSize(1050, 700));
}

namespace {

// What is wrong on the page shown: a label or button narrower or lower than it needs (cut),
// outside its parent, or two of them over each other.
QStringList faults_of_page(QWidget* body) {
    QStringList faults;
    QList<QWidget*> shown;
    for (QWidget* w : body->findChildren<QWidget*>()) {
        if (!w->isVisible() || !(qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w)))
            continue;
        const QString what = QString::fromLatin1(w->metaObject()->className()) + " \"" +
                             (qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                       : qobject_cast<QPushButton*>(w)->text()) +
                             "\"";
        const QSize need = w->minimumSizeHint();
        if (w->width() < need.width() || w->height() < need.height())
            faults << what + QString(" cut: %1x%2 of %3x%4")
                                 .arg(w->width())
                                 .arg(w->height())
                                 .arg(need.width())
                                 .arg(need.height());
        if (!w->parentWidget()->rect().contains(w->geometry())) faults << what + " outside";
        shown << w;
    }
    for (QWidget* a : shown)
        for (QWidget* b : shown)
            if (a < b && a->parentWidget() == b->parentWidget() &&
                a->geometry().intersects(b->geometry()))
                faults << QString("%1 over %2").arg(a->objectName(), b->objectName());
    return faults;
}

} // namespace

// At the minimum and above, no page shows a scroll bar; below it (a small screen at 125-150 %)
// a page that needs more room scrolls, its buttons wrapping below 980 px: nothing cut or laid
// over anything else, at any size.
TEST(WindowSize, PagesScrollOnlyBelowTheMinimumAndNothingIsCut) {
    test::AppHarness h;
    App& app = *h.app;
    ASSERT_TRUE(h.settle_first_info());
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    app.setMinimumSize(1, 1); // the offscreen screen is small: sizes below 980 × 620 are tried
    const struct {
        QSize size;
        bool bars_allowed;
    } sizes[] = {{{1100, 720}, false},
                 {{980, 620}, false},
                 {{980, 550}, true},
                 {{841, 475}, true},
                 {{700, 420}, true}};
    for (const auto& c : sizes) {
        app.resize(c.size);
        for (int i = 0; i < app.nb->count(); ++i) {
            app.nb->setCurrentIndex(i);
            QTest::qWait(20);
            QWidget* tab = app.nb->widget(i);
            SCOPED_TRACE(QString("%1x%2, %3")
                             .arg(c.size.width())
                             .arg(c.size.height())
                             .arg(tab->accessibleName())
                             .toStdString());
            auto* scroll = tab->findChild<QScrollArea*>("page_scroll");
            ASSERT_NE(scroll, nullptr);
            if (!c.bars_allowed) {
                EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
                EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
                EXPECT_EQ(scroll->widget()->size(), scroll->viewport()->size());
            }
            EXPECT_EQ(faults_of_page(scroll->widget()), QStringList{});
        }
    }
    // Below the minimum, a page that needs more room than it gets does scroll.
    app.resize(700, 420);
    app.nb->setCurrentWidget(app.tab_clean);
    QTest::qWait(20);
    auto* scroll = app.tab_clean->findChild<QScrollArea*>("page_scroll");
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible() ||
                scroll->verticalScrollBar()->isVisible());
}

namespace {

// A process of the test's own, ended (and waited for) when the object goes: asked first, so
// that Xvfb removes its lock file and socket from /tmp.
struct Child {
    QProcess p;
    ~Child() {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

} // namespace

TEST(WindowSize, UnderXvfbAt1366x768WithATaskbarTheFramedWindowFitsWhole) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString wm = QStandardPaths::findExecutable("openbox");
    if (xvfb.isEmpty() || wm.isEmpty()) GTEST_SKIP() << "needs Xvfb and openbox";
    test::ScratchDir dir;

    // Xvfb picks a free display and says which on its output.
    Child server;
    server.p.start(xvfb, {"-screen", "0", "1366x768x24", "-nolisten", "tcp", "-displayfd", "1"});
    ASSERT_TRUE(server.p.waitForStarted(10000));
    QByteArray number;
    ASSERT_TRUE(test::wait_until(
        [&] {
            number += server.p.readAllStandardOutput();
            return number.endsWith('\n');
        },
        std::chrono::seconds(20)));
    const QString display = ":" + QString::fromLatin1(number.trimmed());

    // The window manager frames windows; its bottom margin stands for a 40 px taskbar.
    QFile rc(dir.file("rc.xml"));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
             "<margins><top>0</top><bottom>40</bottom><left>0</left><right>0</right></margins>"
             "</openbox_config>\n");
    rc.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", dir.path());
    Child manager;
    manager.p.setProcessEnvironment(env);
    manager.p.start(wm, {"--config-file", rc.fileName()});
    ASSERT_TRUE(manager.p.waitForStarted(10000));

    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(NDF_FIT_PROBE, {});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const auto numbers = [&](const QString& what) {
        for (const QString& line : out.split('\n')) {
            QStringList f = line.split(' ');
            if (f.value(0) == what) {
                f.removeFirst();
                QList<int> n;
                for (const QString& x : f)
                    n << x.toInt();
                return n;
            }
        }
        return QList<int>{};
    };
    const QList<int> a = numbers("available"), fr = numbers("frame"), size = numbers("size");
    ASSERT_EQ(a.size(), 4) << out.toStdString();
    ASSERT_EQ(fr.size(), 4) << out.toStdString();
    ASSERT_EQ(size.size(), 2) << out.toStdString();
    const QRect available(a[0], a[1], a[2], a[3]), frame(fr[0], fr[1], fr[2], fr[3]);
    EXPECT_EQ(available, QRect(0, 0, 1366, 728)) << "the taskbar's 40 px are not free";
    EXPECT_GT(frame.height() - size[1], 0) << "the window manager framed the window";
    EXPECT_TRUE(available.contains(frame)) << out.toStdString();
    EXPECT_EQ(size[0], 1100);
    EXPECT_LT(size[1], 720);
    EXPECT_EQ(size[1], available.height() - (frame.height() - size[1]));
}

TEST(Arguments, QtsOwnOptionsDoNotReachQt) {
    const QStringList options = {"-reverse", "-style", "windows", "-platform", "minimal"};
    const auto run = [&](bool all) {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (all) env.insert("NDF_PROBE_ALL_ARGUMENTS", "1");
        probe.setProcessEnvironment(env);
        probe.start(NDF_ARGS_PROBE, options);
        EXPECT_TRUE(probe.waitForFinished(30000));
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(run(false), "ltr fusion offscreen");
    EXPECT_EQ(run(true), "rtl windows minimal") << "the options act when Qt is given them";
}
