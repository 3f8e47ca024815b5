// The Qt side of the Windows saves: texts and bytes handed to the Qt-free win_save.h, its
// Windows error codes said in French.
#include "common/save_file_native.h"

#include "common/system_error.h"
#include "common/win_save.h"

namespace ndf::save_native {

namespace {

std::wstring wide(const QString& path) {
    return path.toStdWString();
}
std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

std::optional<Failure> from(const std::optional<win_save::Failure>& f) {
    if (!f) return std::nullopt;
    const QString text = f->code ? QString::fromStdString(win_error_text(f->code))
                                 : QString::fromStdWString(f->text);
    return Failure{0, text, f->no_temporary};
}

} // namespace

// The profile's own permissions keep other users out: nothing to narrow, nothing to report.
std::optional<Failure> write_whole(const QString& path, const QByteArray& bytes, FileAccess,
                                   bool*) {
    return from(win_save::write_whole(wide(path), view(bytes)));
}

// Devices and pipes chosen in the dialog are rare here; written as they are.
std::optional<Failure> write_device(const QString& path, const QByteArray& bytes, int) {
    return from(win_save::write_device(wide(path), view(bytes)));
}

std::optional<Failure> write_in_place(const QString& path, const QByteArray& bytes) {
    return from(win_save::write_in_place(wide(path), view(bytes)));
}

} // namespace ndf::save_native
