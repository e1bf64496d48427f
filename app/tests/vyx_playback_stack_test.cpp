/*
 * Tests a playback stack against the fake engine, from its creation by the factory to the disposal
 * of its callbacks. Loads and removeProjectById work in two steps: the request makes its native
 * call at once and returns a Task, and the Task ends when a matching report arrives on one of the
 * stack's ports, when the engine refuses the call, or when the time limit passes. The tests play
 * the engine's part by posting reports themselves. Reports also update the registered projects and
 * pages, whether or not a request is waiting, and each report copy has to be handed back.
 */
#include "bridge/vyx_playback_stack.h"

#include <gtest/gtest.h>

#include "bridge_test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

// Gives each test one stack, filed under the name "locals", and the registry handle under which
// the fake knows its ports.
class VyxPlaybackStackTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        stack = makeStack();
        registry = registryOf(stack);
        // Creating the stack has made native calls of its own. They are dropped so that a test can
        // compare the recorded calls from its own first one.
        fake.calls.clear();
    }
    void TearDown() override {
        // The stack has to go before the base class takes down the bridge it was made on.
        stack.reset();
        BridgeTest::TearDown();
    }

    // Bridge lines, as the sink sees them.
    void recordBridgeLines() {
        // The sink captures this and appends to bridgeLines, so it must not be called once the
        // fixture is gone. Tests that compare log lines install it before their first request.
        VyxBridge::initLogger([this](const std::string& type, DILoggerLevel level, const std::string& message) {
            bridgeLines.push_back(type + " " + toString(level) + " " + message);
        });
    }

    VyxPlaybackStackPtr stack;
    // Passed to the fake's post functions to choose which stack's ports a report goes to.
    std::uint64_t registry = 0;
    std::vector<std::string> bridgeLines;
};

TEST_F(VyxPlaybackStackTest, AStackRegistersItsThreePortsWithThePlugin) {
    ASSERT_EQ(fake.ports.count(registry), 1u);
    // Reports of different kinds travel on ports of their own.
    const FakeVyxEngine::Ports ports = fake.ports[registry];
    EXPECT_NE(ports.project, 0);
    EXPECT_NE(ports.pages, ports.project);
    EXPECT_NE(ports.state, ports.pages);
    EXPECT_EQ(stack->callbacks().registry(), registry);
}

// Names are the factory's keys. An unknown name is no error: get answers null and destroy does
// nothing, without a native call.
TEST_F(VyxPlaybackStackTest, TheFactoryFilesStacksByName) {
    VyxPlaybackStackFactory& factory = VyxEngine::instance().playbackStackFactory;
    EXPECT_EQ(factory.get("locals"), stack);
    EXPECT_EQ(factory.get("never"), nullptr);
    factory.destroy("never");
    EXPECT_TRUE(fake.calls.empty());

    try {
        factory.create("locals", true);
        FAIL();
    } catch (const VyxException& error) {
        EXPECT_EQ(error.toString(), "Exception: Stack identified by symbol 'locals' already exists.");
    }
    // The duplicate is noticed before the engine is asked, so no second native stack is made that
    // nobody would own.
    EXPECT_TRUE(fake.callsOf("VyxPlaybackStackFactory_Create").empty());

    factory.destroy("locals");
    EXPECT_EQ(factory.get("locals"), nullptr);
    // 4096 is the engine handle 0x1000. The stack handle can still be read here because the
    // fixture keeps its own pointer after the factory has dropped the stack.
    EXPECT_EQ(
        fake.callsOf("VyxPlaybackStackFactory_Destroy"),
        std::vector<std::string>{"VyxPlaybackStackFactory_Destroy(4096, " + std::to_string(stack->handle()) + ")"});
}

