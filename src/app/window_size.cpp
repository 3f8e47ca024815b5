#include "app/window_size.h"

#include <QEvent>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace ndf {

namespace {

QSize free_inside(const QSize& available, const QMargins& frame) {
    return {available.width() - frame.left() - frame.right(),
            available.height() - frame.top() - frame.bottom()};
}

} // namespace

QSize minimum_window_size(const QSize& available, const QMargins& frame) {
    const QSize free = free_inside(available, frame);
    return {std::clamp(free.width(), 1, MINIMUM_WINDOW_SIZE.width()),
            std::clamp(free.height(), 1, MINIMUM_WINDOW_SIZE.height())};
}

QSize first_window_size(const QSize& available, const QMargins& frame) {
    const QSize free = free_inside(available, frame);
    const QSize minimum = minimum_window_size(available, frame);
    return {std::max(minimum.width(), std::min(FIRST_WINDOW_SIZE.width(), free.width())),
            std::max(minimum.height(), std::min(FIRST_WINDOW_SIZE.height(), free.height()))};
}

namespace {

void fit(QWidget* window) {
    QScreen* screen = window->screen();
    QWindow* handle = window->windowHandle();
    if (!screen || !handle) return;
    const QRect free = screen->availableGeometry();
    const QMargins frame = handle->frameMargins();
    window->setMinimumSize(minimum_window_size(free.size(), frame));
    const QSize size = first_window_size(free.size(), frame);
    if (size != window->size()) window->resize(size);
    // A top-level widget's position is its frame's.
    const QSize outer = size.grownBy(frame);
    const QPoint at(std::clamp(window->x(), free.left(),
                               std::max(free.left(), free.right() + 1 - outer.width())),
                    std::clamp(window->y(), free.top(),
                               std::max(free.top(), free.bottom() + 1 - outer.height())));
    if (at != window->pos()) window->move(at);
}

// Fits the window as it first shows, before it is on screen, with the frame as far as it is
// known then (on X11 nothing until the window manager has framed it); then again at its
// native window's first exposure, when the frame is known, and goes.
class FirstShowFit final : public QObject {
public:
    explicit FirstShowFit(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show && !handle_) {
            handle_ = window_->windowHandle();
            if (handle_) {
                handle_->installEventFilter(this);
                // Another screen, another free area: the minimum follows, the size stays.
                QWidget* window = window_;
                connect(handle_, &QWindow::screenChanged, window, [window](QScreen* screen) {
                    if (screen && window->windowHandle())
                        window->setMinimumSize(
                            minimum_window_size(screen->availableGeometry().size(),
                                                window->windowHandle()->frameMargins()));
                });
            }
            fit(window_);
        } else if (watched == handle_ && event->type() == QEvent::Expose && handle_->isExposed()) {
            handle_->removeEventFilter(this);
            window_->removeEventFilter(this);
            // At once, not queued: whoever waits for the window to show finds it fitted.
            fit(window_);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* window_;
    QPointer<QWindow> handle_;
};

} // namespace

void fit_on_first_show(QWidget* window) {
    new FirstShowFit(window);
}

} // namespace ndf
