// Qt draws a family that fontconfig does not have in the first font of fontconfig's sorted
// fallbacks for it, the style hint's generic family appended: the best match of that pattern.
#include "ui/font_family.h"

#include <fontconfig/fontconfig.h>

namespace ndf {

QString drawn_family(const QString& name, QFont::StyleHint hint) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return name;
    const QByteArray family = name.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    const char* generic = hint == QFont::Monospace ? "monospace" : "sans-serif";
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    QString drawn = name;
    FcChar8* found = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch)
        drawn = QString::fromUtf8(reinterpret_cast<const char*>(found));
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return drawn;
}

} // namespace ndf
