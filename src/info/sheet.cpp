#include "info/sheet.h"

#include "common/text.h"

namespace ndf {

QString gib_text(std::uint64_t bytes) {
    return fmt_fixed(static_cast<double>(bytes) / 1024.0 / 1024.0 / 1024.0, 1);
}

namespace {

QString user_from_env(const FactsSource& facts) {
    // USERNAME wins even when set to nothing; USER only when USERNAME is not set at all.
    if (auto name = facts.env(QStringLiteral("USERNAME"))) return *name;
    if (auto name = facts.env(QStringLiteral("USER"))) return *name;
    return {};
}

// Line 9 and the disk lines; the fallback line when the facility fails, after whatever
// was already read.
void add_memory_and_disks(const FactsSource& facts, QStringList& lines) {
    const QString fallback =
        QStringLiteral("RAM / disques : %1 non disponible").arg(facts.facility_name());
    try {
        const auto mem = facts.memory();
        if (!mem || mem->total == 0) {
            lines << fallback;
            return;
        }
        const double used = static_cast<double>(mem->total - std::min(mem->available, mem->total));
        lines << QStringLiteral("RAM : %1 Go total - %2% utilisé")
                     .arg(gib_text(mem->total),
                          fmt_fixed(used / static_cast<double>(mem->total) * 100.0, 1));
        const auto parts = facts.partitions();
        if (!parts) {
            lines << fallback;
            return;
        }
        for (const QString& mountpoint : *parts) {
            std::optional<DiskFacts> disk;
            try {
                disk = facts.usage(mountpoint);
            } catch (...) {
                // One unreadable partition is left out; it never brings the fallback line.
            }
            if (!disk) continue; // a drive without a medium, say: no line, no message
            lines << QStringLiteral("Disque %1 : %2 Go - libre %3 Go")
                         .arg(mountpoint, gib_text(disk->total), gib_text(disk->free));
        }
    } catch (...) {
        lines << fallback;
    }
}

} // namespace

QString gather_sheet(const FactsSource& facts, const LocalAddressProbe& probe) {
    QStringList lines;
    lines << QStringLiteral("=== Informations générales PC ===")
          << QStringLiteral("Date : ") + facts.now().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
          << QStringLiteral("Utilisateur : ") + user_from_env(facts)
          << QStringLiteral("Machine : ") + facts.host_name()
          << QStringLiteral("Système : ") + facts.system_description()
          << QStringLiteral("Version Windows : ") + facts.version_text()
          << QStringLiteral("Processeur : ") + facts.processor()
          << QStringLiteral("Architecture : ") + facts.architecture();
    add_memory_and_disks(facts, lines);

    std::optional<QString> address;
    try {
        address = probe().address;
    } catch (...) {
    }
    lines << QStringLiteral("IP locale : ") + address.value_or(QStringLiteral("non disponible"));
    return lines.join(QLatin1Char('\n'));
}

void pc_info_job(Reporter& reporter, const FactsSource& facts, const LocalAddressProbe& probe,
                 const ShowText& show) {
    const QString sheet = gather_sheet(facts, probe);
    show(sheet);
    reporter.post(QLatin1Char('\n') + sheet);
}

} // namespace ndf
