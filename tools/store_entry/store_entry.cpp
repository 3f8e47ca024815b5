// Stores one password in the vault through the Tools page, the window drawn offscreen:
//   ndf_store_entry PROGRAM_FOLDER SERVICE USER
// The folders are settled as the program settles them, PROGRAM_FOLDER taken as its own, so
// the entry lands in the vault the installed program uses. Prints the dialog's text and the
// listing; exits 0 when the program answered that the password was stored.
#include "app/app.h"
#include "app/app_deps.h"
#include "app/dialogs.h"
#include "app/folders.h"
#include "app/sounds.h"
#include "common/env.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>

namespace {

class SilentPlayer final : public ndf::SoundPlayer {
public:
    void play(const QString&) override {}
};

// Every box answered at once, its text kept.
class AnsweringDialogs final : public ndf::Dialogs {
public:
    QString last;
    void info(QWidget*, const QString&, const QString& text) override { last = text; }
    void warning(QWidget*, const QString&, const QString& text) override { last = text; }
    void error(QWidget*, const QString&, const QString& text) override { last = text; }
    bool ask_yes_no(QWidget*, const QString&, const QString& text) override {
        last = text;
        return false;
    }
    QString save_txt(QWidget*, const QString&) override { return {}; }
};

bool press(QWidget* page, const QString& label) {
    for (QPushButton* b : page->findChildren<QPushButton*>()) {
        if (b->text() == label) {
            b->click();
            return true;
        }
    }
    std::fprintf(stderr, "no button %s\n", label.toUtf8().constData());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ndf_store_entry PROGRAM_FOLDER SERVICE USER\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QString error;
    const auto folders = ndf::resolve_folders(ndf::EnvSnapshot::from_process(),
                                              QString::fromLocal8Bit(argv[1]), &error);
    if (!folders) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 2;
    }
    ndf::set_folders(*folders);

    auto dialogs = std::make_shared<AnsweringDialogs>();
    ndf::AppDeps deps;
    deps.player = std::make_shared<SilentPlayer>();
    deps.dialogs = dialogs;
    deps.open_url = [](const QUrl&) {};
    ndf::App app(std::move(deps));
    app.service->setText(QString::fromLocal8Bit(argv[2]));
    app.username->setText(QString::fromLocal8Bit(argv[3]));
    if (!press(app.tab_tools, QStringLiteral("Générer")) ||
        !press(app.tab_tools, QStringLiteral("Enregistrer")))
        return 1;
    std::printf("%s\n%s\n", dialogs->last.toUtf8().constData(),
                app.pwd_list->toPlainText().toUtf8().constData());
    std::fflush(stdout);
    // As the program ends: no static destructor runs under a job still at work.
    std::_Exit(dialogs->last == QStringLiteral("Mot de passe enregistré localement.") ? 0 : 1);
}
