#pragma once
// Counts the paint events a widget receives: tells that it repaints by itself, which a grab
// (always painted afresh) cannot.
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace ndf::test {

class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

} // namespace ndf::test
