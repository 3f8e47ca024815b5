/*
 * Implements FactsSource for the running machine by forwarding to the sysinfo functions, Qt's
 * clock and the environment. Standard strings become QStrings through qs, and plain structures are
 * copied into the Qt side's own. A missing optional stays missing on the way, so callers can tell
 * a failed reading from an empty or zero one. SystemFacts has no fields, which lets one shared
 * instance serve all callers.
 */
#include "info/facts.h"

#include "info/sysinfo.h"

namespace ndf {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

class SystemFacts final : public FactsSource {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::optional<QString> env(const QString& name) const override {
        const QByteArray key = name.toLocal8Bit();
        // Tested first, because the text alone would not clearly separate an unset variable from
        // an empty one.
        if (!qEnvironmentVariableIsSet(key.constData())) return std::nullopt;
        return qEnvironmentVariable(key.constData());
    }
    std::optional<QString> login_name() const override {
        const auto name = sysinfo::login_name();
        if (!name) return std::nullopt;
        return qs(*name);
    }
    QString host_name() const override { return qs(sysinfo::host_name()); }
    QString system_description() const override { return qs(sysinfo::system_description()); }
    QString version_text() const override { return qs(sysinfo::version_text()); }
    bool is_windows() const override { return sysinfo::is_windows(); }
    QString processor() const override { return qs(sysinfo::processor()); }
    QString architecture() const override { return qs(sysinfo::architecture()); }
    QString facility_name() const override { return qs(sysinfo::facility_name()); }
    std::optional<MemoryFacts> memory() const override {
        const auto m = sysinfo::memory();
        if (!m) return std::nullopt;
        return MemoryFacts{m->total, m->available};
    }
    std::optional<QStringList> partitions() const override {
        const auto list = sysinfo::partitions();
        // No list means the reading failed; an empty list passes through as an empty QStringList.
        if (!list) return std::nullopt;
        QStringList out;
        for (const std::string& p : *list)
            out << qs(p);
        return out;
    }
    std::optional<DiskFacts> usage(const QString& mountpoint) const override {
        const auto u = sysinfo::usage(mountpoint.toStdString());
        if (!u) return std::nullopt;
        return DiskFacts{u->total, u->free};
    }
};

} // namespace

std::shared_ptr<const FactsSource> system_facts() {
    // A local static is initialised once, even if several threads make the first call together.
    static const auto facts = std::make_shared<const SystemFacts>();
    return facts;
}

} // namespace ndf
