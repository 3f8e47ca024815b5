// A user's walk through the whole window: every page, every kind of button, against servers
// and stand-ins on this machine only. The same walk runs in the Windows build under Wine,
// where the web servers are reached over HTTPS through the runner's TLS front (Schannel
// against the system's store, which holds the test CA there) and the commands are the
// prefix's own.
#include "common/text.h"
#include "support/app_harness.h"
#include "support/test_server.h"
#include "support/tls_front.h"
#include "system/cleaner.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#ifdef _WIN32
#include "info/sysinfo.h"

#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

using namespace ndf;
using namespace ndf::test;

namespace {

void press(QWidget* page, const QString& label) {
    QPushButton* b = button(page, label);
    if (!b)
        ADD_FAILURE() << "no button " << label.toStdString();
    else
        QTest::mouseClick(b, Qt::LeftButton);
}

void write_file(const QString& path, qsizetype size) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

// The test server's web address of a path: HTTPS, through the TLS front where the tests have
// no TLS of their own, plain HTTP where there is no front either.
QString web_url(const TestServer& server, const QByteArray& path) {
#ifdef NDF_TEST_NO_TLS
    const QString front = tls_front_url(server, path);
    return front.isEmpty() ? server.http_url(path) : front;
#else
    return server.https_url(path);
#endif
}

// A text as the program writes it to disk: CRLF line ends on Windows.
QString on_disk(QString text) {
#ifdef _WIN32
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
#endif
    return text;
}

// The account this process runs under, asked of the system directly.
QString login_name() {
#ifdef _WIN32
    wchar_t name[257];
    DWORD size = 257;
    if (!GetUserNameW(name, &size)) return {};
    return QString::fromWCharArray(name, static_cast<int>(size) - 1);
#else
    return QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
#endif
}

// Stand-ins for the DNS commands: the real resolvectl, run as root, would reset this
// machine's resolver. (On Windows the program runs the system's own ipconfig.)
QString make_stand_ins(const QString& dir) {
    QDir().mkpath(dir);
    for (const char* name : {"resolvectl", "ipconfig"}) {
        const QString path = dir + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("#!/bin/sh\necho \"") + name + " $*: OK\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir;
}

class EnvOverride {
public:
    EnvOverride(const char* name, const QString& value) : name_(name), old_(qgetenv(name)) {
        qputenv(name, value.toLocal8Bit());
    }
    ~EnvOverride() { qputenv(name_, old_); }

private:
    const char* name_;
    QByteArray old_;
};

// The sounds played since the last call, the click and tab sounds of the UI thread first.
QStringList take_sounds(AppHarness& h) {
    QStringList s = h.player->played();
    h.player->clear();
    return s;
}

} // namespace

TEST(Walk, EveryPageAsAUserWouldUseIt) {
#ifdef _WIN32
    const QString version = QString::fromStdString(sysinfo::version_text());
    const QString report_system = "Windows : " + version;
#else
    const QString version = "linux";
    const QString report_system = version;
#endif
    TestServer server;
    server.route("/generate_204", TestResponse::text("", 204));
    server.route("/ip", TestResponse::text("203.0.113.7\n"));
    server.route("/big.bin", TestResponse::large(40u * 1024 * 1024));

    ScratchDir scratch;
    const EnvOverride path("PATH", make_stand_ins(scratch.path() + "/bin") + QDir::listSeparator() +
                                       qEnvironmentVariable("PATH"));
    const EnvOverride user("USER", "marie");
    const EnvOverride username("USERNAME", "marie");

    AppHarness h([&](AppConfig& c) {
#ifndef NDF_TEST_NO_TLS
        c.http_ca_file = server.ca_file();
#endif
        c.connectivity_probes = {web_url(server, "/generate_204")};
        c.address_services = {web_url(server, "/ip")};
        // One server over plain HTTP, as the real list has one.
        c.speed_servers = {{"Boucle locale", web_url(server, "/big.bin")},
                           {"Boucle locale HTTP", server.http_url("/big.bin")}};
        c.speed_seconds = 0.5;
        c.speed_workers = 2;
        c.speed_pool_size = 2;
        c.speed_collect_limit_s = 30;
        for (PingTarget& t : c.ping_targets)
            t.host = "127.0.0.1";
        c.report_ping_host = "127.0.0.1";
        c.local_probe_host = "127.0.0.1";
    });
    App& app = *h.app;
    app.show();
    EXPECT_EQ(app.windowTitle(), "Norvane Diduviz Free " NDF_TEST_PROJECT_VERSION);
    ASSERT_TRUE(wait_until([&] { return h.player->count("startup.wav") == 1; }));
    ASSERT_TRUE(h.settle()); // the first PC information gathering at 400 ms
    ASSERT_TRUE(wait_until([&] { return !app.info_text->toPlainText().isEmpty(); }));
    take_sounds(h);

    // Home: "Nettoyage Windows" on a prepared temporary folder and profile Temp folder.
    {
        const QString tmp = scratch.path() + "/user-tmp";
        const QString home = scratch.path() + "/profile";
        write_file(tmp + "/a.txt", 1024 * 1024);
        write_file(tmp + "/deep/er/b.bin", 512 * 1024);
        write_file(home + "/AppData/Local/Temp/c.log", 10);
#ifdef _WIN32
        // The Windows targets: TEMP, the profile's Temp, and the Windows folder's own, all of
        // them here in the scratch folder, with one small file each.
        const QString windir = scratch.path() + "/windows";
        QStringList targets = {tmp, home + "/AppData/Local/Temp"};
        for (const QString& name : windows_temp_folders()) {
            write_file(windir + "/" + name + "/d.tmp", 10);
            targets.append(windir + "/" + name);
        }
        const EnvOverride temp("TEMP", QDir::toNativeSeparators(tmp));
        const EnvOverride tmp_var("TMP", QDir::toNativeSeparators(tmp));
        const EnvOverride profile("USERPROFILE", QDir::toNativeSeparators(home));
        const EnvOverride windows("WINDIR", QDir::toNativeSeparators(windir));
        const QString removed = QStringLiteral("Fichiers supprimés : %1\nDossiers supprimés : 2\n")
                                    .arg(3 + windows_temp_folders().size());
#else
        const EnvOverride tmpdir("TMPDIR", tmp);
        const EnvOverride homedir("HOME", home);
        const QStringList targets = {tmp, home + "/AppData/Local/Temp"};
        const QString removed = "Fichiers supprimés : 3\nDossiers supprimés : 2\n";
#endif
        press(app.tab_home, "Nettoyage Windows");
        EXPECT_EQ(app.nb->currentWidget(), app.tab_clean);
        ASSERT_TRUE(wait_until([&] { return h.console().contains("Ignorés/verrouillés : "); }));
        ASSERT_TRUE(h.settle());
        QString analysed;
        for (const QString& t : targets)
            analysed += "Analyse : " + QDir::toNativeSeparators(t) + "\n";
        EXPECT_TRUE(h.console().contains("\n=== Nettoyage cache Windows ===\n" + analysed +
                                         removed +
                                         "Espace libéré estimé : 1.5 Mo\n"
                                         "Ignorés/verrouillés : 0\n"))
            << h.console().toStdString();
        for (const QString& t : targets)
            EXPECT_TRUE(QDir(t).isEmpty()) << t.toStdString();
        const QStringList s = take_sounds(h);
        EXPECT_EQ(s.mid(0, 3), (QStringList{"click.wav", "tab.wav", "tab.wav"}));
        EXPECT_EQ(s.count("success.wav"), 1);
    }

    // Cleaning page: the two DNS buttons.
    press(app.tab_clean, "Vider cache DNS");
    ASSERT_TRUE(h.settle());
    press(app.tab_clean, "Reset DNS complet");
    ASSERT_TRUE(h.settle());
#ifdef _WIN32
    // The prefix's own ipconfig answers; what it says is Wine's.
    EXPECT_TRUE(h.console().contains("\n=== Vidage cache DNS ===\n")) << h.console().toStdString();
    // The command lines as typed, while ipconfig runs from the system folder.
    EXPECT_TRUE(h.console().contains("\n=== Reset DNS complet ===\n> ipconfig /flushdns\n"))
        << h.console().toStdString();
    EXPECT_TRUE(h.console().contains("\n> ipconfig /registerdns\n"));
    EXPECT_TRUE(h.console().contains("\nReset DNS terminé. Aucune fenêtre CMD affichée.\n"));
#else
    EXPECT_TRUE(h.console().contains("\n=== Vidage cache DNS ===\nresolvectl flush-caches: OK\n"));
    EXPECT_TRUE(h.console().contains(
        "\n=== Reset DNS complet ===\n> resolvectl flush-caches\nresolvectl flush-caches: OK\n"
        "> resolvectl reset-server-features\nresolvectl reset-server-features: OK\n"
        "Reset DNS terminé. Aucune fenêtre CMD affichée.\n"));
#endif
    {
        const QStringList s = take_sounds(h);
        EXPECT_EQ(s.count("click.wav"), 2);
        EXPECT_EQ(s.count("success.wav"), 1) << "only the reset closes with a sound";
    }

    // Home: "Infos PC".
    app.nb->setCurrentWidget(app.tab_home);
    app.info_text->clear();
    take_sounds(h);
    press(app.tab_home, "Infos PC");
    EXPECT_EQ(app.nb->currentWidget(), app.tab_info);
    ASSERT_TRUE(wait_until([&] { return !app.info_text->toPlainText().isEmpty(); }));
    ASSERT_TRUE(h.settle());
    {
        const QString sheet = app.info_text->toPlainText();
        EXPECT_TRUE(sheet.startsWith("=== Informations générales PC ===\nDate : "));
        EXPECT_TRUE(sheet.contains("\nUtilisateur : marie\n"));
        EXPECT_TRUE(sheet.contains("\nVersion Windows : " + version + "\n")) << sheet.toStdString();
        EXPECT_TRUE(sheet.endsWith("\nIP locale : 127.0.0.1"));
        EXPECT_TRUE(h.console().contains("\n\n" + sheet + "\n"));
        const QStringList s = take_sounds(h);
        EXPECT_EQ(s.mid(0, 3), (QStringList{"click.wav", "tab.wav", "tab.wav"}));
        EXPECT_FALSE(s.contains("success.wav"));
    }

    // Internet page: the three pings and both addresses.
    app.nb->setCurrentWidget(app.tab_net);
    for (const char* label : {"Ping Google", "Ping Cloudflare", "Ping Quad9"})
        press(app.tab_net, label);
    ASSERT_TRUE(h.settle(std::chrono::seconds(60)));
    // One at a time: the lines of jobs running together interleave.
    press(app.tab_net, "IP locale");
    ASSERT_TRUE(h.settle());
    press(app.tab_net, "IP publique");
    ASSERT_TRUE(h.settle());
    {
        // Each ping answered with its average. How many milliseconds loopback takes is the
        // machine's load, not the program's: a busy machine gives 2 ms or more.
        const QRegularExpression fast("^OK - ping moyen : [0-9]+ ms$");
        const QString c = h.console();
        for (const char* name : {"Google DNS", "Cloudflare DNS", "Quad9 DNS"})
            EXPECT_TRUE(c.contains(QString("\n=== Ping %1 (127.0.0.1) ===\n").arg(name))) << name;
        EXPECT_EQ(c.split('\n').filter(fast).size(), 3) << c.toStdString();
        EXPECT_TRUE(c.contains("\n=== IP locale ===\nIP locale : 127.0.0.1\n"));
        EXPECT_TRUE(c.contains("\n=== IP publique ===\nIP publique : 203.0.113.7\n"));
        // Where HTTPS is on offer, the address and the probes went over it.
        const bool tls = web_url(server, "/ip").startsWith("https:");
        for (const TestRequest& r : server.requests()) {
            if (r.path == "/ip" || r.path == "/generate_204") {
                EXPECT_EQ(r.tls || !r.header("X-Ndf-Tls").isEmpty(), tls) << r.target.toStdString();
            }
        }
        const QStringList s = take_sounds(h);
        EXPECT_EQ(s.count("click.wav"), 5);
        EXPECT_EQ(s.count("success.wav"), 1);
        EXPECT_EQ(s.count("alert.wav"), 0);
    }

    // Home: "Test Internet réel", scaled down to half a second on two connections.
    app.nb->setCurrentWidget(app.tab_home);
    take_sounds(h);
    press(app.tab_home, "Test Internet réel");
    EXPECT_EQ(app.nb->currentWidget(), app.tab_net);
    ASSERT_TRUE(wait_until([&] { return h.console().contains("Statut Internet : "); }));
    ASSERT_TRUE(h.settle(std::chrono::seconds(60)));
    {
        const QString c = h.console();
        EXPECT_TRUE(
            c.contains("\n=== Test Internet / débit multi-serveurs ===\n"
                       "Test interne silencieux : aucune fenêtre noire ne doit apparaître.\n"
                       "Statut Internet : OK\nPing HTTP approximatif : "));
        EXPECT_TRUE(c.contains("\nServeur OK : Boucle locale -> "));
        EXPECT_TRUE(c.contains("\nServeur OK : Boucle locale HTTP -> "));
        // One host or two, as the walk's scheme makes them: at least one lone measurement.
        EXPECT_TRUE(c.contains("\nConfirmation des meilleurs serveurs, un par un...\n"
                               "Mesure seule : Boucle locale"));
        EXPECT_TRUE(c.contains("\n\nRESULTAT DOWNLOAD : "));
        EXPECT_TRUE(c.contains("\nServeur retenu : Boucle locale"));
        // Both kinds of request reached the server: through TLS and plain.
        int secure = 0, plain = 0;
        for (const TestRequest& r : server.requests()) {
            if (r.path != "/big.bin") continue;
            ++(r.tls || !r.header("X-Ndf-Tls").isEmpty() ? secure : plain);
            // The build's version, as the title and the executable's resources carry it.
            EXPECT_TRUE(
                r.header("User-Agent").endsWith(" Norvane-Diduviz-Free/" NDF_TEST_PROJECT_VERSION))
                << r.header("User-Agent").toStdString();
        }
        EXPECT_GT(plain, 0);
        EXPECT_EQ(secure > 0, web_url(server, "/big.bin").startsWith("https:"));
        EXPECT_TRUE(c.contains("\nNote : test intégré indicatif. Le meilleur serveur est retenu "
                               "pour éviter un débit mensonger.\n"));
        const QStringList s = take_sounds(h);
        EXPECT_EQ(s.mid(0, 3), (QStringList{"click.wav", "tab.wav", "tab.wav"}));
        EXPECT_EQ(s.count("success.wav"), 1);
    }

    // Home: "Rapport diagnostic", then saved.
    app.nb->setCurrentWidget(app.tab_home);
    take_sounds(h);
    press(app.tab_home, "Rapport diagnostic");
    EXPECT_EQ(app.nb->currentWidget(), app.tab_report);
    ASSERT_TRUE(wait_until([&] { return !app.report_text->toPlainText().isEmpty(); }));
    ASSERT_TRUE(h.settle());
    {
        const QString report = pane_raw_text(app.report_text);
        EXPECT_TRUE(report.startsWith("Norvane Diduviz Free 2.2.2\nRapport diagnostic\n"));
        // The report names the login, not the USER variable.
        EXPECT_TRUE(report.contains("\nUtilisateur : " + login_name() + "\n" + report_system +
                                    "\nIP locale : 127.0.0.1\n\nPing Google :\n"))
            << report.toStdString();
        EXPECT_TRUE(h.console().endsWith("\n\nRapport généré dans l’onglet Rapport.\n"));
        h.dialogs->save_path = scratch.file("rapport.txt");
        press(app.tab_report, "Enregistrer TXT");
        QFile saved(scratch.file("rapport.txt"));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(saved.readAll()), on_disk(report + "\n"));
        EXPECT_EQ(h.dialogs->seen.last(), "info|OK|Rapport enregistré.");
        const QStringList s = take_sounds(h);
        EXPECT_EQ(s.mid(0, 3), (QStringList{"click.wav", "tab.wav", "tab.wav"}));
        EXPECT_FALSE(s.contains("success.wav"));
    }