// A stack whose reports cannot arrive would leave its requests waiting, so create has to fail and
// file nothing. It is tried both ways: the query for the registry is refused, and the query
// succeeds but the registration fails.
TEST_F(VyxPlaybackStackTest, AStackWithoutRegistryIsRefusedAndLeftUnfiled) {
    VyxPlaybackStackFactory& factory = VyxEngine::instance().playbackStackFactory;
    fake.results["VyxPlaybackStack_GetCallbackRegistryHandle"] = 2;
    try {
        factory.create("Music", true);
        FAIL();
    } catch (const VyxApiErrorException& error) {
        // The text has no space before the bracket here, and the comparison is exact.
        EXPECT_EQ(error.toString(),
                  "Exception: API call error(Stack.getCallbackRegistryHandle): VyxNativeApiCallResult.operationFailed");
    }
    EXPECT_EQ(factory.get("Music"), nullptr);

    // The refusal has to be lifted first, or the second create would stop at the query again and
    // never get to the registration.
    fake.results.clear();
    fake.callbackRegistry = 0;  // a registry handle of 0 cannot be registered
    try {
        factory.create("Music", true);
        FAIL();
    } catch (const VyxException& error) {
        EXPECT_EQ(error.toString(), "Exception: Register reporting callbacks failed");
    }
    EXPECT_EQ(factory.get("Music"), nullptr);
}

// The path is what ties a report to its request, since the uuid and id are not known until the
// engine answers.
TEST_F(VyxPlaybackStackTest, LoadProjectCompletesOnTheFirstReportForItsPath) {
    recordBridgeLines();
    Task<std::shared_ptr<VyxProject>> load = stack->loadProject("/content/demo");
    // The native call is made inside loadProject itself, before anything is awaited.
    EXPECT_EQ(fake.calls.back(),
              "VyxPlaybackStack_LoadProject(" + std::to_string(stack->handle()) + ", /content/demo)");
    // A successful report for another path must leave the request open.
    ASSERT_TRUE(fake.postProject(registry, uuidOf(1), "other", "/content/other", true, true));
    settle();
    EXPECT_FALSE(load.isDone());
    ASSERT_TRUE(fake.postProject(registry, uuidOf(2), "demo", "/content/demo", true, true));
    std::shared_ptr<VyxProject> project = finish(load);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->projectId(), "demo");
    EXPECT_EQ(project->uuid(), uuidOf(2));
    EXPECT_TRUE(project->loaded()) << "the registry saw the report before the request completed";
    // The registry keeps one object per project id, so the lookup has to return the same pointer
    // that the request delivered.
    EXPECT_EQ(project, VyxProject::withId("demo", stack));
    EXPECT_EQ(fake.liveCopies(), 0u) << "both copies were handed back";
    EXPECT_EQ(bridgeLines, (std::vector<std::string>{
                               "VyxPlaybackStack DILoggerLevel.trace loadProject path:/content/demo}",
                               "VyxPlaybackStack DILoggerLevel.trace loadedProject sucess path:/content/demo, project:{"
                               "VyxProject id:{demo}, uuid:{" +
                                   uuidOf(2).toString() + "}, loaded:{true}}"}));
}

// Both requests are open at once and both reports carry an empty uuid and id, so only the path can
// assign them. A report without a text of its own is worded as "Error".
TEST_F(VyxPlaybackStackTest, AFailedProjectLoadNamesItsPath) {
    Task<std::shared_ptr<VyxProject>> withoutText = stack->loadProject("/content/a");
    Task<std::shared_ptr<VyxProject>> withText = stack->loadProject("/content/b");
    ASSERT_TRUE(fake.postProject(registry, VyxUuid(), "", "/content/a", false, false));
    ASSERT_TRUE(fake.postProject(registry, VyxUuid(), "", "/content/b", false, false, "ModelInvalid"));
    EXPECT_EQ(failureOf(withoutText), "Exception: Engine error (loadProject): Error, path:{/content/a}");
    EXPECT_EQ(failureOf(withText), "Exception: Engine error (loadProject): ModelInvalid, path:{/content/b}");
}

