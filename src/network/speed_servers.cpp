/*
 * Supplies the fixed list of download servers, each a label for display and the URL of a large
 * file.
 */
#include "network/speed_servers.h"

namespace ndf {

// Labels must stay distinct: speed_bars finds the retained server by its label, and a duplicate
// would mark two bars. Several hosts appear twice, with a large and a smaller file; such a pair
// shares one route_key, and so one proxy decision.
QList<SpeedTestServer> default_speed_servers() {
    return {
        {QStringLiteral("Cloudflare"),
         QStringLiteral("https://speed.cloudflare.com/__down?bytes=700000000")},
        {QStringLiteral("OVH 1Gb"), QStringLiteral("https://proof.ovh.net/files/1Gb.dat")},
        {QStringLiteral("OVH 100Mb"), QStringLiteral("https://proof.ovh.net/files/100Mb.dat")},
        {QStringLiteral("Bouygues 1G"), QStringLiteral("https://bouygues.testdebit.info/1G.iso")},
        {QStringLiteral("Bouygues 100M"),
         QStringLiteral("https://bouygues.testdebit.info/100M.iso")},
        {QStringLiteral("Scaleway 1G"), QStringLiteral("https://scaleway.testdebit.info/1G.iso")},
        {QStringLiteral("Scaleway 100M"),
         QStringLiteral("https://scaleway.testdebit.info/100M.iso")},
        {QStringLiteral("Hetzner 1GB"), QStringLiteral("https://fsn1-speed.hetzner.com/1GB.bin")},
        {QStringLiteral("Hetzner 100MB"),
         QStringLiteral("https://fsn1-speed.hetzner.com/100MB.bin")},
        {QStringLiteral("ThinkBroadband 1GB"),
         QStringLiteral("https://ipv4.download.thinkbroadband.com/1GB.zip")},
        {QStringLiteral("Tele2 1GB"), QStringLiteral("http://speedtest.tele2.net/1GB.zip")},
    };
}

} // namespace ndf
