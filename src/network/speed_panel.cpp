#include "network/speed_panel.h"

#include "network/speed_summary.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace ndf {

namespace {

// 3.28:1 on CARD: the other servers' bars stay visible beside the retained one in BLUE.
const QColor OTHER_BAR(QStringLiteral("#4a6ea8"));
// The pass's figures, a lighter series: outlined, not filled (7.6:1 on CARD).
const QColor PASS_EDGE(QStringLiteral("#8fb0e6"));

// The 10000 is only a ceiling for the wrapped text, so the width alone decides the height
// returned.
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
    tick_.setInterval(150);
    connect(&tick_, &QTimer::timeout, this, [this] { update(); });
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
    const bool new_step =
        run != run_ || state_ != State::Running || phase.phase != phase_.phase ||
        (phase.phase == SpeedTestProgress::Confirmation && phase.done != phase_.done);
    run_ = run;
    state_ = State::Running;
    phase_ = phase;
    if (new_step) since_.start();
    if (!tick_.isActive()) tick_.start();
    describe();
    update();
}

void SpeedPanel::finished(int run, const SpeedTestOutcome& outcome) {
    if (run != run_ || state_ != State::Running) return;
    state_ = State::Done;
    figures_ = outcome;
    tick_.stop();
    describe();
    update();
}

void SpeedPanel::ended(int run) {
    if (run != run_ || state_ != State::Running) return;
    state_ = State::Broken;
    tick_.stop();
    describe();
    update();
}

// Reads back what describe stored, so every change of state must be followed by describe.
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
int SpeedPanel::paint_result(QPainter* p, const QRect& area, int largest_pt) {
    const QString figure = speed_figure_text(figures_);
    const QString verdict = speed_verdict_text(figures_);
    if (figure.isEmpty()) {
        const QFont f = ui_font(10);
        const int h = text_height(f, area.width(), verdict);
        if (!p) return h;
        p->setFont(f);
        p->setPen(QColor(ORANGE));
        p->drawText(QRect(area.left(), area.top(), area.width(), h),
                    Qt::TextWordWrap | Qt::AlignLeft, verdict);
        return h;
    }
    // As large as the verdict beside it allows within the panel's height.
    QFont big, vf;
    int fw = 0, vh = 0, fh = 0;
    for (const auto& [fig_pt, verdict_pt] : {std::pair{18, 9}, {15, 8}, {13, 8}}) {
        if (fig_pt > largest_pt) continue;
        big = ui_font(fig_pt, true);
        vf = ui_font(verdict_pt, true);
        fw = QFontMetrics(big).horizontalAdvance(figure);
        fh = QFontMetrics(big).height();
        vh = text_height(vf, std::max(0, area.width() - fw - 8), verdict);
        if (vh <= std::max(fh, area.height())) break;
    }
    if (!p) return std::max(fh, vh);
    p->setFont(big);
    p->setPen(QColor(QStringLiteral("white")));
    p->drawText(QRect(area.left(), area.top(), fw, fh), Qt::AlignLeft | Qt::AlignVCenter, figure);
    p->setFont(vf);
    p->setPen(QColor(TEXT));
    const QRect room(area.left() + fw + 8, area.top(), std::max(0, area.width() - fw - 8),
                     std::max(fh, vh));
    p->drawText(room.adjusted(0, std::max(0, (fh - vh) / 2), 0, 0),
                Qt::TextWordWrap | Qt::AlignLeft, verdict);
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
        paint_running(p, area);
        return;
    }

    // Done: the figure and verdict first, the latency under them; the bars take the room
    // left below, or none.
    // Where the height is short, a smaller figure and the latency on one line; shorter still,
    // that line beside the figure, under the verdict.
    const int h = area.height();
    int largest = 18;
    bool compact = false;
    if (speed_latency_row(figures_)) {
        const int full = paint_result(nullptr, area, 18) + 4 + paint_latency(nullptr, area, false);
        if (full > h) {
            compact = true;
            if (paint_result(nullptr, area, 18) + 4 + paint_latency(nullptr, area, true) > h)
                largest = 13;
            if (paint_result(nullptr, area, 13) + 4 + paint_latency(nullptr, area, true) > h) {
                paint_tight(p, area);
                return;
            }
        }
    }
    int y = area.top() + paint_result(&p, area, largest);
    const QRect below(area.left(), y + 4, w, area.bottom() - y - 4);
    if (paint_latency(nullptr, below, compact) <= below.height())
        y += 4 + paint_latency(&p, below, compact);
    paint_bars(p, QRect(area.left(), y + 6, w, area.bottom() + 1 - y - 6));
}

void SpeedPanel::paint_running(QPainter& p, const QRect& area) {
    const int w = area.width();
    const QFont small = ui_font(9);
    const int hs = QFontMetrics(small).height();
    const QString text = speed_phase_text(phase_);
    // Smaller where the height is short, so that the bar under it still shows.
    QFont phase;
    int hp = 0;
    for (int pt : {10, 9, 8}) {
        phase = ui_font(pt, true);
        hp = text_height(phase, w, text);
        if (hp + 9 <= area.height()) break;
    }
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
    p.drawText(QRect(area.left(), y, w, hp), Qt::TextWordWrap | Qt::AlignLeft, text);
    y += hp + 3;
    // The bar moves with the time the phase should take; the connectivity check has no
    // steps to show.
    const auto elapsed = std::chrono::milliseconds(since_.isValid() ? since_.elapsed() : 0);
    p.fillRect(QRect(area.left(), y, w, 6), QColor(PANE_BG));
    const int filled = int(w * speed_phase_fraction(phase_, elapsed) + 0.5);
    p.fillRect(QRect(area.left(), y, filled, 6), QColor(BLUE));
}

