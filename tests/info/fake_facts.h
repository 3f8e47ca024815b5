/*
 * Stands in for the machine when sheets and reports are built, with answers read from public
 * fields that a test can assign. An empty optional or an absent map key means that the fact could
 * not be read, while clock_fails turns a call into an exception. The two probe makers cover the
 * local address in the same way, one giving an address and the other a reason.
 */
#pragma once
// Fixed facts for the builders, each failure switchable.
#include "info/facts.h"
#include "network/local_address.h"

#include <QHash>
#include <QMap>

#include <stdexcept>

namespace ndf::test {

struct FakeFacts final : FactsSource {
    QDateTime when = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 4));
    // The two variables hold different names, so a result shows which one was used.
    QHash<QString, QString> vars = {{"USERNAME", "alice"}, {"USER", "bob"}};
    std::optional<QString> login = QStringLiteral("alice");
    QString host = "poste-01";
    QString system = "Linux 6.1.0 #1 SMP";
    QString version = "linux";
    bool windows = false;
    QString cpu = "AMD EPYC";
    QString arch = "x86_64";
    QString facility = "/proc";
    // Shifting by 30 counts in GiB, so these are 16 GiB and 12 GiB.
    std::optional<MemoryFacts> mem = MemoryFacts{16ull << 30, 12ull << 30};
    std::optional<QStringList> parts = QStringList{"/", "/home"};
    // 1ull << 40 is 1 TiB and 3ull << 29 is 1.5 GiB.
    QMap<QString, DiskFacts> disks = {{"/", {100ull << 30, 25ull << 30}},
                                      {"/home", {(1ull << 40), (3ull << 29)}}};

    bool clock_fails = false; // now() throws, which nothing on the way catches

    QDateTime now() const override {
        if (clock_fails) throw std::runtime_error("clock unreadable");
        return when;
    }
    std::optional<QString> env(const QString& name) const override {
        if (!vars.contains(name)) return std::nullopt;
        return vars.value(name);
    }
    std::optional<QString> login_name() const override { return login; }
    QString host_name() const override { return host; }
    QString system_description() const override { return system; }
    QString version_text() const override { return version; }
    bool is_windows() const override { return windows; }
    QString processor() const override { return cpu; }
    QString architecture() const override { return arch; }
    QString facility_name() const override { return facility; }
    std::optional<MemoryFacts> memory() const override { return mem; }
    std::optional<QStringList> partitions() const override { return parts; }
    std::optional<DiskFacts> usage(const QString& mp) const override {
        // A path listed in parts but absent here acts as a partition whose usage cannot be read.
        if (!disks.contains(mp)) return std::nullopt;
        return disks.value(mp);
    }
};

inline LocalAddressProbe probe_giving(const QString& address) {
    // The address is captured by value, so the probe can outlive the argument.
    return [address] { return LocalAddress{address, {}}; };
}
inline LocalAddressProbe failing_probe() {
    return [] { return LocalAddress{std::nullopt, QStringLiteral("Network is unreachable")}; };
}

} // namespace ndf::test
