/*
 * Encodes the report pane's text as file bytes and passes the writing on to write_file_whole.
 */
#include "info/report_file.h"

#include "common/save_file.h"

namespace ndf {

QByteArray report_file_bytes(const QString& pane_text, LineEnd eol) {
    QString text = pane_text + QLatin1Char('\n');
    // Runs after the final LF is added: "a\nb" becomes "a\r\nb\r\n".
    if (eol == LineEnd::CrLf) text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text.toUtf8();
}

std::optional<QString> write_report_file(const QString& path, const QByteArray& bytes) {
    return write_file_whole(path, bytes);
}

} // namespace ndf
