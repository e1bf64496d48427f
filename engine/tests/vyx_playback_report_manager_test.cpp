/*
 * Checks how player events become reports for the user's callbacks, first by calling the report
 * handler directly and then through a running engine. The handler turns load, unload and change
 * notices into event reports and load failures into error reports, and passes them to whichever
 * callable is registered. VyxUserReport forwards registrations to the same reports object, so a
 * callable registered there receives what the handler produces. The text forms of reports,
 * identifiers and status are checked on their own.
 */
#include "control/vyx_playback_report_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/vyx_engine.h"
#include "control/vyx_playback_base.h"
#include "control/vyx_user_controls.h"
#include "model/vyx_model.h"
#include "playback_test_doubles.h"
#include "render/vyx_render_state.h"
#include "resources_test_support.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::RecordingPlaybackControl;
using testing::ResourcesFolderTest;
using testing::TraceCapture;
using Reports = VyxPlaybackReportManager::VyxReports;

// Holds the texts as strings of its own, so a test can compare them after the callback has
// returned and the report is gone.
struct Seen {
    int32_t event;
    int32_t type;
    std::string id;
    std::string combinedId;
};

TEST(VyxPlaybackReportManager, ProjectsAreReportedWithTheirCombinedIdAndPagesNot) {
    Reports reports;
    std::vector<Seen> seen;
    std::vector<std::string> errors;
    reports.registerEventReporting([&](const VyxEventReport& r) {
        // Converting to std::string here is what makes the copy.
        seen.push_back({r.event, r.type, std::string(r.id), std::string(r.combinedId)});
    });
    reports.registerErrorReporting([&](const VyxErrorReport& r) { errors.push_back(r.toString()); });

    auto project = std::make_shared<VyxProject>();
    project->setId("proj");
    auto page = std::make_shared<VyxPage>();
    page->setId("p1");
    add(project, page);
    RecordingPlaybackControl control;
    VyxPlaybackBase projectPlayback(project, control, nullptr);
    VyxPlaybackBase pagePlayback(page, control, nullptr);

    VyxPlayerControlI::VyxListener& handler = reports.getHandler();
    // Of these seven calls only three give an event: the project loaded (1), the project unloaded
    // (2) and the change of the project's playback (1). The three that concern the page are
    // dropped, and the load error goes to the error callback alone.
    handler.playbackLoadProjectLoaded(true, project);
    handler.playbackLoadProjectLoaded(false, project);
    handler.playbackLoadProjectLoaded(true, page);
    handler.playbackLoadPagesLoaded(true, {page});
    handler.playbackChanged(&pagePlayback);
    handler.playbackChanged(&projectPlayback);
    handler.playbackLoadProjectError("wanted", "not installed");

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].event, 1);
    EXPECT_EQ(seen[0].type, 1);
    EXPECT_EQ(seen[0].id, "proj");
    EXPECT_EQ(seen[0].combinedId, "proj");
    EXPECT_EQ(seen[1].event, 2);
    EXPECT_EQ(seen[2].event, 1);
    EXPECT_EQ(errors,
              std::vector<std::string>{"{event:VyxErrorEvent::Undefined, type:1, id:wanted, desc:not installed}"});
    project->destroy();
}

TEST(VyxPlaybackReportManager, TheEventLineIsWrittenOnlyWithACallable) {
    TraceCapture capture({VYX_USERclient});
    Reports reports;
    VyxEventReport report;
    report.event = 1;
    report.type = 2;
    report.id = "p1";
    // With no callable registered the report ends here, without a trace line either.
    reports.callbackEventReport(report);
    EXPECT_TRUE(capture.messages().empty());

    int calls = 0;
    VyxUserReport facade(&reports);
    // Registering through the facade must reach the reports object it was given, since the report
    // below is sent on that object directly.
    facade.registerEventReporting([&calls](const VyxEventReport&) { ++calls; });
    reports.callbackEventReport(report);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"callbackEventReport: VyxEventReport:{id:p1 ,type:2 ,event:1 ,}"});

    facade.unRegisterEventReporting();
    reports.callbackEventReport(report);
    EXPECT_EQ(calls, 1);
    // A facade without a target does nothing.
    VyxUserReport empty;
    // Both calls have to return quietly, as there is no reports object to forward them to.
    empty.registerEventReporting([&calls](const VyxEventReport&) { ++calls; });
    empty.unRegisterErrorReporting();
}

