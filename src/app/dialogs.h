#pragma once
// Message boxes, the yes/no question and the save-file dialog, behind one interface so that
// tests answer them without a modal loop.
#include <QString>

class QWidget;

namespace ndf {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void info(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
    // The save-file dialog with ".txt", one type "Texte" (*.txt) and the proposed name; it
    // asks nothing about an existing file (App::may_write_to does). An empty text when
    // cancelled.
    virtual QString save_txt(QWidget* parent, const QString& proposed_name) = 0;
};

// Where the save dialogs open: the user's Documents folder, or the home folder when there is
// none; never the working folder, which may be the program's own.
QString save_dialog_folder();

class QtDialogs final : public Dialogs {
public:
    void info(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    QString save_txt(QWidget* parent, const QString& proposed_name) override;
};

} // namespace ndf
