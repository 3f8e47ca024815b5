#pragma once
// Writing the report to the file the user chose.
#include "common/platform.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ndf {

enum class LineEnd { Lf, CrLf };
inline constexpr LineEnd NATIVE_LINE_END = ON_WINDOWS ? LineEnd::CrLf : LineEnd::Lf;

// The file's bytes for the pane's raw text: the text and the line end the pane keeps after
// its last character, in UTF-8 without BOM, every line ended by `eol` (CR LF on Windows).
QByteArray report_file_bytes(const QString& pane_text, LineEnd eol = NATIVE_LINE_END);

// Writes `bytes` to `path` whole or not at all: through a temporary file renamed into place,
// so a failure leaves an existing file as it was; in place, its length reserved first, where
// no temporary file can be made beside it. A device or a pipe is written directly, opened
// non-blocking and given a few seconds at most. A name holding U+FFFD (bytes the dialog could
// not decode) is refused and no file is made. On failure, the reason in French.
std::optional<QString> write_report_file(const QString& path, const QByteArray& bytes);

} // namespace ndf
