#include "info/report_page.h"

#include "ui/page_parts.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ndf {

ReportPage build_report_page(QWidget* tab) {
    const PaneCard c = pane_card(tab, QStringLiteral("Rapport diagnostic"));
    ReportPage p;
    p.generate_button = row_button(c, QStringLiteral("Générer rapport"), BLUE, 12, 8);
    p.save_button = row_button(c, QStringLiteral("Enregistrer TXT"), ORANGE, 12, 8);
    p.busy = busy_bar(c.card, QStringLiteral("Rapport en cours de création"));
    p.busy->setObjectName(QStringLiteral("report_busy"));
    // Its room stays when hidden, so the pane never jumps as a report starts or ends.
    QSizePolicy keep = p.busy->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    p.busy->setSizePolicy(keep);
    p.busy->hide();
    auto* bar_holder = new QVBoxLayout;
    bar_holder->setContentsMargins(16, 0, 16, 6);
    bar_holder->addWidget(p.busy);
    card_layout(c.card)->addLayout(bar_holder);
    // Long lines of ping output wrap at any character, not at word boundaries.
    p.report_text = text_pane(c.card, Wrap::Anywhere, QStringLiteral("Rapport"));
    place_pane(c, p.report_text);
    return p;
}

} // namespace ndf
