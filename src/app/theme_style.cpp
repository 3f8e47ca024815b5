#include "app/theme_style.h"

#include "ui/palette.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

namespace ndf {

namespace {

// TEXT stands out from BG (16.9:1), CARD (15.0:1) and BLUE (4.4:1) but not from ORANGE
// (2.1:1) or the green (1.9:1), and no colour does from both BG and ORANGE: a 1 px line of BG
// inside the ring keeps 3:1 against every fill (BLUE 3.8:1, ORANGE 8.1:1, green 8.7:1).
void paint_ring(QPainter* painter, const QRect& r, bool inner_line) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const int w = FOCUS_RING_WIDTH;
    const QColor ring(TEXT);
    painter->fillRect(QRect(r.left(), r.top(), r.width(), w), ring);
    painter->fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), ring);
    painter->fillRect(QRect(r.left(), r.top() + w, w, r.height() - 2 * w), ring);
    painter->fillRect(QRect(r.right() - w + 1, r.top() + w, w, r.height() - 2 * w), ring);
    if (inner_line) {
        painter->setPen(QColor(BG));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r.adjusted(w, w, -w - 1, -w - 1));
    }
    painter->restore();
}

} // namespace

ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    if (element == PE_FrameFocusRect) {
        // As Fusion does: a ring after a keyboard move only, not after a click.
        if (!(option->state & State_KeyboardFocusChange)) return;
        if (qobject_cast<const QPushButton*>(widget)) {
            // Inside the button's own edge: its size and padding stay as they are.
            paint_ring(painter, widget->rect(), true);
            return;
        }
        if (const auto* bar = qobject_cast<const QTabBar*>(widget)) {
            if (bar->currentIndex() >= 0)
                paint_ring(painter, bar->tabRect(bar->currentIndex()), true);
            return;
        }
        // The check box gets its ring from the focus frame around it, not on its label.
        if (widget && widget->inherits("QCheckBox")) return;
        paint_ring(painter, option->rect, false);
        return;
    }
    if (element == PE_IndicatorCheckBox) {
        // The sound toggle's box stays CARD whatever the pointer does; the ring shows focus.
        QStyleOptionButton plain;
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            plain = *button;
        } else {
            plain.QStyleOption::operator=(*option);
        }
        plain.state &= ~(State_Sunken | State_MouseOver | State_HasFocus);
        QProxyStyle::drawPrimitive(element, &plain, painter, widget);
        // A box whose palette names an edge colour gets it, over Fusion's own 1 px edge.
        if (widget &&
            widget->palette().isBrushSet(option->palette.currentColorGroup(), QPalette::Mid)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->setPen(option->palette.color(QPalette::Mid));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ThemeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    if (element == CE_FocusFrame) {
        // The frame's mask leaves only the ring outside the framed widget.
        painter->fillRect(option->rect, QColor(TEXT));
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

} // namespace ndf
