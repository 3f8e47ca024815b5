/*
 * Runs the platform's DNS commands through the given runner and posts their text; return codes are
 * never read, so a failed command shows only through its output and the job carries on.
 */
#include "system/dns_jobs.h"

#include "common/text.h"
#include "system/platform_commands.h"

#include <algorithm>

namespace ndf {

namespace {
constexpr int FLUSH_TIMEOUT_S = 15;
constexpr int RESET_TIMEOUT_S = 20;
constexpr qsizetype RESET_CUT = 1600;
} // namespace

QString dns_shown_text(const CommandResult& result) {
    // The choice is made on the texts as they are: white space alone counts as output.
    const QString& chosen = examined_output(result);
    return chosen.isEmpty() ? QStringLiteral("Commande terminée.") : trim(chosen);
}

QString command_echo(const QStringList& cmd) {
    if (cmd.isEmpty()) return {};
    QString program = cmd.first();
    // Cuts after the last separator of either kind; with neither present both searches give -1,
    // and mid(0) keeps the whole name.
    program = program.mid(
        std::max(program.lastIndexOf(QLatin1Char('/')), program.lastIndexOf(QLatin1Char('\\'))) +
        1);
    if (program.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) program.chop(4);
    return (QStringList{program} + cmd.mid(1)).join(QLatin1Char(' '));
}

void flush_dns_job(Reporter& reporter, const CommandRunner& run) {
    reporter.post(QStringLiteral("\n=== Vidage cache DNS ==="));
    reporter.post(dns_shown_text(run(dns_flush_command(), FLUSH_TIMEOUT_S)));
}

void reset_dns_job(Reporter& reporter, const CommandRunner& run) {
    reporter.post(QStringLiteral("\n=== Reset DNS complet ==="));
    for (const QStringList& cmd : {dns_flush_command(), dns_register_command()}) {
        // The echo is posted only after the command returns, so a slow one leaves the header alone
        // on show meanwhile.
        const CommandResult result = run(cmd, RESET_TIMEOUT_S);
        reporter.post(QStringLiteral("> ") + command_echo(cmd));
        // Trimming comes before the cut, so leading blanks use up none of the 1600 characters.
        reporter.post(cut_chars(dns_shown_text(result), RESET_CUT));
    }
    reporter.post(QStringLiteral("Reset DNS terminé. Aucune fenêtre CMD affichée."));
    reporter.sound(QStringLiteral("success.wav"));
}

} // namespace ndf
