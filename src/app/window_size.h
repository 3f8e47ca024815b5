#pragma once
// The window's first size: 1100 × 720, made smaller where the screen's free area cannot hold
// it with its frame (a 1366 × 768 laptop with its taskbar, a 1080p screen at 150 %).
#include <QMargins>
#include <QSize>

class QWidget;

namespace ndf {

inline constexpr QSize FIRST_WINDOW_SIZE{1100, 720};
inline constexpr QSize MINIMUM_WINDOW_SIZE{980, 620};

// The first size of a window whose frame adds `frame` around it, on a screen whose free area
// (without taskbars and docks) is `available`: each side as in FIRST_WINDOW_SIZE where that
// fits, else what fits, never below MINIMUM_WINDOW_SIZE.
QSize first_window_size(const QSize& available, const QMargins& frame);

// Corrects `window`'s size once, when it is first on screen (the frame is known only then),
// and moves it back into the screen's free area if it reaches past it.
void fit_on_first_show(QWidget* window);

} // namespace ndf
