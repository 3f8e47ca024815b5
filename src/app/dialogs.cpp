/*
 * Puts the program's notices, yes/no question and save dialog on Qt's modal boxes, each call
 * holding its caller until the user answers.
 */
#include "app/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

namespace ndf {

QString save_dialog_folder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt can name a Documents folder that does not exist on disk, so the path is checked before it
    // is used.
    if (!docs.isEmpty() && QFileInfo(docs).isDir()) return docs;
    return QDir::homePath();
}

void QtDialogs::info(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

bool QtDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    // No is the default button and only an explicit Yes gives true, so a stray Enter never agrees
    // to replace a file.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString QtDialogs::save_txt(QWidget* parent, const QString& proposed_name) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The program asks about an existing file itself, once it has refused its own files: the
    // dialog's question would come first and offer to replace the vault.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDirectory(save_dialog_folder());
    // A name typed without an extension gets one: "notes" comes back as "notes.txt", so the
    // caller's check for an existing file sees the final name.
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setNameFilter(QStringLiteral("Texte (*.txt)"));
    dialog.selectFile(proposed_name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace ndf
