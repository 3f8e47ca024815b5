// The password tools: the vault at start-up, the Tools page and its actions.
#include "app/app.h"

#include "app/config.h"
#include "app/folders.h"
#include "app/startup_error.h"
#include "common/text.h"
#include "ui/page_parts.h"
#include "ui/widgets.h"
#include "vault/export.h"
#include "vault/form_check.h"
#include "vault/generator.h"
#include "vault/health_lines.h"
#include "vault/length_field.h"
#include "vault/listing_menu.h"
#include "vault/protect.h"
#include "vault/secret_clipboard.h"
#include "vault/store.h"
#include "vault/tools_page.h"
#include "vault/vault_error.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>

namespace ndf {

namespace {

// The vault as a key's error names it, where it advises moving the vault aside.
QString shown_vault_path() {
    // For display only: on Windows "C:/a/b" is shown as "C:\a\b", while the file calls keep using
    // db_path itself.
    return QDir::toNativeSeparators(folders().db_path);
}

// The sentence supplies its own full stop after the reason. Both texts go in with one arg call, so
// a "%2" inside the path is not taken for a placeholder.
QString open_failure(const VaultError& e) {
    return QStringLiteral("Impossible d’ouvrir le coffre de mots de passe « %1 » : %2.")
        .arg(folders().db_path, e.reason());
}

} // namespace

// A vault that cannot be opened ends the start-up: the VaultError is turned into a StartupError
// that carries the path and the reason.
void App::_init_vault() {
    try {
        init_db(folders().db_path);
    } catch (const VaultError& e) {
        throw StartupError(open_failure(e));
    }
}

// The order matters: the page comes first because the helpers are built on its widgets, and
// listing_menu_ and health_lines_ must both exist before the first refresh_passwords, which uses
// them without a test.
void App::_tools() {
    const ToolsPage page = build_tools_page(page_body(tab_tools));
    // These fields are kept because the actions read and fill them long after `page` has gone out
    // of scope.
    service = page.service;
    username = page.username;
    pwd = page.pwd;
    length = page.length;
    pwd_list = page.pwd_list;
    secret_clipboard_ = new SecretClipboard(config().clipboard_forget_after, this);
    health_lines_ = new HealthLines(page, folders().key_dir, this);
    listing_menu_ = new ListingMenu(pwd_list);
    listing_menu_->copy_password = [this](const ExportRow& e) { copy_entry_password(e); };
    listing_menu_->copy_username = [this](const ExportRow& e) { copy_entry_username(e); };
    listing_menu_->edited = [this] {
        // Typed-in lines tie to no entry: nothing is copied, and the listing is drawn again.
        try {
            refresh_passwords();
        } catch (const VaultError& e) {
            // Returns before the warning below, which says the list has just been drawn again and
            // would be untrue here.
            show_failure(QStringLiteral("La liste ne peut pas être relue : %1").arg(e.reason()));
            return;
        }
        dialogs().warning(this, QStringLiteral("Liste modifiée"),
                          QStringLiteral("Rien n’a été copié, car la liste a été modifiée à la "
                                         "main : elle vient d’être réaffichée, rouvrez le menu "
                                         "sur la ligne de l’entrée voulue."));
    };
    on_click(page.generate, [this] { gen_pwd(); });
    on_click(page.copy, [this] { copy_pwd(); });
    on_click(page.save, [this] { save_pwd(); });
    on_click(page.export_txt, [this] { export_passwords(); });
    // At this first reading a failure stops the start-up, whereas later callers of
    // refresh_passwords catch it and show a message.
    try {
        refresh_passwords();
    } catch (const VaultError& e) {
        throw StartupError(open_failure(e));
    }
}

void App::gen_pwd() {
    const auto n = typed_length(length->text());
    if (!n) return; // not a number: the click was all
    // The password only goes into the field; nothing reaches the vault until save_pwd.
    pwd->setText(generate_password(*n));
    sound(QStringLiteral("success.wav"));
}

void App::copy_pwd() {
    secret_clipboard_->put_secret(pwd->text());
    dialogs().info(this, QStringLiteral("Copié"), QStringLiteral("Mot de passe copié."));
}

void App::copy_entry_password(const ExportRow& entry) {
    // Revealed only now, straight onto the clipboard; never shown.
    Protection protection(folders().key_dir, shown_vault_path());
    // The key is required only for values in the program's own protected form; other values go
    // straight to reveal_password, so a missing key does not block them here.
    if (is_own_protected_form(entry.password)) {
        try {
            protection.require_key(); // a key gone is not another account's value
        } catch (const VaultError& e) {
            show_failure(QStringLiteral("Le mot de passe de « %1 » ne peut pas être lu : %2")
                             .arg(entry.service, e.reason()));
            return;
        }
    }
    const RevealedPassword revealed = protection.reveal_password(entry.password);
    // Tested before the clipboard is touched, so an unreadable entry leaves what was copied
    // earlier in place.
    if (revealed.outcome == Reading::Unreadable) {
        dialogs().error(this, QStringLiteral("Erreur"),
                        QStringLiteral("Le mot de passe de « %1 » est illisible sur ce compte.")
                            .arg(entry.service));
        return;
    }
    secret_clipboard_->put_secret(revealed.password);
    // Rounded up to whole seconds, so the message never announces a shorter time than the one set:
    // 1500 ms is shown as 2 s, and 400 ms as 1 s rather than 0.
    const auto forget_s =
        std::chrono::ceil<std::chrono::seconds>(config().clipboard_forget_after).count();
    dialogs().info(this, QStringLiteral("Copié"),
                   QStringLiteral("Mot de passe de « %1 » copié : le presse-papiers l’oubliera "
                                  "dans %2 s.")
                       .arg(entry.service)
                       .arg(forget_s));
}

void App::copy_entry_username(const ExportRow& entry) {
    // Goes through put_text, not put_secret, and the message accordingly promises no forgetting.
    secret_clipboard_->put_text(entry.username);
    dialogs().info(this, QStringLiteral("Copié"),
                   QStringLiteral("Identifiant de « %1 » copié.").arg(entry.service));
}

void App::save_pwd() {
    // The trimmed copies are what is both checked and stored, so the form check judges the very
    // values the vault receives; the fields themselves are left as typed.
    const QString s = trim(service->text());
    const QString u = trim(username->text());
    const QString p = trim(pwd->text());
    // Each problem shows its own message and returns, so only FormProblem::None gets past the
    // switch. There is no default, which lets a compiler warn about a value added later.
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
    case FormProblem::ControlCharacter:
        dialogs().warning(this, QStringLiteral("Saisie invalide"),
                          QStringLiteral("Les caractères de contrôle (tabulation, tabulation "
                                         "verticale, saut de page…) sont refusés dans le service "
                                         "et l’identifiant, et tous sauf la tabulation dans le "
                                         "mot de passe."));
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
        Protection protection(folders().key_dir, shown_vault_path());
        // The arguments are worked out before add_entry runs, so the held values do not include
        // the new entry, and a failure to protect the password means no row is added.
        add_entry(db, s, u, protection.protect_password(p, held_protected_values(db)),
                  vault_timestamp());
    } catch (const VaultError& e) {
        // Not left silent: the user must know the password was not kept.
        show_failure(QStringLiteral("Mot de passe non enregistré : %1").arg(e.reason()));
        return;
    }
    // A separate try, because the entry is already stored: a failure here must say so, or the user
    // might save the same password again.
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
    // The stored values come along, so that each drawn line leads to its own entry.
    QList<ExportRow> rows = read_export_rows(folders().db_path);
    // Drawn first, because the next line moves the rows away. If the reading above throws, neither
    // the listing nor the health lines are touched.
    listing_menu_->draw(rows);
    health_lines_->listing_drawn(std::move(rows));
}

