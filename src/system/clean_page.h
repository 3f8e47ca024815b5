#pragma once
// The Cleaning page's widgets; the window connects the buttons to its actions.
class QPushButton;
class QWidget;

namespace ndf {

struct CleanPageButtons {
    QPushButton* clean = nullptr;     // "Vider cache temporaire Windows"
    QPushButton* flush_dns = nullptr; // "Vider cache DNS"
    QPushButton* reset_dns = nullptr; // "Reset DNS complet"
    QPushButton* report = nullptr;    // "Rapport nettoyage"
};

// Builds the page on `tab`: one card with its description and a row of four buttons.
CleanPageButtons build_clean_page(QWidget* tab);

} // namespace ndf
