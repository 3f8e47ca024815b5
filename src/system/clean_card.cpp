#include "system/clean_card.h"

#include "system/clean_summary.h"
#include "ui/look.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace ndf {

namespace {

QLabel* text_label(QWidget* parent, const QString& text, const QString& colour, int size = 10,
                   bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setFont(ui_font(size, bold));
    set_look(l, text_look(colour, CARD));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Long paths are cut in their middle, where they say least; the whole path is the tip.
void set_path(QLabel* l, const QString& path, int width) {
    // Measured with the label's current font, so the font has to be set before the path. Text that
    // fits the width is left whole.
    l->setText(QFontMetrics(l->font()).elidedText(path, Qt::ElideMiddle, width));
    l->setToolTip(path);
}

// A table's path: cut as above, read whole by a screen reader.
void set_cell_path(QLabel* l, const QString& path, int width) {
    set_path(l, path, width);
    l->setAccessibleName(path);
}

// The folder column's width: with the four figures it fits the card at the window's minimum
// width, where the page would otherwise need a scroll bar.
constexpr int PATH_WIDTH = 320;

} // namespace

CleanCard::CleanCard(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("clean_last"));
    // The border is the room of the focus ring (paintEvent), in CARD until then.
    set_look(this, ring_room_look(QStringLiteral("QFrame"), QStringLiteral("clean_last")));
    // Reached with Tab and read out as a whole; its labels take no focus of their own, and a
    // screen reader finds each row's cells among its children.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Dernier nettoyage"));
    auto* v = new QVBoxLayout(this);
    // The text 16 px in from the card's sides, as the title above it, and clear of the ring.
    v->setContentsMargins(16 - FOCUS_RING_WIDTH, 3, 16 - FOCUS_RING_WIDTH, 16 - FOCUS_RING_WIDTH);
    v->setSpacing(6);

    status_ = text_label(this, clean_card_idle_text(), MUTED, 11);
    status_->setWordWrap(true); // a page narrower than at 980 px wraps it rather than scrolls
    v->addWidget(status_);
    count_ = text_label(this, {}, TEXT, 11, true);
    count_->hide();
    v->addWidget(count_);
    bar_ = busy_bar(this, QStringLiteral("Nettoyage en cours"));
    bar_->hide();
    v->addWidget(bar_);

    table_ = new QWidget(this);
    table_->setAccessibleName(QStringLiteral("Résultat par dossier"));
    set_look(table_, fill_look(CARD));
    grid_ = new QGridLayout(table_);
    grid_->setContentsMargins(0, 4, 0, 0);
    grid_->setHorizontalSpacing(18);
    grid_->setVerticalSpacing(3);
    v->addWidget(table_, 0, Qt::AlignLeft);
    table_->hide();

    largest_title_ = text_label(this, QStringLiteral("Plus gros fichiers à supprimer"), MUTED, 10);
    largest_title_->hide();
    v->addWidget(largest_title_);
    largest_ = new QWidget(this);
    largest_->setAccessibleName(QStringLiteral("Plus gros fichiers à supprimer"));
    set_look(largest_, fill_look(CARD));
    largest_grid_ = new QGridLayout(largest_);
    largest_grid_->setContentsMargins(0, 0, 0, 0);
    largest_grid_->setHorizontalSpacing(10);
    largest_grid_->setVerticalSpacing(2);
    v->addWidget(largest_, 0, Qt::AlignLeft);
    largest_->hide();
    v->addStretch(1);

    timer_ = new QTimer(this);
    timer_->setInterval(100); // at most ten refreshes a second, whatever the walk's pace
    connect(timer_, &QTimer::timeout, this, [this] { refresh_count(); });
    setAccessibleDescription(clean_card_idle_text());
}

// Clears what the previous run left before the first refresh. The tip in particular must be
// emptied first, since refresh_count() prefers it to the visible status and would describe the old
// folder.
int CleanCard::begin(bool preview, std::shared_ptr<const std::atomic<std::uint64_t>> progress) {
    preview_ = preview;
    running_ = true;
    got_summary_ = false;
    root_.clear();
    progress_ = std::move(progress);
    clear_table();
    status_->setText(preview ? QStringLiteral("Analyse en cours…")
                             : QStringLiteral("Nettoyage en cours…"));
    status_->setToolTip({});
    count_->show();
    bar_->setAccessibleName(preview ? QStringLiteral("Analyse en cours")
                                    : QStringLiteral("Nettoyage en cours"));
    bar_->show();
    // Shows a count at once instead of after the timer's first interval.
    refresh_count();
    timer_->start();
    // From here on, calls that carry an earlier number are ignored, so a late message cannot alter
    // the new run's display.
    return ++latest_;
}

