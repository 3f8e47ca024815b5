// The « Dernier nettoyage » card: its rows from a finished run, the run it follows, and the
// preview button in the window.
#include "system/clean_card.h"
#include "system/clean_summary.h"
#include "system/fixture_tree.h"
#include "system/keep_run.h"

#include "support/app_harness.h"
#include "support/test_env.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace ndf;
using namespace ndf::test;

namespace {

// Checks the card that reports a cleaning run, first with a real run over scratch folders, then
// with summaries filled in by hand, and last through the window's own buttons. begin hands out a
// run number, and root_started, finished and ended carry it back so that the card can tell the
// latest run from an earlier one. finished brings the figures and ended drops the busy state, with
// or without figures before it. rows_text flattens the rows to one line apiece with '|' between
// cells, so that a whole table compares as one string.
std::string rows_text(const QList<CleanCardRow>& rows) {
    QStringList out;
    for (const CleanCardRow& r : rows)
        out.append(
            QStringList{r.folder, r.files, r.dirs, r.megabytes, r.kept, r.refused}.join('|'));
    return out.join('\n').toStdString();
}

} // namespace

TEST(CleanCard, RowsFromAFinishedRunsFigures) {
    ScratchDir s;
    const QString a = s.file("a"), home = s.file("home");
    make_dir(a);
    make_dir(a + "/sub");
    make_dir(home);
    // 1572864 bytes, exactly 1.5 Mo; the 10 bytes of the other file are too few to move the one
    // decimal shown.
    ASSERT_TRUE(make_file(a + "/sub/big", 3 * 1024 * 1024 / 2));
    ASSERT_TRUE(make_file(a + "/small", 10));
    CleanGuards guards;
    guards.home = home;
    RecordingReporter r;
    KeepRun k;
    // The empty BusyFiles keeps the ignored count at 0 whatever is open on the machine.
    clean_job(r, {a, home}, guards, [] { return BusyFiles{}; }, {true, nullptr, &k});

    // The root is emptied but stays, so sub is the one folder counted. A refused root leaves its
    // four figures blank and fills the last column, and the total holds the walked root's figures
    // alone.
    EXPECT_EQ(rows_text(clean_card_rows(k.summary)),
              (a + "|2|1|1.5|0|\n" + home +
               "|||||Dossier refusé : c’est le dossier personnel de l’utilisateur\n"
               "Total|2|1|1.5|0|")
                  .toStdString());
    EXPECT_EQ(clean_card_title(k.summary), "Nettoyage terminé.");
    EXPECT_TRUE(clean_largest_lines(k.summary).isEmpty());

    CleanCard card(nullptr);
    const int run = card.begin(false, nullptr);
    card.finished(run, k.summary);
    card.ended(run);
    EXPECT_FALSE(card.busy());
    EXPECT_EQ(card.shown_text(),
              "Nettoyage terminé.\n" + a +
                  " : Fichiers supprimés 2, Dossiers supprimés 1, Mo libérés 1.5, "
                  "Ignorés/verrouillés 0\n" +
                  home +
                  " : Dossier refusé : c’est le dossier personnel de l’utilisateur\n"
                  "Total : Fichiers supprimés 2, Dossiers supprimés 1, Mo libérés 1.5, "
                  "Ignorés/verrouillés 0");
    // Numbers stand right-aligned in their columns.
    int numbers = 0;
    // The figure stands twice, in the folder's row and in the total. Counting the matches keeps
    // the loop from passing when no label holds that text.
    for (QLabel* l : card.findChildren<QLabel*>())
        if (l->text() == "1.5") {
            ++numbers;
            EXPECT_TRUE(l->alignment() & Qt::AlignRight);
        }
    EXPECT_EQ(numbers, 2);
}

