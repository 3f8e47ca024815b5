#pragma once
// The platform's half of save_file.cpp: the three ways a file is written. On Windows these
// hand over to the Qt-free win_save.h.
#include "common/save_file.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ndf::save_native {

// Why a write failed, as the system numbers it; `text` when the number says nothing.
struct Failure {
    int err = 0;
    QString text;
    bool no_temporary = false; // write_whole could make no temporary file beside the target
};

// Writes a regular file (or a new one) through a temporary file in its folder renamed into
// its place, every byte or nothing. OwnerOnly makes it private; *not_private tells when its
// file system could not.
std::optional<Failure> write_whole(const QString& path, const QByteArray& bytes, FileAccess access,
                                   bool* not_private);

// Writes a device or a pipe in place without blocking: no reader is a failure at once, and
// a reader that stops reading one after `timeout_ms`.
std::optional<Failure> write_device(const QString& path, const QByteArray& bytes, int timeout_ms);

// Rewrites an existing regular file in place, having reserved the new length first: when the
// space cannot be had, the old file is left exactly as it was.
std::optional<Failure> write_in_place(const QString& path, const QByteArray& bytes);

} // namespace ndf::save_native
