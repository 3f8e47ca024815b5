// What the window makes of the folders: the fallen-back vault's box, the save dialogs' folder.
#include "app/app.h"
#include "app/dialogs.h"
#include "app/folders.h"
#include "common/platform.h"
#include "support/app_harness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace ndf;
using ndf::test::ScratchDir;

// On Windows the vault under the temporary folder is said in the window at every start,
// where a GUI program's error output is read by nobody: why the normal folder failed, where
// the vault is and what to do. Elsewhere the window says nothing (the error output does).
TEST(Folders, AFallenBackVaultIsSaidInTheWindowOnWindowsOnly) {
    ScratchDir scratch;
    const QString root = scratch.path();
    // Root ignores permission bits, so an unwritable folder is made by a file in its place.
    QFile blocked(root + "/blocked");
    ASSERT_TRUE(blocked.open(QIODevice::WriteOnly));
    blocked.close();
    QDir().mkpath(root + "/tmp");
    EnvSnapshot env;
    env.vars["HOME"] = root + "/home";
    env.vars["TMPDIR"] = root + "/tmp";
    env.vars["APPDATA"] = root + "/blocked/ad";
    QString error;
    const auto f = resolve_folders(env, test::asset_base_dir(), &error);
    ASSERT_TRUE(f.has_value()) << error.toStdString();
    ASSERT_TRUE(f->fell_back);
    EXPECT_EQ(f->wanted_data_dir, root + "/blocked/ad/Norvane Diduviz Free/data");
    EXPECT_FALSE(f->fallback_why.isEmpty());
    EXPECT_TRUE(fallback_warning(*f).isEmpty()) << "no vault there yet";

    const Folders saved = folders();
    set_folders(*f);
    const QString text = "Le dossier de données « " + f->wanted_data_dir +
                         " » n’a pas pu être créé (" + f->fallback_why +
                         ") : le coffre de mots de passe est donc dans le dossier temporaire « " +
                         f->db_path +
                         " », que le nettoyage de disque peut vider ; fermez le programme, rendez "
                         "ce dossier de données accessible en écriture, copiez-y « passwords.db » "
                         "puis relancez le programme.";
    const test::ClosedPort closed;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        auto dialogs = std::make_shared<test::ScriptedDialogs>();
        AppDeps deps;
        test::close_outside_targets(deps.config, closed.port);
        deps.player = std::make_shared<test::RecordingPlayer>();
        deps.dialogs = dialogs;
        deps.open_url = [](const QUrl&) {};
        {
            App app(std::move(deps));
            EXPECT_EQ(fallback_warning(folders()), text);
            if constexpr (ON_WINDOWS)
                EXPECT_TRUE(test::wait_until([&] { return !dialogs->seen.isEmpty(); },
                                             std::chrono::seconds(5)));
            else
                QTest::qWait(100); // the box would be shown from the event loop at once
            EXPECT_TRUE(app.jobs().wait_idle(std::chrono::seconds(30)));
        }
        EXPECT_EQ(dialogs->seen,
                  ON_WINDOWS ? QStringList{"warning|Attention|" + text} : QStringList{});
    }
    set_folders(saved);
}

// The save dialogs open in Documents, or in the home folder when there is none: never in the
// working folder, which may be the program's own.
TEST(Folders, SaveDialogsOpenInDocumentsOrTheHome) {
    ScratchDir scratch;
    const QByteArray old_home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(scratch.path()));
    EXPECT_EQ(save_dialog_folder(), scratch.path());
    QDir().mkpath(scratch.path() + "/Documents");
    EXPECT_EQ(save_dialog_folder(), scratch.path() + "/Documents");
    qputenv("HOME", old_home);
}

// The save dialog asks nothing about an existing file: the program refuses its own files
// first, then asks itself (App::may_write_to), so the dialog's question would come too early.
TEST(Folders, TheSaveDialogLeavesTheExistingFileQuestionToTheProgram) {
    ScratchDir scratch;
    const QByteArray old_home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(scratch.path()));
    QFile existing(scratch.file("rapport.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    bool seen = false, confirms = true;
    QString suffix, filter;
    QTimer::singleShot(50, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen = true;
        confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        suffix = dialog->defaultSuffix();
        filter = dialog->selectedNameFilter();
        dialog->selectFile(scratch.file("rapport.txt"));
        // A dialog that would ask is closed instead: its question would wait for an answer.
        QMetaObject::invokeMethod(dialog, confirms ? "reject" : "accept");
    });
    QtDialogs dialogs;
    const QString chosen = dialogs.save_txt(nullptr, "rapport.txt");
    qputenv("HOME", old_home);
    ASSERT_TRUE(seen);
    EXPECT_FALSE(confirms);
    EXPECT_EQ(suffix, "txt");
    EXPECT_EQ(filter, "Texte (*.txt)");
    EXPECT_EQ(chosen, scratch.file("rapport.txt")) << "accepted without a question of its own";
}
