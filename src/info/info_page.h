#pragma once
// The PC information page: its card, two buttons and the sheet's pane.
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace ndf {

struct InfoPage {
    QPushButton* show_button = nullptr;   // "Afficher les infos machine"
    QPushButton* report_button = nullptr; // "Copier dans le rapport"
    QPlainTextEdit* info_text = nullptr;
    QProgressBar* report_busy = nullptr; // beside the buttons while a report is built
};

// Builds the page into `tab`; the caller connects the buttons.
InfoPage build_info_page(QWidget* tab);

} // namespace ndf
