// The Home page: a welcome card and its five shortcuts.
#include "app/app.h"
#include "ui/page_parts.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ndf {

void App::_home() {
    QWidget* const body = page_body(tab_home);
    auto* page = new QVBoxLayout(body);
    page->setContentsMargins(18, 18, 18, 18);
    QFrame* box = card(body, QStringLiteral("Bienvenue"));
    page->addWidget(box);
    page->addStretch(1);

    QVBoxLayout* content = card_layout(box);
    auto* description = new QLabel(
        QStringLiteral("Boîte à outils gratuite pour Windows : Internet, ping, DNS, rapports et "
                       "mots de passe."),
        box);
    description->setFont(ui_font(11));
    description->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(MUTED, CARD));
    description->setContentsMargins(16, 0, 16, 16);
    content->addWidget(description, 0, Qt::AlignLeft);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 18);
    row->setSpacing(0);
    struct Shortcut {
        QString label;
        QString colour;
        int margin_left, margin_right;
        std::function<void()> command;
    };
    const Shortcut shortcuts[] = {
        {QStringLiteral("Nettoyage Windows"), GREEN, 0, 8,
         [this] { go_tab(tab_clean, [this] { clean_windows_cache(); }); }},
        {QStringLiteral("Infos PC"), BLUE, 8, 8,
         [this] { go_tab(tab_info, [this] { show_pc_info(); }); }},
        {QStringLiteral("Test Internet réel"), BLUE, 0, 8,
         [this] { go_tab(tab_net, [this] { run_speedtest(); }); }},
        {QStringLiteral("Rapport diagnostic"), BLUE, 8, 8,
         [this] { go_tab(tab_report, [this] { make_report(); }); }},
        {QStringLiteral("Centre Norvane Créations"), ORANGE, 8, 8, [this] { open_site(); }},
    };
    for (const Shortcut& s : shortcuts) {
        row->addSpacing(s.margin_left);
        QPushButton* b = action_button(box, s.label, s.colour, 14, 9);
        b->setObjectName(QStringLiteral("home_shortcut"));
        on_click(b, s.command);
        row->addWidget(b);
        row->addSpacing(s.margin_right);
    }
    row->addStretch(1);
    content->addLayout(row);
}

} // namespace ndf
