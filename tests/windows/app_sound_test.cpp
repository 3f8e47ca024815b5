#include "app/sound_native.h"
#include "app/tone_cases.h"
#include "win_test_util.h"

#include <thread>
#include <vector>

using namespace ndf;
using namespace ndf::wintest;

TEST(WinSound, FallbackToneTable) {
    for (const test::ToneCase& c : test::TONE_CASES) {
        const Tone t = fallback_tone(c.name);
        EXPECT_EQ(t.frequency_hz, c.hz) << c.name;
        EXPECT_EQ(t.duration_ms, c.ms) << c.name;
    }
}

TEST(WinSound, EveryKindOfPathReturnsQuietly) {
    // No sound device under Wine here: PlaySound and Beep must fail silently, and the call
    // must neither throw nor wait for the beep thread.
    const std::wstring dir = scratch_dir(L"sound");
    const std::wstring not_wav = dir + L"\\click.wav";
    ASSERT_TRUE(write_file(not_wav, "this is not a RIFF file"));
    // A minimal valid WAV: 8-bit mono, 8000 Hz, 80 samples of silence.
    std::string wav = "RIFF....WAVEfmt ";
    const auto u32 = [](std::string& s, unsigned v) {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto u16 = [](std::string& s, unsigned v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    u32(wav, 16), u16(wav, 1), u16(wav, 1), u32(wav, 8000), u32(wav, 8000), u16(wav, 1),
        u16(wav, 8);
    wav += "data", u32(wav, 80), wav.append(80, '\x80');
    const unsigned riff = static_cast<unsigned>(wav.size() - 8);
    for (int i = 0; i < 4; ++i)
        wav[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
    const std::wstring good = dir + L"\\success.wav";
    ASSERT_TRUE(write_file(good, wav));

    struct Case {
        const char* what;
        std::wstring path;
        const char* name;
    } cases[] = {
        {"missing file", dir + L"\\missing.wav", "click.wav"},
        {"missing folder", L"C:\\nowhere\\at\\all\\tab.wav", "tab.wav"},
        {"unknown name", dir + L"\\other.wav", "other.wav"},
        {"a folder in its place", dir, "alert.wav"},
        {"empty path", L"", "typing.wav"},
        {"not a WAV", not_wav, "click.wav"},
        {"a real WAV", good, "success.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NO_THROW(play_sound_native(c.path, c.name));
    }
    // Several at once, from several threads, as jobs and the UI thread do. jthread joins in
    // its destructor: a thread that cannot be made under load (std::system_error) fails the
    // test with its message instead of destroying the earlier ones still joinable, which ends
    // the process with "terminate called without an active exception".
    std::vector<std::jthread> threads;
    threads.reserve(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { play_sound_native(i % 2 ? good : dir + L"\\x.wav", "x"); });
}
