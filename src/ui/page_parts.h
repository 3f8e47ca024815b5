#pragma once
// What the two pages share: a card filling the tab, a row of flat buttons and a pane.
#include <QString>

class QFrame;
class QHBoxLayout;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace ndf {

struct PaneCard {
    QFrame* card = nullptr;
    QHBoxLayout* buttons = nullptr; // anchored left, 16 px from the card's sides
    QWidget* button_row = nullptr;
};

// The card titled `title`, 18 px inside the tab on every side, with its button row.
PaneCard pane_card(QWidget* tab, const QString& title);

// A flat button in the row, 4 px of room on either side.
QPushButton* row_button(const PaneCard& c, const QString& label, const QString& colour, int pad_x,
                        int pad_y);

// A busy bar at the row's end, beside the buttons, hidden: it never takes room of its own
// (the row keeps the buttons' height), so the pane below stays where it is as it shows.
QProgressBar* row_busy_bar(const PaneCard& c, const QString& accessible_name);

// Places `pane` below the row: 16 px left, right and below, filling the rest of the card.
void place_pane(const PaneCard& c, QPlainTextEdit* pane);

} // namespace ndf
