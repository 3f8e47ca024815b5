#pragma once
// What the sheet and the report are built from. The program reads the real machine;
// tests hand in fixed facts, failures included.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace ndf {

struct MemoryFacts {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};

struct DiskFacts {
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};

class FactsSource {
public:
    virtual ~FactsSource() = default;
    virtual QDateTime now() const = 0;
    // An environment variable, nullopt when it is not set (set but empty is an empty text).
    virtual std::optional<QString> env(const QString& name) const = 0;
    virtual std::optional<QString> login_name() const = 0;
    virtual QString host_name() const = 0;
    virtual QString system_description() const = 0;
    // The Windows version text, or the platform identifier elsewhere.
    virtual QString version_text() const = 0;
    virtual bool is_windows() const = 0;
    virtual QString processor() const = 0;
    virtual QString architecture() const = 0;

    virtual QString facility_name() const = 0;
    virtual std::optional<MemoryFacts> memory() const = 0;
    virtual std::optional<QStringList> partitions() const = 0;
    virtual std::optional<DiskFacts> usage(const QString& mountpoint) const = 0;
};

// This machine, read afresh on every call; safe to use from several jobs at once.
std::shared_ptr<const FactsSource> system_facts();

} // namespace ndf
