#pragma once
// The platform's sound facility, kept free of Qt so the Windows side can be built and
// tested on its own.
#include <string>
#include <string_view>

namespace ndf {

struct Tone {
    unsigned frequency_hz;
    unsigned duration_ms;
};

// The beep that stands in for a missing sound file.
Tone fallback_tone(std::string_view sound_name);

// Windows: PlaySound of the file when it exists (asynchronous, never the default sound),
// otherwise Beep with the fallback tone on a short-lived thread. Elsewhere: nothing.
// Never reports an error.
void play_sound_native(const std::wstring& file_path, std::string_view sound_name);

} // namespace ndf
