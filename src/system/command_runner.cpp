/*
 * Turns a command list into one blocking run_native call and its outcome into a CommandResult. A
 * finished run keeps its own code and texts, while other outcomes and exceptions go through
 * failure, so callers read a single shape.
 */
#include "system/command_runner.h"

#include "system/process_native.h"

#include <exception>

namespace ndf {

namespace {

QString normalise_line_ends(QString text) {
    // Pairs go first: replacing lone CRs first would turn "a\r\nb" into "a\n\nb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

CommandResult failure(const QString& text) {
    CommandResult r;
    r.returncode = 1;
    r.stderr_text = text;
    return r;
}

} // namespace

// Returns a reference into result, which must outlive its use.
const QString& examined_output(const CommandResult& result) {
    return result.stdout_text.isEmpty() ? result.stderr_text : result.stdout_text;
}

CommandResult hidden_run(const QStringList& cmd, int timeout) {
    // run_native reads the program from element 0, so an empty list stops here.
    if (cmd.isEmpty() || cmd.first().isEmpty()) return failure(QStringLiteral("Commande vide."));
    try {
        std::vector<std::string> args;
        args.reserve(cmd.size());
        for (const QString& a : cmd)
            args.push_back(a.toStdString());
        const NativeRun run = run_native(args, timeout);
        switch (run.outcome) {
        case NativeRun::Outcome::Finished: {
            CommandResult r;
            r.returncode = run.returncode;
            r.stdout_text = normalise_line_ends(QString::fromStdString(run.out));
            r.stderr_text = normalise_line_ends(QString::fromStdString(run.err));
            return r;
        }
        // Only this message comes back; output read before the deadline is not passed on.
        case NativeRun::Outcome::TimedOut:
            return failure(
                QStringLiteral("Délai dépassé : la commande « %1 » n'a pas fini en %2 s.")
                    .arg(cmd.join(QLatin1Char(' ')))
                    .arg(timeout));
        case NativeRun::Outcome::StartFailed:
        case NativeRun::Outcome::Failed:
            break;
        }
        // Both remaining outcomes carry their explanation in run.error, not in out or err.
        return failure(normalise_line_ends(QString::fromStdString(run.error)));
    } catch (const std::exception& e) {
        return failure(QString::fromUtf8(e.what()));
    } catch (...) {
        return failure(QStringLiteral("Erreur inconnue en lançant « %1 ».").arg(cmd.first()));
    }
}

} // namespace ndf
