#pragma once
// The Tools page's helpers of the vault's window tests.
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace ndf::test {

inline QPushButton* button(QWidget* page, const QString& label) {
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == label) return b;
    return nullptr;
}

} // namespace ndf::test
