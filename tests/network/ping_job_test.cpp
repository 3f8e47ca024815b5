/*
 * Runs ping_job on canned command output and checks the line it reports after the header. The
 * table gives a stdout and stderr text with the expected line: a rounded or copied average when a
 * known form is found, else the trimmed output, else a fixed failure text. A lambda takes the
 * place of the real command runner, so no process starts; it also records the command and time
 * limit it was handed, which are checked after the job returns.
 */
#include "network/ping_job.h"
#include "support/test_env.h"
#include "system/platform_commands.h"

#include <gtest/gtest.h>

using namespace ndf;
using ndf::test::RecordingReporter;

namespace {

struct PingCase {
    const char* what;
    QString out, err;
    QString line;
};

// Minimum 13 and maximum 15 differ from the average 14, so taking the wrong field of the last line
// would show.
const QString FR_STATS =
    QString::fromUtf8("\nEnvoi d'une requête 'Ping'  8.8.8.8 avec 32 octets de données :\n"
                      "Réponse de 8.8.8.8 : octets=32 temps=14 ms TTL=117\n\n"
                      "Statistiques Ping pour 8.8.8.8:\n"
                      "    Paquets : envoyés = 4, reçus = 4, perdus = 0 (perte 0%),\n"
                      "Durée approximative des boucles en millisecondes :\n"
                      "    Minimum = 13ms, Maximum = 15ms, Moyenne = 14ms\n");

// arg() fills %1, the average field of the rtt line. The "0% packet loss" is left alone because no
// digit follows its percent sign.
const QString LINUX_STATS = "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
                            "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.031 ms\n\n"
                            "--- 127.0.0.1 ping statistics ---\n"
                            "4 packets transmitted, 4 received, 0% packet loss, time 3059ms\n"
                            "rtt min/avg/max/mdev = 0.031/%1/0.090/0.020 ms\n";

// The leading blanks go before the cut: cutting first would leave 1198 letters, not 1200. The
// letter takes two bytes in UTF-8, so the limit counts characters, not bytes.
const QString LONG_OUTPUT = QString(" \n") + QString(1300, QChar(0x00E9)) + "\n";

const PingCase PING_CASES[] = {
    {"French statistics", FR_STATS, "", "OK - ping moyen : 14 ms"},
    {"English statistics", "Minimum = 1ms, Maximum = 2ms, Average = 1ms", "",
     "OK - ping moyen : 1 ms"},
    {"an average of 0", "Moyenne = 0ms", "", "OK - ping moyen : 0 ms"},
    {"leading zeros kept", "Moyenne = 007ms", "", "OK - ping moyen : 007 ms"},
    {"a blank before ms is no match", "  Moyenne = 12 ms\n", "", "Moyenne = 12 ms"},
    {"lower-case French word is no match", "moyenne = 12ms", "", "moyenne = 12ms"},
    {"no digits is no match", "Moyenne = ms", "", "Moyenne = ms"},
    {"the first form in the text wins", "Average = 5ms\nMoyenne = 7ms", "",
     "OK - ping moyen : 5 ms"},
    {"the first form in the text wins, other way", "Moyenne = 7ms\nAverage = 5ms", "",
     "OK - ping moyen : 7 ms"},
    {"the first match wins over later ones", "Moyenne = 3ms Moyenne = 4ms", "",
     "OK - ping moyen : 3 ms"},
    {"iputils line, below half", LINUX_STATS.arg("0.052"), "", "OK - ping moyen : 0 ms"},
    {"iputils line, half rounds to even", LINUX_STATS.arg("2.500"), "", "OK - ping moyen : 2 ms"},
    {"iputils line, above half", LINUX_STATS.arg("12.501"), "", "OK - ping moyen : 13 ms"},
    {"Windows form before the iputils line", LINUX_STATS.arg("9.0") + "Moyenne = 21ms", "",
     "OK - ping moyen : 21 ms"},
    {"average on stderr when stdout is empty", "", "Average = 8ms", "OK - ping moyen : 8 ms"},
    {"white-space stdout hides stderr", QString::fromUtf8(" \n\t\x1c\xc2\xa0"), "Average = 8ms",
     "Ping impossible."},
    {"empty streams", "", "", "Ping impossible."},
    {"error text trimmed", "", "  ping: connect: Network is unreachable\n",
     "ping: connect: Network is unreachable"},
    {"output cut to 1200 characters", LONG_OUTPUT, "", QString(1200, QChar(0x00E9))},
};

TEST(PingJob, ReportsTheAverageOrTheOutput) {
    for (const auto& c : PING_CASES) {
        SCOPED_TRACE(c.what);
        RecordingReporter rep;
        QList<QPair<QStringList, int>> calls;
        ping_job(
            rep,
            [&](const QStringList& cmd, int timeout) {
                calls.append({cmd, timeout});
                CommandResult r;
                // Zero even for the rows with an error text, so the expected line rests on the two
                // streams alone.
                r.returncode = 0;
                r.stdout_text = c.out;
                r.stderr_text = c.err;
                return r;
            },
            "8.8.8.8", "Google DNS");
        EXPECT_EQ(rep.lines(), QStringList({"\n=== Ping Google DNS (8.8.8.8) ===", c.line}));
        EXPECT_TRUE(rep.sounds().isEmpty());
        ASSERT_EQ(calls.size(), 1);
        // Built with ping_command itself, so the expectation follows the platform's own command
        // line.
        EXPECT_EQ(calls[0].first, ping_command("8.8.8.8", 4));
        EXPECT_EQ(calls[0].second, 15);
    }
}

} // namespace