TEST_F(VyxPlaybackStackTest, ARefusedLoadFailsAtOnceAndALaterReportCompletesNothing) {
    recordBridgeLines();
    fake.results["VyxPlaybackStack_LoadProject"] = 2;
    Task<std::shared_ptr<VyxProject>> refused = stack->loadProject("/content/demo");
    // Already done without settle() or a report: the refusal ends the request within the call.
    ASSERT_TRUE(refused.isDone());
    EXPECT_EQ(failureOf(refused),
              "Exception: API call error (Stack.loadProject): VyxNativeApiCallResult.operationFailed");
    EXPECT_EQ(bridgeLines.back(),
              "VyxPlaybackStack DILoggerLevel.error loadProject result:VyxNativeApiCallResult.operationFailed, "
              "path:{/content/demo}");
    EXPECT_EQ(time.pendingTimers(), 0u) << "the refused request keeps no time limit";
    // Its matcher is gone too: a report for the path finds no request to complete.
    ASSERT_TRUE(fake.postProject(registry, uuidOf(3), "demo", "/content/demo", true, true));
    settle();
    // Two lines are the trace and the error of the refused request. Had the report completed it, a
    // third line about the loaded project would follow.
    EXPECT_EQ(bridgeLines.size(), 2u) << bridgeLines.back();

    fake.results.clear();
    // The same path can be requested again after a refusal, and the new request is completed by
    // its own report.
    Task<std::shared_ptr<VyxProject>> second = stack->loadProject("/content/demo");
    ASSERT_TRUE(fake.postProject(registry, uuidOf(3), "demo", "/content/demo", true, true));
    EXPECT_TRUE(finish(second));
    EXPECT_EQ(time.pendingTimers(), 0u);
}

// Time is driven by hand. At 119 s both requests are still open, and one more second ends them.
// The error names what was asked for, a path for the load and an id for the removal.
TEST_F(VyxPlaybackStackTest, AWaitForAReportEndsAtItsTimeLimit) {
    Task<std::shared_ptr<VyxProject>> load = stack->loadProject("/content/slow");
    Task<bool> removal = stack->removeProjectById("ghost");
    time.advance(VyxPlaybackStack::kReportTimeLimit - 1s);
    EXPECT_FALSE(load.isDone());
    time.advance(1s);
    EXPECT_EQ(failureOf(load), "Exception: Engine error (loadProject): no report within 120 s, path:{/content/slow}");
    EXPECT_EQ(failureOf(removal), "Exception: Engine error (removeProjectById): no report within 120 s, id:{ghost}");
    // A report after the limit changes the registry only.
    ASSERT_TRUE(fake.postProject(registry, uuidOf(4), "slow", "/content/slow", true, true));
    settle();
    EXPECT_TRUE(VyxProject::withId("slow", stack)->loaded());
}

// A removal is matched by project id, because its report comes with an empty path.
TEST_F(VyxPlaybackStackTest, RemoveProjectByIdWaitsForTheRemovalReport) {
    Task<std::shared_ptr<VyxProject>> load = stack->loadProject("/content/demo");
    ASSERT_TRUE(fake.postProject(registry, uuidOf(2), "demo", "/content/demo", true, true));
    std::shared_ptr<VyxProject> project = finish(load);

    Task<bool> removal = project->remove();
    EXPECT_EQ(fake.calls.back(), "VyxPlaybackStack_RemoveProjectById(" + std::to_string(stack->handle()) + ", demo)");
    // The two flags are loaded and success: false, true says the project is gone, while false,
    // false further down says the removal failed.
    ASSERT_TRUE(fake.postProject(registry, uuidOf(2), "demo", "", false, true));
    EXPECT_TRUE(finish(removal));
    EXPECT_FALSE(project->loaded());
    // The project object outlives its removal and keeps its uuid; only its loaded state changes.
    EXPECT_EQ(project->uuid(), uuidOf(2));

    Task<bool> failed = stack->removeProjectById("demo");
    ASSERT_TRUE(fake.postProject(registry, VyxUuid(), "demo", "", false, false));
    EXPECT_EQ(failureOf(failed), "Exception: Engine error (removeProjectById): Error");

    fake.results["VyxPlaybackStack_RemoveProjectById"] = 2;
    Task<bool> refused = stack->removeProjectById("demo");
    EXPECT_EQ(failureOf(refused),
              "Exception: API call error (Stack.removeProjectById): VyxNativeApiCallResult.operationFailed");
    // Success, failure report and refusal must all cancel the time limit, or a timer would be left
    // behind.
    EXPECT_EQ(time.pendingTimers(), 0u);
}

