#pragma once
// Writing a file the user chose, whole or not at all.
#include <QByteArray>
#include <QString>

#include <optional>

namespace ndf {

enum class FileAccess { Default, OwnerOnly };

// Writes `bytes` to `path` through a temporary file renamed into place, so a failure leaves an
// existing file as it was. Every byte is written or the save fails (Qt takes a short write for
// success). A path that names a device or a pipe is written directly, never replaced by a
// regular file. OwnerOnly gives the new file owner-only permissions also when it replaces
// one with wider permissions. On failure, the reason in French.
std::optional<QString> write_file_whole(const QString& path, const QByteArray& bytes,
                                        FileAccess access = FileAccess::Default);

} // namespace ndf
