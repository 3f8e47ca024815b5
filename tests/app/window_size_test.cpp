// The window's first size on small screens, and a start that gives Qt no options.
#include "app/window_size.h"
#include "support/app_harness.h"
#include "ui/widgets.h"

#include <QFile>
#include <QFontMetrics>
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
#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <string>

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
    // Computed after the window is exposed, since the frame's margins are known only once the
    // window system has placed the window.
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
    // Gives a second fitting time to happen, so the size check would catch it.
    QTest::qWait(100);
    EXPECT_EQ(app.size(), QSize(1050, 700));
}

namespace {

// What is wrong on the page shown: a label, a button or a panel of the program's narrower or
// lower than it needs (cut), outside its parent, or two of them over each other.
QStringList faults_of_page(QWidget* body) {
    QStringList faults;
    QList<QWidget*> shown;
    for (QWidget* w : body->findChildren<QWidget*>()) {
        const bool panel = w->objectName() == "speed_panel" || w->objectName() == "clean_last";
        if (!w->isVisible() ||
            !(qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w) || panel))
            continue;
        QString text = w->objectName();
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        if (auto* b = qobject_cast<QPushButton*>(w)) text = b->text();
        const QString what =
            QString::fromLatin1(w->metaObject()->className()) + " \"" + text + "\"";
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
            // The whole page is in the scroll area: nothing built beside it on the tab.
            EXPECT_EQ(tab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly),
                      QList<QWidget*>{scroll});
            if (!c.bars_allowed) {
                EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
                EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
                EXPECT_EQ(scroll->widget()->size(), scroll->viewport()->size());
            }
            EXPECT_EQ(faults_of_page(scroll->widget()), QStringList{});
            // The speed panel takes what the buttons leave, yet is never squeezed out.
            if (QWidget* panel = tab->findChild<QWidget*>("speed_panel")) {
                EXPECT_GE(panel->height(), QFontMetrics(ui_font(9)).lineSpacing());
            }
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
        // Nothing to end when the process never started or has already gone.
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

// Where the probe's window landed on an Xvfb screen framed by openbox, whose bottom margin
// stands for a 40 px taskbar, at a scale factor; the texts in logical pixels.
struct Landing {
    QRect available, frame;
    QSize size, minimum;
    QList<QList<int>> bars; // per page: horizontal, vertical
    std::string out;
};

// Whether the window manager has published a free area of `height` device pixels on the
// root window (_NET_WORKAREA). A client that connects before that may keep the whole screen
// as its free area: the probe starts only once it is set.
bool work_area_has_height(const QString& display, int height) {
    xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const char name[] = "_NET_WORKAREA";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_property_reply_t* p = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
            if (p && p->format == 32 && xcb_get_property_value_length(p) >= 16)
                found =
                    static_cast<const uint32_t*>(xcb_get_property_value(p))[3] == uint32_t(height);
            free(p);
        }
        free(atom);
    }
    xcb_disconnect(c);
    return found;
}

std::optional<Landing> land_on_xvfb(const QString& screen, const QString& scale,
                                    const QString& xvfb, const QString& wm) {
    test::ScratchDir dir;
    // Xvfb picks a free display and says which on its output. Without -noreset, each time its
    // last client goes it starts over, and on a loaded machine a window manager that connects
    // during that is refused.
    Child server;
    server.p.start(
        xvfb, {"-screen", "0", screen + "x24", "-nolisten", "tcp", "-noreset", "-displayfd", "1"});
    if (!server.p.waitForStarted(10000)) return std::nullopt;
    QByteArray number;
    if (!test::wait_until(
            [&] {
                number += server.p.readAllStandardOutput();
                return number.endsWith('\n');
            },
            std::chrono::seconds(20)))
        return std::nullopt;
    const QString display = ":" + QString::fromLatin1(number.trimmed());

    QFile rc(dir.file("rc.xml"));
    if (!rc.open(QIODevice::WriteOnly)) return std::nullopt;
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
    const int screen_height = screen.section('x', 1).toInt();
    // Started again if it could not open the display yet.
    for (int attempt = 0;; ++attempt) {
        manager.p.start(wm, {"--config-file", rc.fileName()});
        if (!manager.p.waitForStarted(10000)) return std::nullopt;
        if (test::wait_until(
                [&] {
                    return manager.p.state() == QProcess::NotRunning ||
                           work_area_has_height(display, screen_height - 40);
                },
                std::chrono::seconds(60)) &&
            manager.p.state() != QProcess::NotRunning)
            break;
        if (attempt == 2 || manager.p.state() != QProcess::NotRunning) {
            ADD_FAILURE() << "no free area from the window manager: "
                          << manager.p.readAll().toStdString()
                          << manager.p.readAllStandardError().toStdString();
            return std::nullopt;
        }
    }

    QProcess probe;
    env.insert("QT_SCALE_FACTOR", scale);
    probe.setProcessEnvironment(env);
    probe.start(NDF_FIT_PROBE, {});
    if (!probe.waitForFinished(60000)) return std::nullopt;
    Landing l;
    l.out = probe.readAllStandardOutput().toStdString();
    if (probe.exitCode() != 0) return std::nullopt;
    const auto numbers = [&](const QString& line) {
        QList<int> n;
        for (const QString& x : line.split(' ').mid(1))
            n << x.toInt();
        return n;
    };
    for (const QString& line : QString::fromStdString(l.out).split('\n')) {
        const QList<int> n = numbers(line);
        if (line.startsWith("available ") && n.size() == 4) l.available = {n[0], n[1], n[2], n[3]};
        if (line.startsWith("frame ") && n.size() == 4) l.frame = {n[0], n[1], n[2], n[3]};
        if (line.startsWith("size ") && n.size() == 2) l.size = {n[0], n[1]};
        if (line.startsWith("minimum ") && n.size() == 2) l.minimum = {n[0], n[1]};
        if (line.startsWith("bars ") && n.size() == 3) l.bars << n.mid(1);
    }
    return l;
}

} // namespace

