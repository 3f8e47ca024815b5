#pragma once
#include <QString>
#include <stdexcept>

namespace ndf {

// A vault operation that could not be done; `reason` is French, shown after a colon.
class VaultError : public std::runtime_error {
public:
    explicit VaultError(const QString& reason)
        : std::runtime_error(reason.toStdString()), reason_(reason) {}
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

} // namespace ndf
