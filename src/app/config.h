#pragma once
// Every outside target the program talks to. The program always uses these built-in values;
// tests construct the App with their own (servers on 127.0.0.1) so nothing leaves the machine.
#include "app/names.h"
#include "network/speed_servers.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

namespace ndf {

struct PingTarget {
    QString label; // the button's label
    QString host;
    QString name; // the display name in the header line
};

struct AppConfig {
    QString site_url = NORVANE_SITE_URL;

    QList<PingTarget> ping_targets = {
        {QStringLiteral("Ping Google"), QStringLiteral("8.8.8.8"), QStringLiteral("Google DNS")},
        {QStringLiteral("Ping Cloudflare"), QStringLiteral("1.1.1.1"),
         QStringLiteral("Cloudflare DNS")},
        {QStringLiteral("Ping Quad9"), QStringLiteral("9.9.9.9"), QStringLiteral("Quad9 DNS")},
    };
    QString report_ping_host = QStringLiteral("8.8.8.8");

    // The local-address probe connects a datagram socket here (no packet is sent).
    QString local_probe_host = QStringLiteral("8.8.8.8");
    quint16 local_probe_port = 80;

    QStringList address_services = {
        QStringLiteral("https://api.ipify.org"),
        QStringLiteral("https://ipv4.icanhazip.com"),
        QStringLiteral("https://checkip.amazonaws.com"),
        QStringLiteral("http://ipinfo.io/ip"),
    };

    QStringList connectivity_probes = {
        QStringLiteral("https://www.google.com/generate_204"),
        QStringLiteral("https://www.cloudflare.com/cdn-cgi/trace"),
        QStringLiteral("https://api.ipify.org"),
    };

    QList<SpeedTestServer> speed_servers = default_speed_servers();

    // The speed test's fixed values; tests scale them down.
    double speed_seconds = 8.0;
    int speed_workers = 16;
    int speed_pool_size = 5;
    double speed_collect_limit_s = 55.0;

    // How long a copied password stays on the clipboard; tests shorten it.
    std::chrono::milliseconds clipboard_forget_after{30000};

    // Extra trust anchor for HTTPS, only ever set by tests (a CA made at test time).
    QString http_ca_file;
};

} // namespace ndf
