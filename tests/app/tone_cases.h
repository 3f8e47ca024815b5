#pragma once
// The fallback tone of each sound name, shared by the native tests and the Windows layer's
// tests under Wine: one table for both sides.
namespace ndf::test {

struct ToneCase {
    const char* name;
    unsigned hz, ms;
};

inline constexpr ToneCase TONE_CASES[] = {
    {"startup.wav", 880, 110}, {"click.wav", 1200, 35}, {"tab.wav", 950, 45},
    {"success.wav", 1100, 90}, {"alert.wav", 420, 140}, {"typing.wav", 1600, 18},
    {"other.wav", 900, 40},    {"", 900, 40},           {"Click.wav", 900, 40},
    {"CLICK.WAV", 900, 40},
};

} // namespace ndf::test
