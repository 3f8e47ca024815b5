#pragma once
// The family a font asked for by name is drawn in on this system.
#include <QFont>
#include <QString>

namespace ndf {

// What the system draws `name` in: `name` itself where it exists, else the family the system's
// font matching gives it for `hint` (fontconfig's first fallback, as Qt takes it). Asked once
// per name, it spares every later font the fallback search.
QString drawn_family(const QString& name, QFont::StyleHint hint);

} // namespace ndf
