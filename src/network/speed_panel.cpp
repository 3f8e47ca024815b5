#include "network/speed_panel.h"

#include "network/speed_summary.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace ndf {

namespace {

// 3.28:1 on CARD: the other servers' bars stay visible beside the retained one in BLUE.
const QColor OTHER_BAR(QStringLiteral("#4a6ea8"));

int text_height(const QFont& f, int width, const QString& text) {
    return QFontMetrics(f)
        .boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap | Qt::AlignLeft, text)
        .height();
}

} // namespace

SpeedPanel::SpeedPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("speed_panel"));
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Résultat du test de débit"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    describe();
}

QSize SpeedPanel::sizeHint() const {
    return {0, 265};
}

QSize SpeedPanel::minimumSizeHint() const {
    // Takes whatever height the buttons leave, but never less than a line of its text: below
    // the window's minimum the page scrolls rather than leave the panel out.
    return {0, QFontMetrics(ui_font(9)).lineSpacing() + 2 * (FOCUS_RING_WIDTH + 1)};
}

void SpeedPanel::phase(int run, const SpeedTestProgress& phase) {
    if (phase.phase == SpeedTestProgress::Finished) return; // the outcome says more
    if (run < run_ || (run == run_ && state_ != State::Running && state_ != State::Idle)) return;
    run_ = run;
    state_ = State::Running;
    phase_ = phase;
    describe();
    update();
}

void SpeedPanel::finished(int run, const SpeedTestOutcome& outcome) {
    if (run != run_ || state_ != State::Running) return;
    state_ = State::Done;
    figures_ = outcome;
    describe();
    update();
}

void SpeedPanel::ended(int run) {
    if (run != run_ || state_ != State::Running) return;
    state_ = State::Broken;
    describe();
    update();
}

QString SpeedPanel::shown_text() const {
    return accessibleDescription();
}

void SpeedPanel::describe() {
    switch (state_) {
    case State::Idle:
        setAccessibleDescription(QStringLiteral("Aucun test de débit depuis l’ouverture."));
        break;
    case State::Running:
        setAccessibleDescription(QStringLiteral("Test de débit en cours : ") +
                                 speed_phase_text(phase_));
        break;
    case State::Done:
        setAccessibleDescription(speed_result_text(figures_));
        break;
    case State::Broken:
        setAccessibleDescription(QStringLiteral("Test de débit interrompu par une erreur."));
        break;
    }
}

// The figure on the left in large text and the verdict beside it; returns the height used.
int SpeedPanel::paint_result(QPainter& p, const QRect& area) {
    const QString figure = speed_figure_text(figures_);
    const QString verdict = speed_verdict_text(figures_);
    if (figure.isEmpty()) {
        const QFont f = ui_font(10);
        p.setFont(f);
        p.setPen(QColor(ORANGE));
        const int h = text_height(f, area.width(), verdict);
        p.drawText(QRect(area.left(), area.top(), area.width(), h),
                   Qt::TextWordWrap | Qt::AlignLeft, verdict);
        return h;
    }
    // As large as the verdict beside it allows within the panel's height.
    QFont big, vf;
    int fw = 0, vh = 0, fh = 0;
    for (const auto& [fig_pt, verdict_pt] : {std::pair{18, 9}, {15, 8}, {13, 8}}) {
        big = ui_font(fig_pt, true);
        vf = ui_font(verdict_pt, true);
        fw = QFontMetrics(big).horizontalAdvance(figure);
        fh = QFontMetrics(big).height();
        vh = text_height(vf, std::max(0, area.width() - fw - 8), verdict);
        if (vh <= std::max(fh, area.height())) break;
    }
    p.setFont(big);
    p.setPen(QColor(QStringLiteral("white")));
    p.drawText(QRect(area.left(), area.top(), fw, fh), Qt::AlignLeft | Qt::AlignVCenter, figure);
    p.setFont(vf);
    p.setPen(QColor(TEXT));
    const QRect room(area.left() + fw + 8, area.top(), std::max(0, area.width() - fw - 8),
                     std::max(fh, vh));
    p.drawText(room.adjusted(0, std::max(0, (fh - vh) / 2), 0, 0), Qt::TextWordWrap | Qt::AlignLeft,
               verdict);
    return std::max(fh, vh);
}

void SpeedPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_state(p);
    if (hasFocus()) paint_focus_ring(&p, rect(), false); // reached with Tab: every stop's ring
}

void SpeedPanel::paint_state(QPainter& p) {
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), QColor(CARD));
    // Clear of the focus ring, with a pixel of CARD between.
    const int inset = FOCUS_RING_WIDTH + 1;
    const QRect area = rect().adjusted(inset, inset, -inset, -inset);
    const int w = area.width();
    if (w <= 0 || area.height() <= 0) return;

    if (state_ == State::Idle || state_ == State::Broken) {
        const QFont f = ui_font(9);
        p.setFont(f);
        p.setPen(QColor(MUTED));
        p.drawText(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                   state_ == State::Idle
                       ? QStringLiteral("Le résultat du test de débit s’affichera ici.")
                       : QStringLiteral("Test de débit interrompu par une erreur."));
        return;
    }

    if (state_ == State::Running) {
        const QFont small = ui_font(9);
        const QFont phase = ui_font(11, true);
        const int hs = QFontMetrics(small).height(), hp = QFontMetrics(phase).height();
        int y = area.top();
        if (area.height() >= hs + hp + 12) { // where there is room, what runs
            p.setFont(small);
            p.setPen(QColor(MUTED));
            p.drawText(QRect(area.left(), y, w, hs), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Test de débit en cours"));
            y += hs;
        }
        p.setFont(phase);
        p.setPen(QColor(TEXT));
        p.drawText(QRect(area.left(), y, w, hp), Qt::AlignLeft | Qt::AlignVCenter,
                   speed_phase_text(phase_));
        y += hp + 3;
        // The bar tells how far the phase is; the connectivity check has no steps to show.
        p.fillRect(QRect(area.left(), y, w, 6), QColor(PANE_BG));
        const int filled = phase_.total > 0 ? w * phase_.done / phase_.total : 0;
        p.fillRect(QRect(area.left(), y, filled, 6), QColor(BLUE));
        return;
    }

    // Done: the figure and verdict first; the bars take the room left below, or none.
    const int head = paint_result(p, area);
    const QFont label = ui_font(8);
    const QFontMetrics lm(label);
    const int bar_h = lm.height() + 2;
    const int row = bar_h + 3;
    int y = area.top() + head + 6;
    const int room = (area.bottom() + 1 - y + 3) / row;
    if (room < 2) return; // too little height: the figure and verdict alone
    const std::vector<SpeedBar> bars = speed_bars(figures_, room);
    p.setFont(label);
    int drawn = 0;
    for (const SpeedBar& b : bars) {
        if (drawn++ == room) break;
        // The label stands on the bar itself: white on BLUE or the others' colour, TEXT on
        // the track beyond.
        const QRect track(area.left(), y, w, bar_h);
        p.fillRect(track, QColor(PANE_BG));
        const int len = std::max(2, int(w * b.share + 0.5));
        p.fillRect(QRect(area.left(), y, len, bar_h), b.retained ? QColor(BLUE) : OTHER_BAR);
        const int value_w = lm.horizontalAdvance(b.value);
        p.setPen(QColor(QStringLiteral("white")));
        p.drawText(track.adjusted(4, 0, -value_w - 10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   lm.elidedText(b.label, Qt::ElideRight, w - value_w - 14));
        p.drawText(track.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, b.value);
        y += row;
    }
}

} // namespace ndf
