#include "app/sound_native.h"

namespace ndf {

// No sound facility off Windows: silence, as the program promises.
void play_sound_native(const std::wstring&, std::string_view) {
}

} // namespace ndf
