// Screenshots of what the Cleaning and Internet pages show while an action runs and after
// it: the window grabbed (at any QT_SCALE_FACTOR) as PNGs under OUT. Meant to run inside
// scripts/sandbox, where TMPDIR is a fresh folder of its own (see scripts/progress-shots).
//   ndf_progress_shots OUT BASE clean              100,000 files cleaned, then a preview
//   ndf_progress_shots OUT BASE speed PORT RATES   a speed test against loopback servers
#include "app/app.h"
#include "app/app_deps.h"
#include "app/windows_defaults.h"
#include "network/speed_panel.h"
#include "shot_support.h"
#include "system/clean_card.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>

#include <QFile>

#include <cstdio>
#include <cstdlib>

using ndf::shots::pump;

namespace {

QString g_out;

void shot(ndf::App& app, const QString& name) {
    const QString path = QStringLiteral("%1/%2.png").arg(g_out, name);
    app.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// Folders of 100 files each under TMPDIR/bulk; one file in 100 is larger, so the sizes vary.
void make_tree(int files, qint64 big = 1024) {
    const QString root = QDir::tempPath() + QStringLiteral("/bulk");
    const QByteArray data(61 * big + 1024, 'x');
    for (int i = 0; i < files; ++i) {
        const QString dir = root + QStringLiteral("/d%1").arg(i / 100);
        if (i % 100 == 0) QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/f%1.tmp").arg(i));
        const qint64 n = i % 100 == 7 ? 1024 + qint64(i % 61) * big : 16;
        if (!f.open(QIODevice::WriteOnly) || f.write(data.constData(), n) != n) std::abort();
    }
}

template <class Pred> bool wait_for(Pred done, int ms) {
    for (int t = 0; t < ms && !done(); t += 20)
        pump(20);
    return done();
}

int clean(ndf::App& app) {
    auto* clean_card = dynamic_cast<ndf::CleanCard*>(app.findChild<QWidget*>("clean_last"));
    if (!clean_card) return 3;
    app.nb->setCurrentWidget(app.tab_clean);
    pump(500);
    shot(app, QStringLiteral("clean-idle"));
    make_tree(100000);
    app.clean_windows_cache();
    pump(250);
    shot(app, QStringLiteral("clean-during"));
    if (!wait_for([&] { return !clean_card->busy(); }, 120000)) return 3;
    pump(300);
    shot(app, QStringLiteral("clean-after"));
    make_tree(3000, 40 * 1024);
    app.preview_cleaning();
    if (!wait_for([&] { return !clean_card->busy(); }, 60000)) return 3;
    pump(300);
    shot(app, QStringLiteral("preview-after"));
    app.resize(980, 620);
    pump(500);
    shot(app, QStringLiteral("preview-after-980x620"));
    return 0;
}

int speed(ndf::App& app) {
    auto* speed_panel = dynamic_cast<ndf::SpeedPanel*>(app.findChild<QWidget*>("speed_panel"));
    if (!speed_panel) return 3;
    app.nb->setCurrentWidget(app.tab_net);
    pump(500);
    std::printf("speed panel at 1100x720: %dx%d\n", speed_panel->width(), speed_panel->height());
    shot(app, QStringLiteral("net-idle"));
    app.resize(980, 620);
    pump(400);
    std::printf("speed panel at 980x620: %dx%d\n", speed_panel->width(), speed_panel->height());
    app.resize(1100, 720);
    pump(400);
    app.run_speedtest();
    pump(300);
    shot(app, QStringLiteral("net-connectivity"));
    bool servers_shot = false, confirmation_shot = false;
    if (!wait_for(
            [&] {
                const QString now = speed_panel->shown_text();
                if (!servers_shot && now.contains("Serveurs 6/")) {
                    shot(app, QStringLiteral("net-servers"));
                    servers_shot = true;
                }
                if (!confirmation_shot && now.contains("Confirmation 1/")) {
                    shot(app, QStringLiteral("net-confirmation"));
                    confirmation_shot = true;
                }
                return !speed_panel->busy();
            },
            240000))
        return 3;
    pump(300);
    shot(app, QStringLiteral("net-after"));
    std::printf("%s\n", qPrintable(speed_panel->shown_text()));
    app.resize(980, 620);
    pump(500);
    shot(app, QStringLiteral("net-after-980x620"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ndf::choose_windows_defaults();
    QApplication qapp(argc, argv);
    if (argc < 4) return 2;
    g_out = QString::fromLocal8Bit(argv[1]);
    if (!ndf::shots::settle_folders(argc, argv)) return 2;
    const QString mode = QString::fromLocal8Bit(argv[3]);
    ndf::AppDeps deps;
    if (mode == QStringLiteral("speed")) {
        // Every outside target on loopback: the servers this run's script started.
        const int port = argc > 4 ? std::atoi(argv[4]) : 19101;
        const int count = argc > 5 ? std::atoi(argv[5]) : 11;
        const QString base = QStringLiteral("http://127.0.0.1:%1");
        deps.config.connectivity_probes = {base.arg(port) + QStringLiteral("/probe")};
        for (int i = 0; i < count && i < deps.config.speed_servers.size(); ++i)
            deps.config.speed_servers[i].url = base.arg(port + i) + QStringLiteral("/file.bin");
        deps.config.speed_servers = deps.config.speed_servers.mid(0, count);
        deps.config.speed_seconds = 3.0;
    }
    for (ndf::PingTarget& t : deps.config.ping_targets)
        t.host = QStringLiteral("127.0.0.1"); // never pressed here; loopback all the same
    deps.config.report_ping_host = QStringLiteral("127.0.0.1");
    deps.config.local_probe_host = QStringLiteral("127.0.0.1");
    ndf::App app(std::move(deps));
    app.move(0, 0);
    app.show();
    pump(1500);
    // The sandbox's screen is smaller than the first size, which the window would fit into.
    app.resize(1100, 720);
    pump(300);
    return mode == QStringLiteral("clean") ? clean(app) : speed(app);
}
