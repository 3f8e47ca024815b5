#pragma once
// What the Windows program asks of Qt before its application object exists. Each default
// gives way to a value the user set.
#include "common/platform.h"

#include <QByteArray>
#include <QtGlobal>

namespace ndf {

inline void choose_windows_defaults() {
    if constexpr (!ON_WINDOWS) return;
    // Qt 6.4's default GDI font engine can crash while measuring the tab bar; DirectWrite
    // does not, and it draws colour emoji.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=directwrite");
    // With mingw's emulated thread-local storage, the JIT stack QRegularExpression keeps per
    // thread is destroyed after its storage is freed: every job thread that matched a
    // pattern would crash as it ends. The interpreter gives the same matches.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_REGEXP_JIT")) qputenv("QT_ENABLE_REGEXP_JIT", "0");
}

} // namespace ndf
