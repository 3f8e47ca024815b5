#include "network/ping_job.h"

#include "common/text.h"
#include "system/platform_commands.h"

#include <QRegularExpression>

namespace ndf {

namespace {
constexpr int PING_COUNT = 4;
constexpr int PING_TIMEOUT_S = 15;
constexpr qsizetype PING_CUT = 1200;
} // namespace

std::optional<QString> ping_average(const QString& output) {
    // Case, blanks and the missing blank before "ms" are exact: this is what the French and
    // the English ping print in their statistics.
    static const QRegularExpression windows(QStringLiteral("(?:Moyenne|Average) = (\\d+)ms"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (const auto m = windows.match(output); m.hasMatch()) return m.captured(1);
    // iputils (Windows' own forms above never hold this line): "rtt min/avg/max/mdev =
    // 0.041/0.052/0.063/0.009 ms".
    static const QRegularExpression iputils(
        QStringLiteral("rtt min/avg/max/mdev = [0-9.]+/([0-9]+(?:\\.[0-9]+)?)/[0-9.]+/[0-9.]+ ms"));
    if (const auto m = iputils.match(output); m.hasMatch()) {
        bool ok = false;
        const double avg = m.captured(1).toDouble(&ok);
        if (ok) return fmt_fixed(avg, 0);
    }
    return std::nullopt;
}

void ping_job(Reporter& reporter, const CommandRunner& run, const QString& host,
              const QString& name) {
    reporter.post(QStringLiteral("\n=== Ping %1 (%2) ===").arg(name, host));
    const CommandResult result = run(ping_command(host, PING_COUNT), PING_TIMEOUT_S);
    const QString& output = examined_output(result);
    if (const auto ms = ping_average(output)) {
        reporter.post(QStringLiteral("OK - ping moyen : %1 ms").arg(*ms));
        return;
    }
    const QString shown = cut_chars(trim(output), PING_CUT);
    reporter.post(shown.isEmpty() ? QStringLiteral("Ping impossible.") : shown);
}

} // namespace ndf
