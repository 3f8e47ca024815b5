#include "app/sound_native.h"
#include "support/test_env.h"

#include <QCheckBox>
#include <gtest/gtest.h>

#include <thread>

using namespace ndf;

TEST(Sounds, FallbackToneTable) {
    struct Case {
        const char* name;
        unsigned hz, ms;
    } cases[] = {
        {"startup.wav", 880, 110}, {"click.wav", 1200, 35}, {"tab.wav", 950, 45},
        {"success.wav", 1100, 90}, {"alert.wav", 420, 140}, {"typing.wav", 1600, 18},
        {"other.wav", 900, 40},    {"", 900, 40},           {"CLICK.WAV", 900, 40},
    };
    for (const Case& c : cases) {
        const Tone t = fallback_tone(c.name);
        EXPECT_EQ(t.frequency_hz, c.hz) << c.name;
        EXPECT_EQ(t.duration_ms, c.ms) << c.name;
    }
}

TEST(Sounds, SoundFileIsInTheSoundFolderAndAssetsExist) {
    test::AppHarness h;
    EXPECT_EQ(sound_file("click.wav"), folders().sound_dir + "/click.wav");
    for (const char* name :
         {"startup.wav", "click.wav", "tab.wav", "success.wav", "alert.wav", "typing.wav"})
        EXPECT_TRUE(QFile::exists(sound_file(name))) << name;
    EXPECT_TRUE(QFile::exists(folders().icon_path));
}

TEST(Sounds, ToggleOffSilencesJobThreadsAndTogglingIsSilent) {
    test::AppHarness h;
    h.player->clear();
    h.app->sound_toggle->setChecked(false);
    h.app->sound_toggle->setChecked(true);
    EXPECT_TRUE(h.player->played().isEmpty()) << "toggling plays nothing";

    h.app->sound_toggle->setChecked(false);
    h.app->run_thread([&] { h.app->sound("success.wav"); });
    ASSERT_TRUE(h.settle());
    std::thread([&] { h.app->reporter().sound("alert.wav"); }).join();
    EXPECT_TRUE(h.player->played().isEmpty());

    h.app->sound_toggle->setChecked(true);
    std::thread([&] { h.app->sound("success.wav"); }).join();
    EXPECT_EQ(h.player->played(), QStringList{"success.wav"});
}
