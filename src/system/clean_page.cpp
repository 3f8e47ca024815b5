#include "system/clean_page.h"

#include "ui/palette.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ndf {

CleanPageButtons build_clean_page(QWidget* tab) {
    auto* page = new QVBoxLayout(tab);
    page->setContentsMargins(18, 18, 18, 18);
    page->setSpacing(0);
    QFrame* box = card(tab, QStringLiteral("Nettoyage Windows sécurisé"));
    page->addWidget(box);
    page->addStretch(1);
    QVBoxLayout* inside = card_layout(box);

    auto* description =
        new QLabel(QStringLiteral("Nettoie uniquement les caches temporaires accessibles sans "
                                  "administrateur. Les fichiers verrouillés sont ignorés."),
                   box);
    description->setObjectName(QStringLiteral("clean_description"));
    description->setFont(ui_font(11));
    description->setWordWrap(false);
    description->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(MUTED, CARD));
    auto* description_row = new QHBoxLayout;
    description_row->setContentsMargins(16, 0, 16, 12);
    description_row->addWidget(description, 0, Qt::AlignLeft);
    description_row->addStretch(1);
    inside->addLayout(description_row);

    auto* row = new QFrame(box);
    row->setObjectName(QStringLiteral("clean_buttons"));
    row->setStyleSheet(
        QStringLiteral("QFrame#clean_buttons { background: %1; border: none; }").arg(CARD));
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    auto add = [&](const QString& label, const QString& colour) {
        QPushButton* b = action_button(row, label, colour, 14, 9);
        buttons->addSpacing(6);
        buttons->addWidget(b);
        buttons->addSpacing(6);
        return b;
    };
    CleanPageButtons out;
    out.clean = add(QStringLiteral("Vider cache temporaire Windows"), BLUE);
    out.flush_dns = add(QStringLiteral("Vider cache DNS"), BLUE);
    out.reset_dns = add(QStringLiteral("Reset DNS complet"), ORANGE);
    out.report = add(QStringLiteral("Rapport nettoyage"), BLUE);
    auto* row_holder = new QHBoxLayout;
    row_holder->setContentsMargins(16, 0, 16, 18);
    row_holder->addWidget(row, 0, Qt::AlignLeft);
    row_holder->addStretch(1);
    inside->addLayout(row_holder);
    return out;
}

} // namespace ndf
