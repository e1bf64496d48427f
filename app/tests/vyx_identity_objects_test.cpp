/*
 * Drives pages, playbacks and projects against a fake engine and checks how they follow what that
 * engine reports. A report is posted to the callback registry of one stack and takes effect once
 * settle() has run, so the tests post, settle and then look at the objects. Pages are filed per
 * stack by UUID or path, projects by id and playbacks by handle, and reports find their object
 * through these registries. Calls in the other direction are read back from the fake's call list,
 * and refusals from the printed console lines.
 */
#include "bridge/vyx_identity_objects.h"

#include <gtest/gtest.h>

#include "bridge/vyx_playback_stack.h"
#include "bridge_test_support.h"

namespace lw::test {
namespace {

// Gives each test its own stack together with the handle of that stack's callback registry, the
// address that posted reports go to.
class VyxIdentityObjectsTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        stack = makeStack();
        registry = registryOf(stack);
        // Whatever the set-up called is dropped here, because some tests expect the call list to
        // be empty without clearing it themselves.
        fake.calls.clear();
    }
    void TearDown() override {
        // The fixture gives up its reference to the stack before the base class tears down the
        // rest.
        stack.reset();
        BridgeTest::TearDown();
    }

    // A loaded page with a playback of it.
    std::shared_ptr<VyxPagePlayback> loadedPlayback(int n) {
        // Page and report share one UUID, which is how the report finds the page. Settling before
        // createPlayback() means the playback starts out on a page already known to be loaded.
        std::shared_ptr<VyxPage> page = VyxPage::withUuid(uuidOf(n), stack);
        EXPECT_TRUE(fake.postPages(registry, {{uuidOf(n), true, true, ""}}));
        settle();
        return page->createPlayback();
    }

    VyxPlaybackStackPtr stack;
    std::uint64_t registry = 0;
};

TEST_F(VyxIdentityObjectsTest, APagesIdIsThePartAfterTheLastDot) {
    struct Case {
        const char* path;
        const char* id;
    };
    // The cases are a nested path, a path without a dot, where the whole path is the id, and a
    // path ending in a dot, where nothing follows and the id is empty.
    for (const Case& c : {Case{"demo.locals.tavern", "tavern"}, Case{"tavern", "tavern"}, Case{"demo.", ""}}) {
        EXPECT_EQ(VyxPage::fromPath(c.path, stack)->id(), c.id) << c.path;
    }
    // A page known by UUID alone gets a path made of "_unknown." and that UUID. The UUID text
    // holds no further dot, so the same rule gives the whole UUID as the id.
    std::shared_ptr<VyxPage> placeholder = VyxPage::withUuid(uuidOf(3), stack);
    EXPECT_EQ(placeholder->path(), "_unknown." + uuidOf(3).toString());
    EXPECT_EQ(placeholder->id(), uuidOf(3).toString());
    EXPECT_EQ(placeholder->toString(), "VyxPage '" + uuidOf(3).toString() + "' (path: '_unknown." +
                                           uuidOf(3).toString() + "', UUID: " + uuidOf(3).toString() + ")");
    // This compares pointers: a second lookup with the same UUID and stack has to return the page
    // that already exists, not an equal copy.
    EXPECT_EQ(VyxPage::withUuid(uuidOf(3), stack), placeholder);
}

TEST_F(VyxIdentityObjectsTest, PagesFollowTheirSuccessfulReportsAndPublishChangesOnce) {
    std::shared_ptr<VyxPage> page = VyxPage::withUuid(uuidOf(1), stack);
    std::vector<bool> changes;
    Subscription listening = page->loadedStream().listen([&](const bool& loaded) { changes.push_back(loaded); });
    // A report carries the UUID, the loaded flag, the success flag and an error text. The first
    // one turns loaded from false to true, the second repeats it, and the third says unloaded but
    // failed, so just one change is published and the page stays loaded.
    ASSERT_TRUE(fake.postPages(registry, {{uuidOf(1), true, true, ""}}));
    ASSERT_TRUE(fake.postPages(registry, {{uuidOf(1), true, true, ""}}));
    ASSERT_TRUE(fake.postPages(registry, {{uuidOf(1), false, false, "broken"}}));
    settle();
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_TRUE(page->loaded());

    // A page the App never asked for is filed under its placeholder path.
    ASSERT_TRUE(fake.postPages(registry, {{uuidOf(2), true, true, ""}}));
    settle();
    // Nothing in the test asked for this UUID before the report came, so finding the page by path
    // shows that the report itself filed it.
    EXPECT_EQ(VyxPage::findByPath("_unknown." + uuidOf(2).toString(), stack)->uuid(), uuidOf(2));
}

