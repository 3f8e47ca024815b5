// Saving the report through the window, with the save dialog answered by the test.
#include "support/app_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ndf;

// Through the window, with the dialog answered on the UI thread: the box comes at once and
// the event loop goes on.
TEST(ReportFile, SavingOntoAPipeWithoutReaderShowsTheErrorAtOnce) {
    test::AppHarness h;
    test::ScratchDir dir;
    const QString path = dir.file("tube.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    h.dialogs->save_path = path;
    bool timer_ran = false;
    QTimer::singleShot(0, [&] { timer_ran = true; });
    QElapsedTimer t;
    t.start();
    h.app->save_report();
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(h.dialogs->seen,
              (QStringList{"save|rapport_norvane_diduviz.txt",
                           "error|Erreur|Le rapport n’a pas pu être enregistré : aucun programme "
                           "ne lit ce tube ou ce périphérique"}));
    EXPECT_TRUE(test::wait_until([&] { return timer_ran; }, std::chrono::seconds(1)));

    h.dialogs->seen.clear();
    h.dialogs->save_path = dir.file(QString::fromUtf8("rapport-\xff.txt"));
    h.app->save_report();
    ASSERT_EQ(h.dialogs->seen.size(), 2);
    EXPECT_TRUE(h.dialogs->seen[1].startsWith("error|Erreur|Le rapport n’a pas pu être "
                                              "enregistré : le nom du fichier"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"tube.txt"});
}
