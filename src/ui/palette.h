#pragma once
#include <QString>

namespace ndf {

inline const QString BG = QStringLiteral("#07101f");
inline const QString CARD = QStringLiteral("#111d33");
inline const QString BLUE = QStringLiteral("#1266f1");
inline const QString ORANGE = QStringLiteral("#ff8a00");
inline const QString TEXT = QStringLiteral("#eaf2ff");
inline const QString MUTED = QStringLiteral("#9db4d6");
inline const QString CARD_OUTLINE = QStringLiteral("#1e3358");
inline const QString PANE_BG = QStringLiteral("#061226");
inline const QString ENTRY_BG = QStringLiteral("#0b1b34");
inline const QString GREEN = QStringLiteral("#16c784");

} // namespace ndf
