// Opens the real window with its eleven speed-test servers and three probes moved onto
// loopback ports (speed_shots.sh serves them and shapes the loopback like an access line),
// presses "🚀 Test débit réel interne" and saves screenshots during and after the run, then
// prints the console's text. Meant to run inside scripts/sandbox.
//   ndf_speed_shots OUT BASE_DIR
#include "app/app.h"
#include "app/app_deps.h"
#include "app/windows_defaults.h"
#include "shot_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>

namespace {

using ndf::shots::pump;

// The window at its first size and at its minimum, as OUT-NAME-1100.png and OUT-NAME-980.png.
void shoot(ndf::App& app, const QString& name) {
    for (const QSize size : {QSize(1100, 720), QSize(980, 620)}) {
        app.resize(size);
        pump(400);
        app.grab().save(name + QStringLiteral("-%1.png").arg(size.width()));
    }
    app.resize(1100, 720);
    pump(200);
}

} // namespace

int main(int argc, char** argv) {
    ndf::choose_windows_defaults();
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("speed");
    if (!ndf::shots::settle_folders(argc, argv)) return 2;

    // One port per host: two test files of one host share its port, as they share its link.
    const auto https = [](int port, const char* path) {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
    };
    ndf::AppDeps deps;
    deps.config.connectivity_probes = {https(19001, "/probe"), https(19002, "/probe"),
                                       https(19003, "/probe")};
    deps.config.speed_servers = {
        {QStringLiteral("Cloudflare"), https(19001, "/__down?bytes=700000000")},
        {QStringLiteral("OVH 1Gb"), https(19002, "/files/1Gb.dat")},
        {QStringLiteral("OVH 100Mb"), https(19002, "/files/100Mb.dat")},
        {QStringLiteral("Bouygues 1G"), https(19003, "/1G.iso")},
        {QStringLiteral("Bouygues 100M"), https(19003, "/100M.iso")},
        {QStringLiteral("Scaleway 1G"), https(19004, "/1G.iso")},
        {QStringLiteral("Scaleway 100M"), https(19004, "/100M.iso")},
        {QStringLiteral("Hetzner 1GB"), https(19005, "/1GB.bin")},
        {QStringLiteral("Hetzner 100MB"), https(19005, "/100MB.bin")},
        {QStringLiteral("ThinkBroadband 1GB"), https(19006, "/1GB.zip")},
        {QStringLiteral("Tele2 1GB"), QStringLiteral("http://127.0.0.1:19107/1GB.zip")},
    };
    ndf::App app(std::move(deps));
    app.move(0, 0);
    app.show();
    pump(1500);
    app.nb->setCurrentWidget(app.tab_net);
    pump(300);
    QPushButton* start = nullptr;
    for (QPushButton* b : app.tab_net->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("🚀 Test débit réel interne")) start = b;
    if (!start) return 3;
    start->click();

    const auto console = [&app] { return app.output->toPlainText(); };
    const auto ended = [&] {
        const QString c = console();
        return c.contains(QStringLiteral("Note : test intégré")) ||
               c.contains(QStringLiteral("Statut Internet : PROBLÈME")) ||
               c.contains(QStringLiteral("Débit non mesuré"));
    };
    // During the pass, once a few servers have ended; during the first lone measurement, 2 s
    // after its quiet second, its trips under way; after.
    QElapsedTimer t, confirming;
    t.start();
    bool pass = false, lone = false;
    while (!ended() && t.elapsed() < 300000) {
        pump(200);
        const QString c = console();
        if (!pass &&
            c.count(QStringLiteral("Serveur OK")) + c.count(QStringLiteral("Serveur ignoré")) >=
                3) {
            shoot(app, out + QStringLiteral("-pass"));
            pass = true;
        }
        if (!confirming.isValid() && c.contains(QStringLiteral("Confirmation des meilleurs")))
            confirming.start();
        if (!lone && confirming.isValid() && confirming.elapsed() > 3000) {
            shoot(app, out + QStringLiteral("-lone"));
            lone = true;
        }
    }
    // From the press to the run's last line, within the 200 ms of a pump.
    const double run_s = double(t.elapsed()) / 1000.0;
    pump(500);
    shoot(app, out + QStringLiteral("-after"));
    std::printf("%s\n", console().toUtf8().constData());
    std::printf("run: %.1f s from the press to its last line\n", run_s);
    return ended() ? 0 : 1;
}
