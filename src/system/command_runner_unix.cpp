// hidden_run on Unix: QProcess driven from the job's own thread (no event loop needed), the
// child in a process group of its own so that a time-out ends everything it started.
#include "system/process_native.h"

#include "common/system_error.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

#include <signal.h>
#include <unistd.h>

namespace ndf {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// QProcess hands a start failure over as "function: text" only, the text being
// qt_error_string() of the child's errno: the code is the one whose text that is.
int errno_behind(const QString& qt_message) {
    const qsizetype colon = qt_message.lastIndexOf(QLatin1String(": "));
    const QString text = colon < 0 ? qt_message : qt_message.mid(colon + 2);
    for (int code = 1; code < 256; ++code)
        if (qt_error_string(code) == text) return code;
    return 0;
}

// « Impossible de lancer « prog » : message (errno N) », the message in French whatever the
// locale (Qt's own texts are English or its translations).
std::string start_failure_text(const std::string& program, const QString& qt_message) {
    QString reason = qt_message;
    if (const int code = errno_behind(qt_message)) {
        reason =
            QStringLiteral("%1 (errno %2)").arg(QString::fromStdString(errno_text(code))).arg(code);
    }
    return QStringLiteral("Impossible de lancer « %1 » : %2")
        .arg(QString::fromStdString(program), reason)
        .toStdString();
}

} // namespace

NativeRun run_native(const std::vector<std::string>& cmd, int timeout_s) {
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
    NativeRun run;
    QProcess process;
    QStringList args;
    for (std::size_t i = 1; i < cmd.size(); ++i)
        args.append(QString::fromStdString(cmd[i]));
    process.setProgram(QString::fromStdString(cmd.at(0)));
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(QIODevice::ReadOnly);

    if (!process.waitForStarted(remaining_ms(deadline))) {
        if (process.error() == QProcess::FailedToStart) {
            run.outcome = NativeRun::Outcome::StartFailed;
            run.error = start_failure_text(cmd.at(0), process.errorString());
            return run;
        }
    }
    const qint64 group = process.processId();
    bool finished =
        process.state() == QProcess::NotRunning || process.waitForFinished(remaining_ms(deadline));
    // waitForFinished(0) on a child that is still running reports a time-out too.
    if (!finished && process.state() == QProcess::NotRunning) finished = true;

    if (!finished) {
        if (group > 0) ::kill(static_cast<pid_t>(-group), SIGKILL);
        process.kill();
        process.waitForFinished(-1);
        run.outcome = NativeRun::Outcome::TimedOut;
        return run;
    }
    // No group kill here: the leader is already reaped, and once its group is empty its id
    // may belong to a new process group, which a kill as root would end.

    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    run.outcome = NativeRun::Outcome::Finished;
    // A child ended by a signal reports minus the signal's number.
    run.returncode =
        process.exitStatus() == QProcess::CrashExit ? -process.exitCode() : process.exitCode();
    return run;
}

} // namespace ndf
