/*
 * Picks the beep for a sound name by an exact, case-sensitive search of a small constant table;
 * any other name gets 900 Hz for 40 ms.
 */
#include "app/sound_native.h"

namespace ndf {

Tone fallback_tone(std::string_view name) {
    struct Entry {
        std::string_view name;
        Tone tone;
    };
    static constexpr Entry table[] = {
        {"startup.wav", {880, 110}}, {"click.wav", {1200, 35}}, {"tab.wav", {950, 45}},
        {"success.wav", {1100, 90}}, {"alert.wav", {420, 140}}, {"typing.wav", {1600, 18}},
    };
    for (const Entry& e : table)
        if (e.name == name) return e.tone;
    return {900, 40};
}

} // namespace ndf
