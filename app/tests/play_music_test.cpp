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
    // The recording engine never reports the stop: the title's watch ends at its own limit.
    time.advance(PlayMusicController::kStopWaitLimit);
    settle();
}

}  // namespace
}  // namespace lw::test
