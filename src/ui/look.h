#pragma once
// The kit's looks as one style sheet on the window. A look is written as the style sheet its
// widget would have on its own; the window's sheet holds every look the program uses, each
// rule scoped to the widgets that carry that look, so it is parsed once and no widget is
// polished against a sheet of its own. The sheet is set on the window, not on the
// application: message boxes and dialogs carry no look and keep the toolkit's.
#include <QString>

class QWidget;

namespace ndf {

// The property that names a widget's look in the window's sheet.
inline constexpr const char* LOOK_PROPERTY = "ndf_look";

// Every look the program uses, in rules that reach only the widgets carrying each look (and
// their children, as a sheet of the widget's own would). Set once on the window, before its
// widgets are made.
QString window_style_sheet();

// Gives `w` the look `sheet`: by name when the window's sheet holds it, else (a look made
// elsewhere) as a sheet of its own, so the look is right either way.
void set_look(QWidget* w, const QString& sheet);

// The sheet `w`'s look was written as, whichever way it carries it; empty when it has none.
QString look_of(const QWidget* w);

// The looks the pages share.
// A label's text on its fill: "color: C; background: B;".
QString text_look(const QString& colour, const QString& background);
// A plain fill: "background: B;".
QString fill_look(const QString& background);
// A frame or widget found by its object name, filled with CARD, and `extra` declarations.
QString card_fill_look(const QString& type, const QString& name, const QString& extra = {});
// A frame found by its object name, filled with CARD, with a border of CARD as wide as the focus
// ring, which the frame paints there while it has the focus (the ring of every other stop).
QString ring_room_look(const QString& type, const QString& name);
// The flat action button: a white label on `background`, pad_x and pad_y of inner spacing,
// a 1 px lighter edge inside the padding under the pointer, a darker fill while pressed.
QString button_look(const QString& background, int pad_x, int pad_y);
// The kit's own: the card, the entry, the bar, the text pane, the notebook and its tabs.
QString card_look();
QString entry_look();
QString bar_look();
QString pane_look();
QString notebook_look();
// A page's scroll bar, shown only below the window's minimum: a FIELD_EDGE handle on BG, no
// arrows, as dark as the window around it.
QString scroll_bar_look();

} // namespace ndf