void App::export_passwords() {
    if (!dialogs().ask_yes_no(this, QStringLiteral("Attention"),
                              QStringLiteral("Exporter en TXT rend les mots de passe lisibles. "
                                             "Continuer ?")))
        return;
    const QString path = dialogs().save_txt(this, QStringLiteral("mots_de_passe_norvane.txt"));
    // An empty path means no file was chosen. It is tested first, so may_write_to is only asked
    // about a real choice.
    if (path.isEmpty() || !may_write_to(path)) return;
    // Declared outside the try because the closing message needs both.
    int unreadable = 0;
    bool made_private = true;
    try {
        Protection protection(folders().key_dir, shown_vault_path());
        // The whole text is built in memory before write_export is called, so a vault that cannot
        // be read fails without the chosen file being touched.
        const ExportText text = export_text(read_stored_rows(folders().db_path), protection);
        unreadable = text.unreadable;
        // False is not a failure: the export goes on, and export_done_text receives the result
        // along with the count of unreadable entries.
        made_private = write_export(path, text.bytes);
    } catch (const VaultError& e) {
        show_failure(QStringLiteral("Export impossible : %1").arg(e.reason()));
        return;
    }
    sound(QStringLiteral("success.wav"));
    dialogs().info(this, QStringLiteral("Export"), export_done_text(unreadable, made_private));
}

} // namespace ndf
