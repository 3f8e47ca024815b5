#pragma once
// The Cleaning page's widgets; the window connects the buttons to its actions.
class QPushButton;
class QWidget;

namespace ndf {

class CleanCard;

struct CleanPageButtons {
    QPushButton* clean = nullptr;     // "Vider cache temporaire Windows"
    QPushButton* flush_dns = nullptr; // "Vider cache DNS"
    QPushButton* reset_dns = nullptr; // "Reset DNS complet"
    QPushButton* report = nullptr;    // "Rapport nettoyage"
    QPushButton* preview = nullptr;   // « Aperçu du nettoyage »
    CleanCard* last = nullptr;        // « Dernier nettoyage »
};

// Builds the page on `tab`: a card with its description and a row of five buttons, and
// under it the card of the last cleaning.
CleanPageButtons build_clean_page(QWidget* tab);

} // namespace ndf
