#pragma once
// The window's icon, read from the program's .ico file.
#include <QIcon>
#include <QString>

namespace ndf {

// Title bars, taskbars and task switchers draw a window's icon at 16 to 32 px, twice that on a
// doubled screen; the file's larger pictures (128 and 256 px, compressed) cost most of the
// icon's share of the start to decode, and every size a window has goes to the window manager.
inline constexpr int LARGEST_WINDOW_ICON = 64;

// The pictures of `path` up to LARGEST_WINDOW_ICON, each decoded once; all of them when the
// file has none that small. A null icon when nothing can be read (the window keeps the
// default one).
QIcon window_icon(const QString& path);

} // namespace ndf
