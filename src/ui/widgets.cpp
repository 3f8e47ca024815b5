#include "ui/widgets.h"

#include "ui/font_family.h"
#include "ui/look.h"
#include "ui/palette.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ndf {

// The families are asked for once per process: every font made afterwards names the family
// the system draws the program's font in, so no widget's font searches for a family the
// system lacks ("Segoe UI" and "Consolas" off Windows) again.
QFont ui_font(int point_size, bool bold) {
    static const QString family = drawn_family(QStringLiteral("Segoe UI"), QFont::SansSerif);
    QFont f(family);
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(point_size);
    f.setBold(bold);
    return f;
}

QFont mono_font(int point_size) {
    static const QString family = drawn_family(QStringLiteral("Consolas"), QFont::Monospace);
    QFont f(family);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSize(point_size);
    return f;
}

QFrame* card(QWidget* parent, const QString& title) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("card"));
    set_look(frame, card_look());
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0); // the style sheet's border already insets the content
    layout->setSpacing(0);
    auto* label = new QLabel(title, frame);
    label->setObjectName(QStringLiteral("card_title"));
    label->setFont(ui_font(14, true));
    set_look(label, text_look(QStringLiteral("white"), CARD));
    label->setContentsMargins(16, 14, 16, 6);
    layout->addWidget(label, 0, Qt::AlignLeft | Qt::AlignTop);
    return frame;
}

QVBoxLayout* card_layout(QFrame* card) {
    return static_cast<QVBoxLayout*>(card->layout());
}

namespace {

bool is_enter(const QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier;
}

bool in_dialog(const QWidget* w) {
    return qobject_cast<const QDialog*>(w->window()) != nullptr;
}

double channel(double c) {
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Pictographs, dingbats and the other symbols from U+2190 on, with the joiners, selectors,
// skin tones and flag letters that build emoji. Signs such as "°" or "©" (below U+2190) and
// the arrows that are mathematical symbols ("→") are read as words and stay.
bool is_decorative(char32_t cp) {
    if (cp == 0x200D || cp == 0x20E3 || (cp >= 0xFE00 && cp <= 0xFE0F)) return true;
    if (cp >= 0xE0020 && cp <= 0xE007F) return true; // tag characters of flag sequences
    if (cp >= 0x1F1E6 && cp <= 0x1F1FF) return true; // regional indicators
    if (cp >= 0x1F3FB && cp <= 0x1F3FF) return true; // skin tones, modifiers rather than symbols
    return cp >= 0x2190 && QChar::category(cp) == QChar::Symbol_Other;
}

} // namespace

void ActionButton::keyPressEvent(QKeyEvent* event) {
    if (is_enter(event) && !in_dialog(this)) {
        // One press, one click: with autoDefault a held Return clicks once per repeat.
        if (!event->isAutoRepeat()) click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

QColor hover_edge(const QColor& fill) {
    const auto towards_white = [](int c) { return c + (255 - c) * 7 / 10; };
    return QColor(towards_white(fill.red()), towards_white(fill.green()),
                  towards_white(fill.blue()));
}

QPushButton* action_button(QWidget* parent, const QString& label, const QString& background,
                           int pad_x, int pad_y) {
    auto* b = new ActionButton(label, parent);
    b->setFlat(true);
    set_look(b, button_look(background, pad_x, pad_y));
    b->setAutoDefault(false);
    if (const QString name = plain_name(label); name != label) b->setAccessibleName(name);
    return b;
}

QLineEdit* entry_field(QWidget* parent, const QString& accessible_name) {
    auto* e = new QLineEdit(parent);
    e->setAccessibleName(accessible_name);
    e->setFrame(false);
    set_look(e, entry_look());
    return e;
}

QString plain_name(const QString& label) {
    // Only the plain spaces an emoji leaves go; no-break spaces are the text's own.
    QString out;
    out.reserve(label.size());
    for (char32_t cp : label.toUcs4()) {
        if (is_decorative(cp)) continue;
        if (cp == U' ' && (out.isEmpty() || out.endsWith(QLatin1Char(' ')))) continue;
        out += QString::fromUcs4(&cp, 1);
    }
    if (out.endsWith(QLatin1Char(' '))) out.chop(1);
    return out;
}

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPushButton* action_button_chars(QWidget* parent, const QString& label, const QString& background,
                                 int width_chars, int pad_y) {
    auto* b = action_button(parent, label, background, 2, pad_y);
    const QFontMetrics fm(b->font());
    b->setFixedWidth(fm.horizontalAdvance(QLatin1Char('0')) * width_chars + 8);
    return b;
}

// TEXT stands out from BG (16.9:1), CARD (15.0:1) and BLUE (4.4:1) but not from ORANGE
// (2.1:1) or the green (1.9:1), and no colour does from both BG and ORANGE: a 1 px line of BG
// inside the ring keeps 3:1 against every fill (BLUE 3.8:1, ORANGE 8.1:1, green 8.7:1).
void paint_focus_ring(QPainter* painter, const QRect& r, bool inner_line) {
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

QProgressBar* progress_bar(QWidget* parent, const QString& accessible_name, int maximum) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, maximum);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setAccessibleName(accessible_name);
    set_look(bar, bar_look());
    return bar;
}

QProgressBar* busy_bar(QWidget* parent, const QString& accessible_name) {
    return progress_bar(parent, accessible_name, 0); // no maximum: the bar moves by itself
}

QPlainTextEdit* text_pane(QWidget* parent, Wrap wrap, const QString& accessible_name) {
    auto* pane = new QPlainTextEdit(parent);
    pane->setFrameShape(QFrame::NoFrame);
    pane->setFont(mono_font(10));
    pane->setAccessibleName(accessible_name);
    set_look(pane, pane_look());
    switch (wrap) {
    case Wrap::Word:
        pane->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        pane->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        break;
    case Wrap::Anywhere:
        pane->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        pane->setWordWrapMode(QTextOption::WrapAnywhere);
        break;
    case Wrap::None:
        pane->setLineWrapMode(QPlainTextEdit::NoWrap);
        break;
    }
    return pane;
}

void replace_pane_text(QPlainTextEdit* pane, const QString& text) {
    pane->setPlainText(text);
}

QString pane_raw_text(const QPlainTextEdit* pane) {
    QString raw = pane->document()->toRawText();
    // A paragraph end (Enter) and a line break (Shift+Enter) are both line ends in a file.
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw;
}

} // namespace ndf
