#include "ui/look.h"

#include "ui/palette.h"
#include "ui/widgets.h"

#include <QColor>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace ndf {

namespace {

// Every look the pages make, in a fixed order: a look's name is its place here.
const QStringList& known_looks() {
    static const QStringList looks = [] {
        QStringList l = {card_look(),
                         text_look(QStringLiteral("white"), CARD),
                         text_look(QStringLiteral("white"), BG),
                         text_look(MUTED, CARD),
                         text_look(TEXT, CARD),
                         text_look(ORANGE, CARD),
                         fill_look(CARD),
                         entry_look(),
                         bar_look(),
                         pane_look(),
                         notebook_look(),
                         scroll_bar_look(),
                         card_fill_look(QStringLiteral("QWidget"), QStringLiteral("button_row")),
                         card_fill_look(QStringLiteral("QFrame"), QStringLiteral("tools_form")),
                         card_fill_look(QStringLiteral("QFrame"), QStringLiteral("tools_buttons")),
                         card_fill_look(QStringLiteral("QFrame"), QStringLiteral("clean_buttons"),
                                        QStringLiteral("border: none; ")),
                         ring_room_look(QStringLiteral("QFrame"), QStringLiteral("clean_last"))};
        const struct { int x, y; } pads[] = {{16, 8}, {14, 9}, {12, 8}, {2, 8}};
        for (const QString& fill : {BLUE, ORANGE, GREEN})
            for (const auto& p : pads)
                l << button_look(fill, p.x, p.y);
        l.removeDuplicates();
        return l;
    }();
    return looks;
}

const QHash<QString, int>& look_index() {
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        const QStringList& looks = known_looks();
        for (int i = 0; i < looks.size(); ++i)
            h.insert(looks[i], i);
        return h;
    }();
    return index;
}

QString look_name(int i) {
    return QStringLiteral("L%1").arg(i);
}

struct Rule {
    QString selector; // empty: declarations for the widget itself and its children
    QString declarations;
};

// The sheets here are rules "SELECTOR { DECLARATIONS }" or declarations alone.
QList<Rule> rules_of(const QString& sheet) {
    if (!sheet.contains(QLatin1Char('{'))) return {{QString(), sheet.trimmed()}};
    QList<Rule> out;
    for (const QString& part : sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts)) {
        const qsizetype open = part.indexOf(QLatin1Char('{'));
        if (open < 0) continue;
        out.append({part.left(open).trimmed(), part.mid(open + 1).trimmed()});
    }
    return out;
}

// `selector` for the widget that carries the look itself: the look's attribute after the
// type and name, before any state or sub-control.
QString on_self(const QString& selector, const QString& scope) {
    const qsizetype colon = selector.indexOf(QLatin1Char(':'));
    if (colon < 0) return selector + scope;
    return selector.left(colon) + scope + selector.mid(colon);
}

// The one part a look styles inside its widget: the notebook's tab bar, its child.
bool styles_a_child(const QString& selector) {
    return selector.startsWith(QLatin1String("QTabBar"));
}

} // namespace

QString window_style_sheet() {
    // Children first, the widget itself after: where both say something, the widget's own
    // look wins, as its own sheet would over its parent's. Every other look styles its widget
    // alone (labels, fills, buttons, entries, panes), so its rules name that widget only: each
    // rule more is tried against every widget of the window.
    QStringList children, self;
    const QStringList& looks = known_looks();
    for (int i = 0; i < looks.size(); ++i) {
        const QString scope = QStringLiteral("[%1=\"%2\"]").arg(LOOK_PROPERTY, look_name(i));
        for (const Rule& r : rules_of(looks[i])) {
            if (r.selector.isEmpty()) {
                self << QStringLiteral("*%1 { %2 }").arg(scope, r.declarations);
            } else if (styles_a_child(r.selector)) {
                children
                    << QStringLiteral("*%1 > %2 { %3 }").arg(scope, r.selector, r.declarations);
            } else {
                self << QStringLiteral("%1 { %2 }").arg(on_self(r.selector, scope), r.declarations);
            }
        }
    }
    return (children + self).join(QLatin1Char('\n'));
}

