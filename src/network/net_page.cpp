/*
 * Lays out the page in two columns: a card with the buttons and the speed panel on the left, the
 * console on the right. The widgets are built under `tab`, and the returned struct only points at
 * them, so its pointers are good no longer than the widgets are.
 */
#include "network/net_page.h"

#include "network/speed_panel.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ndf {

NetPage build_net_page(QWidget* tab, const QStringList& labels) {
    NetPage p;
    // Installs itself as the layout of `tab`, which must not have one already.
    auto* page = new QHBoxLayout(tab);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* left = new QWidget(tab);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(18, 18, 18, 18);
    QFrame* box = card(left, QStringLiteral("Tests réseau cachés"));
    left_layout->addWidget(box, 1);
    page->addWidget(left, 0);

    QVBoxLayout* column = card_layout(box);
    for (const QString& label : labels) {
        QPushButton* b = action_button_chars(box, label, BLUE, 28, 8);
        b->setCursor(Qt::PointingHandCursor);
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(16, 6, 16, 6);
        holder->addWidget(b, 0, Qt::AlignHCenter);
        column->addLayout(holder);
        // Appended in label order, so `buttons[i]` belongs to `labels[i]`.
        p.buttons.append(b);
    }
    // The speed panel takes the height the buttons leave, as wide as they are.
    p.speed_panel = new SpeedPanel(box);
    auto* panel_holder = new QHBoxLayout;
    panel_holder->setContentsMargins(16, 6, 16, 10);
    panel_holder->addWidget(p.speed_panel);
    // The only stretch in the column: extra height goes to the panel, not to the button rows.
    column->addLayout(panel_holder, 1);

    auto* right = new QWidget(tab);
    auto* right_layout = new QVBoxLayout(right);
    // No left margin: the left column's 18 pixels already make the gap.
    right_layout->setContentsMargins(0, 18, 18, 18);
    p.output = text_pane(right, Wrap::Word, QStringLiteral("Console d’activité"));
    p.output->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    p.output->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The console is the only log: Ctrl+Z must never take back the program's own lines.
    p.output->setUndoRedoEnabled(false);
    right_layout->addWidget(p.output);
    // Stretch 1 against the left column's 0: extra width goes to the console.
    page->addWidget(right, 1);
    return p;
}

} // namespace ndf