// A page counts towards the request only if it was asked for and is reported as loaded. The
// reports may be spread over several messages, as they are here for uuidOf(1) and uuidOf(2).
TEST_F(VyxPlaybackStackTest, LoadPagesCompletesWhenEveryRequestedPageIsReportedLoaded) {
    const std::vector<VyxPageLocation> locations = {{"one/one.vyxmodel", uuidOf(1)}, {"two/two.vyxmodel", uuidOf(2)}};
    Task<std::vector<std::shared_ptr<VyxPage>>> load = stack->loadPages(locations);
    // Completes one of the two pages; uuidOf(3) belongs to no request.
    ASSERT_TRUE(fake.postPages(registry, {{uuidOf(1), true, true, ""}, {uuidOf(3), true, true, ""}}));
    // A successful removal, so uuidOf(2) is still outstanding.
    ASSERT_TRUE(fake.postPages(registry, {{uuidOf(2), false, true, ""}}));
    settle();
    EXPECT_FALSE(load.isDone()) << "an unrequested page and a removal do not count";
    ASSERT_TRUE(fake.postPages(registry, {{uuidOf(2), true, true, ""}}));
    const std::vector<std::shared_ptr<VyxPage>> pages = finish(load);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->uuid(), uuidOf(1));
    EXPECT_EQ(pages[1]->uuid(), uuidOf(2));
    EXPECT_TRUE(pages[0]->loaded());
    EXPECT_EQ(fake.liveCopies(), 0u);
    EXPECT_EQ(time.pendingTimers(), 0u);
}

// The engine lets pages go within the call; its report comes a turn later. A user that asks in
// between (a new board starting its music right after the old one's pages went) must load the
// page again rather than ask the engine for a playback of a page it no longer has.
TEST_F(VyxPlaybackStackTest, RemovedPagesCountAsUnloadedBeforeTheEnginesReport) {
    Task<std::vector<std::shared_ptr<VyxPage>>> load =
        stack->loadPages({{"one/one.vyxmodel", uuidOf(1)}, {"two/two.vyxmodel", uuidOf(2)}});
    ASSERT_TRUE(fake.postPages(registry, {{uuidOf(1), true, true, ""}, {uuidOf(2), true, true, ""}}));
    const std::vector<std::shared_ptr<VyxPage>> pages = finish(load);
    ASSERT_EQ(pages.size(), 2u);

    fake.results["VyxPlaybackStack_RemovePages"] = 2;
    Task<bool> refused = stack->removePages({uuidOf(1)});
    EXPECT_FALSE(failureOf(refused).empty());
    // The loaded mark may be taken away only after the engine has accepted the call.
    EXPECT_TRUE(pages[0]->loaded()) << "a refused removal leaves the page loaded";

    fake.results.clear();
    // uuidOf(9) was never loaded; it does not stop the removal of the other page.
    Task<bool> removal = stack->removePages({uuidOf(1), uuidOf(9)});
    // No report has been posted, so the answer rests on the accepted native call alone.
    EXPECT_TRUE(finish(removal));
    EXPECT_FALSE(pages[0]->loaded());
    EXPECT_TRUE(pages[1]->loaded()) << "only the pages removed";

    // Loaded again, it waits for the engine's new report, not the removal's late one.
    Task<std::vector<std::shared_ptr<VyxPage>>> again = stack->loadPages({{"one/one.vyxmodel", uuidOf(1)}});
    // This is the late report of the removal above. Treating it as an answer would end the new
    // request for a page that is not loaded.
    ASSERT_TRUE(fake.postPages(registry, {{uuidOf(1), false, true, ""}}));
    settle();
    EXPECT_FALSE(again.isDone());
    EXPECT_FALSE(pages[0]->loaded());
    ASSERT_TRUE(fake.postPages(registry, {{uuidOf(1), true, true, ""}}));
    ASSERT_EQ(finish(again).size(), 1u);
    EXPECT_TRUE(pages[0]->loaded());
}

