#pragma once
// The platform's half of save_file.cpp: the writes that bypass a temporary file.
#include <QByteArray>
#include <QString>

#include <optional>

namespace ndf::save_native {

// Why a write failed, as the system numbers it; `text` when the number says nothing.
struct Failure {
    int err = 0;
    QString text;
};

// Writes a device or a pipe in place without blocking: no reader is a failure at once, and
// a reader that stops reading one after `timeout_ms`.
std::optional<Failure> write_device(const QString& path, const QByteArray& bytes, int timeout_ms);

// Rewrites an existing regular file in place, having reserved the new length first: when the
// space cannot be had, the old file is left exactly as it was.
std::optional<Failure> write_in_place(const QString& path, const QByteArray& bytes);

} // namespace ndf::save_native
