#include "info/info_page.h"

#include "ui/page_parts.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace ndf {

InfoPage build_info_page(QWidget* tab) {
    const PaneCard c = pane_card(tab, QStringLiteral("Informations générales du PC"));
    InfoPage p;
    p.show_button = row_button(c, QStringLiteral("Afficher les infos machine"), BLUE, 14, 9);
    p.report_button = row_button(c, QStringLiteral("Copier dans le rapport"), ORANGE, 14, 9);
    // The report that button starts is built while this page stays shown: the Report page's
    // bar, here too, beside the buttons so that the pane stays where it is.
    p.report_busy = row_busy_bar(c, QStringLiteral("Rapport en cours de création"));
    p.report_busy->setObjectName(QStringLiteral("info_report_busy"));
    p.info_text = text_pane(c.card, Wrap::Word, QStringLiteral("Informations PC"));
    // The text cursor is drawn in the Text colour: set it, so the cursor shows on the dark pane.
    QPalette pal = p.info_text->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Text, QColor(TEXT));
    p.info_text->setPalette(pal);
    place_pane(c, p.info_text);
    return p;
}

} // namespace ndf
