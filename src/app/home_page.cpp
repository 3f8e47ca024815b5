// The Home page: a welcome card and its five shortcuts.
#include "app/app.h"
#include "app/home_shortcuts.h"
#include "ui/look.h"
#include "ui/page_parts.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ndf {

const QList<HomeShortcut>& home_shortcuts() {
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const QList<HomeShortcut> shortcuts = {
        {QStringLiteral("Nettoyage Windows"), GREEN, 0, 8, &App::tab_clean,
         &App::clean_windows_cache},
        {QStringLiteral("Infos PC"), BLUE, 8, 8, &App::tab_info, &App::show_pc_info},
        {QStringLiteral("Test Internet réel"), BLUE, 0, 8, &App::tab_net, &App::run_speedtest},
        {QStringLiteral("Rapport diagnostic"), BLUE, 8, 8, &App::tab_report, &App::make_report},
        {QStringLiteral("Centre Norvane Créations"), ORANGE, 8, 8, nullptr, &App::open_site},
    };
    return shortcuts;
}

void App::_home() {
    QWidget* const body = page_body(tab_home);
    auto* page = new QVBoxLayout(body);
    page->setContentsMargins(18, 18, 18, 18);
    QFrame* box = card(body, QStringLiteral("Bienvenue"));
    page->addWidget(box);
    // The stretch takes the spare height, so the card stays at the top of the page.
    page->addStretch(1);

    QVBoxLayout* content = card_layout(box);
    auto* description = new QLabel(
        QStringLiteral("Boîte à outils gratuite pour Windows : Internet, ping, DNS, rapports et "
                       "mots de passe."),
        box);
    description->setFont(ui_font(11));
    set_look(description, text_look(MUTED, CARD));
    description->setContentsMargins(16, 0, 16, 16);
    content->addWidget(description, 0, Qt::AlignLeft);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 18);
    // With no spacing of the layout's own, the gaps come from the table alone: 8 + 8 = 16 px
    // between the first two buttons, 8 + 0 = 8 px before the third.
    row->setSpacing(0);
    for (const HomeShortcut& s : home_shortcuts()) {
        row->addSpacing(s.margin_left);
        QPushButton* b = action_button(box, s.label, s.colour, 14, 9);
        b->setObjectName(QStringLiteral("home_shortcut"));
        if (s.tab) {
            // The tab member is read here, while the button is built, so the page widgets must
            // exist before this runs; a tab set later would not be seen. The action stays a member
            // pointer until the click, and go_tab receives it as a callback instead of it being
            // called here.
            on_click(b, [this, tab = this->*s.tab, action = s.action] {
                go_tab(tab, [this, action] { (this->*action)(); });
            });
        } else {
            // A null tab leaves the current page alone and runs the action directly.
            on_click(b, [this, action = s.action] { (this->*action)(); });
        }
        row->addWidget(b);
        row->addSpacing(s.margin_right);
    }
    // Takes the leftover width, which keeps the buttons packed to the left.
    row->addStretch(1);
    content->addLayout(row);
}

} // namespace ndf
