#include "app/sound_native.h"

#include <windows.h>

#include <mmsystem.h> // after windows.h, which it needs

#include <thread>

namespace ndf {

void play_sound_native(const std::wstring& file_path, std::string_view sound_name) {
    try {
        const DWORD attrs = GetFileAttributesW(file_path.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
            // A file that cannot be played stays silent: no default sound, no beep.
            PlaySoundW(file_path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
            return;
        }
        const Tone tone = fallback_tone(sound_name);
        std::thread([tone] { Beep(tone.frequency_hz, tone.duration_ms); }).detach();
    } catch (...) {
    }
}

} // namespace ndf
