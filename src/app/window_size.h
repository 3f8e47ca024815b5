#pragma once
// The window's first size: 1100 × 720, made smaller where the screen's free area cannot hold
// it with its frame (a 1366 × 768 laptop with its taskbar, a 1080p screen at 150 %).
#include <QMargins>
#include <QSize>

class QWidget;

namespace ndf {

inline constexpr QSize FIRST_WINDOW_SIZE{1100, 720};
inline constexpr QSize MINIMUM_WINDOW_SIZE{980, 620};

// The minimum of a window whose frame adds `frame` around it, on a screen whose free area
// (without taskbars and docks) is `available`: MINIMUM_WINDOW_SIZE, each side shrunk to what
// the free area holds where it holds less (a 1366 × 768 laptop at 125 %, 1280 × 800 at
// 150 %), so that the whole window stays on the screen; its pages then scroll.
QSize minimum_window_size(const QSize& available, const QMargins& frame);

// The first size of such a window: each side as in FIRST_WINDOW_SIZE where that fits, else
// what fits, never below minimum_window_size.
QSize first_window_size(const QSize& available, const QMargins& frame);

// Corrects `window`'s minimum and size once, when it is first on screen (the frame is known
// only then), and moves it back into the screen's free area if it reaches past it; the
// minimum again whenever the window moves to another screen.
void fit_on_first_show(QWidget* window);

} // namespace ndf
