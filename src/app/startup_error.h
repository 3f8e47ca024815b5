#pragma once
#include <QString>
#include <stdexcept>

namespace ndf {

// A start-up step that cannot go on (no data folder, a vault that cannot be opened).
// main shows its French text in one error box and exits non-zero.
class StartupError : public std::runtime_error {
public:
    explicit StartupError(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

} // namespace ndf
