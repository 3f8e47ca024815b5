// Windows has the program's families; any other is matched by Qt's own font database.
#include "ui/font_family.h"

#include <QFontInfo>

namespace ndf {

QString drawn_family(const QString& name, QFont::StyleHint hint) {
    QFont f(name);
    f.setStyleHint(hint);
    return QFontInfo(f).family();
}

} // namespace ndf
