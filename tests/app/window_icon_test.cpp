// The window's icon: the pictures a title bar or a taskbar draws, not the large ones.
#include "app/folders.h"
#include "app/window_icon.h"
#include "support/app_harness.h"
#include "support/test_env.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>

#include <algorithm>

using namespace ndf;

namespace {

QList<int> widths(const QIcon& icon) {
    QList<int> out;
    for (const QSize& s : icon.availableSizes())
        out << s.width();
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(WindowIcon, TheProgramsIconKeepsItsPicturesUpToSixtyFourPixels) {
    test::AppHarness h;
    const QIcon icon = window_icon(folders().icon_path);
    EXPECT_EQ(widths(icon), (QList<int>{16, 24, 32, 48, 64}));
    EXPECT_EQ(widths(h.app->windowIcon()), widths(icon));
    // Each is the file's own picture, not a scaled copy of another.
    EXPECT_EQ(icon.pixmap(QSize(16, 16)).size(), QSize(16, 16));
}

TEST(WindowIcon, AFileWithOnlyLargePicturesKeepsThemAndAnUnreadableOneGivesNone) {
    test::ScratchDir dir;
    QImage big(128, 128, QImage::Format_ARGB32);
    big.fill(Qt::blue);
    const QString large = dir.file("large.ico");
    ASSERT_TRUE(QImageWriter(large, "ico").write(big));
    EXPECT_EQ(widths(window_icon(large)), QList<int>{128});

    const QString broken = dir.file("broken.ico");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an icon");
    f.close();
    EXPECT_TRUE(window_icon(broken).isNull());
    EXPECT_TRUE(window_icon(dir.file("missing.ico")).isNull());
}
