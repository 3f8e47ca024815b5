// Opens the real window with its real message boxes and goes through three hostile set-ups as
// a user would: TMPDIR pointing at ~/.ssh and a cleaning, the export saved onto the vault,
// and a pipe in place of the vault's key before "Enregistrer". Each box is saved as a picture
// and its text printed, with the console's text. Meant to run inside scripts/sandbox, with
// TMPDIR set to the sandbox's ~/.ssh (scripts/safety-shots does it).
//   ndf_safety_shots OUT BUILD clean   one cleaning of whatever TMPDIR is (a dead mount in
//                                      it, a bind mount), then the window closed as a user
//                                      closes it, the process ending as the program's does
#include "app/app.h"
#include "app/app_deps.h"
#include "app/dialogs.h"
#include "app/folders.h"
#include "app/windows_defaults.h"
#include "shot_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using ndf::shots::pump;

namespace {

QString g_out;
int g_box = 0;
QElapsedTimer g_since;

void say(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// The real boxes, each pictured and answered as soon as it shows; the save dialog is answered
// with the path a user would type.
class AnsweredDialogs final : public ndf::Dialogs {
public:
    QString save_path;
    void info(QWidget* p, const QString& t, const QString& x) override {
        answer();
        inner_.info(p, t, x);
    }
    void warning(QWidget* p, const QString& t, const QString& x) override {
        answer();
        inner_.warning(p, t, x);
    }
    void error(QWidget* p, const QString& t, const QString& x) override {
        answer();
        inner_.error(p, t, x);
    }
    bool ask_yes_no(QWidget* p, const QString& t, const QString& x) override {
        answer();
        return inner_.ask_yes_no(p, t, x);
    }
    QString save_txt(QWidget*, const QString& proposed) override {
        say(QStringLiteral("[dialogue d’enregistrement : %1, réponse « %2 »]")
                .arg(proposed, save_path));
        return save_path;
    }

private:
    void answer() {
        const qint64 shown = g_since.elapsed();
        QTimer::singleShot(300, [shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            const QString name = QStringLiteral("%1-box-%2.png").arg(g_out).arg(++g_box);
            box->grab().save(name);
            QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"),
                               QStringLiteral("%1-box-%2-screen.png").arg(g_out).arg(g_box)});
            say(QStringLiteral("[boîte « %1 » après %2 ms, %3] %4")
                    .arg(box->windowTitle())
                    .arg(shown)
                    .arg(name, box->text()));
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            if (yes)
                yes->click();
            else
                box->accept();
        });
    }
    ndf::QtDialogs inner_;
};

QPushButton* find_button(QWidget* in, const QString& label) {
    for (QPushButton* b : in->findChildren<QPushButton*>())
        if (b->text() == label) return b;
    std::fprintf(stderr, "no button %s\n", label.toUtf8().constData());
    std::exit(3);
}

QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "absent";
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().left(16);
}

QString console_text(ndf::App& app) {
    return app.output->document()->toRawText().replace(QChar(0x2029), QLatin1Char('\n'));
}

// The cleaning button, the console once the four counts are there (or after 30 s), then the
// window closed: the process ends through the program's own exit.
[[noreturn]] void clean_and_close(ndf::App& app) {
    app.nb->setCurrentWidget(app.tab_clean);
    pump(300);
    const int before = console_text(app).size();
    QElapsedTimer t;
    t.start();
    find_button(app.tab_clean, QStringLiteral("Vider cache temporaire Windows"))->click();
    while (!console_text(app).mid(before).contains(QStringLiteral("Ignorés/verrouillés")) &&
           t.elapsed() < 30000)
        pump(50);
    say(QStringLiteral("[nettoyage terminé après %1 ms]").arg(t.elapsed()));
    pump(300);
    app.nb->setCurrentWidget(app.tab_net);
    pump(500);
    app.grab().save(g_out + QStringLiteral("-console.png"));
    say(console_text(app).mid(before).trimmed());
    QTimer::singleShot(0, &app, [&app] {
        say(QStringLiteral("[fenêtre fermée à %1 ms]").arg(QDateTime::currentMSecsSinceEpoch()));
        app.close();
    });
    ndf::run_until_closed_and_exit();
}

} // namespace

int main(int argc, char** argv) {
    ndf::choose_windows_defaults();
    QApplication qapp(argc, argv);
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("safety");
    if (!ndf::shots::settle_folders(argc, argv)) return 2;
    const QString ssh = qEnvironmentVariable("TMPDIR");
    auto dialogs = std::make_shared<AnsweredDialogs>();
    ndf::AppDeps deps;
    deps.dialogs = dialogs;
    ndf::App app(std::move(deps));
    app.move(0, 0);
    app.show();
    pump(1500);
    if (argc > 3 && QByteArray(argv[3]) == "clean") clean_and_close(app);

    // 1. TMPDIR=~/.ssh, then the cleaning button.
    say(QStringLiteral("== TMPDIR=%1 : %2").arg(ssh, QDir(ssh).entryList(QDir::Files).join(' ')));
    app.nb->setCurrentWidget(app.tab_clean);
    pump(300);
    const int before = console_text(app).size();
    find_button(app.tab_clean, QStringLiteral("Vider cache temporaire Windows"))->click();
    pump(1500);
    app.nb->setCurrentWidget(app.tab_net);
    pump(500);
    app.grab().save(g_out + QStringLiteral("-1-console.png"));
    say(console_text(app).mid(before).trimmed());
    say(QStringLiteral("== après le nettoyage : %1")
            .arg(QDir(ssh).entryList(QDir::Files).join(' ')));

    // 2. One entry stored, then the export saved onto the vault itself.
    app.nb->setCurrentWidget(app.tab_tools);
    app.service->setText(QStringLiteral("banque"));
    app.username->setText(QStringLiteral("moi"));
    app.pwd->setText(QStringLiteral("Secret-123"));
    pump(300);
    g_since.start();
    find_button(app.tab_tools, QStringLiteral("Enregistrer"))->click();
    pump(500);
    const QString db = ndf::folders().db_path;
    const QByteArray vault = digest(db);
    say(QStringLiteral("== export sur %1 (coffre %2)").arg(db, QString::fromLatin1(vault)));
    dialogs->save_path = db;
    g_since.start();
    find_button(app.tab_tools, QStringLiteral("Exporter TXT"))->click();
    pump(500);
    say(QStringLiteral("== coffre après : %1, %2")
            .arg(QString::fromLatin1(digest(db)),
                 digest(db) == vault ? QStringLiteral("intact") : QStringLiteral("CHANGÉ")));

    // 3. The key replaced by a pipe, then "Enregistrer".
    const QString key = ndf::folders().key_dir + QStringLiteral("/vault.key");
    QFile::remove(key);
    ::mkfifo(QFile::encodeName(key).constData(), 0600);
    say(QStringLiteral("== %1 est un tube ; Enregistrer").arg(key));
    app.pwd->setText(QStringLiteral("Autre-456"));
    app.service->setText(QStringLiteral("mail"));
    g_since.start();
    find_button(app.tab_tools, QStringLiteral("Enregistrer"))->click();
    pump(500);
    app.grab().save(g_out + QStringLiteral("-3-tools.png"));
    return 0;
}
