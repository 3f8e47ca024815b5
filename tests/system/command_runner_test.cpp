/*
 * Runs real commands through hidden_run and compares the exit code and the two output texts it
 * returns. Most commands are small shell scripts built by sh(); others are started directly to
 * show that arguments reach the program unchanged. Failures to start and time-outs come back in
 * the same CommandResult, with code 1, empty standard output and a message in the error text. The
 * time-out test changes a setting of the whole test process and puts it back at its end.
 */
#include "support/test_env.h"
#include "system/command_runner.h"

#include "common/system_error.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ndf;
using namespace std::chrono_literals;

namespace {

// For cases that need redirection, pipes or background jobs.
QStringList sh(const QString& script) {
    return {"sh", "-c", script};
}

// `out` and `err` hold the text expected after decoding and line-end conversion, not the raw
// bytes.
struct RunCase {
    const char* what;
    QStringList cmd;
    int returncode;
    QString out, err;
};

TEST(HiddenRun, CapturesBothStreamsAndTheExitCode) {
    // In the line-end case each CR LF pair gives one LF and each lone CR another, so the CR LF and
    // CR after "c" become two LFs, not three. In the last case printf repeats "%s|" for each
    // argument: the empty one shows up as "||", and "$HOME" and "*" come out unexpanded.
    const RunCase cases[] = {
        {"non-zero exit keeps the output", sh("echo out; echo err >&2; exit 3"), 3, "out\n",
         "err\n"},
        {"only stderr", sh("echo seul >&2"), 0, "", "seul\n"},
        {"nothing at all", sh("true"), 0, "", ""},
        {"CR LF and lone CR become LF", sh(R"(printf 'a\r\nb\rc\r\n\r'; printf 'x\ry' >&2)"), 0,
         "a\nb\nc\n\n", "x\ny"},
        {"invalid UTF-8 is replaced", sh(R"(printf 'caf\303\251 \377!')"), 0,
         QString::fromUtf8("café \xEF\xBF\xBD!"), ""},
        {"arguments pass untouched, no shell",
         {"printf", "%s|", "a b", "$HOME", "*", "", ";ls"},
         0,
         "a b|$HOME|*||;ls|",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult r = hidden_run(c.cmd, 10);
        EXPECT_EQ(r.returncode, c.returncode);
        EXPECT_EQ(r.stdout_text, c.out);
        EXPECT_EQ(r.stderr_text, c.err);
    }
}

TEST(HiddenRun, MoreThanAPipeHoldsOnBothStreamsAtOnce) {
    // Both writers run at the same time: a runner that drains one pipe before the other
    // stalls here until its time-out.
    const CommandResult r =
        hidden_run(sh("yes o | head -c 3000000 & yes e | head -c 3000000 >&2; wait"), 20);
    EXPECT_EQ(r.returncode, 0);
    EXPECT_EQ(r.stdout_text.size(), 3000000);
    EXPECT_EQ(r.stderr_text.size(), 3000000);
    EXPECT_TRUE(r.stdout_text.startsWith("o\no\n"));
    EXPECT_TRUE(r.stderr_text.startsWith("e\ne\n"));
}

TEST(HiddenRun, FailuresComeBackAsTheFailureResult) {
    const struct {
        const char* what;
        QStringList cmd;
    } cases[] = {
        {"missing program", {"ndf-no-such-program-here", "/flushdns"}},
        {"empty command", {}},
        {"empty program name", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult r = hidden_run(c.cmd, 5);
        EXPECT_EQ(r.returncode, 1);
        EXPECT_TRUE(r.stdout_text.isEmpty());
        EXPECT_FALSE(r.stderr_text.trimmed().isEmpty());
        // With no standard output, the text to examine is the error message.
        EXPECT_EQ(examined_output(r), r.stderr_text);
    }
    EXPECT_TRUE(hidden_run({"ndf-no-such-program-here"}, 5)
                    .stderr_text.contains(QStringLiteral("fichier ou dossier introuvable")));
}

TEST(HiddenRun, StartFailureNamesTheProgramTheSystemsMessageAndItsCode) {
    test::ScratchDir dir;
    const QString plain = dir.file("pas-executable");
    {
        // The inner scope closes the file, and so writes it out, before the program is started.
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho non\n");
    }
    // Without an execute bit even root gets EACCES, so the case gives the same result for any
    // user.
    ASSERT_TRUE(QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner));
    const struct {
        const char* what;
        QString program;
        int code;
    } cases[] = {
        {"missing", "ndf-no-such-program-here", ENOENT},
        {"not executable", plain, EACCES},
        {"a folder", dir.path(), EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult r = hidden_run({c.program, "flush-caches"}, 5);
        EXPECT_EQ(r.returncode, 1);
        EXPECT_TRUE(r.stdout_text.isEmpty());
        // The message in French whatever the C library's locale, with its code.
        EXPECT_EQ(r.stderr_text, QStringLiteral("Impossible de lancer « %1 » : %2 (errno %3)")
                                     .arg(c.program, QString::fromStdString(errno_text(c.code)))
                                     .arg(c.code));
    }
}

// The program name in /proc/<pid>/stat stands in parentheses and may itself contain spaces or ")",
// so the last ")" is the one to look for. The state letter is two places further: in "123 (sh) S"
// the ")" is at 7 and the S at 9. A zombie (Z) is already dead and does not count as live.
bool exists_as_live_process(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray s = stat.readAll();
    const qsizetype close = s.lastIndexOf(')');
    return close >= 0 && s.size() > close + 2 && s.at(close + 2) != 'Z';
}

// The child writes, starts a grandchild, and hangs; both must be gone when the runner
// returns. The test process takes orphans in (a subreaper), since PID 1 here reaps none.
TEST(HiddenRun, TimeOutKillsTheChildAndWhatItStarted) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    test::ScratchDir dir;
    const QString pids = dir.file("pids");
    const auto start = std::chrono::steady_clock::now();
    // The argument after the script becomes $0, here the file that receives the shell's own id
    // ($$) and that of the background sleep ($!).
    const CommandResult r = hidden_run(
        {"sh", "-c", "sleep 60 & echo $$ $! > \"$0\"; echo started; echo also >&2; sleep 60", pids},
        1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.returncode, 1);
    // "started" was written before the limit, but a time-out drops the output gathered so far.
    EXPECT_TRUE(r.stdout_text.isEmpty());
    EXPECT_TRUE(r.stderr_text.contains(QLatin1String("sh -c"))) << r.stderr_text.toStdString();
    EXPECT_TRUE(r.stderr_text.contains(QLatin1String("1 s"))) << r.stderr_text.toStdString();
    // Far more than the limit of 1 s, to allow for a slow machine, yet well below the 60 s the
    // sleeps would take.
    EXPECT_LT(took, 30s);

    QFile f(pids);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> ids = f.readAll().trimmed().split(' ');
    ASSERT_EQ(ids.size(), 2);
    const pid_t child = ids[0].toInt(), grandchild = ids[1].toInt();
    EXPECT_FALSE(exists_as_live_process(child));
    // The grandchild gets a few seconds to disappear, whereas the child must be gone as soon as
    // the runner returns.
    EXPECT_TRUE(test::wait_until([&] { return !exists_as_live_process(grandchild); }, 5s));
    // Keeps the waitpid below from blocking for the rest of the sleep if the grandchild did
    // survive.
    if (exists_as_live_process(grandchild)) ::kill(grandchild, SIGKILL);
    // The shell may have reaped it in its last instant; otherwise it came to us.
    int status = 0;
    if (::waitpid(grandchild, &status, 0) == grandchild) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
        EXPECT_EQ(errno, ECHILD);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(HiddenRun, SeveralRunsAtOnceKeepTheirOwnOutput) {
    constexpr int N = 8;
    std::vector<CommandResult> results(N);
    std::vector<std::jthread> threads; // joined even when a later one cannot be made
    for (int i = 0; i < N; ++i)
        threads.emplace_back([&, i] {
            // Each thread writes to its own element of a vector that was sized beforehand, so no
            // lock is needed. The short sleep makes the runs overlap.
            results[i] = hidden_run(sh(QStringLiteral("sleep 0.2; echo run%1").arg(i)), 10);
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < N; ++i)
        EXPECT_EQ(results[i].stdout_text, QStringLiteral("run%1\n").arg(i));
}

} // namespace