    // Tools: two passwords generated, stored, listed, copied and exported.
    app.nb->setCurrentWidget(app.tab_tools);
    take_sounds(h);
    QStringList passwords;
    for (const char* service : {"Banque", "Messagerie"}) {
        app.service->setText(service);
        app.username->setText("marie");
        press(app.tab_tools, "Générer");
        EXPECT_EQ(app.pwd->text().size(), 20);
        passwords << app.pwd->text();
        press(app.tab_tools, "Enregistrer");
        EXPECT_EQ(h.dialogs->seen.last(), "info|OK|Mot de passe enregistré localement.");
    }
    const QStringList listing = app.pwd_list->toPlainText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(listing.size(), 2);
    EXPECT_TRUE(
        listing[0].startsWith(pad_right("Banque", 25) + " " + pad_right("marie", 30) + " "));
    EXPECT_TRUE(listing[1].startsWith("Messagerie"));
    press(app.tab_tools, "Copier");
    EXPECT_EQ(QApplication::clipboard()->text(), passwords[1]);
    EXPECT_EQ(h.dialogs->seen.last(), "info|Copié|Mot de passe copié.");
    h.dialogs->save_path = scratch.file("export.txt");
    press(app.tab_tools, "Exporter TXT");
    {
        QFile exported(scratch.file("export.txt"));
        ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(exported.readAll());
        EXPECT_TRUE(text.startsWith(on_disk("Export mots de passe Norvane Diduviz Free\n"
                                            "ATTENTION : fichier en clair.\n\n"
                                            "Service: Banque\nIdentifiant: marie\nMot de passe: " +
                                            passwords[0] + "\nDate: ")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(on_disk(
            "Service: Messagerie\nIdentifiant: marie\nMot de passe: " + passwords[1] + "\n")));
        EXPECT_TRUE(text.endsWith(on_disk("---\n")));
        EXPECT_EQ(h.dialogs->seen.last(), "info|Export|Export TXT terminé.");
        const QStringList s = take_sounds(h);
        EXPECT_EQ(s.count("click.wav"), 6);
        EXPECT_EQ(s.count("success.wav"), 5) << "two generated, two stored, one export";
    }

    // Home: the website shortcut, and the header's.
    app.nb->setCurrentWidget(app.tab_home);
    take_sounds(h);
    press(app.tab_home, "Centre Norvane Créations");
    QTest::mouseClick(app.site_button, Qt::LeftButton);
    EXPECT_EQ(h.opened_urls.size(), 2);
    EXPECT_EQ(app.nb->currentWidget(), app.tab_home);
    EXPECT_EQ(take_sounds(h), (QStringList{"click.wav", "click.wav"}));
}

#ifdef _WIN32
// The environment as Windows hands it over, names in their own case: a temporary folder that
// is a Program Files folder is refused and left whole.
TEST(Walk, AProgramFilesFolderAsTheTemporaryFolderIsRefused) {
    ScratchDir scratch;
    const QString programs = QDir::toNativeSeparators(scratch.path() + "/Programmes (x86)");
    const QString windir = QDir::toNativeSeparators(scratch.path() + "/windows");
    write_file(programs + "/Appli/appli.exe", 10);
    QDir().mkpath(windir);
    const EnvOverride x86("ProgramFiles(x86)", programs);
    const EnvOverride temp("TEMP", programs);
    const EnvOverride tmp("TMP", programs);
    const EnvOverride windows("WINDIR", windir);
    AppHarness h;
    // The first PC sheet's lines must not land between the two lines checked below.
    ASSERT_TRUE(h.settle_first_info());
    press(h.app->tab_clean, "Vider cache temporaire Windows");
    ASSERT_TRUE(wait_until([&] { return h.console().contains("Ignorés/verrouillés : "); }));
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.console().contains("\nAnalyse : " + programs +
                                     "\nDossier refusé : c’est un dossier du système\n"))
        << h.console().toStdString();
    EXPECT_TRUE(QFileInfo::exists(programs + "/Appli/appli.exe"));
}
#endif
