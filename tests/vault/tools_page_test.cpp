#include "support/test_env.h"
#include "vault/length_field.h"
#include "vault/protect.h"
#include "vault/store.h"
#include "vault_test_util.h"

#include "app/startup_error.h"
#include "common/widgets.h"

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
#include <thread>

using namespace ndf;
using test::button;
using test::sql_rows;

namespace {

class ToolsPage : public ::testing::Test {
protected:
    test::AppHarness h;
    App& app = *h.app;
    QString db() const { return folders().db_path; }
    QStringList stored() const {
        return sql_rows(db(), "SELECT service, username, notes FROM passwords ORDER BY id");
    }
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

    auto* grid = app.service->parentWidget()->findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    const QStringList labels = {"Service", "Identifiant", "Mot de passe", "Longueur"};
    const QList<QWidget*> fields = {app.service, app.username, app.pwd, app.length};
    for (int row = 0; row < 4; ++row) {
        auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), labels[row]);
        EXPECT_EQ(grid->itemAtPosition(row, 1)->layout()->itemAt(0)->widget(), fields[row]);
    }
    for (QLineEdit* e : {app.service, app.username, app.pwd}) {
        EXPECT_EQ(e->text(), "");
        EXPECT_TRUE(e->styleSheet().contains("#0b1b34"));
    }
    auto* len = qobject_cast<LengthField*>(app.length);
    ASSERT_NE(len, nullptr);
    EXPECT_EQ(len->text(), "20");
    EXPECT_EQ(len->styleSheet(), "") << "default colours, arrows visible";
    EXPECT_NE(len->buttonSymbols(), QAbstractSpinBox::NoButtons);

    QStringList order;
    for (QPushButton* b : app.tab_tools->findChildren<QPushButton*>())
        order << b->text();
    EXPECT_EQ(order, (QStringList{"Générer", "Copier", "Enregistrer", "Exporter TXT"}));
    EXPECT_TRUE(button(app.tab_tools, "Enregistrer")->styleSheet().contains("#ff8a00"));
    EXPECT_TRUE(button(app.tab_tools, "Générer")->styleSheet().contains("#1266f1"));
    EXPECT_TRUE(app.pwd_list->font().fixedPitch());
}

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
    QApplication::setActiveWindow(&app);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    const QString alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%&*?-_+=.";
    const struct {
        QString typed;
        int length; // -1: nothing generated
    } cases[] = {{"20", 20},  {"5", 8},     {"100", 100},   {"12.7", 12},
                 {"0", 8},    {"-3", 8},    {"-12.5", 8},   {"abc", -1},
                 {"", -1},    {"12,7", -1}, {"5000", 1024}, {"99999999999999999999", 1024},
                 {" 30 ", 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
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
    EXPECT_TRUE(h.dialogs->seen.isEmpty());
}

TEST_F(ToolsPage, CopyPutsTheEntryAsItStandsOnAClipboardMarkedSecret) {
    for (const QString& text : {QString("  edited by hand é "), QString("")}) {
        app.pwd->setText(text);
        h.player->clear();
        h.dialogs->seen.clear();
        click("Copier");
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->text(), text);
        EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
        EXPECT_EQ(h.dialogs->seen, QStringList{"info|Copié|Mot de passe copié."});
        EXPECT_EQ(h.player->played(), QStringList{"click.wav"});
    }
}

TEST_F(ToolsPage, SaveNeedsAServiceAndAPassword) {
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
    fill("  mail  ", " moi@x.fr\t", "  a b  ");
    h.player->clear();
    click("Enregistrer");
    EXPECT_EQ(h.dialogs->seen, QStringList{"info|OK|Mot de passe enregistré localement."});
    EXPECT_EQ(h.player->played(), (QStringList{"click.wav", "success.wav"}));
    EXPECT_EQ(stored(), QStringList{"mail|moi@x.fr|"});
    const QString pw = sql_rows(db(), "SELECT password FROM passwords").value(0);
    EXPECT_TRUE(pw.startsWith("sbx1:")) << pw.toStdString();
    EXPECT_FALSE(pw.contains("a b"));
    EXPECT_EQ(Protection(key_dir(EnvSnapshot::from_process())).reveal_password(pw).password, "a b");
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
    const QStringList dates = sql_rows(db(), "SELECT created_at FROM passwords ORDER BY id");
    EXPECT_EQ(listing(), "Zèbre                     z                              " + dates[2] +
                             "\nmail                      moi@x.fr                       " +
                             dates[0] + "\nmail                      " + QString(30, ' ') + " " +
                             dates[1] + "\n");
}

