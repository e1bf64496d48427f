/*
 * Drives titles from a selection down to the recording engine and checks which entities, pages and
 * engine calls come out. Tests that need a playback share one order: addMusic puts the alias in
 * the store, makeService builds the service, select asks for the title, and tick moves the clock
 * and answers the page load. The others build a Music straight from an alias, or call the
 * repository or the factory directly.
 */
#include "soundboard/music.h"

#include <gtest/gtest.h>

#include "music_test_support.h"

namespace lw::test {
namespace {

const MusicSpec kTheme{"THEME", "abcabcab-0000-4000-8000-000000000001", "Theme.ogg", uuidOf(30)};

class MusicRepositoryTest : public MusicStackTest {};

struct PagePathCase {
    const char* name;
    bool imported;
    std::string assetName;
    std::string path;
};

class MusicPagePathTest : public MusicRepositoryTest, public ::testing::WithParamInterface<PagePathCase> {};

// The path is the asset id as folder, then the asset name cut at its last dot, then ".vyxmodel",
// with "private/" in front for an import. So id "abc" with "Theme.v2.ogg" gives
// "abc/Theme.v2.vyxmodel"; the code "C" plays no part.
TEST_P(MusicPagePathTest, StripsTheExtensionAndPrefixesPrivateImports) {
    const PagePathCase& c = GetParam();
    Music music(MusicAlias::fromAlias(musicSpecAlias({"C", "abc", c.assetName, uuidOf(31), c.imported})));
    EXPECT_EQ(music.pageLocation().path, c.path);
    EXPECT_EQ(music.pageLocation().uuid, uuidOf(31));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MusicPagePathTest,
    ::testing::Values(PagePathCase{"Downloaded", false, "Theme.ogg", "abc/Theme.vyxmodel"},
                      PagePathCase{"Imported", true, "Theme.ogg", "private/abc/Theme.vyxmodel"},
                      PagePathCase{"NoExtension", false, "Theme", "abc/Theme.vyxmodel"},
                      PagePathCase{"OnlyTheLastExtension", false, "Theme.v2.ogg", "abc/Theme.v2.vyxmodel"}),
    [](const ::testing::TestParamInfo<PagePathCase>& info) { return std::string(info.param.name); });

TEST_F(MusicRepositoryTest, SameTitleTwiceGivesTwoEntitiesOnOnePageLoadedOnce) {
    addMusic(kTheme);
    makeService();
    select(kTheme.code);
    tick();
    // The same code with another situation makes a second entity. It shares the page already
    // loaded, so the engine sees two page selections but one load.
    select(kTheme.code, SituationId::combat);
    tick();
    ASSERT_EQ(repository->musics().size(), 2u);
    EXPECT_NE(repository->musics()[0], repository->musics()[1]);
    EXPECT_EQ(repository->musics()[0]->page(), repository->musics()[1]->page());
    EXPECT_EQ(fake.pageLoads.size(), 1u);
    EXPECT_EQ(callsNamed("VyxPlaybackStack_SelectPageAdaptive").size(), 2u);
    EXPECT_EQ(repository->loadedPages().size(), 1u);
}

TEST_F(MusicRepositoryTest, UnloadRemovesOnlyLoadedPagesAndEmptiesTheList) {
    // No title has been selected yet, so unloading succeeds without a call to the engine.
    Task<bool> empty = repository->unloadPages();
    EXPECT_TRUE(finish(empty));
    EXPECT_TRUE(callsNamed("VyxPlaybackStack_RemovePages").empty()) << "nothing to remove asks nothing";

    addMusic(kTheme);
    makeService();
    select(kTheme.code);
    tick();
    ASSERT_EQ(repository->loadedPages().size(), 1u);
    Task<bool> unload = repository->unloadPages();
    EXPECT_TRUE(finish(unload));
    EXPECT_EQ(callsNamed("VyxPlaybackStack_RemovePages"),
              (std::vector<std::string>{"VyxPlaybackStack_RemovePages(" + ms() + ", 1)"}));
    EXPECT_TRUE(repository->loadedPages().empty());
}

TEST_F(MusicRepositoryTest, MissingAndUnusableAliases) {
    Task<MusicPtr> missing = repository->loadMusic("NOPE");
    EXPECT_EQ(finish(missing), nullptr);

    // A location alias stored under a code that is then asked for as music: the entry is found,
    // but its asset has the wrong type.
    store->aliases.insert_or_assign(
        "LOC", locationAlias({"LOC", "aaaaaaaa-0000-4000-8000-00000000000a", "tavern", {{"relaxed", uuidOf(1)}}}));
    Task<MusicPtr> wrongKind = repository->loadMusic("LOC");
    EXPECT_EQ(failureOf(wrongKind), "AssetInvalidException: std::bad_cast; Alias=[LOC]");
    // The two loads leave one error between them: an unknown code just yields null, while the
    // wrong kind of asset fails the task.
    ASSERT_EQ(repository->errors().size(), 1u);
    repository->resetErrors();
    EXPECT_TRUE(repository->errors().empty());
    EXPECT_TRUE(repository->musics().empty());
}

TEST_F(MusicRepositoryTest, StoppedTitlesAreDestroyedAndLeaveNoPlayback) {
    addMusic(kTheme);
    makeService();
    select(kTheme.code);
    tick();
    ASSERT_EQ(repository->allMusicPlaybacks().size(), 1u);
    // Read the handle before the stop, because the playback is gone from the list afterwards.
    const std::uintptr_t handle = repository->allMusicPlaybacks()[0]->handle();
    // The engine reports the playback as no longer playing; that report alone, once settled, leads
    // to the destroy call.
    fake.postState(registryOf(musicStack), kTheme.page, handle, false, 0);
    settle();
    EXPECT_EQ(
        callsNamed("VyxPlaybackStack_DestroyPlayback"),
        (std::vector<std::string>{"VyxPlaybackStack_DestroyPlayback(" + ms() + ", " + std::to_string(handle) + ")"}));
    EXPECT_TRUE(repository->allMusicPlaybacks().empty());
    EXPECT_TRUE(repository->musics()[0]->playbacks().empty());
}

TEST_F(MusicRepositoryTest, DestroyingAPlaybackThatDidNotStopIsReportedAndStillDone) {
    std::vector<std::string> failures;
    Contracts::setFailureCallback([&](const std::string& message) { failures.push_back(message); });
    addMusic(kTheme);
    makeService();
    select(kTheme.code);
    tick();
    MusicPtr music = repository->musics()[0];
    const std::uintptr_t handle = music->playback()->handle();
    // No stop was reported for this playback, so the contract callback gets a message with the
    // asset id and handle, and the destruction goes ahead regardless.
    music->destroyPlayback();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Critical playback state wrong!!! " + kTheme.id + " playback " + std::to_string(handle) +
                               " object is not stopped");
    EXPECT_EQ(music->playback(), nullptr);
    EXPECT_EQ(callsNamed("VyxPlaybackStack_DestroyPlayback").size(), 1u);
}

TEST_F(MusicRepositoryTest, FactoryWithoutStackFailsAtFirstUse) {
    // Construction accepts the null stack; the exception comes from createPlayback.
    MusicPlaybackFactory factory(nullptr);
    EXPECT_THROW(factory.createPlayback(uuidOf(1)), std::runtime_error);
}

}  // namespace
}  // namespace lw::test