// The first size on a 1366 × 768 laptop; and at 125 % there, 150 % on 1280 × 800, where the
// free area is lower (and narrower) than 980 × 620: the minimum shrinks to it, the framed
// window stays whole on the screen, and the pages that need more room scroll.
TEST(WindowSize, UnderXvfbOnALaptopsScreenTheFramedWindowFitsWholeAtEveryScale) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString wm = QStandardPaths::findExecutable("openbox");
    if (xvfb.isEmpty() || wm.isEmpty()) GTEST_SKIP() << "needs Xvfb and openbox";
    const struct {
        const char* screen;
        const char* scale;
        QSize logical; // the screen in Qt's pixels
    } cases[] = {
        {"1366x768", "1", {1366, 768}},
        {"1366x768", "1.25", {1093, 614}},
        {"1280x800", "1.5", {853, 533}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " at " + c.scale);
        const auto l = land_on_xvfb(c.screen, c.scale, xvfb, wm);
        ASSERT_TRUE(l.has_value());
        const double scale = QString(c.scale).toDouble();
        // The taskbar's 40 device pixels are not free.
        EXPECT_EQ(l->available.topLeft(), QPoint(0, 0)) << l->out;
        EXPECT_NEAR(l->available.width(), c.logical.width(), 1) << l->out;
        EXPECT_NEAR(l->available.height(), (c.logical.height() * scale - 40) / scale, 1) << l->out;
        EXPECT_GT(l->frame.height() - l->size.height(), 0) << "the window manager framed it";
        EXPECT_TRUE(l->available.contains(l->frame)) << "the whole window on screen\n" << l->out;
        const QSize frame_room = l->frame.size() - l->size;
        const QSize free = l->available.size() - frame_room;
        EXPECT_EQ(l->minimum, MINIMUM_WINDOW_SIZE.boundedTo(free)) << l->out;
        EXPECT_EQ(l->size, FIRST_WINDOW_SIZE.boundedTo(free)) << l->out;
        ASSERT_EQ(l->bars.size(), 6) << l->out;
        if (scale == 1.0) {
            EXPECT_EQ(l->minimum, MINIMUM_WINDOW_SIZE);
            for (const QList<int>& b : l->bars)
                EXPECT_EQ(b, (QList<int>{0, 0})) << "no page scrolls at the first size";
        } else {
            EXPECT_LT(l->minimum.height(), MINIMUM_WINDOW_SIZE.height()) << "the minimum shrank";
        }
    }
}

TEST(Arguments, QtsOwnOptionsDoNotReachQt) {
    const QStringList options = {"-reverse", "-style", "windows", "-platform", "minimal"};
    // Starts the probe with the same options each time and returns its trimmed output; the flag
    // sets a variable that makes the probe hand the options on to Qt.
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
    // Left to right, the fusion style and the platform from the environment: none of the five
    // arguments took effect. The second run shows that the same options do work, -platform even
    // overriding the variable.
    EXPECT_EQ(run(false), "ltr fusion offscreen");
    EXPECT_EQ(run(true), "rtl windows minimal") << "the options act when Qt is given them";
}