TEST(CleanCard, FollowsTheLatestRunAndItsOwnCount) {
    CleanCard card(nullptr);
    // The two counts differ, so a card still tied to the earlier run would show 5 and not the
    // latest run's value.
    auto first = std::make_shared<std::atomic<std::uint64_t>>(5);
    auto second = std::make_shared<std::atomic<std::uint64_t>>(0);
    const int one = card.begin(false, first);
    const int two = card.begin(true, second);
    card.root_started(one, "/elsewhere");
    card.root_started(two, "/tmp/x");
    second->store(42);
    QTest::qWait(250); // the count is read on the card's own timer
    EXPECT_TRUE(card.busy());
    EXPECT_EQ(card.shown_text(), "Analyse en cours : /tmp/x\nÉléments à supprimer trouvés : 42");

    CleanSummary done_first;
    done_first.targets.push_back({"/elsewhere", {1, 0, 0, 0}, RootRefusal::None});
    // Figures for a run that is no longer the latest must neither replace the text shown nor end
    // the busy state.
    card.finished(one, done_first);
    card.ended(one);
    EXPECT_TRUE(card.busy()) << "the earlier run's end leaves the latest one shown";
    EXPECT_TRUE(card.shown_text().startsWith("Analyse en cours"));

    CleanSummary done_second;
    done_second.preview = true;
    done_second.targets.push_back({"/tmp/x", {3, 1, 2048, 1}, RootRefusal::None});
    // In order: files, folders, bytes, kept. 2048 bytes come out as 0.0 in Mo, while the list of
    // largest files picks a unit to suit the size and says 2 Ko.
    done_second.total = {3, 1, 2048, 1};
    done_second.largest = {{2048, "/tmp/x/a.bin"}};
    card.finished(two, done_second);
    card.ended(two);
    EXPECT_FALSE(card.busy());
    EXPECT_EQ(card.shown_text(),
              "Analyse terminée (aucune suppression) : ce qu’un nettoyage supprimerait "
              "maintenant.\n/tmp/x : Fichiers à supprimer 3, Dossiers à supprimer 1, Mo à "
              "libérer 0.0, Ignorés/verrouillés 1\nTotal : Fichiers à supprimer 3, Dossiers à "
              "supprimer 1, Mo à libérer 0.0, Ignorés/verrouillés 1\nPlus gros fichiers :\n2 Ko  "
              "/tmp/x/a.bin");
    // The unit changes between these two sizes, either side of a tenth of a Mo (104857.6 bytes):
    // 104856 is 102.4 Ko and shows as 102 Ko, 104858 shows as 0.1 Mo.
    EXPECT_EQ(file_size_text(104856), "102 Ko");
    EXPECT_EQ(file_size_text(104858), "0.1 Mo");
    EXPECT_EQ(file_size_text(3 * 1024 * 1024 / 2), "1.5 Mo");
}

TEST(CleanCard, AJobThatEndsOnAnErrorLeavesNothingBusy) {
    CleanCard card(nullptr);
    // Qt reports a child as visible only while its window is shown, so the bar could not be
    // checked on a hidden card.
    card.show();
    const int run = card.begin(false, std::make_shared<std::atomic<std::uint64_t>>(0));
    auto* bar = card.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    card.ended(run); // no figures: the job stopped on its way
    EXPECT_FALSE(card.busy());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(card.shown_text(), "Nettoyage interrompu par une erreur : résultat incomplet.");
}

TEST(CleanCard, PreviewButtonCountsThenTheCleaningRemovesTheSame) {
    AppHarness h;
    ASSERT_TRUE(h.settle_first_info());
    App& app = *h.app;
    CleanCard* card = named<CleanCard>(app.tab_clean, "clean_last");
    ASSERT_NE(card, nullptr);
    ScratchDir s;
    const QString tmp = s.file("tmp"), home = s.file("home");
    make_dir(tmp);
    make_dir(home);
    make_dir(tmp + "/cache");
    ASSERT_TRUE(make_file(tmp + "/cache/old.bin", 2048));
    ASSERT_TRUE(make_file(tmp + "/top.bin", 10));
    const QByteArray old_tmp = qgetenv("TMPDIR"), old_home = qgetenv("HOME");
    // The folders are looked up after the click, not when the window opens, so setting the
    // variables here is enough to aim both buttons at the scratch folders.
    qputenv("TMPDIR", fs(tmp));
    qputenv("HOME", fs(home));
    // A failed ASSERT returns from the test at once, so this work hangs on leaving the scope and
    // not on reaching the last line.
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", old_tmp);
        qputenv("HOME", old_home);
    });

    app.output->clear();
    h.player->clear();
    QPushButton* preview = button(app.tab_clean, "Aperçu du nettoyage");
    ASSERT_NE(preview, nullptr);
    QTest::mouseClick(preview, Qt::LeftButton);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.console(), "\n=== Analyse nettoyage (aucune suppression) ===\nAperçu : " + tmp +
                               " -> 2 fichiers, 1 dossier, 0.0 Mo à libérer, 0 "
                               "ignoré/verrouillé\nTotal estimé : 2 fichiers, 1 dossier, 0.0 "
                               "Mo à libérer, 0 ignoré/verrouillé\n");
    EXPECT_EQ(h.player->played().first(), "click.wav");
    EXPECT_EQ(h.player->count("success.wav"), 1);
    EXPECT_TRUE(present(tmp + "/cache/old.bin"));
    QTest::qWait(50); // the card's figures arrive through the event loop
    EXPECT_TRUE(
        card->shown_text().contains(tmp + " : Fichiers à supprimer 2, Dossiers à supprimer 1"));
    EXPECT_TRUE(card->shown_text().contains("2 Ko  " + tmp + "/cache/old.bin"));
    EXPECT_TRUE(preview->isEnabled());

    QTest::mouseClick(button(app.tab_clean, "Vider cache temporaire Windows"), Qt::LeftButton);
    ASSERT_TRUE(h.settle());
    QTest::qWait(50);
    EXPECT_FALSE(card->busy());
    EXPECT_TRUE(card->shown_text().contains(tmp + " : Fichiers supprimés 2, Dossiers supprimés 1"));
    EXPECT_FALSE(present(tmp + "/cache"));
}
