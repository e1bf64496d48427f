/*
 * Sends usage events through the tracker singleton and checks what its two built-in sinks do with
 * them: the lines in the log and the calls recorded by a fake cloud platform. Sending to analytics
 * runs as a task, so report() flushes the test clock before a test looks at the outcome. Problems
 * show up in two separate lists: contractFailures holds the messages of failed preconditions, and
 * uncaught holds exceptions that escaped from tasks. The tracker, the platform and the hooks are
 * process-wide, which is why the fixture resets them around each test.
 */
#include "services/usage_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_cloud_platform.h"
#include "services/contracts.h"
#include "services/global_data.h"
#include "services/shutdown.h"
#include "test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

class UsageTrackerTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        setCloudPlatform(cloud);
        GlobalData::instance().cloud.analytics = true;
        // A tracker left from an earlier test could still hold sinks registered there, and would
        // change both the sink count and the output.
        UsageTracker::resetInstance();
        // Failed preconditions are collected here, so a test can check the message and also what
        // the code goes on to do after it.
        Contracts::setFailureCallback([this](const std::string& message) { contractFailures.push_back(message); });
        initLogger();
    }
    void TearDown() override {
        UsageTracker::resetInstance();
        // The exit reporter is process-wide too. It is cleared with the tracker, so that a
        // shutdown in a later test does not report through one that has been reset.
        Util::setAppExitReporter({});
        setCloudPlatform(nullptr);
        AppTest::TearDown();
    }

    // The log's usage lines, from the class tag on.
    std::vector<std::string> usageLines() const {
        // The result begins at the level letter just before the tag. In "... I: [C:UsageLogger]
        // ..." the search goes back from the colon after "I" to the space in front of it, and the
        // text from there on is kept, which leaves out the changing start of the line.
        std::vector<std::string> lines;
        for (const std::string& line : logLines()) {
            const auto at = line.find("[C:UsageLogger] ");
            if (at != std::string::npos) {
                lines.push_back(line.substr(line.rfind(' ', at - 2) + 1));
            }
        }
        return lines;
    }

    // Null data means the event was reported without any. The flush comes after the tracker's
    // report() has returned, so an exception from the send ends up in uncaught and not in the
    // reporting code.
    void report(UsageEvent event, UsageData data = nullptr) {
        UsageTracker::instance().report(event, std::move(data));
        time.flush();
    }

    static UsageData text(std::string value) { return std::make_shared<UsageTrackerData>(std::move(value)); }

    std::shared_ptr<RecordingCloudPlatform> cloud = std::make_shared<RecordingCloudPlatform>();
    std::vector<std::string> contractFailures;
};

// The result is always a present list, even with no entries. An event that must carry no
// parameters is therefore written as an empty optional in the table below, which compares unequal
// to an empty list.
AnalyticsParameters params(std::initializer_list<std::pair<std::string, std::string>> entries) {
    AnalyticsParameters result;
    for (const auto& [name, value] : entries) {
        result.emplace_back(name, value);
    }
    return result;
}

struct AnalyticsRow {
    UsageEvent event;
    std::string analyticsEvent;
    std::optional<AnalyticsParameters> parameters;  // as sent when the data's text is "T"
};

