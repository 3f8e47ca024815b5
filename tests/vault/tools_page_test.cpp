#include "support/app_harness.h"
#include "ui/look.h"
#include "vault/length_field.h"
#include "vault/protect.h"
#include "vault/store.h"
#include "vault_test_util.h"

#include "app/startup_error.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace ndf;
using test::button;
using test::sql_rows;

namespace {

class ToolsPage : public ::testing::Test {
protected:
    // Declared before app, which is bound to the window the harness has built; members are
    // initialised in this order.
    test::AppHarness h;
    App& app = *h.app;
    // Asked of the global folders at each call, so it follows any later set_folders.
    QString db() const { return folders().db_path; }
    // One "service|username|notes" string per row, in stored order. The password and the date are
    // left out because they change from run to run; the "|" ending "mail|moi|" stands before empty
    // notes.
    QStringList stored() const {
        return sql_rows(db(), "SELECT service, username, notes FROM passwords ORDER BY id");
    }
    // The ASSERT leaves this helper and not the test that called it: a missing button is reported,
    // then the test goes on without the click.
    void click(const QString& label) {
        QPushButton* b = button(app.tab_tools, label);
        ASSERT_NE(b, nullptr) << label.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void fill(const QString& service, const QString& user, const QString& password) {
        app.service->setText(service);
        app.username->setText(user);
        app.pwd->setText(password);
    }
    QString listing() const { return pane_raw_text(app.pwd_list); }
};

} // namespace

TEST_F(ToolsPage, PageHasTheFormButtonsAndAnEmptyListingAtFirstStart) {
    EXPECT_TRUE(QFileInfo::exists(db())) << "the first start creates the vault";
    EXPECT_EQ(listing(), "");
    const auto* title = app.tab_tools->findChild<QLabel*>("card_title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Générateur + coffre mots de passe local");

    // Found by their names, each row checked before it is used: a changed form fails here
    // with the row it lost, never with a crash.
    auto* form = app.tab_tools->findChild<QFrame*>("tools_form");
    ASSERT_NE(form, nullptr);
    auto* grid = qobject_cast<QGridLayout*>(form->layout());
    ASSERT_NE(grid, nullptr);
    const QStringList labels = {"Service", "Identifiant", "Mot de passe", "Longueur"};
    const QList<QWidget*> fields = {app.service, app.username, app.pwd, app.length};
    const auto grid_cell = [&](auto holds) {
        for (int i = 0; i < grid->count(); ++i)
            if (holds(grid->itemAt(i))) {
                int row = -1, column = -1, rows = 0, columns = 0;
                grid->getItemPosition(i, &row, &column, &rows, &columns);
                return std::pair{row, column};
            }
        return std::pair{-1, -1};
    };
    for (int row = 0; row < labels.size(); ++row) {
        SCOPED_TRACE(labels[row].toStdString());
        QWidget* field = nullptr;
        for (QWidget* w : form->findChildren<QWidget*>())
            if (w->accessibleName() == labels[row] && !qobject_cast<QLabel*>(w)) field = w;
        ASSERT_NE(field, nullptr) << "no field named " << labels[row].toStdString();
        EXPECT_EQ(field, fields[row]);
        const auto field_at = grid_cell([&](QLayoutItem* item) {
            return item->layout() && item->layout()->indexOf(field) >= 0;
        });
        EXPECT_EQ(field_at, std::pair(row, 1)) << "the field, right of its label";
        const auto label_at = grid_cell([&](QLayoutItem* item) {
            auto* label = qobject_cast<QLabel*>(item->widget());
            return label && label->text() == labels[row];
        });
        EXPECT_EQ(label_at, std::pair(row, 0)) << "the label, in the field's row";
    }
    for (QLineEdit* e : {app.service, app.username, app.pwd}) {
        EXPECT_EQ(e->text(), "");
        EXPECT_TRUE(look_of(e).contains("#0b1b34"));
    }
    auto* len = qobject_cast<LengthField*>(app.length);
    ASSERT_NE(len, nullptr);
    EXPECT_EQ(len->text(), "20");
    EXPECT_EQ(look_of(len), "") << "default colours, arrows visible";
    EXPECT_NE(len->buttonSymbols(), QAbstractSpinBox::NoButtons);

    QStringList order;
    for (QPushButton* b : app.tab_tools->findChildren<QPushButton*>())
        order << b->text();
    EXPECT_EQ(order, (QStringList{"Générer", "Copier", "Enregistrer", "Exporter TXT"}));
    EXPECT_TRUE(look_of(button(app.tab_tools, "Enregistrer")).contains("#ff8a00"));
    EXPECT_TRUE(look_of(button(app.tab_tools, "Générer")).contains("#1266f1"));
    EXPECT_TRUE(app.pwd_list->font().fixedPitch());
}

// The arrows work between 8 and 64 but leave alone a typed value that is already past the end they
// push towards: 100 stays on Up and falls to 64 on Down, 3 stays on Down and rises to 8 on Up. A
// fraction is dropped before the step, 12.7 giving 13. Text that is no number counts as 8, so
// "abc" gives 9.
TEST_F(ToolsPage, LengthFieldArrowsStayInRange) {
    auto* len = static_cast<LengthField*>(app.length);
    const struct {
        QString from;
        Qt::Key key;
        int presses;
        QString to;
    } cases[] = {{"20", Qt::Key_Up, 1, "21"},   {"20", Qt::Key_Up, 50, "64"},
                 {"20", Qt::Key_Down, 50, "8"}, {"100", Qt::Key_Down, 1, "64"},
                 {"100", Qt::Key_Up, 1, "100"}, {"3", Qt::Key_Down, 1, "3"},
                 {"3", Qt::Key_Up, 1, "8"},     {"12.7", Qt::Key_Up, 1, "13"},
                 {"abc", Qt::Key_Up, 1, "9"}};
    for (const auto& c : cases) {
        // Typed key by key, because setting the text would pass over the field's own handling of
        // keys.
        len->clear();
        QTest::keyClicks(len, c.from);
        for (int i = 0; i < c.presses; ++i)
            QTest::keyClick(len, c.key);
        EXPECT_EQ(len->text(), c.to) << c.from.toStdString() << " " << c.presses;
    }
}

// Typed into the real field, then the button clicked, so that a field rewriting its text
// when it loses focus would show.
TEST_F(ToolsPage, GenerateReadsTheTypedLength) {
    app.show();
    app.nb->setCurrentWidget(app.tab_tools);
    // A widget has the focus only in an active window; without this the focus checks below would
    // prove nothing.
    QApplication::setActiveWindow(&app);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    // 62 letters and digits and 13 signs; each generated character must be one of these 75.
    const QString alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%&*?-_+=.";
    // Generating has wider bounds than the arrows: a number is cut to its whole part, then held
    // between 8 and 1024. So 12.7 gives 12, -12.5 gives 8, and 99999999999999999999, too large for
    // 64 bits, still gives 1024. Spaces around the number are ignored; a decimal comma makes it
    // unreadable.
    const struct {
        QString typed;
        int length; // -1: nothing generated
    } cases[] = {{"20", 20},  {"5", 8},     {"100", 100},   {"12.7", 12},
                 {"0", 8},    {"-3", 8},    {"-12.5", 8},   {"abc", -1},
                 {"", -1},    {"12,7", -1}, {"5000", 1024}, {"99999999999999999999", 1024},
                 {" 30 ", 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // A known value, so that an unreadable length can be seen to leave the password as it was.
        app.pwd->setText("before");
        h.player->clear();
        app.length->setFocus();
        app.length->clear();
        QTest::keyClicks(app.length, c.typed);
        QPushButton* gen = button(app.tab_tools, "Générer");
        gen->setFocus(); // as the mouse press does in a real window
        EXPECT_FALSE(app.length->hasFocus());
        QTest::mouseClick(gen, Qt::LeftButton);
        EXPECT_EQ(app.length->text(), c.typed) << "the typed text is kept";
        // With an unreadable length the click is heard but no success sound follows, and the old
        // password stays.
        if (c.length < 0) {
            EXPECT_EQ(app.pwd->text(), "before");
            EXPECT_EQ(h.player->played(), QStringList{"click.wav"});
            continue;
        }
        const QString pw = app.pwd->text();
        EXPECT_EQ(pw.size(), c.length);
        for (QChar ch : pw)
            ASSERT_TRUE(alphabet.contains(ch));
        EXPECT_EQ(h.player->played(), (QStringList{"click.wav", "success.wav"}));
    }
    EXPECT_EQ(app.service->text(), "");
    // The list is not cleared inside the loop, so this covers every case: a bad length shows no
    // box either.
    EXPECT_TRUE(h.dialogs->seen.isEmpty());
}

TEST_F(ToolsPage, CopyPutsTheEntryAsItStandsOnAClipboardMarkedSecret) {
    // The spaces at both ends must survive, unlike in a save, and an empty field is copied with
    // the same message.
    for (const QString& text : {QString("  edited by hand é "), QString("")}) {
        app.pwd->setText(text);
        h.player->clear();
        h.dialogs->seen.clear();
        click("Copier");
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->text(), text);
        // Clipboard managers that honour this hint, KDE's among them, keep the text out of their
        // history.
        EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
        EXPECT_EQ(h.dialogs->seen, QStringList{"info|Copié|Mot de passe copié."});
        EXPECT_EQ(h.player->played(), QStringList{"click.wav"});
    }
}

TEST_F(ToolsPage, SaveNeedsAServiceAndAPassword) {
    // White space goes beyond ASCII here: a no-break space, an em space and the separators U+001C
    // and U+001F are trimmed too. A value made of them alone is reported as missing, not as
    // invalid.
    const struct {
        const char* what;
        QString service, password;
    } cases[] = {
        {"no service", "", "pw"},
        {"service of spaces", " \t\u00a0\u2003", "pw"},
        {"service of separators", "\u001c\u001f", "pw"},
        {"no password", "mail", ""},
        {"password of spaces", "mail", "  \n "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.service, "moi", c.password);
        h.player->clear();
        h.dialogs->seen.clear();
        click("Enregistrer");
        EXPECT_EQ(h.dialogs->seen,
                  QStringList{"warning|Manquant|Service et mot de passe obligatoires."});
        EXPECT_EQ(h.player->played(), QStringList{"click.wav"});
        EXPECT_EQ(app.service->text(), c.service);
    }
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(ToolsPage, SaveStoresTheTrimmedEntryProtectedAndListsIt) {
    // The inner space of "a b" must stay while the outer ones go.
    fill("  mail  ", " moi@x.fr\t", "  a b  ");
    h.player->clear();
    click("Enregistrer");
    EXPECT_EQ(h.dialogs->seen, QStringList{"info|OK|Mot de passe enregistré localement."});
    EXPECT_EQ(h.player->played(), (QStringList{"click.wav", "success.wav"}));
    EXPECT_EQ(stored(), QStringList{"mail|moi@x.fr|"});
    const QString pw = sql_rows(db(), "SELECT password FROM passwords").value(0);
    // The column holds a protected value behind the "sbx1:" prefix. The checks below show that the
    // clear text is not in it and that a second Protection, reading the same key folder, gets it
    // back.
    EXPECT_TRUE(pw.startsWith("sbx1:")) << pw.toStdString();
    EXPECT_FALSE(pw.contains("a b"));
    EXPECT_EQ(Protection(folders().key_dir).reveal_password(pw).password, "a b");
    const QString date = sql_rows(db(), "SELECT created_at FROM passwords").value(0);
    EXPECT_TRUE(
        QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(date).hasMatch());
    // The form keeps its values.
    EXPECT_EQ(app.service->text(), "  mail  ");
    EXPECT_EQ(app.pwd->text(), "  a b  ");

    // The same service again, an empty identifier: both listed, in stored order.
    fill("mail", "", "autre");
    click("Enregistrer");
    fill("Zèbre", "z", "p");
    click("Enregistrer");
    // The dates come from the clock, so they are read back to build the expected text. They are in
    // stored order while the listing is sorted: "Zèbre", stored third, comes first with dates[2],
    // as 'Z' is before 'm'; the two "mail" rows follow as stored.
    const QStringList dates = sql_rows(db(), "SELECT created_at FROM passwords ORDER BY id");
    EXPECT_EQ(listing(), "Zèbre                     z                              " + dates[2] +
                             "\nmail                      moi@x.fr                       " +
                             dates[0] + "\nmail                      " + QString(30, ' ') + " " +
                             dates[1] + "\n");
}

namespace {

// The window's key folder moved to a scratch folder of the test's own.
class ToolsKey : public ToolsPage {
protected:
    test::ScratchDir config;
    ToolsKey() {
        Folders f = folders();
        f.key_dir = config.path() + "/Norvane Diduviz Free";
        QDir().mkpath(f.key_dir);
        set_folders(f);
    }
    QString key() const { return folders().key_dir + "/vault.key"; }
    QString needed() const {
        return "error|Erreur|Mot de passe non enregistré : la clé du coffre « " + key() +
               " » est introuvable ou illisible ; les mots de passe déjà enregistrés en ont "
               "besoin ; restaurez la clé depuis une sauvegarde, ou déplacez le coffre « " +
               db() + " » hors de son dossier pour commencer un coffre vide.";
    }
    QString opens_nothing() const {
        return "error|Erreur|Mot de passe non enregistré : aucune valeur protégée du coffre ne "
               "s’ouvre avec la clé « " +
               key() +
               " » (clé d’un autre coffre, ou valeurs endommagées) ; restaurez la clé depuis une "
               "sauvegarde, ou déplacez le coffre « " +
               db() + " » hors de son dossier pour commencer un coffre vide.";
    }
    // Stores through the button; the boxes it showed.
    QStringList save(const QString& service, const QString& password) {
        fill(service, "moi", password);
        h.dialogs->seen.clear();
        h.player->clear();
        click("Enregistrer");
        return h.dialogs->seen;
    }
    void put_key(const QByteArray& bytes) {
        QFile::remove(key());
        QFile f(key());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

const QStringList STORED{"info|OK|Mot de passe enregistré localement."};

} // namespace

// The key deleted while the program runs: storing fails and makes no key, and once the key is
// back every earlier password still reads.
TEST_F(ToolsKey, ADeletedKeyIsNeverReplacedWhileTheVaultNeedsIt) {
    // This first save makes the key as well; its 32 bytes are kept so that the same key can be put
    // back later.
    EXPECT_EQ(save("banque", "premier"), STORED);
    const QByteArray own = test::file_bytes(key());
    ASSERT_EQ(own.size(), 32);
    ASSERT_TRUE(QFile::remove(key()));

    // A fresh key here would leave "premier" unreadable for good, so the save has to fail before
    // it writes a key or a row.
    EXPECT_EQ(save("mail", "second"), QStringList{needed()});
    EXPECT_EQ(h.player->played(), QStringList{"click.wav"});
    EXPECT_FALSE(QFileInfo::exists(key())) << "no new key";
    EXPECT_EQ(stored(), QStringList{"banque|moi|"}) << "nothing stored";
    EXPECT_EQ(app.pwd->text(), "second") << "the form keeps its values";

    put_key(own);
    EXPECT_EQ(save("mail", "second"), STORED);
    // The answer the scripted save dialog will give when the export asks for a file.
    h.dialogs->save_path = config.file("export.txt");
    app.export_passwords();
    const QByteArray out = test::file_bytes(config.file("export.txt"));
    EXPECT_TRUE(out.contains("Mot de passe: premier")) << out.toStdString();
    EXPECT_TRUE(out.contains("Mot de passe: second")) << out.toStdString();
    // The message carries no count of unreadable passwords, so both entries were opened with the
    // restored key.
    EXPECT_EQ(h.dialogs->seen.last(), "info|Export|Export TXT terminé.");
}

TEST_F(ToolsKey, AKeyIsMadeOnlyForAVaultWithoutProtectedValues) {
    // Only plain values, from an older vault: a key may be made.
    add_entry(db(), "ancien", "moi", "en clair", "2020-01-01 00:00:00");
    // A plain password that happens to begin with "sbx1:". The prefix alone must not count as a
    // protected value, or this vault would be refused its first key.
    add_entry(db(), "ancien", "moi", "sbx1:MonVieuxMotDePasse", "2020-01-01 00:00:00");
    EXPECT_EQ(save("mail", "neuf"), STORED);
    EXPECT_EQ(test::file_bytes(key()).size(), 32);
    EXPECT_EQ(stored().size(), 3);
}

TEST_F(ToolsKey, AKeyThatIsNotTheVaultsIsRefused) {
    EXPECT_EQ(save("banque", "premier"), STORED);
    // 32 bytes, the right size: the refusal comes from trying the key on the stored values and not
    // from its length.
    const QByteArray other(32, 'k');
    put_key(other);
    EXPECT_EQ(save("mail", "second"), QStringList{opens_nothing()});
    EXPECT_EQ(test::file_bytes(key()), other) << "never replaced";
    EXPECT_EQ(stored(), QStringList{"banque|moi|"});
}

TEST_F(ToolsKey, AnUnusableKeyStopsTheStoreWithItsReason) {
    EXPECT_EQ(save("banque", "premier"), STORED);
    // The cases run in order on the same path, and each one first clears what the one before left
    // there. They differ in the end of the message: something other than a plain file, or a file
    // of the wrong length.
    const struct {
        const char* what;
        std::function<void()> make;
        QString reason;
    } cases[] = {
        {"a folder in its place",
         [&] {
             QFile::remove(key());
             QDir().mkpath(key());
         },
         "n’est pas un fichier"},
        {"truncated",
         [&] {
             // The case before left a folder, which the QFile::remove in put_key cannot delete.
             QDir(key()).removeRecursively();
             put_key(QByteArray(20, 'k'));
         },
         "n’a pas 32 octets"},
        // Opened without blocking: a pipe or a device in its place is refused at once.
        {"a pipe in its place",
         [&] {
             QFile::remove(key());
             ASSERT_EQ(::mkfifo(QFile::encodeName(key()).constData(), 0600), 0);
         },
         "n’est pas un fichier"},
        {"a device in its place",
         [&] {
             QFile::remove(key());
             // Needs the right to make devices; without it the ASSERT leaves this lambda, with
             // nothing at the key's place, and the checks after it fail.
             ASSERT_EQ(::mknod(QFile::encodeName(key()).constData(), S_IFCHR | 0600, makedev(1, 3)),
                       0);
         },
         "n’est pas un fichier"},
        {"a link to a key elsewhere",
         [&] {
             QFile::remove(key());
             // The target is a plain file of 32 bytes, so the link itself has to be what gets the
             // key refused.
             const QString elsewhere = config.file("elsewhere.key");
             QFile f(elsewhere);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(32, 'k'));
             f.close();
             ASSERT_TRUE(QFile::link(elsewhere, key()));
         },
         "n’est pas un fichier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const QStringList seen = save("mail", "pw");
        EXPECT_EQ(seen, QStringList{"error|Erreur|Mot de passe non enregistré : la clé « " + key() +
                                    " » " + c.reason})
            << seen.join(" / ").toStdString();
        // A refused save adds no row, so the one entry from the start is still alone after each
        // case.
        EXPECT_EQ(stored(), QStringList{"banque|moi|"});
        EXPECT_EQ(h.player->played(), QStringList{"click.wav"});
        EXPECT_EQ(app.pwd->text(), "pw");
    }
}

// No road through the vault waits on a pipe at the key's place: the store, the export and the
// listing's copy each answer at once.
TEST_F(ToolsKey, APipeAtTheKeysPlaceNeverBlocks) {
    EXPECT_EQ(save("banque", "premier"), STORED);
    ASSERT_TRUE(QFile::remove(key()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(key()).constData(), 0600), 0);

    EXPECT_EQ(save("mail", "pw"),
              QStringList{"error|Erreur|Mot de passe non enregistré : la clé « " + key() +
                          " » n’est pas un fichier"});
    h.dialogs->seen.clear();
    h.dialogs->save_path = config.file("export.txt");
    app.export_passwords();
    // The key's reason, not another account's values: nothing written.
    EXPECT_EQ(h.dialogs->seen.last(),
              "error|Erreur|Export impossible : la clé « " + key() + " » n’est pas un fichier");
    EXPECT_FALSE(QFileInfo::exists(config.file("export.txt")));
    h.dialogs->seen.clear();
    const QList<ExportRow> rows = read_export_rows(db());
    ASSERT_EQ(rows.size(), 1);
    app.copy_entry_password(rows[0]);
    EXPECT_EQ(h.dialogs->seen,
              QStringList{"error|Erreur|Le mot de passe de « banque » ne peut pas être lu : la "
                          "clé « " +
                          key() + " » n’est pas un fichier"});
}

// Every break that survives trimming is refused, in each of the three fields; breaks at
// either end go with the white space.
TEST_F(ToolsPage, ValuesMustHoldOnOneLine) {
    const QString invalid =
        "warning|Saisie invalide|Le service, l’identifiant et le mot de passe tiennent chacun "
        "sur une ligne.";
    // Besides line feed and carriage return, the Unicode line separator, paragraph separator and
    // next line (U+0085). With three fields that makes 18 saves.
    const QString breaks[] = {
        "\n", "\r", "\r\n", QString(QChar(0x2028)), QString(QChar(0x2029)), QString(QChar(0x85))};
    for (const QString& br : breaks) {
        for (int field = 0; field < 3; ++field) {
            SCOPED_TRACE(QString("break %1 in field %2")
                             .arg(br.at(0).unicode(), 4, 16, QChar('0'))
                             .arg(field)
                             .toStdString());
            QString v[3] = {"mail", "moi", "pw"};
            // Between two letters, where trimming cannot reach it.
            v[field] = "a" + br + "b";
            fill(v[0], v[1], v[2]);
            h.dialogs->seen.clear();
            h.player->clear();
            click("Enregistrer");
            EXPECT_EQ(h.dialogs->seen, QStringList{invalid});
            EXPECT_EQ(h.player->played(), QStringList{"click.wav"});
        }
    }
    EXPECT_TRUE(stored().isEmpty());

    // The same breaks at the ends of the values are trimmed off, and the save goes through.
    fill("\n mail\u2029", "\rmoi\u0085", "\u2028pw\r\n");
    h.dialogs->seen.clear();
    click("Enregistrer");
    EXPECT_EQ(h.dialogs->seen, QStringList{"info|OK|Mot de passe enregistré localement."});
    EXPECT_EQ(stored(), QStringList{"mail|moi|"});
}

// Control characters split lines for many readers of the export (a vertical tab, a form feed,
// the separators U+001C to U+001E) or end a value early (NUL): refused in every field, with a
// box that says so. A tab breaks only the listing's columns: a password may hold one.
TEST_F(ToolsPage, ControlCharactersAreRefused) {
    const QString invalid =
        "warning|Saisie invalide|Les caractères de contrôle (tabulation, tabulation verticale, "
        "saut de page…) sont refusés dans le service et l’identifiant, et tous sauf la tabulation "
        "dans le mot de passe.";
    std::vector<char16_t> controls;
    for (char16_t c = 0; c < 0x20; ++c)
        if (c != u'\t' && c != u'\n' && c != u'\r') controls.push_back(c);
    controls.push_back(0x7f);
    for (const char16_t c : controls) {
        for (int field = 0; field < 3; ++field) {
            SCOPED_TRACE(QString("U+%1 in field %2")
                             .arg(unsigned(c), 4, 16, QChar('0'))
                             .arg(field)
                             .toStdString());
            QString v[3] = {"mail", "moi", "pw"};
            v[field] = QString("a") + QChar(c) + "b";
            fill(v[0], v[1], v[2]);
            ASSERT_EQ(app.service->text(), v[0]) << "the field keeps what was put in it";
            h.dialogs->seen.clear();
            click("Enregistrer");
            EXPECT_EQ(h.dialogs->seen, QStringList{invalid});
        }
    }
    for (int field = 0; field < 2; ++field) {
        QString v[3] = {"mail", "moi", "pw"};
        v[field] = "a\tb";
        fill(v[0], v[1], v[2]);
        h.dialogs->seen.clear();
        click("Enregistrer");
        EXPECT_EQ(h.dialogs->seen, QStringList{invalid}) << "a tab in field " << field;
    }
    EXPECT_TRUE(stored().isEmpty());
    fill("mail", "moi", "p\tw");
    h.dialogs->seen.clear();
    click("Enregistrer");
    EXPECT_EQ(h.dialogs->seen, QStringList{"info|OK|Mot de passe enregistré localement."});
    EXPECT_EQ(stored(), QStringList{"mail|moi|"});
}

// No value is cut on the way: the fields hold far more than Qt's 32767, a value of the limit
// is stored whole, and one character more is refused.
TEST_F(ToolsPage, LongValuesAreStoredWholeOrRefused) {
    const QString too_long = "warning|Saisie trop longue|Le service, l’identifiant et le mot de "
                             "passe ont chacun au plus 100000 caractères.";
    const QString at_limit(100000, 's');
    // Characters, not UTF-16 units: 100000 characters beyond the BMP fit too (a plain one:
    // colour emoji make the listing's layout take minutes).
    QString wide;
    // Each of these takes two UTF-16 units, so the string has a size of 200000 while it holds
    // 100000 characters. A limit counted with QString::size would refuse it.
    for (int i = 0; i < 100000; ++i)
        wide += QString::fromUcs4(U"\U0001D400", 1);
    const struct {
        const char* what;
        QString service, user, password;
        bool stored;
    } cases[] = {
        {"service at the limit", at_limit, "u", "p", true},
        {"identifier of 100000 wide characters", "s", wide, "p", true},
        {"password at the limit", "s", "u", at_limit, true},
        {"service one over", at_limit + "x", "u", "p", false},
        {"identifier one over", "s", wide + "x", "p", false},
        {"password one over", "s", "u", at_limit + "x", false},
        {"a megabyte pasted", "s", "u", QString(1 << 20, 'm'), false},
    };
    int rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Pasting inserts at the cursor, so what the last case left in a field would be joined to
        // the new value.
        for (QLineEdit* e : {app.service, app.username, app.pwd}) {
            e->clear();
        }
        // Pasted, as a user would: through the clipboard into each field.
        const QString values[3] = {c.service, c.user, c.password};
        QLineEdit* fields[3] = {app.service, app.username, app.pwd};
        for (int i = 0; i < 3; ++i) {
            QApplication::clipboard()->setText(values[i]);
            fields[i]->paste();
        }
        h.dialogs->seen.clear();
        click("Enregistrer");
        if (c.stored) {
            // Counts the saves that went through; the check at the end of the loop then shows that
            // a refused value adds no row.
            ++rows;
            EXPECT_EQ(h.dialogs->seen, QStringList{"info|OK|Mot de passe enregistré localement."});
            // The highest id is the entry just stored.
            const QStringList last =
                sql_rows(db(), "SELECT service, username FROM passwords ORDER BY id DESC LIMIT 1");
            EXPECT_EQ(last.value(0), c.service + "|" + c.user) << "stored whole";
            const QString pw = sql_rows(db(), "SELECT password FROM passwords ORDER BY id DESC "
                                              "LIMIT 1")
                                   .value(0);
            EXPECT_EQ(Protection(folders().key_dir).reveal_password(pw).password, c.password);
            // A service longer than its column gets no padding, but the separating space still
            // follows it, so finding both together shows that the end was not cut.
            EXPECT_TRUE(listing().contains(c.service + " ")) << "listed whole";
            EXPECT_TRUE(listing().contains(" " + c.user + " ")) << "listed whole";
        } else {
            EXPECT_EQ(h.dialogs->seen, QStringList{too_long});
        }
        EXPECT_EQ(stored().size(), rows);
    }
}

namespace {

// Another program holding the vault's write lock until `seconds` pass or it is told to let go.
class LockHolder {
public:
    LockHolder(const QString& path, int seconds) {
        sqlite3_open(QFile::encodeName(path).constData(), &db_);
        // Taken before the thread starts, so the lock is already held when the constructor returns
        // and a test can check locked() at once.
        locked_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
        thread_ = std::thread([this, seconds] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            // Wakes every 10 ms to see whether it was told to let go, so the destructor does not
            // have to wait for the full time.
            while (!release_ && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        });
    }
    // The order matters: the flag ends the wait, join lets the thread finish its COMMIT, and only
    // then may the connection it uses be closed.
    ~LockHolder() {
        release_ = true;
        thread_.join();
        sqlite3_close(db_);
    }
    bool locked() const { return locked_; }

private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
    // Written by the test's thread and read by the holder's, hence atomic.
    std::atomic<bool> release_{false};
    std::thread thread_;
};

} // namespace

TEST_F(ToolsPage, AShortLockIsWaitedFor) {
    fill("mail", "moi", "pw");
    QElapsedTimer t;
    {
        // The click returns before this object is destroyed, so the lock ends because its 2
        // seconds are over and not because the block does.
        LockHolder other(db(), 2);
        ASSERT_TRUE(other.locked());
        t.start();
        click("Enregistrer");
    }
    // Under 2000 because the clock starts a little after the lock. A save that did not wait would
    // come back far sooner, with an error.
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_EQ(h.dialogs->seen, QStringList{"info|OK|Mot de passe enregistré localement."});
    EXPECT_EQ(stored(), QStringList{"mail|moi|"});
}

TEST_F(ToolsPage, ALockHeldPastFiveSecondsShowsTheErrorAndKeepsTheForm) {
    fill("mail", "moi", "pw");
    h.player->clear();
    QElapsedTimer t;
    {
        // Two seconds longer than the 5 the store waits, so the lock is still held when the store
        // gives up.
        LockHolder other(db(), 7);
        ASSERT_TRUE(other.locked());
        t.start();
        click("Enregistrer");
        // Measured inside the block, before the destructor joins the thread and adds its own time.
        EXPECT_GE(t.elapsed(), 4500);
    }
    EXPECT_EQ(h.dialogs->seen,
              QStringList{"error|Erreur|Mot de passe non enregistré : le coffre est verrouillé "
                          "par un autre programme depuis plus de 5 s"});
    // Read after the block, once the lock is gone, so that the query is not held up itself.
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(h.player->played(), QStringList{"click.wav"});
    EXPECT_EQ(app.service->text(), "mail");
    EXPECT_EQ(app.pwd->text(), "pw");
    EXPECT_EQ(listing(), "");
}

TEST(ToolsStartup, AVaultThatIsNotSQLiteStopsTheStartAndIsLeftUntouched) {
    test::ScratchDir home;
    EnvSnapshot env = EnvSnapshot::from_process();
    // Sends the folders worked out below into the scratch home, away from the real user's vault.
    env.vars["APPDATA"] = home.path();
    QString error;
    const auto f = resolve_folders(env, test::asset_base_dir(), &error);
    ASSERT_TRUE(f);
    // Set before the window is built, because App takes the vault's path from these global
    // folders.
    set_folders(*f);
    const QByteArray junk = "ceci n’est pas une base\n";
    {
        // The inner block closes the file, so the bytes are on disk before the window tries to
        // open it.
        QFile out(f->db_path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(junk);
    }
    AppDeps deps;
    deps.player = std::make_shared<test::RecordingPlayer>();
    deps.dialogs = std::make_shared<test::ScriptedDialogs>();
    // The start must end in a StartupError whose text gives the vault's path and then the store's
    // reason; a VaultError let through as it is would not be caught here and would fail the test.
    try {
        App app(std::move(deps));
        ADD_FAILURE() << "the window was built";
    } catch (const StartupError& e) {
        EXPECT_EQ(e.text(), "Impossible d’ouvrir le coffre de mots de passe « " + f->db_path +
                                " » : ce fichier n’est pas une base SQLite.");
    }
    EXPECT_EQ(test::file_bytes(f->db_path), junk);
    // Hidden files are listed too: the failed start may leave no journal or other file beside the
    // vault.
    EXPECT_EQ(QDir(f->data_dir).entryList(QDir::Files | QDir::Hidden), QStringList{"passwords.db"});
}
