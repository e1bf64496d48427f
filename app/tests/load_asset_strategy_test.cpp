/*
 * Checks how lists of page locations become engine load calls: projects go out one path at a time,
 * pages together in one call. The fake engine records calls but answers only when a test posts a
 * reply, so each test can look at the state between request and answer. A load fails through its
 * task when the engine or the named stack does not exist.
 */
#include "soundboard/load_asset_strategy.h"

#include <gtest/gtest.h>

#include "bridge_test_support.h"
#include "services/lw_exceptions.h"

namespace lw::test {
namespace {

class LoadAssetStrategyTest : public BridgeTest {};

// Three locations name two paths, so "a.vyxmodel" is loaded once and two projects come back, in
// the order in which the paths first appear.
TEST_F(LoadAssetStrategyTest, ProjectsLoadOncePerPathInOrderEachAwaitedBeforeTheNext) {
    VyxPlaybackStackPtr stack = makeStack(PlaybackStackNames::globals);
    LoadProject loader(PlaybackStackNames::globals);
    Task<std::vector<std::shared_ptr<VyxProject>>> load =
        loader.load({VyxPageLocation{"a.vyxmodel", uuidOf(1)}, VyxPageLocation{"b.vyxmodel", uuidOf(2)},
                     VyxPageLocation{"a.vyxmodel", uuidOf(3)}});
    settle();
    const std::string s = std::to_string(stack->handle());
    // Only the first path has been requested, although settle() gave the loader time to go on: it
    // waits for the reply.
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_LoadProject"),
              (std::vector<std::string>{"VyxPlaybackStack_LoadProject(" + s + ", a.vyxmodel)"}));
    fake.postProject(registryOf(stack), uuidOf(10), "pa", "a.vyxmodel", true, true);
    settle();
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_LoadProject").size(), 2u);
    // The reply for the first path triggers the second call, but the task stays open until that
    // one is answered too.
    EXPECT_FALSE(load.isDone());
    fake.postProject(registryOf(stack), uuidOf(11), "pb", "b.vyxmodel", true, true);
    std::vector<std::shared_ptr<VyxProject>> projects = finish(load);
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0]->projectId(), "pa");
    EXPECT_EQ(projects[1]->projectId(), "pb");
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_LoadProject").back(),
              "VyxPlaybackStack_LoadProject(" + s + ", b.vyxmodel)");
}

TEST_F(LoadAssetStrategyTest, PagesLoadInOneCall) {
    VyxPlaybackStackPtr stack = makeStack(PlaybackStackNames::sounds);
    LoadPages loader(PlaybackStackNames::sounds);
    Task<std::vector<std::shared_ptr<VyxPage>>> load =
        loader.load({VyxPageLocation{"a.vyxmodel", uuidOf(1)}, VyxPageLocation{"b.vyxmodel", uuidOf(2)}});
    settle();
    ASSERT_EQ(fake.pageLoads.size(), 1u);
    // Both pages travel in the single recorded call.
    EXPECT_EQ(fake.pageLoads[0].size(), 2u);
    fake.postPages(registryOf(stack), {{uuidOf(1), true, true, ""}, {uuidOf(2), true, true, ""}});
    EXPECT_EQ(finish(load).size(), 2u);
}

TEST_F(LoadAssetStrategyTest, MissingEngineOrStackFailsClearly) {
    LoadProject withoutEngine(PlaybackStackNames::locals);
    Task<std::vector<std::shared_ptr<VyxProject>>> early = withoutEngine.load({VyxPageLocation{"a", uuidOf(1)}});
    settle();
    // The failure is kept in the task and thrown by result(), not by load().
    ASSERT_TRUE(early.hasError());
    EXPECT_THROW(early.result(), VyxEngineNotCreatedException);

    makeStack(PlaybackStackNames::locals);
    // The engine now exists but only the locals stack was made, so the loaders get past the first
    // check and fail on the stack name, which the message repeats.
    LoadProject projects("Music");
    LoadPages pages("Music");
    Task<std::vector<std::shared_ptr<VyxProject>>> a = projects.load({VyxPageLocation{"a", uuidOf(1)}});
    Task<std::vector<std::shared_ptr<VyxPage>>> b = pages.load({VyxPageLocation{"a", uuidOf(1)}});
    EXPECT_NE(failureOf(a).find("MusicplaybackStack == null"), std::string::npos) << failureOf(a);
    EXPECT_NE(failureOf(b).find("MusicplaybackStack == null"), std::string::npos) << failureOf(b);
}

}  // namespace
}  // namespace lw::test
