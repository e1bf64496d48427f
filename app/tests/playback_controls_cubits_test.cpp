/*
 * Checks three small state holders of the playback controls. Two listen to a stream and fall back
 * to false when a selection arrives; the third mirrors the state of whichever playback it is
 * given. Stream events and engine reports take effect only once settled, so each check follows a
 * settle.
 */
#include "soundboard/playback_controls_cubits.h"

#include <gtest/gtest.h>

#include "music_test_support.h"
#include "selection_fakes.h"

namespace lw::test {
namespace {

class PlaybackControlsCubitsTest : public BridgeTest {};

TEST_F(PlaybackControlsCubitsTest, FavoriteIsClearedByEveryNewMusicSelection) {
    MusicSelectionCubit selection;
    FavoriteCubit favorite(&selection.stream());
    favorite.toggle();
    EXPECT_TRUE(favorite.state());
    // Even an empty selection counts as a new one and clears the favorite.
    selection.setMusicSelection(MusicSelection::empty());
    settle();
    EXPECT_FALSE(favorite.state());
    favorite.close();
}

TEST_F(PlaybackControlsCubitsTest, IncludeOtherUniversesIsSwitchedOffByASelection) {
    Stream<SelectionManagerStatePtr> selections;
    IncludeOtherUniversesCubit include(&selections);
    include.set(true);
    selections.add(std::make_shared<const SelectionManagerInitialState>());
    settle();
    EXPECT_TRUE(include.state()) << "only a reported selection switches it off";
    selections.add(std::make_shared<const SelectionManagerSelectedState>(
        testUniverse(1, "fantasy"), Preset(testPreset(1, "fantasy")), RecoverSnapshot{}));
    settle();
    EXPECT_FALSE(include.state());
    include.close();
}

TEST_F(PlaybackControlsCubitsTest, PlaybackStateFollowsTheButtonsPlayback) {
    VyxPlaybackStackPtr stack = makeStack("Music");
    std::shared_ptr<VyxPagePlayback> playback = VyxPage::withUuid(uuidOf(5), stack)->createPlayback();
    PlaybackStateCubit cubit;
    EXPECT_EQ(cubit.state(), VyxPlaybackState::stopped);
    cubit.setPlayback(playback);
    // A fresh playback reads undefined until the engine's first report, while having no playback
    // reads stopped.
    EXPECT_EQ(cubit.state(), VyxPlaybackState::undefined);
    fake.postState(registryOf(stack), uuidOf(5), playback->handle(), true, 2);
    settle();
    EXPECT_EQ(cubit.state(), playback->state());
    EXPECT_NE(cubit.state(), VyxPlaybackState::undefined);
    // Taking the playback away returns to stopped at once, without a settle.
    cubit.setPlayback(nullptr);
    EXPECT_EQ(cubit.state(), VyxPlaybackState::stopped);
    cubit.close();
}

}  // namespace
}  // namespace lw::test