TEST_F(VyxIdentityObjectsTest, AnUnloadedPageInvalidatesItsPlaybacks) {
    std::shared_ptr<VyxPagePlayback> playback = loadedPlayback(1);
    ASSERT_TRUE(playback);
    EXPECT_TRUE(playback->valid());
    // Here loaded is false and success is true, so the unload counts, unlike a failed report.
    ASSERT_TRUE(fake.postPages(registry, {{uuidOf(1), false, true, ""}}));
    settle();
    EXPECT_FALSE(playback->valid());
    // Clearing both records leaves only what the six calls below produce.
    fake.calls.clear();
    consoleRecord.printed.clear();
    playback->selectInstant(500, {1.0});
    playback->selectAdaptive(true);
    playback->unSelectInstant();
    playback->unSelectAdaptive();
    playback->trigger();
    playback->destroy();
    // An invalid playback must not pass its handle on to the engine, not even to destroy it.
    EXPECT_TRUE(fake.calls.empty());
    const std::string path = "_unknown." + uuidOf(1).toString();
    // Six calls leave five lines, since destroy() on an invalid playback prints nothing. The other
    // calls print and return without throwing.
    EXPECT_EQ(consoleRecord.printed,
              (std::vector<std::string>{"Cannot select page " + path + " with invalid handle.",
                                        "Cannot select page " + path + " with invalid handle.",
                                        "Cannot select page " + path + " with invalid handle.",
                                        "Cannot un-select page " + path + " with invalid handle.",
                                        "Cannot trigger playback with invalid handle."}));
}

TEST_F(VyxIdentityObjectsTest, APlaybackFollowsTheStateReportsThatChangeIt) {
    std::shared_ptr<VyxPagePlayback> playback = loadedPlayback(1);
    std::vector<VyxPlaybackState> states;
    Subscription listening = playback->stateStream().listen([&](const VyxPlaybackState& s) { states.push_back(s); });
    std::vector<std::string> lines;
    // The logger is set after the playback was made, so the lines collected come from the reports
    // below.
    VyxBridge::initLogger([&](const std::string& type, DILoggerLevel, const std::string& message) {
        lines.push_back(type + ": " + message);
    });

    ASSERT_TRUE(fake.postState(registry, uuidOf(1), playback->handle(), true, 1));
    ASSERT_TRUE(fake.postState(registry, uuidOf(1), playback->handle(), true, 1));   // equal: nothing
    ASSERT_TRUE(fake.postState(registry, uuidOf(1), playback->handle(), false, 1));  // selection only
    ASSERT_TRUE(fake.postState(registry, uuidOf(1), playback->handle(), false, 2));
    ASSERT_TRUE(fake.postState(registry, uuidOf(1), 0x1234, true, 2));  // not filed
    settle();
    // Starting appears twice because a change of the selection alone also publishes the current
    // state. The five reports thus give three events: starting when selected, starting again when
    // deselected, then playing.
    EXPECT_EQ(states, (std::vector<VyxPlaybackState>{VyxPlaybackState::starting, VyxPlaybackState::starting,
                                                     VyxPlaybackState::playing}));
    EXPECT_EQ(playback->state(), VyxPlaybackState::playing);
    EXPECT_FALSE(playback->selected());
    ASSERT_EQ(lines.size(), 3u);
    // The handle is logged in decimal: 28672 is 0x7000.
    EXPECT_EQ(lines[0], "VyxPagePlayback: _handlePlaybackState forward state {VyxPlaybackStackPlaybackState uuid:{" +
                            uuidOf(1).toString() +
                            "}, playback:{28672}, selected:{true}, state:{VyxPlaybackState.starting}}");
    // No copy of the five reports may be left over, including the equal one and the one whose
    // handle matched no playback.
    EXPECT_EQ(fake.liveCopies(), 0u);
}

