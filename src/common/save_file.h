#pragma once
// Writing a file the user chose, whole or not at all, without ever blocking the UI thread.
#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace ndf {

enum class FileAccess {
    // A document (the report): a device or a pipe is written in place, opened non-blocking;
    // a regular file where no temporary file can be made beside it is rewritten in place,
    // its new length reserved first.
    Default,
    // A secret (the export): a regular file only, owner-only also when it replaces one with
    // wider permissions, through a temporary file or not at all.
    OwnerOnly,
};

// Why a save onto one of the program's own files (is_program_file) was refused.
QString program_file_reason(const QString& path);

// Writes `bytes` to `path` through a temporary file renamed into place, so a failure leaves an
// existing file as it was. Every byte is written or the save fails (Qt takes a short write for
// success). The program's own files (program_files.h) are refused. A name holding U+FFFD is
// refused: the dialog decoded bytes that were not UTF-8, and the chosen file cannot be named again.
// On failure, the reason in French. For an OwnerOnly save, *not_private tells that the target's
// file system kept the file readable by others.
std::optional<QString> write_file_whole(const QString& path, const QByteArray& bytes,
                                        FileAccess access = FileAccess::Default,
                                        bool* not_private = nullptr);

// How long a device or a pipe may take to accept the whole text.
inline constexpr int DEVICE_WRITE_TIMEOUT_MS = 3000;

} // namespace ndf
