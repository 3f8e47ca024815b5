#pragma once
// The Home page's shortcuts, left to right: each of the first ones opens a page and starts
// its main action there, the last opens the maker's site.
#include <QList>
#include <QString>

class QWidget;

namespace ndf {

class App;

struct HomeShortcut {
    QString label;
    QString colour;
    int margin_left;
    int margin_right;   // neighbours' margins add up
    QWidget* App::*tab; // null: the page stays as it is
    void (App::*action)();
};

const QList<HomeShortcut>& home_shortcuts();

} // namespace ndf