// One failed page ends the whole request, although nothing has been heard of uuidOf(1). The report
// carries just the uuid, so the path in the error has to come from the locations of the request.
TEST_F(VyxPlaybackStackTest, AFailedPageReportFailsTheRequestAndNamesThePage) {
    Task<std::vector<std::shared_ptr<VyxPage>>> load =
        stack->loadPages({{"one/one.vyxmodel", uuidOf(1)}, {"two/two.vyxmodel", uuidOf(2)}});
    // Failures come with loaded false.
    ASSERT_TRUE(fake.postPages(registry, {{uuidOf(2), false, false, "Page not found"}}));
    EXPECT_EQ(failureOf(load), "Exception: Engine error (loadPages): Page not found, page:{" + uuidOf(2).toString() +
                                   "}, path:{two/two.vyxmodel}");
}

TEST_F(VyxPlaybackStackTest, APageTheEngineNeverReportsFailsTheRequestAtTheTimeLimit) {
    Task<std::vector<std::shared_ptr<VyxPage>>> load =
        stack->loadPages({{"one/one.vyxmodel", uuidOf(1)}, {"two/two.vyxmodel", uuidOf(2)}});
    // One page arrives in time, so the error at the limit has to name the other one, the page
    // still missing.
    ASSERT_TRUE(fake.postPages(registry, {{uuidOf(1), true, true, ""}}));
    settle();
    time.advance(VyxPlaybackStack::kReportTimeLimit);
    EXPECT_EQ(failureOf(load), "Exception: Engine error (loadPages): no report within 120 s, page:{" +
                                   uuidOf(2).toString() + "}, path:{two/two.vyxmodel}");
}

// With nothing to wait for, a request sent to the engine could only end at its time limit, so both
// are answered on the spot.
TEST_F(VyxPlaybackStackTest, EmptyPageRequestsAnswerAtOnceWithoutTheEngine) {
    Task<std::vector<std::shared_ptr<VyxPage>>> load = stack->loadPages({});
    Task<bool> removal = stack->removePages({});
    EXPECT_TRUE(finish(load).empty());
    EXPECT_TRUE(finish(removal));
    EXPECT_TRUE(fake.calls.empty());
}

// The requests are logged before their native calls, so the trace lines appear although the engine
// refuses both.
TEST_F(VyxPlaybackStackTest, RefusedPageRequestsLogAndRaise) {
    recordBridgeLines();
    fake.results["VyxPlaybackStack_LoadPages"] = 2;
    fake.results["VyxPlaybackStack_RemovePages"] = 2;
    Task<std::vector<std::shared_ptr<VyxPage>>> load = stack->loadPages({{"one/one.vyxmodel", uuidOf(1)}});
    Task<bool> removal = stack->removePages({uuidOf(1), uuidOf(2)});
    EXPECT_EQ(failureOf(load), "Exception: API call error (Stack.loadPages): VyxNativeApiCallResult.operationFailed");
    EXPECT_EQ(failureOf(removal),
              "Exception: API call error (Stack.removePages): VyxNativeApiCallResult.operationFailed");
    const std::string location =
        "VyxPageLocation uuid:{" + uuidOf(1).toString() + "}, path:{File: 'one/one.vyxmodel'.name}";
    // removePages traces one line for each uuid but reports the refusal in a single line that
    // lists them all.
    EXPECT_EQ(
        bridgeLines,
        (std::vector<std::string>{
            "VyxPlaybackStack DILoggerLevel.trace loadPages location:{" + location,
            "VyxPlaybackStack DILoggerLevel.error loadPages result:VyxNativeApiCallResult.operationFailed, location:{" +
                location,
            "VyxPlaybackStack DILoggerLevel.trace removePages uuid:{" + uuidOf(1).toString() + "}",
            "VyxPlaybackStack DILoggerLevel.trace removePages uuid:{" + uuidOf(2).toString() + "}",
            "VyxPlaybackStack DILoggerLevel.error removePages result:VyxNativeApiCallResult.operationFailed uuids:[" +
                uuidOf(1).toString() + ", " + uuidOf(2).toString() + "]"}));
    EXPECT_EQ(time.pendingTimers(), 0u);
}

