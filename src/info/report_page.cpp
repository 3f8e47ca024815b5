#include "info/report_page.h"

#include "ui/page_parts.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace ndf {

ReportPage build_report_page(QWidget* tab) {
    const PaneCard c = pane_card(tab, QStringLiteral("Rapport diagnostic"));
    ReportPage p;
    p.generate_button = row_button(c, QStringLiteral("Générer rapport"), BLUE, 12, 8);
    p.save_button = row_button(c, QStringLiteral("Enregistrer TXT"), ORANGE, 12, 8);
    // Beside the buttons: the pane stands 10 px below them, whether a report is built or not.
    p.busy = row_busy_bar(c, QStringLiteral("Rapport en cours de création"));
    p.busy->setObjectName(QStringLiteral("report_busy"));
    // Long lines of ping output wrap at any character, not at word boundaries.
    p.report_text = text_pane(c.card, Wrap::Anywhere, QStringLiteral("Rapport"));
    place_pane(c, p.report_text);
    return p;
}

} // namespace ndf
