#pragma once
// The Qt platform the Windows program asks for, before its application object exists.
#include <QtGlobal>

namespace ndf {

// Qt 6.4's default GDI font engine can crash while measuring the tab bar; DirectWrite does
// not, and it draws colour emoji. A platform the user chose (QT_QPA_PLATFORM) is kept.
inline void choose_windows_platform() {
#ifdef _WIN32
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=directwrite");
#endif
}

} // namespace ndf
