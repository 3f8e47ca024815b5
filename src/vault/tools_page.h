#pragma once
// The Tools page's widgets: the vault card with its four-row form, its four buttons and the
// listing, the password's strength under its entry and the vault's report under the listing.
// The window connects the buttons to its own commands.
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ndf {

class LengthField;

struct ToolsPage {
    QLineEdit* service = nullptr;
    QLineEdit* username = nullptr;
    QLineEdit* pwd = nullptr;
    QLabel* strength = nullptr; // under pwd, « Robustesse : … »
    LengthField* length = nullptr;
    QPushButton* generate = nullptr;
    QPushButton* copy = nullptr;
    QPushButton* save = nullptr;
    QPushButton* export_txt = nullptr;
    QPlainTextEdit* pwd_list = nullptr;
    QLabel* vault_report = nullptr; // under the listing, « Bilan du coffre : … »
};

ToolsPage build_tools_page(QWidget* tab);

} // namespace ndf
