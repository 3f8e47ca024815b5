// Windows has the program's families. Where one is missing (Wine, a trimmed system) the first
// of the families the program has always listed after it that the font database holds is
// drawn; Qt's own default for a missing family there is a serif face.
#include "ui/font_family.h"

#include <QFontDatabase>
#include <QStringList>

namespace ndf {

QString drawn_family(const QString& name, QFont::StyleHint hint) {
    if (QFontDatabase::hasFamily(name)) return name;
    const QStringList fallbacks =
        hint == QFont::Monospace
            ? QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                          QStringLiteral("Noto Sans Mono")}
            : QStringList{QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                          QStringLiteral("Liberation Sans")};
    for (const QString& family : fallbacks)
        if (QFontDatabase::hasFamily(family)) return family;
    return name;
}

} // namespace ndf