TEST_F(VyxIdentityObjectsTest, PlaybacksAreFiledByHandleOnce) {
    std::shared_ptr<VyxPlayback> first = VyxPlayback::create(stack, 0x7100);
    // A handle can stand for one playback at a time, so the second create throws and, as checked
    // below, the first playback keeps its entry.
    try {
        VyxPlayback::create(stack, 0x7100);
        FAIL();
    } catch (const VyxException& error) {
        EXPECT_EQ(error.toString(), "Exception: Handle already exists.");
    }
    EXPECT_EQ(VyxRegistries::instance().m_playbacksByHandle.at(0x7100), first);
    // Handle 0 means no playback: create() still returns an object, but one that is not valid, and
    // it does not throw.
    std::shared_ptr<VyxPlayback> none = VyxPlayback::create(stack, 0);
    EXPECT_FALSE(none->valid());

    // Destroying removes the entry from the registry as well. The object still prints its old
    // handle, 0x7100 or 28928 in decimal, so a printed handle says nothing about validity.
    first->destroy();
    EXPECT_FALSE(first->valid());
    EXPECT_EQ(VyxRegistries::instance().m_playbacksByHandle.count(0x7100), 0u);
    EXPECT_EQ(first->toString(), "VyxPlayback playback:{28928}, state:{false}, state:{VyxPlaybackState.undefined}");
}

TEST_F(VyxIdentityObjectsTest, APlaybackTheEngineKeepsStaysValid) {
    std::shared_ptr<VyxPlayback> playback = VyxPlayback::create(stack, 0x7100);
    // The fake now leaves the handle uncleared on destroy. Validity follows what the engine did
    // with the handle, not the mere fact that destroy() was called.
    fake.destroyClearsHandle = false;
    playback->destroy();
    EXPECT_TRUE(playback->valid());
}

TEST_F(VyxIdentityObjectsTest, PagesWithoutUuidCreateNoPlayback) {
    std::shared_ptr<VyxPage> page = VyxPage::fromPath("demo.page1", stack);
    // The engine knows pages by UUID, and a page made from a path has none until a report supplies
    // it. The request ends in the bridge with a printed line and a null pointer.
    EXPECT_EQ(page->createPlayback(), nullptr);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(consoleRecord.printed,
              std::vector<std::string>{"Cannot create playback of page demo.page1 with unknown UUID."});

    std::shared_ptr<VyxProject> project = VyxProject::withId("demo", stack);
    // An unknown project UUID gives no value at all, which callers can tell apart from an empty
    // list of pages.
    EXPECT_EQ(project->getLoadedPages(), std::nullopt);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(project->toString(), "VyxProject id:{demo}, uuid:{null}, loaded:{false}");
}

TEST_F(VyxIdentityObjectsTest, ProjectReportsFileProjectsAndFailuresChangeNothing) {
    // The registry listens from the stack's first project on.
    std::shared_ptr<VyxProject> project = VyxProject::withId("demo", stack);
    ASSERT_TRUE(fake.postProject(registry, uuidOf(1), "demo", "", true, true));
    ASSERT_TRUE(fake.postProject(registry, uuidOf(5), "other", "", true, true));
    settle();
    // withId() would also return a project that was never reported, but that one would not be
    // loaded, so the loaded flag proves that the report was filed.
    EXPECT_TRUE(VyxProject::withId("other", stack)->loaded()) << "a project the App never named is filed";
    EXPECT_TRUE(project->loaded());
    EXPECT_EQ(project->uuid(), uuidOf(1));
    // This report names the same id with a different UUID, and the next one is a failure that says
    // unloaded. Neither may alter the project.
    ASSERT_TRUE(fake.postProject(registry, uuidOf(2), "demo", "", true, true));
    ASSERT_TRUE(fake.postProject(registry, VyxUuid(), "demo", "", false, false, "nope"));
    settle();
    EXPECT_TRUE(project->loaded());
    EXPECT_EQ(project->uuid(), uuidOf(1)) << "a known UUID never changes";
}

