/*
 * Checks what the DNS jobs post, which commands they ask for and in what order, without running
 * any command. A scripted runner stands in for the system: it hands back prepared results in turn
 * and keeps each command with its timeout, while a recording reporter keeps the lines and sounds.
 * One table of outputs serves both jobs, since they choose the text to show in the same way and
 * differ in whether they cut it. The last tests check the echo text and the platform's command
 * lists directly.
 */
#include "support/test_env.h"
#include "system/dns_jobs.h"
#include "system/platform_commands.h"

#include <gtest/gtest.h>

using namespace ndf;
using ndf::test::RecordingReporter;

namespace {

// A runner that answers every command with the next scripted result and records the calls.
struct FakeRunner {
    QList<CommandResult> answers;
    QList<QPair<QStringList, int>> calls;
    RecordingReporter* reporter = nullptr;
    // How many lines had been posted when each command was started; filled only if a reporter is
    // set.
    QList<int> lines_at_call;
    // The returned function holds a pointer to this object, so the FakeRunner must outlive the job
    // that uses it.
    CommandRunner runner() {
        return [this](const QStringList& cmd, int timeout) {
            calls.append({cmd, timeout});
            if (reporter) lines_at_call.append(reporter->lines().size());
            // The call was appended just above, so size - 1 is its own index. Past the end of the
            // script, value() gives a default CommandResult instead of failing.
            return answers.value(calls.size() - 1);
        };
    }
};

CommandResult out_err(const QString& out, const QString& err, int rc = 0) {
    CommandResult r;
    r.returncode = rc;
    r.stdout_text = out;
    r.stderr_text = err;
    return r;
}

// Well past the 1600-character cut. It must stay above SHOWN_CASES, which copies it during static
// initialization: within one file that runs from top to bottom.
const QString LONG_TEXT = [] {
    QString s;
    for (int i = 0; s.size() < 3000; ++i)
        s += QStringLiteral("ligne %1 é\n").arg(i);
    return s;
}();

struct ShownCase {
    const char* what;
    QString out, err;
    QString flush_line; // never cut
    QString reset_line; // cut to 1600 characters
};

// The second row shows that stderr is used only when stdout has no characters at all: white space
// there is trimmed to an empty line and "erreur" is not shown. In the long row the two leading
// spaces go before the cut, so the 1600 characters count from "ligne 0". In the last row, 1599 x
// and the emoji make 1600 characters but 1601 QChars.
const ShownCase SHOWN_CASES[] = {
    {"nothing on either stream", "", "", "Commande terminée.", "Commande terminée."},
    {"white space only on stdout, text on stderr",
     QString::fromUtf8(" \t\r\n\v\f\x1c\x1d\x1e\x1f\xc2\xa0"), "erreur", "", ""},
    {"stderr when stdout is empty", "", "  \n[Errno 2] introuvable \n", "[Errno 2] introuvable",
     "[Errno 2] introuvable"},
    {"inner line breaks stay",
     QString::fromUtf8("\n Configuration IP de Windows\n\n Cache de résolution DNS vidé.\n\n"), "",
     QString::fromUtf8("Configuration IP de Windows\n\n Cache de résolution DNS vidé."),
     QString::fromUtf8("Configuration IP de Windows\n\n Cache de résolution DNS vidé.")},
    {"long output", "  " + LONG_TEXT, "", LONG_TEXT.trimmed(), LONG_TEXT.left(1600)},
    // A character outside the BMP counts once: the cut keeps it whole.
    {"cut counts characters", QString(1599, 'x') + QString::fromUtf8("\xF0\x9F\x98\x80") + "yz", "",
     QString(1599, 'x') + QString::fromUtf8("\xF0\x9F\x98\x80") + "yz",
     QString(1599, 'x') + QString::fromUtf8("\xF0\x9F\x98\x80")},
};

TEST(DnsJobs, FlushShowsTheChosenTextWhole) {
    for (const auto& c : SHOWN_CASES) {
        SCOPED_TRACE(c.what);
        RecordingReporter rep;
        FakeRunner fake;
        fake.answers = {out_err(c.out, c.err)};
        flush_dns_job(rep, fake.runner());
        EXPECT_EQ(rep.lines(), QStringList({"\n=== Vidage cache DNS ===", c.flush_line}));
        EXPECT_TRUE(rep.sounds().isEmpty());
        ASSERT_EQ(fake.calls.size(), 1);
        EXPECT_EQ(fake.calls[0].first, dns_flush_command());
        EXPECT_EQ(fake.calls[0].second, 15);
    }
}

TEST(DnsJobs, ResetShowsEachCommandCutAndCloses) {
    const QString flush_echo = "> resolvectl flush-caches";
    const QString register_echo = "> resolvectl reset-server-features";
    for (const auto& c : SHOWN_CASES) {
        SCOPED_TRACE(c.what);
        RecordingReporter rep;
        FakeRunner fake;
        // The second command returns 5 with no output, and still gets "Commande terminée." and the
        // success sound: the return code changes neither.
        fake.answers = {out_err(c.out, c.err), out_err("", "", 5)};
        reset_dns_job(rep, fake.runner());
        // events() keeps posts and sounds in one list, so this also checks that the sound comes
        // last.
        EXPECT_EQ(rep.events(), QStringList({"post:\n=== Reset DNS complet ===",
                                             "post:" + flush_echo, "post:" + c.reset_line,
                                             "post:" + register_echo, "post:Commande terminée.",
                                             "post:Reset DNS terminé. Aucune fenêtre CMD affichée.",
                                             "sound:success.wav"}));
    }
}

TEST(DnsJobs, ResetRunsTheSecondCommandWhenTheFirstCannotStart) {
    RecordingReporter rep;
    FakeRunner fake;
    fake.reporter = &rep;
    fake.answers = {out_err("", "execvp: No such file or directory", 1),
                    out_err("Enregistrement lancé.\n", "")};
    reset_dns_job(rep, fake.runner());
    ASSERT_EQ(fake.calls.size(), 2);
    EXPECT_EQ(fake.calls[0], qMakePair(dns_flush_command(), 20));
    EXPECT_EQ(fake.calls[1], qMakePair(dns_register_command(), 20));
    // Each echo line comes only once its command has ended.
    EXPECT_EQ(fake.lines_at_call, QList<int>({1, 3}));
    const QStringList lines = rep.lines();
    // Title, then echo and output for each of the two commands, then the closing line.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[2], "execvp: No such file or directory");
    EXPECT_EQ(lines[4], QString::fromUtf8("Enregistrement lancé."));
    EXPECT_EQ(rep.sounds(), QStringList({"success.wav"}));
    EXPECT_EQ(rep.events().last(), "sound:success.wav");
}

// The echo shows the command as one types it, while the program runs it by its full path.
TEST(DnsJobs, EchoNamesTheProgramAsTyped) {
    // The folder goes with either kind of slash, and ".exe" in either case, while the rest of the
    // name keeps its case. The last row has no argument and must not end in a space.
    const struct {
        QStringList cmd;
        const char* echo;
    } cases[] = {
        {{"C:\\Windows\\system32\\ipconfig.exe", "/flushdns"}, "ipconfig /flushdns"},
        {{"C:\\WINDOWS\\System32\\IPCONFIG.EXE", "/registerdns"}, "IPCONFIG /registerdns"},
        {{"ipconfig.exe", "/registerdns"}, "ipconfig /registerdns"},
        {{"ipconfig", "/flushdns"}, "ipconfig /flushdns"},
        {{"resolvectl", "flush-caches"}, "resolvectl flush-caches"},
        {{"/usr/bin/resolvectl", "reset-server-features"}, "resolvectl reset-server-features"},
        {{"C:/Windows/system32/ipconfig.exe"}, "ipconfig"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(command_echo(c.cmd).toStdString(), std::string(c.echo));
}

TEST(DnsJobs, PlatformCommandsOffWindows) {
    EXPECT_EQ(dns_flush_command(), QStringList({"resolvectl", "flush-caches"}));
    EXPECT_EQ(dns_register_command(), QStringList({"resolvectl", "reset-server-features"}));
    EXPECT_EQ(ping_command("9.9.9.9", 4),
              QStringList({"ping", "-c", "4", "-n", "-W", "4", "9.9.9.9"}));
}

} // namespace
