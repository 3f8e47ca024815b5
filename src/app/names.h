/*
 * Holds the program's name, version and site address as shared constants.
 */
#pragma once
#include "common/version.h"

#include <QString>

namespace ndf {

inline const QString APP_NAME = QStringLiteral("Norvane Diduviz Free");
// NDF_VERSION must be a string literal, as QStringLiteral converts it at compile time.
inline const QString APP_VERSION = QStringLiteral(NDF_VERSION);
inline const QString NORVANE_SITE_URL = QStringLiteral("https://www.norvane-creations.fr/");

} // namespace ndf