TEST_F(UsageTrackerTest, EachUsageEventMapsToItsAnalyticsEventAndParameters) {
    const std::optional<AnalyticsParameters> none;
    // The table lists the events that go to analytics. Several events may share one analytics name
    // and differ in a parameter, as the five main control taps do with lw_type. An event without a
    // row must send nothing.
    const std::vector<AnalyticsRow> table = {
        {UsageEvent::StartPlay, "lw_main_control_tap", params({{"lw_type", "play"}})},
        {UsageEvent::PreviousMusicButton, "lw_main_control_tap", params({{"lw_type", "backward"}})},
        {UsageEvent::NextMusicButton, "lw_main_control_tap", params({{"lw_type", "forward"}})},
        {UsageEvent::FavoriteButton, "lw_main_control_tap", params({{"lw_type", "heart"}})},
        {UsageEvent::RepeatModeChanged, "lw_main_control_tap", params({{"lw_type", "list"}})},
        {UsageEvent::LogoButton, "lw_logo_tap", none},
        {UsageEvent::LocationSelected, "lw_location_tap", params({{"lw_location", "T"}})},
        {UsageEvent::LocSitSelected, "lw_situation_tap", params({{"lw_name", "relaxed"}, {"lw_location", "Harbour"}})},
        {UsageEvent::LocSitIntensityChanged, "lw_intensity_slide", none},
        {UsageEvent::LocSitMoodChanged, "lw_mood_slide", params({{"lw_value", "T"}})},
        {UsageEvent::GlobalSelected, "lw_global_amb_tap", params({{"lw_name", "T"}})},
        {UsageEvent::GlobalIntensityChanged, "lw_global_amb_slide", none},
        {UsageEvent::SoundSelected, "lw_sound_tap", params({{"lw_name", "T"}})},
        {UsageEvent::LocationScreenLocationSelected, "lw_location_select", params({{"lw_name", "T"}})},
        {UsageEvent::SoundScreenSoundSelected, "lw_sound_select", params({{"lw_name", "T"}})},
        {UsageEvent::SceneSelected, "lw_scene_select", params({{"lw_name", "T"}})},
        {UsageEvent::SceneCreated, "lw_scene_create", params({{"lw_name", "T"}})},
        {UsageEvent::TriangleVolumeOpened, "lw_triangle_open", none},
        {UsageEvent::DrawerMenu, "lw_menu_open", none},
        {UsageEvent::UniverseSelected, "lw_universe_select", params({{"lw_name", "T"}})},
        {UsageEvent::PresetLoad, "lw_preset_select", params({{"lw_name", "T"}})},
        {UsageEvent::PresetCreate, "lw_preset_create", params({{"lw_name", "T"}})},
        {UsageEvent::PresetCreateEmpty, "lw_preset_create", params({{"lw_name", "T"}})},
        {UsageEvent::SkinSelected, "lw_skin_select", params({{"lw_name", "T"}})},
        {UsageEvent::BannerShown, "lw_inapp_banner_open", params({{"lw_type", "T"}})},
        {UsageEvent::test1, "lw_test1", none},
    };
    // Going through allUsageEvents() and not through the table also catches an event that is sent
    // although it has no row.
    for (UsageEvent event : allUsageEvents()) {
        const std::string name(usageEventName(event));
        SCOPED_TRACE(name);
        cloud->events.clear();
        // A selected situation needs its own payload, because its location and name are sent as
        // two parameters: "Harbour" becomes lw_location and "relaxed" becomes lw_name. The other
        // events take plain text.
        const UsageData data = event == UsageEvent::LocSitSelected
                                   ? std::make_shared<UsageTrackerLocSitChanged>("Harbour", "relaxed")
                                   : text("T");
        report(event, data);

        auto row =
            std::find_if(table.begin(), table.end(), [event](const AnalyticsRow& r) { return r.event == event; });
        if (row == table.end()) {
            // The streamed message is evaluated when the expectation fails, so front() is called
            // on a list that has at least one entry.
            EXPECT_TRUE(cloud->events.empty()) << "sent " << cloud->events.front().name;
            continue;
        }
        ASSERT_EQ(cloud->events.size(), 1u);
        EXPECT_EQ(cloud->events[0].name, row->analyticsEvent);
        EXPECT_EQ(cloud->events[0].parameters, row->parameters);
    }
    // The right kind of payload was given to each event, so no precondition may have failed and no
    // send task may have thrown.
    EXPECT_TRUE(contractFailures.empty());
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(UsageTrackerTest, EveryEventIsLoggedWithItsNameAndDataText) {
    report(UsageEvent::SceneSelected, text("Storm at sea"));
    report(UsageEvent::StopPlay);
    // Mood 0 has the text "Dark", and that one text is used for both the log line and the lw_value
    // parameter.
    report(UsageEvent::LocSitMoodChanged, std::make_shared<UsageTrackerDataMoodChanged>(0));
    report(UsageEvent::ContentUpdate_Later);
    EXPECT_EQ(usageLines(), (std::vector<std::string>{
                                "I: [C:UsageLogger] App event: SceneSelected, Storm at sea",
                                "I: [C:UsageLogger] App event: StopPlay",
                                "I: [C:UsageLogger] App event: LocSitMoodChanged, Dark",
                                "I: [C:UsageLogger] App event: ContentUpdate_Later",
                            }));
    // Four events were logged but two were sent: StopPlay and ContentUpdate_Later have no
    // analytics event.
    ASSERT_EQ(cloud->events.size(), 2u);
    EXPECT_EQ(cloud->events[0].name, "lw_scene_select");
    EXPECT_EQ(cloud->events[0].parameters, params({{"lw_name", "Storm at sea"}}));
    EXPECT_EQ(cloud->events[1].name, "lw_mood_slide");
    EXPECT_EQ(cloud->events[1].parameters, params({{"lw_value", "Dark"}}));
}

// The two events treat null data differently. LocationSelected is still sent, with no parameter
// list at all, while LocSitSelected is not sent. Both report the failed precondition and both are
// logged.
TEST_F(UsageTrackerTest, MissingDataFailsThePreconditionAndLeavesItsParameterOut) {
    report(UsageEvent::LocationSelected);
    ASSERT_EQ(cloud->events.size(), 1u);
    EXPECT_EQ(cloud->events[0].name, "lw_location_tap");
    EXPECT_FALSE(cloud->events[0].parameters.has_value());
    EXPECT_EQ(contractFailures, (std::vector<std::string>{"Usage event LocationSelected needs data"}));

    // The recorded events and failures are cleared so that the second case is checked alone. The
    // log is not cleared, so the last check finds the lines of both reports.
    cloud->events.clear();
    contractFailures.clear();
    report(UsageEvent::LocSitSelected);
    EXPECT_TRUE(cloud->events.empty());
    EXPECT_EQ(contractFailures, (std::vector<std::string>{"Usage event LocSitSelected needs data"}));
    EXPECT_EQ(usageLines(), (std::vector<std::string>{"I: [C:UsageLogger] App event: LocationSelected",
                                                      "I: [C:UsageLogger] App event: LocSitSelected"}));
}

TEST_F(UsageTrackerTest, ASituationReportedWithPlainDataFailsOnlyItsSendTask) {
    // Plain text is not null, so the precondition on missing data does not catch it. The wrong
    // payload type is found inside the send task, which ends with std::invalid_argument, while the
    // logger needs nothing but the text and writes its line.
    report(UsageEvent::LocSitSelected, text("Harbour - relaxed"));
    EXPECT_TRUE(cloud->events.empty());
    ASSERT_EQ(uncaught.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(uncaught[0]), std::invalid_argument);
    EXPECT_EQ(usageLines(),
              (std::vector<std::string>{"I: [C:UsageLogger] App event: LocSitSelected, Harbour - relaxed"}));
}

// An empty text counts as data: the parameter is sent with the value "", whereas null data would
// leave it out.
TEST_F(UsageTrackerTest, AnEmptyDataTextIsSentAsAnEmptyValue) {
    report(UsageEvent::SkinSelected, text(""));
    ASSERT_EQ(cloud->events.size(), 1u);
    EXPECT_EQ(cloud->events[0].parameters, params({{"lw_name", ""}}));
}

TEST_F(UsageTrackerTest, WithTheAnalyticsSwitchOffNothingIsSentButTheLineIsWritten) {
    GlobalData::instance().cloud.analytics = false;
    report(UsageEvent::StartPlay);
    EXPECT_TRUE(cloud->events.empty());
    EXPECT_EQ(usageLines(), (std::vector<std::string>{"I: [C:UsageLogger] App event: StartPlay"}));
    // Holding an event back because of the switch is not an error, so no task may have thrown.
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(UsageTrackerTest, AFailedAnalyticsCallReachesTheGuardedZoneNotTheReporter) {
    cloud->failEvents = true;
    // The expectation covers the flush inside report() as well, so the exception must escape
    // neither to the reporting code nor to the clock that runs the task. It has to turn up in
    // uncaught.
    EXPECT_NO_THROW(report(UsageEvent::DrawerMenu));
    ASSERT_EQ(uncaught.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(uncaught[0]), CloudPlatformException);
    EXPECT_EQ(usageLines(), (std::vector<std::string>{"I: [C:UsageLogger] App event: DrawerMenu"}));
}

// Six entries go in and four come out in the same order. The one with an empty name and the one
// without a value are dropped, 3 and 0.25 keep their number types, and the boolean becomes the
// text "true".
TEST_F(UsageTrackerTest, SendKeepsNumbersDropsNamelessAndAbsentEntriesAndTurnsTheRestIntoText) {
    UsageTrackerCloud analytics;
    AnalyticsInputParameters given;
    given.emplace_back("", std::string("no name"));
    given.emplace_back("count", std::int64_t{3});
    given.emplace_back("share", 0.25);
    given.emplace_back("on", true);
    given.emplace_back("missing", std::nullopt);
    given.emplace_back("label", std::string("x"));
    // The sink is called directly here, so the test holds the task itself. It asks for the result
    // after the flush has let the task run.
    Task<void> sending = analytics.send("lw_custom", given);
    time.flush();
    sending.result();
    ASSERT_EQ(cloud->events.size(), 1u);
    const AnalyticsParameters expected = {
        {"count", std::int64_t{3}}, {"share", 0.25}, {"on", std::string("true")}, {"label", std::string("x")}};
    EXPECT_EQ(cloud->events[0].parameters, std::optional<AnalyticsParameters>(expected));

    // When no entry is left after dropping, the event is still sent, but without a parameter list
    // and not with an empty one.
    Task<void> empty = analytics.send("lw_empty", {{"", std::string("dropped")}});
    time.flush();
    empty.result();
    ASSERT_EQ(cloud->events.size(), 2u);
    EXPECT_FALSE(cloud->events[1].parameters.has_value());
}

TEST_F(UsageTrackerTest, PayloadsBuildTheirTextsAndCheckTheirPreconditions) {
    EXPECT_EQ(UsageTrackerLocSitChanged("Harbour (APC: h1)", "relaxed").text(), "Harbour (APC: h1) - relaxed");
    EXPECT_EQ(UsageTrackerDataMoodChanged(1).text(), "Medium");
    EXPECT_EQ(UsageTrackerDataMoodChanged(2).text(), "Bright");
    EXPECT_EQ(UsageTrackerBanner("windows_info").text(), "windows_info");
    EXPECT_EQ(UsageTrackerBanner("asset_report_info").text(), "asset_report_info");
    EXPECT_TRUE(contractFailures.empty());

    // An unknown banner name and an empty location each fail a precondition, yet the payload is
    // built and returns its text, so two failures are counted and nothing is thrown.
    EXPECT_EQ(UsageTrackerBanner("news_flash").text(), "news_flash");
    EXPECT_EQ(UsageTrackerLocSitChanged("", "relaxed").text(), " - relaxed");
    EXPECT_EQ(contractFailures.size(), 2u);
    // Moods run from 0 to 2. A value on either side fails the precondition and throws as well,
    // which raises the count from two to four.
    EXPECT_THROW(UsageTrackerDataMoodChanged(3), std::out_of_range);
    EXPECT_THROW(UsageTrackerDataMoodChanged(-1), std::out_of_range);
    EXPECT_EQ(contractFailures.size(), 4u);
}

// Notes each event as its name, followed by a colon and the text if there is data. An empty text
// thus leaves "Name:", which can be told from "Name" for null data.
class RecordingSink : public UsageApplicationBase {
public:
    void report(UsageEvent event, const UsageData& data) override {
        seen.push_back(std::string(usageEventName(event)) + (data ? ":" + data->text() : ""));
    }
    std::vector<std::string> seen;
};

TEST_F(UsageTrackerTest, TheTrackerHandsEventsToItsSinksInOrderAndAddsASinkOnlyOnce) {
    UsageTracker& tracker = UsageTracker::instance();
    // The tracker starts with two sinks, the logger before the cloud one.
    ASSERT_EQ(tracker.applications().size(), 2u);
    EXPECT_NE(dynamic_cast<UsageLogger*>(tracker.applications()[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<UsageTrackerCloud*>(tracker.applications()[1].get()), nullptr);

    auto sink = std::make_shared<RecordingSink>();
    tracker.registerApplication(sink);
    // Registering the same object again has no effect, whether it was added by the test or is
    // built in: two built-in sinks and one new one make three. The single entry in seen confirms
    // that the event was not delivered twice.
    tracker.registerApplication(sink);
    tracker.registerApplication(tracker.applications()[0]);
    EXPECT_EQ(tracker.applications().size(), 3u);

    report(UsageEvent::PresetDeleted, text("Old preset"));
    EXPECT_EQ(sink->seen, (std::vector<std::string>{"PresetDeleted:Old preset"}));
}

TEST_F(UsageTrackerTest, KillingTheApplicationReportsAppExit) {
    // Shutdown steps that do nothing, so that killApp() can run to its end without ending the test
    // process.
    class QuietShutdown : public IDesktopShutdown {
    public:
        void stopAudioDevice() override {}
        void exitApplication() override {}
        void exitProcess(int) override {}
    };
    Util::setDesktopShutdown(std::make_shared<QuietShutdown>());
    // Called so that a tracker exists before the shutdown begins; the returned reference is not
    // needed.
    UsageTracker::instance();
    Task<void> kill = Util::killApp();
    // The clock is moved on so that timed waits within the shutdown can end before the result is
    // asked for.
    time.advance(5s);
    kill.result();
    Util::setDesktopShutdown(nullptr);
    EXPECT_EQ(usageLines(), (std::vector<std::string>{"I: [C:UsageLogger] App event: AppExit"}));
}

}  // namespace
}  // namespace lw::test
