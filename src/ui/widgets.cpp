#include "ui/widgets.h"

#include "ui/palette.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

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

static QString button_style(const QString& background, int pad_x, int pad_y) {
    const QColor pressed = QColor(background).darker(125);
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                          "padding: %2px %3px; }"
                          "QPushButton:pressed { background: %4; }")
        .arg(background)
        .arg(pad_y)
        .arg(pad_x)
        .arg(pressed.name());
}

QPushButton* action_button(QWidget* parent, const QString& label, const QString& background,
                           int pad_x, int pad_y) {
    auto* b = new QPushButton(label, parent);
    b->setFlat(true);
    b->setStyleSheet(button_style(background, pad_x, pad_y));
    b->setAutoDefault(false);
    return b;
}

QPushButton* action_button_chars(QWidget* parent, const QString& label, const QString& background,
                                 int width_chars, int pad_y) {
    auto* b = action_button(parent, label, background, 2, pad_y);
    const QFontMetrics fm(b->font());
    b->setFixedWidth(fm.horizontalAdvance(QLatin1Char('0')) * width_chars + 8);
    return b;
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
