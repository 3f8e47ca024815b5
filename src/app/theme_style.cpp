#include "app/theme_style.h"

#include "ui/palette.h"
#include "ui/widgets.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

namespace ndf {

ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    if (element == PE_FrameFocusRect) {
        // As Fusion does: a ring after a keyboard move only, not after a click.
        if (!(option->state & State_KeyboardFocusChange)) return;
        if (qobject_cast<const QPushButton*>(widget)) {
            // Inside the button's own edge: its size and padding stay as they are.
            paint_focus_ring(painter, widget->rect(), true);
            return;
        }
        if (const auto* bar = qobject_cast<const QTabBar*>(widget)) {
            if (bar->currentIndex() >= 0)
                paint_focus_ring(painter, bar->tabRect(bar->currentIndex()), true);
            return;
        }
        // The check box gets its ring from the focus frame around it, not on its label.
        if (widget && widget->inherits("QCheckBox")) return;
        paint_focus_ring(painter, option->rect, false);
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
