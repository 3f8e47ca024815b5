#pragma once
// The Internet page: the card of network buttons with the speed panel under them, and the
// activity console beside it.
#include <QList>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ndf {

class SpeedPanel;

struct NetPage {
    QList<QPushButton*> buttons; // one per label, top to bottom
    SpeedPanel* speed_panel = nullptr;
    QPlainTextEdit* output = nullptr; // the activity console
};

// Builds the page into `tab`, one button per label; the caller connects the buttons.
NetPage build_net_page(QWidget* tab, const QStringList& labels);

} // namespace ndf
