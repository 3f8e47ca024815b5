#pragma once
// The vault's health in one line: how many entries, passwords used for more than one entry,
// weak ones, old ones and unreadable ones. The newest entry of each (service, identifier)
// stands for it: entries are only ever added, so storing a new password for a service is
// how an old one is replaced. Worked out in steps that each stop at a deadline, so that the
// UI thread, which owns the vault, never waits long for it; no stored password stays in
// memory, only keyed digests.
#include "vault/store.h"
#include "vault/strength.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace ndf {

class Protection;

// How long one step of the page's report may work: well under 10 ms, room left for a wait
// that wakes late on a loaded machine.
inline constexpr std::chrono::milliseconds REPORT_SLICE{6};

struct VaultHealth {
    int entries = 0;          // every entry of the listing
    int reused_passwords = 0; // distinct passwords held by more than one current entry
    QStringList reused_services;
    QStringList weak_services; // current entries under WEAK_BITS
    int weak = 0;
    QStringList old_services; // current entries stored more than 365 days ago
    int old = 0;
    QStringList unreadable_services; // current entries whose value does not open here
    int unreadable = 0;
};

class VaultReport {
public:
    using Clock = std::chrono::steady_clock;

    // `rows` as the listing reads them (ORDER BY service, id); `now` decides what is old.
    VaultReport(QList<ExportRow> rows, QString key_dir, QDateTime now);
    ~VaultReport();
    VaultReport(const VaultReport&) = delete;
    VaultReport& operator=(const VaultReport&) = delete;

    // Works until `deadline` is passed; true once the report is complete. An estimate that
    // takes long goes on on its own thread between the steps.
    bool step(Clock::time_point deadline);
    bool done() const { return phase_ == Phase::Done; }

    // Complete once done().
    const VaultHealth& health() const { return health_; }

    // How many services other than the form's own entry (service, identifier; trimmed) hold a
    // password of this digest as their current one. 0 until done().
    int reused_elsewhere(const QByteArray& digest, const QString& service,
                         const QString& username) const;

private:
    enum class Phase { Index, Entries, Done };
    void index();
    void finish();

    QList<ExportRow> rows_;
    QString key_dir_;
    std::unique_ptr<Protection> protection_; // the key read at most once for the report
    QString old_before_;                     // a created_at below this is old
    Phase phase_ = Phase::Index;
    QList<qsizetype> current_; // the newest row of each (service, identifier), in listing order
    qsizetype next_ = 0;       // into current_
    std::optional<PendingEstimate> estimate_;       // of current_[next_ - 1], still under way
    QHash<QByteArray, QList<qsizetype>> by_digest_; // digest -> rows
    VaultHealth health_;
};

// « Bilan du coffre : {n} entrées · {r} mots de passe réutilisés ({s} services) · {f} faibles ·
// {a} de plus d’un an », « · {u} illisibles » when any, French singular for 0 and 1; an empty
// vault gives « Bilan du coffre : aucune entrée ».
QString report_line(const VaultHealth& health);
// Until the report is complete.
inline const QString REPORT_PENDING = QStringLiteral("Bilan du coffre : …");
// The services concerned, one line per count that has any; never a password.
QString report_details(const VaultHealth& health);

} // namespace ndf
