/*
 * Keeps two labels up to date without blocking the window: the strength of the typed password and
 * the report on the vault. Each has a single-shot timer that its handler starts again while work
 * remains. A form change starts an estimate, which is shown at once if it is quick and polled
 * otherwise. The report needs both a drawn listing and a first paint, in either order, then
 * advances slice by slice. When it completes, the strength line is worked out again, because that
 * line also shows reuse taken from the report.
 */
#include "vault/health_lines.h"

#include "common/text.h"
#include "vault/digest.h"
#include "vault/protect.h"
#include "vault/tools_page.h"

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>

#include <exception>

namespace ndf {

namespace {

// How often a long estimate is looked for while it runs.
constexpr int POLL_MS = 15;

const QString STRENGTH_PENDING = QStringLiteral("Robustesse : …");
const QString REPORT_FAILED = QStringLiteral("Bilan du coffre : indisponible");

void set_line(QLabel* label, const QString& text, const QString& plain) {
    label->setText(text);
    // The name stays the line's; what it says is its description.
    label->setAccessibleDescription(plain);
}

} // namespace

HealthLines::HealthLines(const ToolsPage& page, QString key_dir, QObject* parent)
    : QObject(parent), service_(page.service), username_(page.username), pwd_(page.pwd),
      strength_(page.strength), report_(page.vault_report), key_dir_(std::move(key_dir)) {
    // Single shot, so a handler that finishes its work simply does not start the timer again and
    // nothing has to be stopped.
    poll_.setSingleShot(true);
    poll_.setInterval(POLL_MS);
    connect(&poll_, &QTimer::timeout, this, [this] { poll_estimate(); });
    slice_.setSingleShot(true);
    slice_.setInterval(0);
    connect(&slice_, &QTimer::timeout, this, [this] { step_report(); });
    // The service and identifier count too: they are inputs of the estimate and of the reuse
    // lookup.
    for (QLineEdit* e : {service_, username_, pwd_})
        connect(e, &QLineEdit::textChanged, this, [this] { typed_changed(); });
    set_line(report_, REPORT_PENDING, REPORT_PENDING);
    // The report waits for the window's first paint: the page is built and shown first.
    report_->window()->installEventFilter(this);
}

HealthLines::~HealthLines() = default;

bool HealthLines::eventFilter(QObject* watched, QEvent* event) {
    if (!painted_ && watched == report_->window() &&
        (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint)) {
        painted_ = true;
        watched->removeEventFilter(this);
        // A zero timer runs once this paint is done.
        if (have_rows_) slice_.start();
    }
    // The window must still handle its own paint, so the event is only observed.
    return false;
}

void HealthLines::listing_drawn(QList<ExportRow> rows) {
    rows_ = std::move(rows);
    have_rows_ = true;
    reported_ = false;
    // A half-done report belongs to the old rows and is dropped. complete_ stays, so the strength
    // line goes on using the last finished report until the new one replaces it.
    running_.reset();
    set_line(report_, REPORT_PENDING, REPORT_PENDING);
    report_->setToolTip(QString());
    if (painted_) slice_.start();
}

bool HealthLines::report_done() const {
    return reported_;
}

void HealthLines::step_report() {
    try {
        if (!running_)
            running_ = std::make_unique<VaultReport>(rows_, key_dir_, QDateTime::currentDateTime());
        if (!running_->step(VaultReport::Clock::now() + REPORT_SLICE)) {
            // Going back to the event loop between slices lets keystrokes and paints through; the
            // same running_ is taken up at the next timeout.
            slice_.start();
            return;
        }
    } catch (const std::exception&) {
        // The window and the listing go on without it.
        running_.reset();
        // reported_ stays false and the timer is not started again, so the next attempt comes with
        // the next listing_drawn.
        set_line(report_, REPORT_FAILED, REPORT_FAILED);
        return;
    }
    // The move leaves running_ null, which makes the next step_report build a new report.
    complete_ = std::move(running_);
    reported_ = true;
    const VaultHealth& h = complete_->health();
    const QString line = report_line(h), details = report_details(h);
    set_line(report_, line, line);
    report_->setToolTip(details);
    if (!details.isEmpty()) report_->setAccessibleDescription(line + '\n' + details);
    typed_changed(); // the reuse of the typed password may have changed
}

void HealthLines::typed_changed() {
    if (estimate_) {
        // One long estimate at a time: the latest text follows when it ends.
        typed_again_ = true;
        // Three keystrokes during one estimate lead to a single further estimate, on the text
        // found when the first ends.
        set_line(strength_, STRENGTH_PENDING, STRENGTH_PENDING);
        return;
    }
    const QString typed = trim(pwd_->text());
    if (typed.isEmpty()) {
        set_line(strength_, QString(), QString());
        return;
    }
    SecretBytes utf8;
    utf8_into(typed, utf8);
    estimate_.emplace(std::move(utf8),
                      QStringList{trim(service_->text()), trim(username_->text())});
    // A short wait here lets a quick estimate show its result directly, without the pending text
    // flashing at each key.
    if (const auto bits = estimate_->wait_until(PendingEstimate::Clock::now() + KEYSTROKE_WAIT)) {
        estimate_.reset();
        show_strength(*bits);
        return;
    }
    set_line(strength_, STRENGTH_PENDING, STRENGTH_PENDING);
    poll_.start();
}

void HealthLines::poll_estimate() {
    if (!estimate_) return;
    const auto bits = estimate_->wait_until(PendingEstimate::Clock::now());
    if (!bits) {
        poll_.start();
        return;
    }
    // Must come before typed_changed, which would otherwise take the estimate as still under way
    // and only set typed_again_ once more.
    estimate_.reset();
    if (typed_again_) {
        typed_again_ = false;
        typed_changed();
        return;
    }
    show_strength(*bits);
}

void HealthLines::show_strength(double bits) {
    int reused = 0;
    if (complete_) {
        SecretBytes utf8;
        // The fields still hold what was estimated: a change in the meantime would have set
        // typed_again_ and led to a new estimate instead.
        utf8_into(trim(pwd_->text()), utf8);
        reused = complete_->reused_elsewhere(password_digest(utf8), trim(service_->text()),
                                             trim(username_->text()));
    }
    const StrengthLine line = strength_line(false, bits, reused);
    set_line(strength_, line.rich, line.plain);
}

} // namespace ndf
