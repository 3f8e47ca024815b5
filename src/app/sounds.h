#pragma once
#include <QString>

namespace ndf {

// The path of a sound name in SOUND_DIR.
QString sound_file(const QString& name);

// Starts the sound and returns at once; never reports an error. Silent off Windows.
void play_sound(const QString& name);

// What App::sound hands its sounds to: play_sound in the program, a recorder in tests
// (Linux plays nothing, so only a recorder shows what would have sounded).
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& name) = 0;
};

class SystemSoundPlayer final : public SoundPlayer {
public:
    void play(const QString& name) override { play_sound(name); }
};

} // namespace ndf
