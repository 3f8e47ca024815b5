// The password tools: the vault at start-up, the Tools page and its actions.
#include "app/app.h"
#include "app/folders.h"
#include "app/startup_error.h"
#include "common/text.h"
#include "common/widgets.h"
#include "vault/export.h"
#include "vault/form_check.h"
#include "vault/generator.h"
#include "vault/length_field.h"
#include "vault/listing.h"
#include "vault/protect.h"
#include "vault/store.h"
#include "vault/tools_page.h"
#include "vault/vault_error.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>

namespace ndf {

namespace {

QString open_failure(const VaultError& e) {
    return QStringLiteral("Impossible d’ouvrir le coffre de mots de passe « %1 » : %2.")
        .arg(folders().db_path, e.reason());
}

} // namespace

void App::_init_vault() {
    try {
        init_db(folders().db_path);
    } catch (const VaultError& e) {
        throw StartupError(open_failure(e));
    }
}

void App::_tools() {
    const ToolsPage page = build_tools_page(tab_tools);
    service = page.service;
    username = page.username;
    pwd = page.pwd;
    length = page.length;
    pwd_list = page.pwd_list;
    on_click(page.generate, [this] { gen_pwd(); });
    on_click(page.copy, [this] { copy_pwd(); });
    on_click(page.save, [this] { save_pwd(); });
    on_click(page.export_txt, [this] { export_passwords(); });
    try {
        refresh_passwords();
    } catch (const VaultError& e) {
        throw StartupError(open_failure(e));
    }
}

void App::gen_pwd() {
    const auto n = typed_length(length->text());
    if (!n) return; // not a number: the click was all
    pwd->setText(generate_password(*n));
    sound(QStringLiteral("success.wav"));
}

void App::copy_pwd() {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData;
    data->setText(pwd->text());
    // Marked as a secret, so that clipboard histories leave it out.
#ifdef _WIN32
    const QByteArray no(4, '\0'); // a DWORD 0
    data->setData(
        QStringLiteral(
            "application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""),
        no);
    data->setData(
        QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""), no);
    data->setData(
        QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""), no);
#else
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
#endif
    clipboard->setMimeData(data);
    dialogs().info(this, QStringLiteral("Copié"), QStringLiteral("Mot de passe copié."));
}

void App::save_pwd() {
    const QString s = trim(service->text());
    const QString u = trim(username->text());
    const QString p = trim(pwd->text());
    switch (check_form(s, u, p)) {
    case FormProblem::Missing:
        dialogs().warning(this, QStringLiteral("Manquant"),
                          QStringLiteral("Service et mot de passe obligatoires."));
        return;
    case FormProblem::LineBreak:
        // A break inside a value would forge lines in the listing and blocks in the export.
        dialogs().warning(this, QStringLiteral("Saisie invalide"),
                          QStringLiteral("Le service, l’identifiant et le mot de passe tiennent "
                                         "chacun sur une ligne."));
        return;
    case FormProblem::TooLong:
        dialogs().warning(this, QStringLiteral("Saisie trop longue"),
                          QStringLiteral("Le service, l’identifiant et le mot de passe ont "
                                         "chacun au plus %1 caractères.")
                              .arg(FIELD_LIMIT));
        return;
    case FormProblem::None:
        break;
    }
    try {
        const QString& db = folders().db_path;
        Protection protection(folders().key_dir);
        add_entry(db, s, u, protection.protect_password(p, held_protected_values(db)),
                  vault_timestamp());
    } catch (const VaultError& e) {
        // Not left silent: the user must know the password was not kept.
        show_failure(QStringLiteral("Mot de passe non enregistré : %1").arg(e.reason()));
        return;
    }
    try {
        refresh_passwords();
    } catch (const VaultError& e) {
        show_failure(QStringLiteral("Mot de passe enregistré, mais la liste ne peut pas être "
                                    "relue : %1")
                         .arg(e.reason()));
        return;
    }
    sound(QStringLiteral("success.wav"));
    dialogs().info(this, QStringLiteral("OK"),
                   QStringLiteral("Mot de passe enregistré localement."));
}

void App::refresh_passwords() {
    // Built whole and set in one call: appending line by line costs several times more.
    replace_pane_text(pwd_list, listing_text(read_listing(folders().db_path)));
}

void App::export_passwords() {
    if (!dialogs().ask_yes_no(this, QStringLiteral("Attention"),
                              QStringLiteral("Exporter en TXT rend les mots de passe lisibles. "
                                             "Continuer ?")))
        return;
    const QString path = dialogs().save_txt(this, QStringLiteral("mots_de_passe_norvane.txt"));
    if (path.isEmpty()) return;
    int unreadable = 0;
    try {
        Protection protection(folders().key_dir);
        const ExportText text = export_text(read_export_rows(folders().db_path), protection);
        unreadable = text.unreadable;
        write_export(path, text.bytes);
    } catch (const VaultError& e) {
        show_failure(QStringLiteral("Export impossible : %1").arg(e.reason()));
        return;
    }
    sound(QStringLiteral("success.wav"));
    dialogs().info(this, QStringLiteral("Export"),
                   unreadable == 0
                       ? QStringLiteral("Export TXT terminé.")
                       : QStringLiteral("Export TXT terminé. Mots de passe illisibles sur ce "
                                        "compte : %1.")
                             .arg(unreadable));
}

} // namespace ndf