void set_look(QWidget* w, const QString& sheet) {
    const auto it = look_index().constFind(sheet);
    if (it == look_index().constEnd()) {
        w->setStyleSheet(sheet);
        return;
    }
    w->setProperty(LOOK_PROPERTY, look_name(it.value()));
}

QString look_of(const QWidget* w) {
    if (!w->styleSheet().isEmpty()) return w->styleSheet();
    const QString name = w->property(LOOK_PROPERTY).toString();
    const int i = name.mid(1).toInt();
    if (!name.startsWith(QLatin1Char('L')) || i < 0 || i >= known_looks().size()) return {};
    return known_looks()[i];
}

QString text_look(const QString& colour, const QString& background) {
    return QStringLiteral("color: %1; background: %2;").arg(colour, background);
}

QString fill_look(const QString& background) {
    return QStringLiteral("background: %1;").arg(background);
}

QString card_fill_look(const QString& type, const QString& name, const QString& extra) {
    return QStringLiteral("%1#%2 { background: %3; %4}").arg(type, name, CARD, extra);
}

QString ring_room_look(const QString& type, const QString& name) {
    return QStringLiteral("%1#%2 { background: %3; border: %4px solid %3; }")
        .arg(type, name, CARD)
        .arg(FOCUS_RING_WIDTH);
}

// Qt's style sheets turn off the style's own hover and pressed looks: both are given here.
// The hover edge takes 1 px of the padding, so the label and the size stay where they are;
// while pressed only the darker fill shows, as before.
QString button_look(const QString& background, int pad_x, int pad_y) {
    const QColor fill(background);
    const int edge_x = std::max(0, pad_x - 1), edge_y = std::max(0, pad_y - 1);
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                          "padding: %2px %3px; }"
                          "QPushButton:hover:!pressed { border: 1px solid %4; "
                          "padding: %5px %6px; }"
                          "QPushButton:pressed { background: %7; }")
        .arg(background)
        .arg(pad_y)
        .arg(pad_x)
        .arg(hover_edge(fill).name())
        .arg(edge_y)
        .arg(edge_x)
        .arg(fill.darker(125).name());
}

QString card_look() {
    return QStringLiteral("QFrame#card { background: %1; border: 1px solid %2; }")
        .arg(CARD, CARD_OUTLINE);
}

QString entry_look() {
    // The edge takes 1 px of what was padding: the text and the height stay where they were.
    return QStringLiteral("QLineEdit { background: %1; color: white; "
                          "border: 1px solid %2; padding: 1px; }"
                          "QLineEdit:focus { border-color: %3; }")
        .arg(ENTRY_BG, FIELD_EDGE, FIELD_EDGE_FOCUS);
}

QString bar_look() {
    return QStringLiteral("QProgressBar { background: %1; border: none; }"
                          "QProgressBar::chunk { background: %2; }")
        .arg(PANE_BG, BLUE);
}

QString pane_look() {
    return QStringLiteral("QPlainTextEdit { background: %1; color: %2; "
                          "selection-background-color: %3; }")
        .arg(PANE_BG, TEXT, BLUE);
}

QString notebook_look() {
    return QStringLiteral(
               "QTabWidget::pane { background: %1; border: 0; }"
               "QTabWidget::tab-bar { left: 0; }"
               "QTabBar { background: %1; }"
               "QTabBar::tab { background: %2; color: %3; padding: 10px 18px; border: 0; }"
               "QTabBar::tab:selected { background: %4; color: white; }")
        .arg(BG, CARD, TEXT, BLUE);
}

QString scroll_bar_look() {
    return QStringLiteral("QScrollBar:horizontal { background: %1; height: 12px; border: none; }"
                          "QScrollBar:vertical { background: %1; width: 12px; border: none; }"
                          "QScrollBar::handle:horizontal { background: %2; min-width: 32px; "
                          "margin: 3px 0px; }"
                          "QScrollBar::handle:vertical { background: %2; min-height: 32px; "
                          "margin: 0px 3px; }"
                          "QScrollBar::add-line { width: 0px; height: 0px; border: none; }"
                          "QScrollBar::sub-line { width: 0px; height: 0px; border: none; }"
                          "QScrollBar::add-page { background: none; }"
                          "QScrollBar::sub-page { background: none; }")
        .arg(BG, FIELD_EDGE);
}

} // namespace ndf