// The figure, and beside it the verdict and the latency's short line, one line each.
void SpeedPanel::paint_tight(QPainter& p, const QRect& area) {
    const QString figure = speed_figure_text(figures_);
    const QString verdict = speed_verdict_text(figures_);
    const QFont vf = ui_font(8, true);
    const QFontMetrics vm(vf);
    // The largest figure that leaves both lines whole beside it, else the smallest.
    QFont big;
    int fw = 0, fh = 0, cw = 0, lw = 0;
    for (int pt : {18, 15, 13}) {
        big = ui_font(pt, true);
        fw = QFontMetrics(big).horizontalAdvance(figure);
        fh = QFontMetrics(big).height();
        cw = std::max(0, area.width() - fw - 8);
        lw = paint_latency(nullptr, QRect(0, 0, cw, 100), true, true);
        if (fh <= area.height() && vm.horizontalAdvance(verdict) <= cw && lw <= cw) break;
    }
    p.setFont(big);
    p.setPen(QColor(QStringLiteral("white")));
    p.drawText(QRect(area.left(), area.top(), fw, fh), Qt::AlignLeft | Qt::AlignVCenter, figure);
    const int x = area.left() + fw + 8;
    const int lh = paint_latency(nullptr, QRect(x, 0, cw, 100), true);
    const int top = area.top() + std::max(0, (fh - vm.height() - lh) / 2);
    p.setFont(vf);
    p.setPen(QColor(TEXT));
    p.drawText(QRect(x, top, cw, vm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               vm.elidedText(verdict, Qt::ElideRight, cw));
    paint_latency(&p, QRect(x, top + vm.height(), cw, lh), true);
}

// The grade in its colour, large, and the figures beside it, or both on one short line;
// returns the height used (without a painter: the height it would use; with `width`, the
// width its one line needs).
int SpeedPanel::paint_latency(QPainter* p, const QRect& area, bool compact, bool width) {
    const std::optional<SpeedLatencyRow> row = speed_latency_row(figures_);
    if (!row) return 0;
    const QFont f = ui_font(8);
    const QFont g = ui_font(compact ? 9 : 14, true);
    const QFontMetrics gm(g), fm(f);
    int x = area.left();
    int grade_h = 0;
    if (!row->grade.isEmpty()) {
        const int gw = compact ? gm.horizontalAdvance(row->grade)
                               : std::max(gm.horizontalAdvance(QStringLiteral("A+")),
                                          gm.horizontalAdvance(row->grade));
        grade_h = gm.height();
        if (p) {
            p->setFont(g);
            p->setPen(QColor(speed_grade_colour(row->grade)));
            p->drawText(QRect(x, area.top(), gw, grade_h), Qt::AlignLeft | Qt::AlignVCenter,
                        row->grade);
        }
        x += gw + (compact ? 5 : 8);
    }
    const int tw = std::max(0, area.right() + 1 - x);
    const QString text = compact ? row->brief : row->text;
    if (width) return x - area.left() + fm.horizontalAdvance(text);
    const int th = compact ? fm.height() : text_height(f, tw, text);
    const int h = std::max(grade_h, th);
    if (!p) return h;
    p->setFont(f);
    p->setPen(QColor(row->grade.isEmpty() ? MUTED : TEXT));
    const QRect at(x, area.top() + (h - th) / 2, tw, th);
    if (compact)
        p->drawText(at, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text, Qt::ElideRight, tw));
    else
        p->drawText(at, Qt::TextWordWrap | Qt::AlignLeft, text);
    return h;
}

void SpeedPanel::paint_bars(QPainter& p, const QRect& area) {
    const int w = area.width();
    const QFont label = ui_font(8);
    const QFontMetrics lm(label);
    const int bar_h = lm.height() + 2;
    const int row = bar_h + 3;
    const int room = (area.height() + 3) / row;
    if (room < 1) return; // too little height: the figure, verdict and latency alone
    const SpeedBars bars = speed_bars(figures_, room);
    p.setFont(label);
    int y = area.top();
    // The label stands on the bar itself: white on BLUE or the others' colour; the pass's
    // figures, outlined, keep TEXT on the track.
    const auto draw = [&](const SpeedBar& b, bool filled) {
        const QRect track(area.left(), y, w, bar_h);
        p.fillRect(track, QColor(PANE_BG));
        const int len = std::max(2, int(w * b.share + 0.5));
        if (filled || b.retained) {
            p.fillRect(QRect(area.left(), y, len, bar_h), b.retained ? QColor(BLUE) : OTHER_BAR);
            p.setPen(QColor(QStringLiteral("white")));
        } else {
            p.setPen(PASS_EDGE);
            p.drawRect(QRect(area.left(), y, len - 1, bar_h - 1));
            p.setPen(QColor(TEXT));
        }
        const int value_w = lm.horizontalAdvance(b.value);
        p.drawText(track.adjusted(4, 0, -value_w - 10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   lm.elidedText(b.label, Qt::ElideRight, w - value_w - 14));
        p.drawText(track.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, b.value);
        y += row;
    };
    for (const SpeedBar& b : bars.lone)
        draw(b, true);
    if (bars.pass_caption.isEmpty()) return;
    p.setPen(QColor(MUTED));
    p.drawText(QRect(area.left(), y, w, bar_h), Qt::AlignLeft | Qt::AlignVCenter,
               lm.elidedText(bars.pass_caption, Qt::ElideRight, w));
    y += row;
    for (const SpeedBar& b : bars.pass)
        draw(b, false);
}

} // namespace ndf
