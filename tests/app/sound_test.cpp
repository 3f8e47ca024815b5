/*
 * Checks where sound files are looked up and that the sound toggle governs the ways of playing
 * used here: a job run through the app, the reporter and a plain thread. Results are read from the
 * recording player.
 */
#include "support/app_harness.h"

#include <QCheckBox>
#include <gtest/gtest.h>

#include <thread>

using namespace ndf;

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
    // Joined at once, so the sound request has been made before the record is read.
    std::thread([&] { h.app->reporter().sound("alert.wav"); }).join();
    EXPECT_TRUE(h.player->played().isEmpty());

    h.app->sound_toggle->setChecked(true);
    std::thread([&] { h.app->sound("success.wav"); }).join();
    EXPECT_EQ(h.player->played(), QStringList{"success.wav"});
}
