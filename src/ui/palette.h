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
// The edge of a field the user types in or ticks: 3.3:1 on CARD, 3.7:1 on BG; brighter
// (7.6:1 on CARD) while the field has the focus.
inline const QString FIELD_EDGE = QStringLiteral("#4a6ea8");
inline const QString FIELD_EDGE_FOCUS = QStringLiteral("#8fb0e6");

// The keyboard focus ring's thickness, in pixels.
inline constexpr int FOCUS_RING_WIDTH = 2;

} // namespace ndf
