#include "app/sound_native.h"

#include <windows.h>

#include <mmsystem.h> // after windows.h, which it needs

#include <cstdint>

namespace ndf {

namespace {

// A plain Win32 thread, not std::thread: a beep still sounding when the process ends must not
// return into the C++ runtime's thread state (mingw's emulated thread-local storage), which
// exit has already torn down; it ran the freed code and faulted under Wine.
DWORD WINAPI beep_thread(LPVOID packed) {
    const auto bits = reinterpret_cast<std::uintptr_t>(packed);
    Beep(DWORD(bits >> 32), DWORD(bits & 0xFFFFFFFFu));
    return 0;
}

} // namespace

void play_sound_native(const std::wstring& file_path, std::string_view sound_name) {
    const DWORD attrs = GetFileAttributesW(file_path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        // A file that cannot be played stays silent: no default sound, no beep.
        PlaySoundW(file_path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
        return;
    }
    const Tone tone = fallback_tone(sound_name);
    const auto bits = (std::uintptr_t(tone.frequency_hz) << 32) | std::uintptr_t(tone.duration_ms);
    // No thread to be had: the beep is left out, as with no sound device.
    if (HANDLE h =
            CreateThread(nullptr, 0, beep_thread, reinterpret_cast<LPVOID>(bits), 0, nullptr))
        CloseHandle(h);
}

} // namespace ndf
