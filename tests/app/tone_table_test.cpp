/*
 * Checks the frequency and duration of each fallback tone against the table shared with the
 * Windows layer's tests.
 */
#include "app/sound_native.h"
#include "app/tone_cases.h"

#include <gtest/gtest.h>

using namespace ndf;

TEST(Sounds, FallbackToneTable) {
    for (const test::ToneCase& c : test::TONE_CASES) {
        const Tone t = fallback_tone(c.name);
        EXPECT_EQ(t.frequency_hz, c.hz) << c.name;
        EXPECT_EQ(t.duration_ms, c.ms) << c.name;
    }
}
