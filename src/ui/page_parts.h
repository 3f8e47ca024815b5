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

// Makes `tab` a page that scrolls: a frameless scroll area fills it, and the page is built
// into the widget it returns, which is laid out at the tab's size and never below its own
// minimum: where the window is smaller than that (a small screen at 125 % or more), bars show
// instead of anything being cut. The widget is found again with page_body.
QWidget* make_scrolling_page(QWidget* tab);
// The widget a page is built into: the scroll area's content, or `tab` itself.
QWidget* page_body(QWidget* tab);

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
