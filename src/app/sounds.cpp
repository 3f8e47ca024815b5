/*
 * Turns a sound name into a path under sound_dir and passes on both, since the bare name picks the
 * fallback beep. Exceptions stop here.
 */
#include "app/sounds.h"

#include "app/folders.h"
#include "app/sound_native.h"

#include <QDir>

namespace ndf {

QString sound_file(const QString& name) {
    return folders().sound_dir + QLatin1Char('/') + name;
}

void play_sound(const QString& name) {
    try {
        play_sound_native(QDir::toNativeSeparators(sound_file(name)).toStdWString(),
                          name.toStdString());
    } catch (...) {
    }
}

} // namespace ndf
