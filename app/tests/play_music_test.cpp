// The developer music player against the recording engine: its page load is bounded, and a
// later try of the same title plays it.

#include "devtools/play_music.h"

#include <gtest/gtest.h>

#include "catalogue/alias_repository.h"
#include "music_test_support.h"
#include "runtime/bounded_wait.h"
#include "selection_fakes.h"

namespace lw::test {
namespace {

const MusicSpec kPlayTheme{"THEME", "abcabcab-0000-4000-8000-000000000001", "Theme.ogg", uuidOf(30)};

class PlayMusicControllerTest : public MusicStackTest {
protected:
    void TearDown() override {
        player.reset();
        MusicStackTest::TearDown();
    }
    void makePlayer() {
        player = std::make_shared<PlayMusicController>(
            std::make_shared<AliasRepository>(aliases), std::make_shared<MusicPlaybackFactory>(musicStack),
            std::make_shared<RecoverService>(std::make_shared<MemorySnapshotPreference>()), TargetCurves::defaults(),
            std::make_shared<PlaybackLevelsSmoother>(), AppPlaybackConfig::defaults());
        Task<void> load = player->loadMusic();
        finish(load);
    }

    // The player lists the aliases linked to a music asset.
    std::shared_ptr<LinkedKeyedAliasStore> aliases = std::make_shared<LinkedKeyedAliasStore>();
    std::shared_ptr<PlayMusicController> player;
};

TEST_F(PlayMusicControllerTest, APageLoadTheEngineNeverAnswersEndsThePlayActionAtItsLimit) {
    aliases->aliases.insert_or_assign(kPlayTheme.code, musicSpecAlias(kPlayTheme));
    makePlayer();
    ASSERT_EQ(player->musicAliases().size(), 1u);
    const std::string code = player->musicAliases()[0].model().aliasProductionCode();

    Task<void> play = player->playOrPause(code);
    settle();
    ASSERT_EQ(fake.pageLoads.size(), 1u);
    time.advance(PlayMusicController::kPageLoadLimit - std::chrono::seconds(1));
    settle();
    EXPECT_FALSE(play.isDone());
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(failureOf(play), "The music page did not load in time");
    EXPECT_FALSE(player->selectedCode());
    EXPECT_FALSE(player->playingMusic());
    EXPECT_TRUE(callsNamed("VyxPlaybackStack_SelectPageAdaptive").empty());

    // The engine answers late; the next tap plays the title.
    Task<void> again = player->playOrPause(code);
    answerPageLoads();
    finish(again);
    EXPECT_EQ(player->selectedCode(), code);
    ASSERT_TRUE(player->playingMusic());
    EXPECT_EQ(callsNamed("VyxPlaybackStack_SelectPageAdaptive").size(), 1u);
}

// A title is listened to for as long as the developer likes: its playback goes when the
// engine reports its stop, minutes later.
TEST_F(PlayMusicControllerTest, ATitleHeardForMinutesIsDestroyedWhenItStops) {
    aliases->aliases.insert_or_assign(kPlayTheme.code, musicSpecAlias(kPlayTheme));
    makePlayer();
    const std::string code = player->musicAliases()[0].model().aliasProductionCode();
    Task<void> play = player->playOrPause(code);
    answerPageLoads();
    finish(play);
    const MusicPtr music = player->playingMusic();
    ASSERT_TRUE(music && music->playback());
    const std::uintptr_t handle = music->playback()->handle();

    time.advance(std::chrono::minutes(5));
    settle();
    EXPECT_TRUE(callsNamed("VyxPlaybackStack_DestroyPlayback").empty());
    ASSERT_TRUE(music->playback());

    fake.postState(registryOf(musicStack), kPlayTheme.page, handle, false,
                   static_cast<std::int32_t>(VyxPlaybackState::stopped));
    settle();
    EXPECT_EQ(callsNamed("VyxPlaybackStack_DestroyPlayback").size(), 1u);
    EXPECT_FALSE(music->playback());
}

// Closing the tool right after a mood change leaves the layers where the smoothing takes
// them, not half-way.
TEST_F(PlayMusicControllerTest, TheSmoothingRunsToItsEndAfterTheToolHasClosed) {
    aliases->aliases.insert_or_assign(kPlayTheme.code, musicSpecAlias(kPlayTheme));
    makePlayer();
    Task<void> play = player->playOrPause(player->musicAliases()[0].model().aliasProductionCode());
    answerPageLoads();
    finish(play);
    player->updateMood(2);
    time.advance(std::chrono::milliseconds(100));
    ASSERT_FALSE(callsNamed("VyxChannelStrip_SetLayerVolume").empty());

    player.reset();
    fake.calls.clear();
    time.advance(std::chrono::milliseconds(1900));
    settle();
    EXPECT_GE(callsNamed("VyxChannelStrip_SetLayerVolume").size(), 30u) << "the ticks of the run's rest";
    fake.calls.clear();
    time.advance(std::chrono::seconds(1));
    settle();
    EXPECT_TRUE(callsNamed("VyxChannelStrip_SetLayerVolume").empty()) << "the run has ended";
}

}  // namespace
}  // namespace lw::test
