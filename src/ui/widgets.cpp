#include "ui/widgets.h"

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

QFont ui_font(int point_size, bool bold) {
    QFont f;
    f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                   QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(point_size);
    f.setBold(bold);
    return f;
}

QFont mono_font(int point_size) {
    QFont f;
    f.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                   QStringLiteral("Liberation Mono"), QStringLiteral("Noto Sans Mono")});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSize(point_size);
    return f;
}

QFrame* card(QWidget* parent, const QString& title) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("card"));
    frame->setStyleSheet(QStringLiteral("QFrame#card { background: %1; border: 1px solid %2; }")
                             .arg(CARD, CARD_OUTLINE));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0); // the style sheet's border already insets the content
    layout->setSpacing(0);
    auto* label = new QLabel(title, frame);
    label->setObjectName(QStringLiteral("card_title"));
    label->setFont(ui_font(14, true));
    label->setStyleSheet(QStringLiteral("color: white; background: %1;").arg(CARD));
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

// Qt's style sheets turn off the style's own hover and pressed looks: both are given here.
// The hover edge takes 1 px of the padding, so the label and the size stay where they are;
// while pressed only the darker fill shows, as before.
QString button_style(const QString& background, int pad_x, int pad_y) {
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
    b->setStyleSheet(button_style(background, pad_x, pad_y));
    b->setAutoDefault(false);
    if (const QString name = plain_name(label); name != label) b->setAccessibleName(name);
    return b;
}

QLineEdit* entry_field(QWidget* parent, const QString& accessible_name) {
    auto* e = new QLineEdit(parent);
    e->setAccessibleName(accessible_name);
    e->setFrame(false);
    // The edge takes 1 px of what was padding: the text and the height stay where they were.
    e->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; "
                                    "border: 1px solid %2; padding: 1px; }"
                                    "QLineEdit:focus { border-color: %3; }")
                         .arg(ENTRY_BG, FIELD_EDGE, FIELD_EDGE_FOCUS));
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
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; }"
                                      "QProgressBar::chunk { background: %2; }")
                           .arg(PANE_BG, BLUE));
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
    pane->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; "
                                       "selection-background-color: %3; }")
                            .arg(PANE_BG, TEXT, BLUE));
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