void CleanCard::root_started(int run, const QString& root) {
    if (run != latest_ || !running_) return;
    root_ = root;
    // The tip receives the whole sentence, from which refresh_count() builds a description with
    // the path uncut.
    set_path(status_, clean_live_root_text(preview_, root), PATH_WIDTH + 300);
    refresh_count();
}

void CleanCard::refresh_count() {
    // Once the summary is in, a late refresh must not replace its description with a live count.
    if (got_summary_) return;
    // Relaxed order is enough: the number is just displayed, and no other data is read on the
    // strength of it. Without a counter, 0 is shown.
    const std::uint64_t n = progress_ ? progress_->load(std::memory_order_relaxed) : 0;
    count_->setText(clean_live_count_text(preview_, n));
    setAccessibleDescription(status_->toolTip().isEmpty()
                                 ? status_->text() + QLatin1Char('\n') + count_->text()
                                 : status_->toolTip() + QLatin1Char('\n') + count_->text());
}

// Leaves `running_` set: the card stays busy until ended() comes, even with its summary already on
// display.
void CleanCard::finished(int run, const CleanSummary& summary) {
    if (run != latest_) return;
    got_summary_ = true;
    timer_->stop();
    bar_->hide();
    count_->hide();
    show_summary(summary);
}

// Expected after finished(). If no summary arrived, the run broke off and the status says so;
// otherwise the summary stays. A second call for the same run does nothing.
void CleanCard::ended(int run) {
    if (run != latest_ || !running_) return;
    running_ = false;
    timer_->stop();
    bar_->hide();
    count_->hide();
    if (!got_summary_) {
        status_->setText(clean_card_broken_text(preview_));
        status_->setToolTip({});
        setAccessibleDescription(status_->text());
    }
}

void CleanCard::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!hasFocus()) return;
    QPainter p(this);
    paint_focus_ring(&p, rect(), false);
}

bool CleanCard::busy() const {
    return running_;
}

QString CleanCard::shown_text() const {
    return accessibleDescription();
}

void CleanCard::clear_table() {
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here; otherwise the old labels would remain as children of the table. It returns null once
    // the grid is empty, which ends the loop.
    for (QGridLayout* g : {grid_, largest_grid_})
        while (QLayoutItem* item = g->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    table_->hide();
    largest_title_->hide();
    largest_->hide();
}

void CleanCard::show_summary(const CleanSummary& summary) {
    clear_table();
    status_->setText(clean_card_title(summary));
    status_->setToolTip({});
    const CleanCardRow header = clean_card_header(summary.preview);
    const QList<CleanCardRow> rows = clean_card_rows(summary);
    auto put_row = [&](int r, const CleanCardRow& row, const QString& colour, bool bold) {
        QLabel* folder = text_label(table_, {}, colour, 10, bold);
        set_cell_path(folder, row.folder, PATH_WIDTH);
        grid_->addWidget(folder, r, 0);
        if (!row.refused.isEmpty()) {
            grid_->addWidget(text_label(table_, row.refused, ORANGE, 10, bold), r, 1, 1, 4);
            return;
        }
        const QString cells[] = {row.files, row.dirs, row.megabytes, row.kept};
        const QString titles[] = {header.files, header.dirs, header.megabytes, header.kept};
        for (int c = 0; c < 4; ++c) {
            QLabel* l = text_label(table_, cells[c], colour, 10, bold);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Read cell by cell, a figure alone would say nothing: its column goes with it.
            if (r > 0) l->setAccessibleName(titles[c] + QStringLiteral(" : ") + cells[c]);
            grid_->addWidget(l, r, c + 1);
        }
    };
    put_row(0, header, MUTED, false);
    for (int i = 0; i < rows.size(); ++i)
        put_row(i + 1, rows[i], TEXT, i == rows.size() - 1);
    table_->show();

    const QStringList largest = clean_largest_lines(summary);
    if (!largest.isEmpty()) {
        // Two columns of five: the card keeps its height at the window's minimum size.
        const int per_column = (int(summary.largest.size()) + 1) / 2;
        for (int i = 0; i < int(summary.largest.size()); ++i) {
            const LargestFiles::File& f = summary.largest[std::size_t(i)];
            QLabel* size = text_label(largest_, file_size_text(f.size), TEXT, 10);
            size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            QLabel* path = text_label(largest_, {}, TEXT, 10);
            set_cell_path(path, QString::fromStdString(f.path), PATH_WIDTH - 60);
            const int col = (i / per_column) * 2;
            largest_grid_->addWidget(size, i % per_column, col);
            largest_grid_->addWidget(path, i % per_column, col + 1);
        }
        largest_grid_->setColumnMinimumWidth(2, 0);
        largest_title_->show();
        largest_->show();
    }
    setAccessibleDescription(clean_card_text(summary));
}

} // namespace ndf