TEST(VyxPlaybackReportManager, TextForms) {
    struct Row {
        std::string actual;
        std::string expected;
    };
    // These three show which part is printed: a set uuid comes before the path, and a path before
    // nothing at all. The id is not used, even where it is given.
    VyxUserPlaybackIdentifier both{"id", "path", VyxUuid::create()};
    VyxUserPlaybackIdentifier pathOnly{"id", "path", VyxUuid()};
    VyxUserPlaybackIdentifier none{};
    // The order here is loaded, selected, start, stop, current, whereas the text prints current
    // first. The undefined current position appears as null.
    VyxUserPlaybackStatus status{true, false, 100, 500, kVyxRenderUndefined};
    const Row rows[] = {
        {errorEventToString(1), "VyxErrorEvent::Undefined"},
        {errorEventToString(2), "VyxErrorEvent::LoadedTwice"},
        {errorEventToString(3), "VyxErrorEvent::UnLoadNotExisting"},
        {errorEventToString(300), "VyxErrorEvent::ModelInvalid"},
        {errorEventToString(42), "42"},
        {typeToString(0), "VyxType::Unknown"},
        {typeToString(4), "Pattern"},
        {both.toString(), "{Identifier: uuid:" + both.identifier.toString() + "}"},
        {pathOnly.toString(), "{Identifier: path:path}"},
        {none.toString(), "{Identifier:}"},
        {status.toString(),
         "{PlaybackStatus: ,loaded:true, ,selected:false, ,current abs:null ,start abs:100 ,stop abs:500}"},
    };
    // An event number without a name, such as 42, is printed as the number itself.
    for (const Row& row : rows) EXPECT_EQ(row.actual, row.expected);
}

// The engine's own player reaches its clients through the report manager and the
// user controls made at start-up; shutdown takes them away again.
class EngineReportsTest : public ResourcesFolderTest {};

// Loading finishes after loadProject() has returned, so the test waits for the report, while the
// unload report is expected as soon as unLoadProject() returns.
TEST_F(EngineReportsTest, AProjectLoadedThroughTheEnginesProjectControlIsReported) {
    const std::string path = generateProject("demo", 1);
    ASSERT_FALSE(path.empty());
    VyxEngine engine;
    engine.startUp(VyxEngineConfig(VyxEngineConfig::Normal, 2, false));
    ASSERT_NE(engine.getUserPlaybackReport(), nullptr);
    ASSERT_NE(engine.getUserControlProject(), nullptr);
    ASSERT_NE(engine.getUserControlPage(), nullptr);
    ASSERT_NE(engine.getUserPlaybackParameter(), nullptr);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> seen;
    engine.getUserPlaybackReport()->registerEventReporting([&](const VyxEventReport& r) {
        // The report can come from another thread than the test's, so the vector is touched only
        // under the mutex, here and in the checks below.
        std::lock_guard lock(mutex);
        seen.push_back({r.event, r.type, std::string(r.id), std::string(r.combinedId)});
        changed.notify_all();
    });
    EXPECT_EQ(engine.getUserControlProject()->getInstalledProjects(), std::vector<std::string>{"demo"});
    ASSERT_TRUE(engine.getUserControlProject()->loadProject("demo"));
    {
        std::unique_lock lock(mutex);
        // The predicate covers a report that came before the wait began, as its notification would
        // otherwise be missed. The 30 seconds are only an upper limit that keeps a failed load
        // from hanging the test.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !seen.empty(); }));
        EXPECT_EQ(seen[0].event, 1);
        EXPECT_EQ(seen[0].id, "demo");
    }
    EXPECT_EQ(engine.getUserControlProject()->getLoadedProjects(), std::vector<std::string>{"demo"});
    EXPECT_EQ(engine.getUserControlPage()->getSelectablePages(), std::vector<std::string>{"demo.page0"});
    EXPECT_TRUE(engine.getUserControlProject()->unLoadProject("demo"));
    {
        std::lock_guard lock(mutex);
        // No wait is needed here. A size of exactly 2 also shows that loading gave a single event.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].event, 2);
    }

    // The engine is declared before the mutex and vector its callback uses, so it is destroyed
    // after them. Shutting down here ends reporting while they still exist.
    engine.shutDown();
    EXPECT_EQ(engine.getUserPlaybackReport(), nullptr);
    EXPECT_EQ(engine.getUserControlProject(), nullptr);
    EXPECT_EQ(engine.getUserControlPage(), nullptr);
    EXPECT_EQ(engine.getUserPlaybackParameter(), nullptr);
}

}  // namespace
}  // namespace Vyx::Cre
