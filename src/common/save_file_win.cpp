#include "common/program_files.h"
#include "common/save_file_native.h"

#include <QFile>
#include <QFileInfo>

namespace ndf::save_native {

namespace {
std::optional<Failure> failed(const QFile& f) {
    return Failure{0, f.errorString()};
}

// Never onto the vault, its key or the program, whatever name leads there.
std::optional<Failure> refused(const QString& path) {
    if (!is_program_file(path.toUtf8().toStdString())) return std::nullopt;
    return Failure{0, QStringLiteral("« %1 » est un fichier du programme").arg(path)};
}
} // namespace

// Devices and pipes chosen in the dialog are rare here; written in place as they are.
std::optional<Failure> write_device(const QString& path, const QByteArray& bytes, int) {
    if (auto no = refused(path)) return no;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return failed(f);
    if (f.write(bytes) != bytes.size()) return failed(f);
    return std::nullopt;
}

// SetEndOfFile (QFile::resize) allocates the new length on NTFS before a byte is written.
std::optional<Failure> write_in_place(const QString& path, const QByteArray& bytes) {
    if (auto no = refused(path)) return no;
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
