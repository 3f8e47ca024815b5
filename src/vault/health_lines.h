#pragma once
// The Tools page's two health lines: the typed password's strength (and whether other
// entries hold it), redrawn as the form changes, and the vault's report under the listing,
// worked out after the window's first paint in short steps of a zero timer on the UI thread.
// Neither plays a sound nor ever shows a password.
#include "vault/store.h"
#include "vault/strength.h"
#include "vault/vault_report.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;

namespace ndf {

struct ToolsPage;

class HealthLines final : public QObject {
    Q_OBJECT
public:
    HealthLines(const ToolsPage& page, QString key_dir, QObject* parent);
    ~HealthLines() override;

    // The listing was drawn from these rows: the report is worked out again.
    void listing_drawn(QList<ExportRow> rows);
    // True once the report of the last listing is complete (tests wait for it).
    bool report_done() const;
    // True while the typed password's estimate is still under way.
    bool estimating() const { return estimate_.has_value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void typed_changed();
    void poll_estimate();
    void show_strength(double bits);
    void step_report();

    QLineEdit* service_;
    QLineEdit* username_;
    QLineEdit* pwd_;
    QLabel* strength_;
    QLabel* report_;
    QString key_dir_;

    std::optional<PendingEstimate> estimate_; // the typed password's, still under way
    bool typed_again_ = false;                // the form changed while it was
    QTimer poll_;

    QList<ExportRow> rows_;
    bool have_rows_ = false;
    bool reported_ = false; // the report of rows_ is complete
    bool painted_ = false;
    std::unique_ptr<VaultReport> running_;
    std::unique_ptr<VaultReport> complete_; // the last complete report: the form's reuse
    QTimer slice_;
};

} // namespace ndf