// Asking twice must not produce two objects for one page. Pages are registered by uuid, so the
// second answer and VyxPage::withUuid give the same pointer as the first.
TEST_F(VyxPlaybackStackTest, LoadedPagesOfAProjectAreTheRegisteredPages) {
    fake.loadedPages = {{"page1", "demo.page1"}};
    fake.loadedPageUuids = {uuidOf(7)};
    const std::vector<std::shared_ptr<VyxPage>> first = stack->getLoadedPagesByProject(uuidOf(9));
    const std::vector<std::shared_ptr<VyxPage>> again = stack->getLoadedPagesByProject(uuidOf(9));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], again[0]);
    EXPECT_EQ(first[0]->path(), "demo.page1");
    EXPECT_EQ(first[0]->id(), "page1");
    EXPECT_EQ(first[0]->uuid(), uuidOf(7));
    EXPECT_EQ(VyxPage::withUuid(uuidOf(7), stack), first[0]);
}

// There are three outcomes: true if the engine set the handle to 0, false if it accepted the call
// but left the handle standing, and an exception if it refused.
TEST_F(VyxPlaybackStackTest, DestroyPlaybackAnswersWhetherTheEngineClearedTheHandle) {
    std::shared_ptr<VyxPlayback> playback = VyxPlayback::create(stack, 0x7000);
    EXPECT_TRUE(stack->destroyPlayback(*playback));
    fake.destroyClearsHandle = false;
    EXPECT_FALSE(stack->destroyPlayback(*playback));
    fake.results["VyxPlaybackStack_DestroyPlayback"] = 2;
    EXPECT_THROW(stack->destroyPlayback(*playback), VyxApiErrorException);
}

// Volume changes return the result instead of throwing, so the caller decides what a failure
// means. The injected codes 8, 2 and 1 come back as engineNotInitialized, operationFailed and
// parameterInvalid.
TEST_F(VyxPlaybackStackTest, VolumeSettersAnswerTheResultAndRaiseNothing) {
    std::shared_ptr<VyxPlayback> playback = VyxPlayback::create(stack, 0x7000);
    fake.results["VyxPlaybackStack_SetVolume"] = 8;
    fake.results["VyxChannelStrip_SetVolume"] = 2;
    fake.results["VyxChannelStrip_SetLayerVolume"] = 1;
    EXPECT_EQ(stack->setVolume(0.5), VyxNativeApiCallResult::engineNotInitialized);
    EXPECT_EQ(playback->setVolume(0.25, 300), VyxNativeApiCallResult::operationFailed);
    EXPECT_EQ(playback->setLayerVolume(1, 0.75), VyxNativeApiCallResult::parameterInvalid);
    // The fake numbers the channel strip 0x20 above its stack.
    const std::string strip = std::to_string(stack->handle() + 0x20);
    // The stack's own setVolume is absent from this list because it goes to
    // VyxPlaybackStack_SetVolume. The layer call has no fade argument, and the engine receives 0.
    EXPECT_EQ(fake.callsOf("VyxChannelStrip"),
              (std::vector<std::string>{"VyxChannelStrip_SetVolume(" + strip + ", 28672, 0.250000, 300)",
                                        "VyxChannelStrip_SetLayerVolume(" + strip + ", 28672, 1, 0.750000, 0)"}));
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_GetChannelStripHandle").size(), 1u) << "the strip is fetched once";
}

// The two queries word their refusals differently: one has a space before the bracket and "Result:
// " before the code, the other has neither. Each text is compared in full.
TEST_F(VyxPlaybackStackTest, RefusedHandleQueriesUseTheirOwnTexts) {
    fake.results["VyxPlaybackStack_GetChannelStripHandle"] = 2;
    fake.results["VyxPlaybackStack_GetParametersHandle"] = 2;
    try {
        stack->channelStrip();
        FAIL();
    } catch (const VyxApiErrorException& error) {
        EXPECT_EQ(
            error.toString(),
            "Exception: API call error (Stack.getChannelStripHandle): Result: VyxNativeApiCallResult.operationFailed");
    }
    try {
        stack->parameters();
        FAIL();
    } catch (const VyxApiErrorException& error) {
        EXPECT_EQ(error.toString(),
                  "Exception: API call error(Stack.getParametersHandle): VyxNativeApiCallResult.operationFailed");
    }
}