TEST_F(ToolsPage, AnUnusableKeyStopsTheStoreWithAnErrorBox) {
    test::ScratchDir config;
    QDir().mkpath(config.path() + "/Norvane Diduviz Free/vault.key"); // a folder in its place
    test::ScopedEnv env("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    fill("mail", "moi", "pw");
    h.player->clear();
    click("Enregistrer");
    ASSERT_EQ(h.dialogs->seen.size(), 1);
    EXPECT_TRUE(
        h.dialogs->seen[0].startsWith("error|Erreur|Mot de passe non enregistré : la clé « "))
        << h.dialogs->seen[0].toStdString();
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(h.player->played(), QStringList{"click.wav"});
    EXPECT_EQ(app.pwd->text(), "pw");
    EXPECT_TRUE(QFileInfo(config.path() + "/Norvane Diduviz Free/vault.key").isDir());
}

namespace {

// Another program holding the vault's write lock until `seconds` pass or it is told to let go.
class LockHolder {
public:
    LockHolder(const QString& path, int seconds) {
        sqlite3_open(QFile::encodeName(path).constData(), &db_);
        locked_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
        thread_ = std::thread([this, seconds] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (!release_ && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        });
    }
    ~LockHolder() {
        release_ = true;
        thread_.join();
        sqlite3_close(db_);
    }
    bool locked() const { return locked_; }

private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
    std::atomic<bool> release_{false};
    std::thread thread_;
};

} // namespace

TEST_F(ToolsPage, AShortLockIsWaitedFor) {
    fill("mail", "moi", "pw");
    QElapsedTimer t;
    {
        LockHolder other(db(), 2);
        ASSERT_TRUE(other.locked());
        t.start();
        click("Enregistrer");
    }
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_EQ(h.dialogs->seen, QStringList{"info|OK|Mot de passe enregistré localement."});
    EXPECT_EQ(stored(), QStringList{"mail|moi|"});
}

TEST_F(ToolsPage, ALockHeldPastFiveSecondsShowsTheErrorAndKeepsTheForm) {
    fill("mail", "moi", "pw");
    h.player->clear();
    QElapsedTimer t;
    {
        LockHolder other(db(), 7);
        ASSERT_TRUE(other.locked());
        t.start();
        click("Enregistrer");
        EXPECT_GE(t.elapsed(), 4500);
    }
    EXPECT_EQ(h.dialogs->seen,
              QStringList{"error|Erreur|Mot de passe non enregistré : le coffre est verrouillé "
                          "par un autre programme depuis plus de 5 s"});
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(h.player->played(), QStringList{"click.wav"});
    EXPECT_EQ(app.service->text(), "mail");
    EXPECT_EQ(app.pwd->text(), "pw");
    EXPECT_EQ(listing(), "");
}

TEST(ToolsStartup, AVaultThatIsNotSQLiteStopsTheStartAndIsLeftUntouched) {
    test::ScratchDir home;
    EnvSnapshot env = EnvSnapshot::from_process();
    env.vars["APPDATA"] = home.path();
    QString error;
    const auto f = resolve_folders(env, test::asset_base_dir(), &error);
    ASSERT_TRUE(f);
    set_folders(*f);
    const QByteArray junk = "ceci n’est pas une base\n";
    {
        QFile out(f->db_path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(junk);
    }
    AppDeps deps;
    deps.player = std::make_shared<test::RecordingPlayer>();
    deps.dialogs = std::make_shared<test::ScriptedDialogs>();
    try {
        App app(std::move(deps));
        ADD_FAILURE() << "the window was built";
    } catch (const StartupError& e) {
        EXPECT_EQ(e.text(), "Impossible d’ouvrir le coffre de mots de passe « " + f->db_path +
                                " » : ce fichier n’est pas une base SQLite.");
    }
    EXPECT_EQ(test::file_bytes(f->db_path), junk);
    EXPECT_EQ(QDir(f->data_dir).entryList(QDir::Files | QDir::Hidden), QStringList{"passwords.db"});
}
