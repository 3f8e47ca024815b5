/*
 * Goes through the vault's entries in slices of time and counts reused, weak, old and unreadable
 * passwords. The first step() indexes the rows; each later turn of its loop settles the estimate
 * under way, then reveals the next password, files its row under a digest and starts its estimate.
 * Once the entries run out, finish() derives the reuse figures and tidies the lists. The digests
 * stay afterwards, so that reused_elsewhere can answer for a password being typed.
 */
#include "vault/vault_report.h"

#include "common/text.h"
#include "vault/digest.h"
#include "vault/protect.h"
#include "vault/strength.h"

#include <QSet>

#include <algorithm>

namespace ndf {

namespace {

// Must match the format vault_timestamp writes, since ages are found by comparing the texts.
const QString STORED_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The stored form is fixed-width with the largest unit first: its texts sort as their times do.
bool well_formed(const QString& stamp) {
    // Each « d » stands for one digit from 0 to 9, other characters for themselves. « 2024-1-05
    // 10:00:00 » has 18 characters instead of 19 and is refused. The shape alone is checked, not
    // whether the date exists.
    static const QString shape = QStringLiteral("dddd-dd-dd dd:dd:dd");
    if (stamp.size() != shape.size()) return false;
    for (qsizetype i = 0; i < shape.size(); ++i)
        if (shape[i] == QLatin1Char('d') ? !(stamp[i] >= u'0' && stamp[i] <= u'9')
                                         : stamp[i] != shape[i])
            return false;
    return true;
}

QStringList sorted_unique(QStringList names) {
    // std::unique drops equal neighbours only, hence the sort before it.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// A tooltip stays readable on a vault of thousands of services.
constexpr qsizetype LISTED_SERVICES = 12;

// With 15 services, the first 12 are named and « et 3 autres » follows.
QString listed(const QString& title, const QStringList& services) {
    QStringList shown = services.mid(0, LISTED_SERVICES);
    QString line = title + QStringLiteral(" : ") + shown.join(QStringLiteral(", "));
    if (services.size() > LISTED_SERVICES)
        line += QStringLiteral(" et %1 autres").arg(services.size() - LISTED_SERVICES);
    return line;
}

} // namespace

// The age limit is fixed once from `now`, so a report spread over many steps measures every entry
// against the same moment.
VaultReport::VaultReport(QList<ExportRow> rows, QString key_dir, QDateTime now)
    : rows_(std::move(rows)), key_dir_(std::move(key_dir)),
      old_before_(now.addDays(-365).toString(STORED_FORMAT)) {
}

// Defined here because deleting through the unique_ptr needs the full Protection type, which
// protect.h brings in.
VaultReport::~VaultReport() = default;

void VaultReport::index() {
    // Counts every stored row, replaced ones included, whereas the other figures look at the
    // newest row of each service and username.
    health_.entries = int(rows_.size());
    // Rows come by service, then in stored order: the last of a pair is its newest.
    QHash<QPair<QString, QString>, qsizetype> newest;
    newest.reserve(rows_.size());
    // A later insert overwrites the earlier one. Rows (mail, a), (mail, b), (mail, a) leave 2 for
    // the first pair and 1 for the second, so `current_` becomes 1, 2.
    for (qsizetype i = 0; i < rows_.size(); ++i)
        newest.insert({rows_[i].service, rows_[i].username}, i);
    current_.reserve(newest.size());
    // A second pass over the rows, not over the hash, whose order is arbitrary, keeps `current_`
    // in the vault's order.
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (newest.value({rows_[i].service, rows_[i].username}) == i) current_.append(i);
    protection_ = std::make_unique<Protection>(key_dir_);
    phase_ = Phase::Entries;
}

// Returns true once the report is complete; until then it is to be called again. The deadline is
// looked at after an entry, not before, so a call with a deadline already past still moves on
// unless a long estimate is running.
bool VaultReport::step(Clock::time_point deadline) {
    if (phase_ == Phase::Index) index();
    while (phase_ == Phase::Entries) {
        if (estimate_) {
            const std::optional<double> bits = estimate_->wait_until(deadline);
            // The estimate stays in place, and the next call takes up the wait again.
            if (!bits) break;
            // `next_` moved on when this estimate was started, so its entry is the one before.
            const ExportRow& e = rows_[current_[next_ - 1]];
            if (*bits < WEAK_BITS) {
                ++health_.weak;
                health_.weak_services.append(e.service);
            }
            estimate_.reset();
            if (Clock::now() >= deadline) break;
        }
        // Reached only with no estimate pending, so the last entry's bits are already counted when
        // the report closes.
        if (next_ == current_.size()) {
            finish();
            break;
        }
        const qsizetype row = current_[next_++];
        const ExportRow& e = rows_[row];
        // Judged before the password is revealed, so an unreadable entry can count as old too. A
        // stamp of another shape is left out, as its text would not sort by time.
        if (well_formed(e.created_at) && e.created_at < old_before_) {
            ++health_.old;
            health_.old_services.append(e.service);
        }
        SecretBytes password; // wiped once digested and estimated
        if (protection_->reveal_secret(e.password, password) == Reading::Unreadable) {
            // Skipped, never an error: counted apart.
            ++health_.unreadable;
            health_.unreadable_services.append(e.service);
            // An unreadable entry starts no estimate and would miss the check above; without this
            // one, a long run of them could overstay the deadline.
            if (Clock::now() >= deadline) break;
            continue;
        }
        // The digest comes first because the next line moves the password away. The map keeps row
        // numbers, not passwords.
        by_digest_[password_digest(password)].append(row);
        estimate_.emplace(std::move(password), QStringList{e.service, e.username});
    }
    return done();
}

// A password held by two entries of « mail » and one of « banque » adds 1 to the reused passwords
// and 2 services to the list. The weak, old and unreadable counts remain counts of entries, so
// they may exceed the length of their lists.
void VaultReport::finish() {
    QStringList reused;
    for (auto it = by_digest_.cbegin(); it != by_digest_.cend(); ++it) {
        if (it.value().size() < 2) continue;
        ++health_.reused_passwords;
        for (qsizetype row : it.value())
            reused.append(rows_[row].service);
    }
    health_.reused_services = sorted_unique(reused);
    health_.weak_services = sorted_unique(health_.weak_services);
    health_.old_services = sorted_unique(health_.old_services);
    health_.unreadable_services = sorted_unique(health_.unreadable_services);
    // No password is left to reveal, so the object that does it is released now.
    protection_.reset();
    phase_ = Phase::Done;
}

// `digest` must come from password_digest, as the map's keys do. Before the report is done the
// answer is 0, since a partial map would give too low a figure.
int VaultReport::reused_elsewhere(const QByteArray& digest, const QString& service,
                                  const QString& username) const {
    if (!done()) return 0;
    const auto it = by_digest_.constFind(digest);
    if (it == by_digest_.cend()) return 0;
    QSet<QString> services;
    for (qsizetype row : it.value()) {
        const ExportRow& e = rows_[row];
        // The same service and username is the entry itself, whose password is no reuse. Another
        // username of that service does count, and the set counts each service once.
        if (e.service == service && e.username == username) continue;
        services.insert(e.service);
    }
    return int(services.size());
}

QString report_line(const VaultHealth& h) {
    if (h.entries == 0) return QStringLiteral("Bilan du coffre : aucune entrée");
    const int services = int(h.reused_services.size());
    QString line = QStringLiteral("Bilan du coffre : ") +
                   counted_text(h.entries, QStringLiteral("entrée"), QStringLiteral("entrées")) +
                   QStringLiteral(" · ") +
                   counted_text(h.reused_passwords, QStringLiteral("mot de passe réutilisé"),
                                QStringLiteral("mots de passe réutilisés")) +
                   QStringLiteral(" (") +
                   counted_text(services, QStringLiteral("service"), QStringLiteral("services")) +
                   QStringLiteral(") · ") +
                   counted_text(h.weak, QStringLiteral("faible"), QStringLiteral("faibles")) +
                   QStringLiteral(" · %1 de plus d’un an").arg(h.old);
    // Unlike the other figures, which show even at zero, this one appears only when there is
    // something to tell.
    if (h.unreadable > 0)
        line += QStringLiteral(" · ") + counted_text(h.unreadable, QStringLiteral("illisible"),
                                                     QStringLiteral("illisibles"));
    return line;
}

// One line for each list that has names, in a fixed order; the text is empty when there is nothing
// to name.
QString report_details(const VaultHealth& h) {
    QStringList lines;
    if (!h.reused_services.isEmpty())
        lines << listed(QStringLiteral("Mots de passe réutilisés"), h.reused_services);
    if (!h.weak_services.isEmpty()) lines << listed(QStringLiteral("Faibles"), h.weak_services);
    if (!h.old_services.isEmpty())
        lines << listed(QStringLiteral("De plus d’un an"), h.old_services);
    if (!h.unreadable_services.isEmpty())
        lines << listed(QStringLiteral("Illisibles"), h.unreadable_services);
    return lines.join(QLatin1Char('\n'));
}

} // namespace ndf
