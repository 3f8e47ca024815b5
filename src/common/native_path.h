#pragma once
// Paths as the system's calls take them.
#include <QFile>
#include <QString>

#include <string>

namespace ndf {

// UTF-8 on Windows (the wide APIs are reached through it), the file-name bytes elsewhere.
inline std::string native_path(const QString& path) {
#ifdef _WIN32
    return path.toUtf8().toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

} // namespace ndf
