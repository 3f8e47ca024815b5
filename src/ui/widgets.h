#pragma once
// The look shared by every page: fonts with fallbacks, the card frame, the flat action
// button, the entries and the dark text panes.
#include <QPushButton>
#include <QString>

class QColor;
class QFont;
class QPainter;
class QRect;
class QFrame;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QVBoxLayout;
class QWidget;

namespace ndf {

// "Segoe UI" where it exists, otherwise the closest sans-serif.
QFont ui_font(int point_size, bool bold = false);
// "Consolas" where it exists, otherwise the closest monospace.
QFont mono_font(int point_size);

// A frame in CARD with a 1 px outline and its title at the top left. Content goes into
// card_layout(card) below the title; the caller places the card itself.
QFrame* card(QWidget* parent, const QString& title);
QVBoxLayout* card_layout(QFrame* card);

// The push button of every page. Enter and Return press it as Space does, once per key
// press (a held key's repeats are ignored), as Windows users expect; inside a dialog they
// stay the dialog's, for its default button.
class ActionButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A flat action button with a white label on `background`. Sized by inner spacing
// (pad_x left and right, pad_y above and below the label). Under the pointer a 1 px lighter
// edge shows inside the padding (fill and size unchanged); pressed, the fill darkens. Its
// accessible name is the label without decorative emoji.
QPushButton* action_button(QWidget* parent, const QString& label, const QString& background,
                           int pad_x, int pad_y);
// The same, with a fixed width in characters and a vertical inner spacing.
QPushButton* action_button_chars(QWidget* parent, const QString& label, const QString& background,
                                 int width_chars, int pad_y);

// A thin bar that moves while something runs whose end cannot be foreseen.
QProgressBar* busy_bar(QWidget* parent, const QString& accessible_name);
// The same look, with a known share done (0 to `maximum`).
QProgressBar* progress_bar(QWidget* parent, const QString& accessible_name, int maximum);

// The keyboard focus ring of every stop: FOCUS_RING_WIDTH px of TEXT just inside `r`, with a
// 1 px line of BG inside it where the fill under it may be light (ORANGE, the green).
void paint_focus_ring(QPainter* painter, const QRect& r, bool inner_line);

// The edge shown under the pointer: the fill mixed 70 % towards white.
QColor hover_edge(const QColor& fill);

// A single-line entry in the entries' dark blue with white text, its 1 px edge in FIELD_EDGE,
// FIELD_EDGE_FOCUS while it has the focus; the edge sits inside the entry's padding.
QLineEdit* entry_field(QWidget* parent, const QString& accessible_name);

// `label` without its decorative emoji and pictographs (and the spaces they leave), for
// accessible names: a screen reader would read "globe with meridians" aloud.
QString plain_name(const QString& label);

// The contrast ratio of two colours as WCAG 2 defines it, from 1 to 21.
double contrast_ratio(const QColor& a, const QColor& b);

enum class Wrap { Word, Anywhere, None };
// A flat multi-line pane in the panes' dark blue with TEXT in the monospace font.
QPlainTextEdit* text_pane(QWidget* parent, Wrap wrap, const QString& accessible_name);

// Replaces the whole text of a pane in one edit.
void replace_pane_text(QPlainTextEdit* pane, const QString& text);

// The pane's text exactly as the document holds it (no-break spaces kept), with paragraph
// and line separators (U+2029, U+2028) as line ends.
QString pane_raw_text(const QPlainTextEdit* pane);

} // namespace ndf
