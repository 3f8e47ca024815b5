#pragma once
// The Report page: its card, two buttons and the report's pane.
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace ndf {

struct ReportPage {
    QPushButton* generate_button = nullptr; // "Générer rapport"
    QPushButton* save_button = nullptr;     // "Enregistrer TXT"
    QPlainTextEdit* report_text = nullptr;
    QProgressBar* busy = nullptr; // beside the buttons, shown while a report is built
};

// Builds the page into `tab`; the caller connects the buttons.
ReportPage build_report_page(QWidget* tab);

} // namespace ndf
