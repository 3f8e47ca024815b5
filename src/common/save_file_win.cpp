#include "common/save_file_native.h"

#include <QFile>
#include <QFileInfo>

namespace ndf::save_native {

namespace {
std::optional<Failure> failed(const QFile& f) {
    return Failure{0, f.errorString()};
}
} // namespace

// Devices and pipes chosen in the dialog are rare here; written in place as they are.
std::optional<Failure> write_device(const QString& path, const QByteArray& bytes, int) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return failed(f);
    if (f.write(bytes) != bytes.size()) return failed(f);
    return std::nullopt;
}

// SetEndOfFile (QFile::resize) allocates the new length on NTFS before a byte is written.
std::optional<Failure> write_in_place(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Read-write: write-only alone would truncate on open.
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return failed(f);
    const qint64 old_size = f.size();
    if (bytes.size() > old_size && !f.resize(bytes.size())) {
        const auto why = failed(f);
        f.resize(old_size);
        return why;
    }
    if (f.write(bytes) != bytes.size()) return failed(f);
    if (!f.resize(bytes.size()) || !f.flush()) return failed(f);
    return std::nullopt;
}

} // namespace ndf::save_native