TEST_F(VyxIdentityObjectsTest, SelectionsPassTheirArgumentsToTheStack) {
    std::shared_ptr<VyxPagePlayback> playback = loadedPlayback(1);
    fake.calls.clear();
    playback->selectInstant(750, {0.5, 0.25});
    playback->selectAdaptive(true, std::vector<double>{1.0});
    playback->unSelectInstant(1000);
    playback->unSelectAdaptive();
    EXPECT_EQ(fake.callNames(), (std::vector<std::string>{
                                    "VyxPlaybackStack_SelectPageInstant", "VyxPlaybackStack_SelectPageAdaptive",
                                    "VyxPlaybackStack_UnSelectPageInstant", "VyxPlaybackStack_UnSelectPageAdaptive"}));
    // Volumes go in as double and reach the engine as float. 0.5 and 0.25 are exact in both types,
    // so comparing for equality is sound.
    EXPECT_EQ(fake.selects[0].volumes, (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(fake.selects[0].fadeMs, 750u);
    EXPECT_TRUE(fake.selects[1].fast);
    EXPECT_EQ(fake.selects[2].fadeMs, 1000u);
    // Result code 2 is operationFailed. A valid playback turns such a code into an exception,
    // whereas an invalid one just prints a line.
    fake.results["VyxPlaybackStack_SelectPageAdaptive"] = 2;
    try {
        playback->selectAdaptive(false);
        FAIL();
    } catch (const VyxApiErrorException& error) {
        EXPECT_EQ(error.toString(),
                  "Exception: API call error (Stack.selectPageAdaptive): VyxNativeApiCallResult.operationFailed");
    }
}

TEST_F(VyxIdentityObjectsTest, ParametersAreFetchedOnceInTheEnginesOrder) {
    std::shared_ptr<VyxPagePlayback> playback = loadedPlayback(1);
    // The name "distance" is there twice on purpose: parameters are kept by position, so a
    // duplicate name neither merges nor replaces an entry.
    fake.parameterNames = {"distance", "intensity", "distance"};
    const auto& parameters = playback->parameters();
    ASSERT_EQ(parameters.size(), 3u);
    EXPECT_EQ(parameters[0]->name(), "distance");
    EXPECT_EQ(parameters[2]->name(), "distance");
    // Equal addresses mean the second call returned the same stored list, and the single
    // GetParameters call below confirms that the engine was not asked again.
    EXPECT_EQ(&playback->parameters(), &parameters);
    EXPECT_EQ(fake.callsOf("VyxParameters_GetParameters").size(), 1u);
    fake.results["VyxParameter_SetValue"] = 8;
    // setValue() hands the result code back to the caller and does not throw, unlike the
    // selections on a playback.
    EXPECT_EQ(parameters[1]->setValue(0.5), VyxNativeApiCallResult::engineNotInitialized);
    EXPECT_EQ(fake.calls.back(), "VyxParameter_SetValue(36865, 0.500000)");
}

TEST_F(VyxIdentityObjectsTest, DestroyingAStackInvalidatesItsPlaybacksOnly) {
    std::shared_ptr<VyxPagePlayback> playback = loadedPlayback(1);
    VyxPlaybackStackPtr other = VyxEngine::instance().playbackStackFactory.create("Sounds", false);
    std::shared_ptr<VyxPlayback> kept = VyxPlayback::create(other, 0x7800);
    // "locals" is the name of the fixture's stack. Its playback becomes invalid while the one on
    // "Sounds" is untouched.
    VyxEngine::instance().playbackStackFactory.destroy("locals");
    EXPECT_FALSE(playback->valid());
    EXPECT_TRUE(kept->valid());
    // The fixture still holds the stack pointer, so the subscription has to be removed by the
    // destroy itself and not by the last reference going away.
    EXPECT_EQ(VyxRegistries::instance().m_onPlaybackStateSubscriptions.count(stack), 0u);
    EXPECT_EQ(VyxPage::withUuid(uuidOf(1), stack)->loaded(), true) << "page registry stays as it was";
}

TEST_F(VyxIdentityObjectsTest, AnInvalidPlaybackEndsTheWaitsForItsStates) {
    std::shared_ptr<VyxPagePlayback> playback = loadedPlayback(1);
    ASSERT_TRUE(playback);
    Task<VyxPlaybackState> stopped =
        playback->stateStream().firstWhere([](const VyxPlaybackState& s) { return s == VyxPlaybackState::stopped; });
    // The wait is for a stopped state that can no longer be reported, so it has to be ended from
    // this side, as a cancellation and not with a made-up state.
    VyxEngine::instance().playbackStackFactory.destroy("locals");
    settle();
    EXPECT_FALSE(playback->valid());
    ASSERT_TRUE(stopped.isDone()) << "no report will come for an invalid playback";
    EXPECT_TRUE(isCancellation(stopped.error()));
}

}  // namespace
}  // namespace lw::test
