#pragma once
// The look shared by every page: fonts with fallbacks, the card frame, the flat action
// button and the dark text panes.
#include <QString>

class QFont;
class QFrame;
class QPlainTextEdit;
class QPushButton;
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

// A flat action button with a white label on `background`. Sized by inner spacing
// (pad_x left and right, pad_y above and below the label).
QPushButton* action_button(QWidget* parent, const QString& label, const QString& background,
                           int pad_x, int pad_y);
// The same, with a fixed width in characters and a vertical inner spacing.
QPushButton* action_button_chars(QWidget* parent, const QString& label, const QString& background,
                                 int width_chars, int pad_y);

enum class Wrap { Word, Anywhere, None };
// A flat multi-line pane in the panes' dark blue with TEXT in the monospace font.
QPlainTextEdit* text_pane(QWidget* parent, Wrap wrap, const QString& accessible_name);

// Replaces the whole text of a pane in one edit.
void replace_pane_text(QPlainTextEdit* pane, const QString& text);

// The pane's text exactly as the document holds it (no-break spaces kept), with paragraph
// and line separators (U+2029, U+2028) as line ends.
QString pane_raw_text(const QPlainTextEdit* pane);

} // namespace ndf
