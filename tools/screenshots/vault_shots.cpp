// The Tools page with its strength line (a weak typed password, one another service holds,
// a generated one) and the vault's report under the listing, over a small vault, at the
// window's first and smallest sizes: OUT-WxH-weak.png, -reused.png, -generated.png. Meant
// to run inside scripts/sandbox:
//   scripts/sandbox "$PWD/build/tools/screenshots/ndf_vault_shots" /tmp/vault "$PWD/build"
#include "app/app.h"
#include "app/folders.h"
#include "app/windows_defaults.h"
#include "shot_support.h"
#include "vault/protect.h"
#include "vault/store.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>

using ndf::shots::pump;

// Fills the vault before the window is built, then takes three pictures at each of two sizes, six
// in all, changing only the password field between the pictures of one size.
int main(int argc, char** argv) {
    ndf::choose_windows_defaults();
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("vault");
    if (!ndf::shots::settle_folders(argc, argv)) return 2;
    const QString db = ndf::folders().db_path;
    ndf::init_db(db);
    {
        // The inner block destroys the Protection object before the App is constructed.
        ndf::Protection p(ndf::folders().key_dir);
        // Stored for both banque and mail, and typed again below for assurance; the two literals
        // must stay identical or the reused picture loses its match.
        const QString shared = QStringLiteral("Zq8#mV2!rT5@kW9$");
        const struct {
            const char* service;
            const char* user;
            QString password;
            const char* date;
        } entries[] = {
            {"banque", "moi@exemple.fr", shared, "2026-11-02 10:15:00"},
            {"forum", "moi", QStringLiteral("123456"), "2024-05-01 08:00:00"},
            {"mail", "moi@exemple.fr", shared, "2026-12-20 18:30:00"},
            {"impots", "1234567890123", QStringLiteral("Hx3$bN7&cJ1!pD6@"), "2025-02-11 09:00:00"},
        };
        // The held values are read again on each turn, so protecting mail's password sees the
        // entry already stored for banque.
        for (const auto& e : entries)
            ndf::add_entry(db, QString::fromUtf8(e.service), QString::fromUtf8(e.user),
                           p.protect_password(e.password, ndf::held_protected_values(db)),
                           QString::fromUtf8(e.date));
    }
    ndf::App app;
    app.move(0, 0);
    for (const QSize size : {QSize(1100, 720), QSize(980, 620)}) {
        app.resize(size);
        app.show();
        app.nb->setCurrentWidget(app.tab_tools);
        pump(1200);
        // For out "/tmp/vault" and the first size, this gives "/tmp/vault-1100x720-".
        const QString stem =
            QStringLiteral("%1-%2x%3-").arg(out).arg(size.width()).arg(size.height());
        // The second size starts with the generated password still in the field, so all three
        // fields are set again.
        app.service->setText(QStringLiteral("assurance"));
        app.username->setText(QStringLiteral("moi@exemple.fr"));
        app.pwd->setText(QStringLiteral("Soleil2024!"));
        // Pending timers and repaints need the event loop to run before the grab.
        pump(300);
        app.grab().save(stem + QStringLiteral("weak.png"));
        app.pwd->setText(QStringLiteral("Zq8#mV2!rT5@kW9$"));
        pump(300);
        app.grab().save(stem + QStringLiteral("reused.png"));
        app.gen_pwd();
        pump(300);
        app.grab().save(stem + QStringLiteral("generated.png"));
    }
    return 0;
}
