#include "ui/page_parts.h"

#include "ui/look.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace ndf {

namespace {

// A resizable scroll area gives a page whose layout has a height for its width (a wrapping
// label) that height, the preferred one: such a page would scroll at 980 × 620, where it fits.
// The page is sized here instead: the viewport's size, never below its minimum, for its width
// where it wraps.
class PageScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    void fit() {
        QWidget* body = widget();
        if (!body || fitting_) return;
        fitting_ = true;
        const QSize room = viewport()->size();
        const QSize least = body->minimumSizeHint().expandedTo(body->minimumSize());
        const int w = std::max(room.width(), least.width());
        int h = least.height();
        if (const QLayout* l = body->layout(); l && l->hasHeightForWidth())
            h = std::max(h, l->minimumHeightForWidth(w));
        body->resize(w, std::max(room.height(), h));
        fitting_ = false;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fit();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool handled = QScrollArea::eventFilter(watched, event);
        if (watched == widget() && event->type() == QEvent::LayoutRequest) fit();
        return handled;
    }

private:
    bool fitting_ = false;
};

} // namespace

QWidget* make_scrolling_page(QWidget* tab) {
    auto* holder = new QVBoxLayout(tab);
    holder->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new PageScroll(tab);
    scroll->setObjectName(QStringLiteral("page_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("page_body"));
    for (QWidget* w : {static_cast<QWidget*>(scroll->viewport()), body}) {
        w->setAutoFillBackground(true);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, QColor(BG));
        w->setPalette(pal);
    }
    // The scroll area's own bars are polished as it is made: polished again with their look.
    for (QScrollBar* bar : {scroll->horizontalScrollBar(), scroll->verticalScrollBar()}) {
        set_look(bar, scroll_bar_look());
        bar->style()->unpolish(bar);
        bar->style()->polish(bar);
    }
    scroll->setWidget(body);
    holder->addWidget(scroll);
    scroll->fit();
    return body;
}

QWidget* page_body(QWidget* tab) {
    auto* scroll =
        tab->findChild<QScrollArea*>(QStringLiteral("page_scroll"), Qt::FindDirectChildrenOnly);
    return scroll && scroll->widget() ? scroll->widget() : tab;
}

PaneCard pane_card(QWidget* tab, const QString& title) {
    auto* page = new QVBoxLayout(tab);
    page->setContentsMargins(18, 18, 18, 18);
    page->setSpacing(0);
    PaneCard c;
    c.card = card(tab, title);
    page->addWidget(c.card, 1);

    c.button_row = new QWidget(c.card);
    c.button_row->setObjectName(QStringLiteral("button_row"));
    set_look(c.button_row, card_fill_look(QStringLiteral("QWidget"), QStringLiteral("button_row")));
    c.buttons = new QHBoxLayout(c.button_row);
    c.buttons->setContentsMargins(16, 10, 16, 10);
    c.buttons->setSpacing(0);
    c.buttons->addStretch(1); // buttons go in before it, so the row stays on the left
    card_layout(c.card)->addWidget(c.button_row, 0);
    return c;
}

QPushButton* row_button(const PaneCard& c, const QString& label, const QString& colour, int pad_x,
                        int pad_y) {
    QPushButton* b = action_button(c.button_row, label, colour, pad_x, pad_y);
    b->setAttribute(Qt::WA_LayoutUsesWidgetRect); // the margins are exact, not the style's
    // With only the stretch, count is 1 and at is 0; the next button gets at 3. Each has 4 px
    // either side, so neighbours stand 8 px apart.
    const int at = c.buttons->count() - 1;        // before the stretch
    c.buttons->insertSpacing(at, 4);
    c.buttons->insertWidget(at + 1, b);
    c.buttons->insertSpacing(at + 2, 4);
    return b;
}

QProgressBar* row_busy_bar(const PaneCard& c, const QString& accessible_name) {
    QProgressBar* bar = busy_bar(c.button_row, accessible_name);
    bar->setFixedWidth(160);
    bar->hide();
    const int at = c.buttons->count() - 1; // before the stretch
    c.buttons->insertSpacing(at, 12);
    c.buttons->insertWidget(at + 1, bar, 0, Qt::AlignVCenter);
    return bar;
}

void place_pane(const PaneCard& c, QPlainTextEdit* pane) {
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(16, 0, 16, 16);
    holder->addWidget(pane);
    // Stretch 1 against the button row's 0 gives the pane the spare height.
    card_layout(c.card)->addLayout(holder, 1);
}

} // namespace ndf