TEST_F(VyxPlaybackStackTest, PlaybackStateReportsAreReadAndHandedBackBeforeTheyArePublished) {
    std::vector<std::string> states;
    // The listener keeps the text, not the report, so the comparison can be made after the reports
    // are gone.
    Subscription listening = stack->callbacks().onPlaybackState.listen(
        [&](const VyxPlaybackStackPlaybackState& report) { states.push_back(report.toString()); });
    ASSERT_TRUE(fake.postState(registry, uuidOf(1), 0x7000, true, 2));
    // State 2 reads as playing, while 4 reads as undefined and raises no error, so the report is
    // still published.
    ASSERT_TRUE(fake.postState(registry, uuidOf(1), 0x7000, false, 4));
    settle();
    EXPECT_EQ(states, (std::vector<std::string>{
                          "VyxPlaybackStackPlaybackState uuid:{" + uuidOf(1).toString() +
                              "}, playback:{28672}, selected:{true}, state:{VyxPlaybackState.playing}",
                          "VyxPlaybackStackPlaybackState uuid:{" + uuidOf(1).toString() +
                              "}, playback:{28672}, selected:{false}, state:{VyxPlaybackState.undefined}"}));
    // One release for each report.
    EXPECT_EQ(fake.copiesReleased, 2);
    EXPECT_EQ(fake.liveCopies(), 0u);
}

TEST_F(VyxPlaybackStackTest, ReportsAfterDisposeAreNotReadButTheirCopiesAreFreed) {
    int published = 0;
    Subscription listening =
        stack->callbacks().onProjectLoaded.listen([&](const VyxPlaybackStackLoadProjectResult&) { ++published; });
    // The subscription is still in place, so a count of 0 shows that the callbacks published
    // nothing, not that nobody was listening.
    stack->callbacks().dispose();
    // The post is still accepted after dispose, so the copy does arrive and somebody has to hand
    // it back.
    ASSERT_TRUE(fake.postProject(registry, uuidOf(1), "demo", "/content/demo", true, true));
    settle();
    EXPECT_EQ(published, 0);
    // A report still in flight at shutdown would otherwise leak its copy.
    EXPECT_EQ(fake.copiesReleased, 1);
    EXPECT_EQ(fake.liveCopies(), 0u);
}

// createPlayback traces before and after its native call, the second time with the new handle
// (28672 is 0x7000). triggerPlayback traces before its call, so its line is there although the
// engine refuses.
TEST_F(VyxPlaybackStackTest, PlaybackOperationsTraceAndCallTheEngine) {
    recordBridgeLines();
    const std::uintptr_t handle = stack->createPlayback(uuidOf(5));
    EXPECT_EQ(handle, 0x7000u);
    fake.results["VyxPlaybackStack_TriggerPlayback"] = 2;
    std::shared_ptr<VyxPlayback> playback = VyxPlayback::create(stack, handle);
    EXPECT_THROW(stack->triggerPlayback(*playback), VyxApiErrorException);
    EXPECT_EQ(bridgeLines,
              (std::vector<std::string>{
                  "VyxPlaybackStack DILoggerLevel.trace createPlayback for uuid:{" + uuidOf(5).toString() + "}",
                  "VyxPlaybackStack DILoggerLevel.trace createPlayback for uuid:{" + uuidOf(5).toString() +
                      "} created:{28672}",
                  "VyxPlaybackStack DILoggerLevel.trace triggerPlayback {VyxPlayback playback:{28672}, "
                  "state:{false}, state:{VyxPlaybackState.undefined}}"}));
    fake.results["VyxPlaybackStack_CreatePlayback"] = 2;
    // A refused creation raises and does not return a handle of 0 that a caller might go on to
    // use.
    EXPECT_THROW(stack->createPlayback(uuidOf(5)), VyxApiErrorException);
}

}  // namespace
}  // namespace lw::test
