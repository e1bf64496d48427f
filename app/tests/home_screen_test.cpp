/*
 * Runs the home page against scripted state holders and checks what it starts, opens, logs and
 * navigates to. A test sets the holders' states first, opens a page whose context points at the
 * fixture's fields, and then lets queued work run. Two kinds of time are kept apart: pumping takes
 * real time, while the timers of the code under test go by a clock that moves only when a test
 * advances it. The page therefore has to be gone before the holders it reads, and a check that
 * nothing happened needs a settle() before it. The last two tests call a rule function and the
 * dialog queue directly, with no page.
 */
#include "shell/home_screen.h"
#include "shell/home_update_orchestration.h"
#include "shell/lorewell_router.h"

#include <gtest/gtest.h>

#include <QTest>

#include "fake_secure_store.h"
#include "runtime/dispatcher.h"
#include "selection_fakes.h"
#include "services/lw_exceptions.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "test_support.h"
#include "uikit/buttons.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"
#include "widget_queries.h"

namespace lw {
namespace {

using Phase = IMenuContentUpdate::Phase;

// A holder whose next state the test chooses.
template <class StatePtr>
class ScriptedBloc : public Bloc<StatePtr> {
public:
    // The event carries the whole next state, so the one handler below serves whatever state type
    // the template is given.
    struct Set {
        StatePtr state;
    };
    // The handler passes the event's state on unchanged. The base class depends on a template
    // parameter, which is why the calls need this-> and the template keyword.
    explicit ScriptedBloc(StatePtr initial) : Bloc<StatePtr>(std::move(initial)) {
        this->template on<Set>([](const Set& event, typename Bloc<StatePtr>::Emit& emit) -> Task<void> {
            emit(event.state);
            co_return;
        });
    }
    // The state goes through an event and its coroutine handler, so tests call settle() or
    // eventually() before they rely on it, above all before they open a page that reads it at its
    // start.
    void set(StatePtr state) { this->add(Set{std::move(state)}); }
};

class ScriptedBanner : public Cubit<LWBannerActiveStates> {
public:
    explicit ScriptedBanner(LWBannerActiveStates initial) : Cubit(initial) {}
    // Emits directly, with no event between. A test can therefore set confirmed and close the
    // banner on the next line, and the screen already finds the new state when the route ends.
    void set(LWBannerActiveStates state) { emit(state); }
};

class ScriptedCounter : public Cubit<int> {
public:
    ScriptedCounter() : Cubit(0) {}
    // Counts up instead of repeating a value, so each call gives a state that differs from the one
    // before.
    void bump() { emit(state() + 1); }
};

// The orchestrator's phase and what the home screen sent it.
class FakeOrchestration : public IHomeUpdateOrchestration {
public:
    // The defaulted comparison lets a test compare the whole list of starts with the expected one,
    // which checks the number, the order and both flags at once.
    struct Start {
        bool showSummary;
        bool deletesOnly;
        bool operator==(const Start&) const = default;
    };
    Phase phase() const override { return m_phase; }
    Stream<Phase>& phaseStream() override { return m_stream; }
    // Records the request first and then plays the scripted reaction. With neither option set the
    // phase stays as it was, so an idle fake remains idle after a full start.
    void start(bool showSummary, bool deletesOnly) override {
        starts.push_back({showSummary, deletesOnly});
        if (phaseOnFullStart && !deletesOnly) {
            setPhase(*phaseOnFullStart);
        }
        // The timer stands for a pass that ends later. It holds a plain pointer to this fake and
        // frees itself when it fires, so the fake has to live until the test's clock has passed
        // the delay.
        if (completeDeletesOnlyAfter && deletesOnly) {
            Timer* timer = new Timer();
            timer->start(*completeDeletesOnlyAfter, [this, timer] {
                setPhase(Phase::completed);
                delete timer;
            });
        }
    }
    // Only counts. The phase is left alone, unlike in RecordingOrchestrator, where a reset leads
    // to completed.
    void reset() override { ++resets; }
    void setPhase(Phase phase) {
        // The field is written before the stream is told, so a listener that asks phase() in its
        // callback gets the new value.
        m_phase = phase;
        m_stream.add(phase);
    }

    std::vector<Start> starts;
    int resets = 0;
    // Empty means that a deletes-only pass does not end by itself, which is how a test reaches the
    // screen's time-out.
    std::optional<Microseconds> completeDeletesOnlyAfter;
    // When set, a full start changes the phase inside start() itself, so the caller sees a running
    // update as soon as the call returns.
    std::optional<Phase> phaseOnFullStart;

private:
    Phase m_phase = Phase::idle;
    Stream<Phase> m_stream;
};

// The orchestrator's event handling reduced to what the home screen sees: a start moves
// to checkingPlan, a reset to completed; the events are kept.
class RecordingOrchestrator : public Bloc<UpdateOrchestrationStatePtr> {
public:
    // Used behind OrchestratorHomeUpdate, so that the real event and state types are exercised.
    // Each handler records before it emits, so whoever reacts to the new state already finds the
    // event counted.
    RecordingOrchestrator() : Bloc(std::make_shared<const UpdateOrchestrationState>()) {
        on<StartUpdateOrchestrationEvent>([this](const StartUpdateOrchestrationEvent& event, Emit& emit) -> Task<void> {
            starts.push_back(event);
            emit(std::make_shared<const UpdateOrchestrationState>(UpdateOrchestrationPhase::checkingPlan));
            co_return;
        });
        on<ResetOrchestrationPhaseEvent>([this](const ResetOrchestrationPhaseEvent&, Emit& emit) -> Task<void> {
            ++resets;
            emit(std::make_shared<const UpdateOrchestrationState>(UpdateOrchestrationPhase::completed));
            co_return;
        });
    }
    std::vector<StartUpdateOrchestrationEvent> starts;
    int resets = 0;
};

// Each call makes a new state object, so a test can announce "nothing selected" again and have the
// screen react to it again.
SelectionManagerStatePtr nothingSelected() { return std::make_shared<const SelectionManagerInitialState>(); }
SelectionManagerStatePtr selected() {
    return std::make_shared<const SelectionManagerSelectedState>(
        test::testUniverse(1, "fantasy"), Preset(test::testPreset(1, "fantasy")), RecoverSnapshot{});
}

// Owns everything that a page's context points to. Tests change the fields before open() to shape
// the start, or afterwards to play an event into a running page.
class HomeWidgetTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        // The single instance is dropped before a new one is made and once more in TearDown, so
        // that no test sees the open count or flags of another.
        Preferences::resetInstance();
        preferences = std::make_unique<Preferences>();
        run(preferences->load());
    }
    void TearDown() override {
        // Open routes are closed while the page still exists, because the navigator is found
        // through the page. The settle() then lets the tasks that waited for those dialogs finish
        // before the page goes.
        if (page) {
            while (top() != nullptr) closeTop();
            settle();
        }
        // The page goes before the preferences, which its start-up work uses.
        page.reset();
        preferences.reset();
        Preferences::resetInstance();
        AppTest::TearDown();
    }

    // Pumps until the task is done and hands back its result, without moving the clock; a task
    // that waits for a timer set in the future would not finish here. The check is an EXPECT
    // because gtest's ASSERT macros return without a value and cannot stand in a function that
    // returns one.
    template <class T>
    T run(Task<T> task) {
        EXPECT_TRUE(test::pumpUntil([&] {
            time.flush();
            return task.isDone();
        }));
        return task.result();
    }
    // Frames and queued work, without moving the clock.
    void settle() {
        // The condition does not become true, so the pumping lasts for the full 200 ms of real
        // time. That makes settle() right for proving that nothing happens; where something is
        // expected, eventually() returns as soon as it does.
        test::pumpUntil(
            [this] {
                time.flush();
                return false;
            },
            std::chrono::milliseconds(200));
    }
    // Moves the clock in one step and then settles, so that due timers fire and the work they wake
    // has run before the next check.
    void advance(std::chrono::milliseconds span) {
        time.advance(std::chrono::duration_cast<Microseconds>(span));
        settle();
    }

    // Returns while the start-up work is still to be done. Tests that look at a state in the
    // middle of the start use this instead of startUp().
    void open() {
        page = std::make_unique<HomePage>(makeContext());
        page->resize(800, 600);
        page->show();
    }
    // The context holds pointers to fixture fields, and its callbacks capture the fixture, so a
    // page made from it must not outlive the test. Values such as online and lastLogin are read
    // when the callback runs, so changing them after open() still has an effect.
    HomeScreenContext makeContext() {
        HomeScreenContext context;
        context.demoMode = &demo;
        context.selection = &selection;
        context.user = &user;
        context.banner = &banner;
        context.exceptionCounter = &exceptions;
        context.relocationInfo = &relocation;
        // The choice is made once for each page: replacing update or orchestrator later does not
        // reach a page that is already open. The explicit conversion gives both arms of the
        // conditional the same type.
        context.update = orchestrator ? orchestrator : std::shared_ptr<IHomeUpdateOrchestration>(update);
        context.storage = &storage;
        context.ratePrompt = ratePrompt;
        context.hasInternetConnection = [this]() -> Task<bool> { co_return online; };
        context.loadSkin = [this] { ++skinLoads; };
        context.loadConfiguration = [this] { ++configurationLoads; };
        context.go = [this](std::string location) { went.push_back(std::move(location)); };
        context.lastLogin = [this] { return lastLogin; };
        context.logIn = [this](std::string name, std::string password) { logins.emplace_back(name, password); };
        context.showNextException = [this](const QWidget*) { ++exceptionsShown; };
        // The dialog is awaited rather than detached, so the task handed to the home screen lasts
        // as long as the dialog does. The tests of a deferred banner build on that. The object
        // name set here is what chooserShown() looks for.
        context.showUniverseChooser = [this](const QWidget* context) -> Task<void> {
            ++chooserOpens;
            auto* chooser = new QWidget();
            chooser->setObjectName(QStringLiteral("universe_chooser"));
            chooser->setMinimumSize(200, 200);
            co_await showKitDialog(context, chooser, false, 0);
        };
        // Counts how often content is built, which tells a banner that was opened again from one
        // that stayed open. The callback it is given is not used; tests close the banner through
        // the navigator or by a tap.
        context.bannerContent = [this](std::function<void()>) {
            ++bannerOpens;
            auto* content = new QWidget();
            content->setObjectName(QStringLiteral("banner_content"));
            return content;
        };
        return context;
    }
    HomeScreen* screen() const { return page->screen(); }
    // Needs an open page, and so do top() and the helpers built on it.
    OverlayNavigator& navigator() const { return OverlayNavigator::of(page.get()); }
    OverlayRoute* top() const { return navigator().top(); }
    // True only while the chooser is the top route; a chooser covered by another route does not
    // count. bannerShown() works in the same way.
    bool chooserShown() const { return top() != nullptr && top()->findChild<QWidget*>("universe_chooser"); }
    bool bannerShown() const { return dynamic_cast<PreloadHiddenBanner*>(top()) != nullptr; }
    void closeTop() { navigator().pop(); }
    void tapOutside() {
        // The point lies in the top left corner, clear of the banner's content, which in an 800 by
        // 600 page begins 60 pixels down.
        QTest::mouseClick(top(), Qt::LeftButton, {}, QPoint(3, 3));
        settle();
    }
    // Opens the page and waits until its start-up work has finished.
    void startUp() {
        open();
        // A failed ASSERT leaves only this function. The calling test goes on, so its later checks
        // may fail as a result of this one.
        ASSERT_TRUE(eventually([this] { return screen()->startupWorkDone(); }));
    }
    // Waits (in real time, the clock standing still) until `done` holds.
    template <class Done>
    bool eventually(Done done) {
        // Gives up after ten seconds and then returns false, so a caller has to check the result.
        // The clock is flushed in each round so that work already due can run, but no time passes
        // on it.
        return test::pumpUntil(
            [&] {
                time.flush();
                return done();
            },
            std::chrono::seconds(10));
    }
    // Searches all routes, the top one included. The tests call it while the chooser is on top, so
    // a hit there means a banner lying under the chooser.
    bool bannerBelowTop() const {
        const auto routes = navigator().routes();
        return std::any_of(routes.begin(), routes.end(),
                           [](OverlayRoute* r) { return dynamic_cast<PreloadHiddenBanner*>(r) != nullptr; });
    }
    // Compares only the end of each line, so whatever stands before the message does not matter. A
    // test can also leave out a variable part, as the expected ") — fast start" does.
    bool logged(const std::string& ending) const {
        const auto all = logLines();
        return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.ends_with(ending); });
    }
    // Stores the time as UTC text in ISO form with milliseconds. Cutting off the microseconds can
    // make the stored time less than 1 ms older than asked, which does not matter to tests that
    // stay an hour away from the limit.
    void setLastEnforcement(std::chrono::hours ago) {
        const auto when = time.wallNow() - ago;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
        secure->values["lastContentEnforcementCheck"] =
            QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    }

    std::shared_ptr<test::InMemorySecureStore> secure = std::make_shared<test::InMemorySecureStore>();
    // Built from secure, which therefore has to be declared before it. Tests write to
    // secure->values directly and the page reads the same entries through this object.
    PersistentStorage storage{secure};
    std::unique_ptr<Preferences> preferences;
    ScriptedBloc<DemoModeStatePtr> demo{std::make_shared<const DemoDisabled>()};
    // Something is selected from the beginning, so a test that wants the chooser has to set
    // nothingSelected() first.
    ScriptedBloc<SelectionManagerStatePtr> selection{selected()};
    ScriptedBloc<UserStatePtr> user{std::make_shared<const UserInitial>()};
    ScriptedBanner banner{LWBannerActiveStates::disabled};
    ScriptedCounter exceptions;
    RelocatonInfoCubit relocation;
    // Starts out idle, and with no stored setting the automatic check counts as on, so merely
    // opening a page asks for a full run. Tests about other matters set the phase to completed,
    // which prevents that.
    std::shared_ptr<FakeOrchestration> update = std::make_shared<FakeOrchestration>();
    // The real orchestrator's events and states, when a test sets it.
    std::shared_ptr<IHomeUpdateOrchestration> orchestrator;
    std::shared_ptr<RatePromptService> ratePrompt = std::make_shared<RatePromptService>();
    std::unique_ptr<HomePage> page;
    bool online = true;
    std::optional<std::pair<std::string, std::string>> lastLogin;
    int skinLoads = 0;
    int configurationLoads = 0;
    int chooserOpens = 0;
    int bannerOpens = 0;
    int exceptionsShown = 0;
    std::vector<std::string> went;
    std::vector<std::pair<std::string, std::string>> logins;
};

using Start = FakeOrchestration::Start;
using std::chrono::hours;

// Each case fixes the stored setting, the age of the last pass, the connection and the phase, and
// names the one reaction expected. The limit lies between two cases: 7 days and 1 hour gives seven
// whole days and starts a pass, while 6 days and 23 hours gives only six and leads to a reset.
TEST_F(HomeWidgetTest, TheStartTriggersTheUpdateTheStartNeeds) {
    struct Case {
        const char* name;
        // Empty leaves the entry out of the store, as on a first start; the first case shows that
        // this counts as on.
        std::optional<const char*> autoCheck;
        // Empty means that no pass was ever recorded, which counts as due. The offline case relies
        // on this to get as far as the connection check.
        std::optional<hours> lastEnforcement;
        bool online;
        Phase phase;
        std::vector<Start> starts;
        int resets;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {"auto check on and idle: a full run",
         std::nullopt,
         std::nullopt,
         true,
         Phase::idle,
         {{false, false}},
         0,
         "autoContentUpdateCheckEnabled: true"},
        {"auto check on, not idle: nothing is forced",
         "true",
         std::nullopt,
         true,
         Phase::backgroundDownload,
         {},
         0,
         "[NoUniverseDbg] triggerCheckForUpdates: NOT dispatching StartUpdateOrchestrationEvent — orchestrator not "
         "idle (phase=backgroundDownload); content-update screen will not be forced"},
        {"off, 7 days 1 hour ago, online: deletes only",
         "false",
         hours(7 * 24 + 1),
         true,
         Phase::idle,
         {{false, true}},
         0,
         "Auto check off; running throttled deletes-only enforcement pass"},
        {"off, 6 days 23 hours ago: reset", "false", hours(6 * 24 + 23), true, Phase::idle, {}, 1, ") — fast start"},
        {"off, never, offline: reset",
         "false",
         std::nullopt,
         false,
         Phase::idle,
         {},
         1,
         "Auto check off; enforcement due but offline — skipping"},
        {"off, not idle: nothing at all",
         "false",
         std::nullopt,
         true,
         Phase::completed,
         {},
         0,
         "autoContentUpdateCheckEnabled: false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is shared by all cases, so without this a setting or date from the case before
        // would decide the next one.
        secure->values.clear();
        if (c.autoCheck) secure->values["autoContentUpdateCheckEnabled"] = *c.autoCheck;
        if (c.lastEnforcement) setLastEnforcement(*c.lastEnforcement);
        online = c.online;
        update = std::make_shared<FakeOrchestration>();
        update->setPhase(c.phase);
        // A deletes-only pass that ends in time leaves no time-out behind.
        update->completeDeletesOnlyAfter = std::chrono::seconds(5);
        went.clear();
        open();
        // A deletes-only case cannot finish its start-up yet, because the clock stands still and
        // the pass needs 5 seconds. Waiting for either sign lets the advance below end that pass,
        // after which the work can finish.
        ASSERT_TRUE(eventually([&] { return screen()->startupWorkDone() || !update->starts.empty(); }));
        advance(std::chrono::seconds(6));
        ASSERT_TRUE(eventually([&] { return screen()->startupWorkDone(); }));
        EXPECT_EQ(update->starts, c.starts);
        EXPECT_EQ(update->resets, c.resets);
        EXPECT_TRUE(logged(c.logLine));
        EXPECT_TRUE(went.empty());
        // Counted for each case and then set back to zero, so a page that loaded the skin twice or
        // not at all is caught in its own case.
        EXPECT_EQ(skinLoads, 1);
        skinLoads = 0;
        // The page goes before the next case replaces the fake it was opened with.
        page.reset();
    }
    // The pass that ended after 5 seconds must not be reported as timed out as well.
    EXPECT_FALSE(logged("Deletes-only enforcement pass timed out"));
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(HomeWidgetTest, ADeletesOnlyPassThatDoesNotEndIn20SecondsIsLoggedAndLeftRunning) {
    secure->values["autoContentUpdateCheckEnabled"] = "false";
    setLastEnforcement(hours(30 * 24));
    // No end is scripted for the pass, so only the screen's own limit can finish the start-up.
    update->setPhase(Phase::idle);
    open();
    ASSERT_TRUE(eventually([&] { return !update->starts.empty(); }));
    EXPECT_EQ(update->starts, (std::vector<Start>{{false, true}}));
    // The two advances stand on either side of the limit: after 19 seconds the start still waits,
    // and after 21 it has given up. No further start is asked for.
    advance(std::chrono::seconds(19));
    EXPECT_FALSE(screen()->startupWorkDone());
    EXPECT_FALSE(logged("Deletes-only enforcement pass timed out"));
    advance(std::chrono::seconds(2));
    ASSERT_TRUE(eventually([&] { return screen()->startupWorkDone(); }));
    EXPECT_TRUE(logged("Deletes-only enforcement pass timed out"));
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(HomeWidgetTest, ARunStartedAtThisStartTakesTheForegroundBeforeBannerAndChooser) {
    // The phase has to change within start() itself, because the setup block looks at it right
    // afterwards to decide whether the banner and the chooser may open.
    update->phaseOnFullStart = Phase::checkingPlan;
    selection.set(nothingSelected());
    banner.set(LWBannerActiveStates::disabled);
    settle();
    startUp();
    EXPECT_EQ(update->starts, (std::vector<Start>{{false, false}}));
    ASSERT_TRUE(eventually([&] { return !went.empty(); }));
    EXPECT_EQ(went, std::vector<std::string>{"/content_update"});
    EXPECT_TRUE(
        logged("[NoUniverseDbg] initState: update is running (phase=checkingPlan) → skipping banner + "
               "RecoverHandler / universe dialog"));
    EXPECT_EQ(screen()->recoverHandler(), nullptr);
    EXPECT_EQ(chooserOpens, 0);
    // The quiet phases leave the soundboard in front.
    update->setPhase(Phase::backgroundDownload);
    update->setPhase(Phase::completed);
    update->setPhase(Phase::idle);
    settle();
    // Three phase changes have passed and the count is still the one navigation from the start.
    // The install phase below then adds the second.
    EXPECT_EQ(went.size(), 1u);
    update->setPhase(Phase::install);
    EXPECT_TRUE(eventually([&] { return went.size() == 2u; }));
}

TEST_F(HomeWidgetTest, WithSomethingSelectedAndNoRunEndedTheSetupBlockIsSkipped) {
    secure->values["autoContentUpdateCheckEnabled"] = "false";
    // One hour is not due, so the screen asks for a reset. The fake only counts it, which is why
    // the log line below still says idle.
    setLastEnforcement(hours(1));
    startUp();
    EXPECT_EQ(screen()->recoverHandler(), nullptr);
    EXPECT_TRUE(
        logged("[NoUniverseDbg] initState: universe/banner setup block SKIPPED — RecoverHandler not created "
               "(orchPhase=idle, selectionState=SelectionManagerSelectedState)"));
}

TEST_F(HomeWidgetTest, DemoModeTriggersNothingShowsNoBannerAndMarksTheDemoDownloaded) {
    // The three holders are set and settled before the page opens, since what is tested is the
    // decision at the start.
    demo.set(std::make_shared<const DemoEnabled>(User(), std::any()));
    selection.set(nothingSelected());
    banner.set(LWBannerActiveStates::show);
    settle();
    startUp();
    EXPECT_TRUE(update->starts.empty());
    EXPECT_EQ(update->resets, 0);
    EXPECT_EQ(preferences->demoContentDownloaded(), std::optional<bool>(true));
    EXPECT_TRUE(logged("Banner skipped — demo mode is active"));
    EXPECT_TRUE(logged("Banner requested while demo mode is active — skipped"));
    EXPECT_EQ(bannerOpens, 0);
    // Nothing selected: the chooser still appears in demo mode.
    EXPECT_TRUE(eventually([&] { return chooserShown(); }));
}

TEST_F(HomeWidgetTest, ADueBannerFollowsTheStartUpChooserAndABannerDueWhileTheChooserIsOpenWaitsForIt) {
    // At completed no run is asked for, and none is in the way of the setup block.
    update->setPhase(Phase::completed);
    selection.set(nothingSelected());
    banner.set(LWBannerActiveStates::show);
    settle();
    startUp();
    // The chooser alone: a banner under it would be closed by the chooser's Load, which
    // closes every route, and come back counted as shown twice.
    ASSERT_TRUE(eventually([&] { return chooserShown(); }));
    EXPECT_FALSE(bannerBelowTop());
    EXPECT_EQ(bannerOpens, 0);
    EXPECT_EQ(chooserOpens, 1);
    EXPECT_TRUE(
        logged("Banner requested while the universe dialog is about to open — deferred until the dialog closes"));
    // Closing the chooser is what releases the banner; nothing else changes between this line and
    // the next check.
    closeTop();
    settle();
    ASSERT_TRUE(eventually([&] { return bannerShown(); }));
    EXPECT_EQ(bannerOpens, 1);
    // Confirmed before the route closes, because a banner that is still due when it closes is
    // opened again.
    banner.set(LWBannerActiveStates::confirmed);
    closeTop();
    settle();
    EXPECT_EQ(top(), nullptr);

    // A banner that becomes due while the chooser is open is deferred, then opened.
    selection.set(nothingSelected());
    settle();
    ASSERT_TRUE(eventually([&] { return chooserShown(); }));
    // The selection was already empty, yet the new state object leads to a second chooser.
    EXPECT_EQ(chooserOpens, 2);
    banner.set(LWBannerActiveStates::show);
    settle();
    EXPECT_TRUE(logged("Banner requested while universe dialog is open — deferred until the dialog closes"));
    EXPECT_FALSE(bannerBelowTop());
    closeTop();
    settle();
    EXPECT_TRUE(eventually([&] { return bannerShown(); }));
    EXPECT_EQ(bannerOpens, 2);
}

// A start whose content update takes the foreground leaves the chooser to the home screen
// that follows the run, and the banner with it. The run may end and the banner be decided
// while this screen still shows (the root holds the navigation until the content is ready):
// a banner opened then would lie under the next screen's chooser, and "Restore Last
// Settings", which closes only the chooser, would leave it over the board after the banner
// had been shown once more behind the chooser.
TEST_F(HomeWidgetTest, ABannerDecidedAfterARunThatTookTheForegroundWaitsForTheNextScreensChooser) {
    update->phaseOnFullStart = Phase::checkingPlan;
    selection.set(nothingSelected());
    banner.set(LWBannerActiveStates::collecting);
    settle();
    startUp();
    EXPECT_EQ(went, std::vector<std::string>{"/content_update"});
    // Nothing to download: the run ends at once, then the banner holder decides.
    update->setPhase(Phase::loading);
    // The run ends while this page is still on show, so the page sees a phase that would normally
    // allow a banner. It must remember that its own start handed the foreground over.
    update->setPhase(Phase::completed);
    settle();
    banner.set(LWBannerActiveStates::show);
    settle();
    // Gives an opening that was only put off a little the chance to show itself before the checks.
    advance(std::chrono::milliseconds(100));
    EXPECT_EQ(bannerOpens, 0) << "no banner on the screen that the run's page replaces";
    EXPECT_EQ(top(), nullptr);
    EXPECT_TRUE(
        logged("Banner requested while the universe dialog is about to open — deferred until the dialog closes"));

    // The home screen after the run: its chooser alone, and the banner once it has closed.
    page.reset();
    settle();
    // The fake still stands at completed, so this start asks for no run and phaseOnFullStart has
    // no effect. The setup block is reached and opens the chooser.
    startUp();
    ASSERT_TRUE(eventually([&] { return chooserShown(); }));
    EXPECT_FALSE(bannerBelowTop());
    closeTop();
    settle();
    ASSERT_TRUE(eventually([&] { return bannerShown(); }));
    EXPECT_EQ(bannerOpens, 1);
    // A single route proves that the banner was not also opened a second time underneath.
    EXPECT_EQ(navigator().routes().size(), 1u);
}

TEST_F(HomeWidgetTest, ABannerClosedByATapOutsideOpensAgainUntilItIsConfirmed) {
    update->setPhase(Phase::completed);
    banner.set(LWBannerActiveStates::show);
    settle();
    startUp();
    ASSERT_TRUE(eventually([&] { return bannerShown(); }));
    // The tap closes the banner while its state is still show, so it comes back, and the count of
    // 2 tells the new one from the old.
    tapOutside();
    EXPECT_TRUE(eventually([&] { return bannerShown(); }));
    EXPECT_EQ(bannerOpens, 2);
    EXPECT_TRUE(screen()->dialogManager().isShowing());
    banner.set(LWBannerActiveStates::confirmed);
    // The same tap with the state at confirmed closes the banner for good. The dialog manager must
    // be free afterwards, or later dialogs would stay in its queue.
    tapOutside();
    EXPECT_EQ(top(), nullptr);
    EXPECT_EQ(bannerOpens, 2);
    EXPECT_FALSE(screen()->bannerDialogOpen());
    EXPECT_FALSE(screen()->dialogManager().isShowing());
}

TEST_F(HomeWidgetTest, ABannerStillCollectingAfter3SecondsDelaysTheChooserNoLonger) {
    update->setPhase(Phase::completed);
    selection.set(nothingSelected());
    banner.set(LWBannerActiveStates::collecting);
    settle();
    // Not startUp(), which would wait for work that cannot end while the clock stands still.
    open();
    // The wait for the banner holder is the only timer on the clock.
    ASSERT_TRUE(eventually([&] { return time.pendingTimers() > 0; }));
    EXPECT_EQ(chooserOpens, 0);
    // 2900 ms stay below the limit of 3 seconds and the next 200 ms bring the total to 3100, so
    // the chooser's appearance is tied to the limit itself.
    advance(std::chrono::milliseconds(2900));
    EXPECT_EQ(chooserOpens, 0);
    advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(logged("Banner cubit still collecting after 3s — proceeding without it"));
    ASSERT_TRUE(eventually([&] { return chooserShown(); }));
    // A later decision opens the banner through the listener once the chooser has closed.
    banner.set(LWBannerActiveStates::show);
    settle();
    EXPECT_FALSE(bannerShown());
    closeTop();
    settle();
    EXPECT_TRUE(eventually([&] { return bannerShown(); }));
}

TEST_F(HomeWidgetTest, TheBannerDialogRevealsItsContentAfterTwoSecondsOrWhenARouteOpensAbove) {
    update->setPhase(Phase::completed);
    banner.set(LWBannerActiveStates::show);
    settle();
    startUp();
    auto* dialog = dynamic_cast<PreloadHiddenBanner*>(top());
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isRevealed());
    EXPECT_TRUE(dialog->content()->isHidden());
    // The middle 80 % of the height.
    EXPECT_EQ(dialog->contentRect().top(), 60);
    // One tenth of 600 is left free above and below, so the content is 480 high. QRect::bottom()
    // is the last row inside the rectangle: 60 + 480 - 1 = 539.
    EXPECT_EQ(dialog->contentRect().bottom(), 539);
    // 1900 ms and then 200 more lie on either side of the two seconds.
    advance(std::chrono::milliseconds(1900));
    EXPECT_FALSE(dialog->isRevealed());
    advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(dialog->isRevealed());
    EXPECT_TRUE(dialog->content()->isVisible());
    // Once revealed, the content has to take clicks itself instead of letting them through.
    EXPECT_FALSE(dialog->content()->testAttribute(Qt::WA_TransparentForMouseEvents));

    banner.set(LWBannerActiveStates::confirmed);
    closeTop();
    settle();
    ASSERT_EQ(top(), nullptr);
    // Pushed by hand, without the home screen, and the clock is not moved from here on. Only the
    // route opened above it can cause the reveal.
    auto* again = new PreloadHiddenBanner(new QWidget());
    navigator().push(again).detach();
    settle();
    EXPECT_FALSE(again->isRevealed());
    showKitDialog(page.get(), new QWidget(), true, 0).detach();
    settle();
    EXPECT_TRUE(again->isRevealed());
}

TEST_F(HomeWidgetTest, AnAccountNetworkFailureOffersARetryOfTheLastLogin) {
    update->setPhase(Phase::completed);
    startUp();
    // Set after the start, since the page asks for the last login through a callback only when it
    // needs it.
    lastLogin = std::make_pair(std::string("ada@example.org"), std::string("secret"));
    // A failure that is not the network's shows nothing.
    user.set(std::make_shared<const UserAuthorizedError>(User(), Error::of(std::runtime_error("refused"))));
    settle();
    EXPECT_EQ(top(), nullptr);
    user.set(std::make_shared<const UserAuthorizedError>(
        User(), Error::of(LWNetworkException(Error::of(std::runtime_error("offline")), StackTrace()))));
    ASSERT_TRUE(eventually([&] { return top() != nullptr; }));
    auto* retry = test::childOf<GradientElevatedButton>(top());
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !logins.empty(); }));
    // By the time the login has been requested, the dialog has closed as well.
    EXPECT_EQ(top(), nullptr);
    EXPECT_EQ(logins, (std::vector<std::pair<std::string, std::string>>{{"ada@example.org", "secret"}}));

    // Every further failure shows it again; "Continue" only closes it.
    user.set(std::make_shared<const UserInitialError>(
        Error::of(LWNetworkException(Error::of(std::runtime_error("offline")), StackTrace()))));
    ASSERT_TRUE(eventually([&] { return top() != nullptr; }));
    const auto buttons = test::childrenOf<KitButton>(top());
    // The dialog has several buttons, so the wanted one is found by both type and text; the cast
    // gives null for the other kinds.
    auto found = std::find_if(buttons.begin(), buttons.end(), [](KitButton* b) {
        auto* round = dynamic_cast<RoundTextButton*>(b);
        return round != nullptr && round->text() == QStringLiteral("Continue");
    });
    ASSERT_NE(found, buttons.end());
    QTest::mouseClick(*found, Qt::LeftButton);
    settle();
    EXPECT_EQ(top(), nullptr);
    EXPECT_EQ(logins.size(), 1u);
}

TEST_F(HomeWidgetTest, QueuedErrorsAreShownOnlyOnceNoRunIsBusy) {
    update->setPhase(Phase::completed);
    startUp();
    EXPECT_EQ(configurationLoads, 1);
    exceptions.bump();
    ASSERT_TRUE(eventually([&] { return exceptionsShown == 1; }));
    // From here a run counts as busy, so the next error must wait although the one before was
    // shown at once.
    update->setPhase(Phase::backgroundDownload);
    exceptions.bump();
    settle();
    EXPECT_EQ(exceptionsShown, 1);
}

// A home page that the router replaced before its first frame reports so and does nothing.
TEST_F(HomeWidgetTest, AHomePageGoneBeforeItsFirstFrameReportsNotMountedAndStartsNothing) {
    selection.set(nothingSelected());
    LoreWellRouter router;
    router.resize(800, 600);
    router.addRoute("/", [this](const RouteState&) { return new HomePage(makeContext()); });
    router.addRoute("/other", [](const RouteState&) { return new QWidget(); });
    static_cast<QWidget&>(router).show();
    // Both moves are made before any event is processed, so the first page is replaced without
    // having had a frame.
    router.go("/");
    router.go("/other");
    settle();
    EXPECT_TRUE(logged("Not mounted")) << "the first step tells the exception handler";
    EXPECT_EQ(skinLoads, 0);
    EXPECT_TRUE(update->starts.empty());
    EXPECT_EQ(chooserOpens, 0);
}

// The screen replaced while the setup block waits for the banner: the wait ends while the
// page, gone from its route, still exists (Qt deletes it later), and nothing opens over the
// page that replaced it: neither the chooser that nothing selected asks for nor the banner
// that the holder decided on meanwhile.
TEST_F(HomeWidgetTest, AHomePageReplacedDuringTheBannerWaitOpensNothingOverItsSuccessor) {
    struct Case {
        const char* name;
        SelectionManagerStatePtr selection;
        Phase phase;
        LWBannerActiveStates decided;
    };
    // The first case would open the chooser and the second the banner. In the first, an idle phase
    // makes the page ask for a full run, but the fake then stays idle, so the setup block is not
    // skipped.
    const Case cases[] = {
        {"nothing selected, no banner", nothingSelected(), Phase::idle, LWBannerActiveStates::disabled},
        {"a universe selected, a banner due", selected(), Phase::completed, LWBannerActiveStates::show},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's counter runs on through the cases, so the wait below looks for one more
        // load than before.
        const int loadsBefore = skinLoads;
        selection.set(c.selection);
        update->setPhase(c.phase);
        banner.set(LWBannerActiveStates::collecting);
        settle();
        LoreWellRouter router;
        router.resize(800, 600);
        // Becomes null when Qt destroys the page, which lets the test tell a page that was only
        // replaced from one that is gone.
        QPointer<HomePage> home;
        router.addRoute("/", [this, &home](const RouteState&) {
            home = new HomePage(makeContext());
            return home.data();
        });
        router.addRoute("/other", [](const RouteState&) { return new QWidget(); });
        static_cast<QWidget&>(router).show();
        router.go("/");
        ASSERT_TRUE(eventually([&] { return skinLoads == loadsBefore + 1; }));
        settle();
        ASSERT_EQ(chooserOpens, 0) << "still waiting for the banner";
        // The wait's time limit is on the clock until the wait ends.
        const std::size_t waiting = time.pendingTimers();
        ASSERT_GT(waiting, 0u);
        router.go("/other");
        banner.set(c.decided);
        // Runs only the clock's due work and the dispatcher's queue, not Qt's event loop. The wait
        // can end this way while the replaced page, whose deletion is still pending, continues to
        // exist.
        for (int round = 0; round < 5; ++round) {
            time.flush();
            Dispatcher::instance().runPending();
        }
        // Exactly one timer fewer: the time limit was cancelled by the decision and did not run
        // out, since the clock has not moved.
        EXPECT_EQ(time.pendingTimers(), waiting - 1) << "the wait has ended";
        EXPECT_FALSE(home.isNull()) << "before the page was deleted";
        EXPECT_EQ(chooserOpens, 0);
        EXPECT_EQ(bannerOpens, 0);
        settle();
        // Carries out the pending deletions explicitly, so the remaining checks also cover what
        // the page does while it is destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(home.isNull());
        EXPECT_EQ(chooserOpens, 0);
        EXPECT_EQ(bannerOpens, 0);
        EXPECT_FALSE(logged("Not mounted"));
    }
}

TEST_F(HomeWidgetTest, TwoHomeScreensInOneRunCountOneStart) {
    update->setPhase(Phase::completed);
    startUp();
    page.reset();
    startUp();
    // The second page belongs to the same run of the program, as the preferences object was not
    // replaced, so the count stays at 1.
    EXPECT_EQ(preferences->appOpenCount(), 1);
    EXPECT_TRUE(preferences->firstAppOpenDate().has_value());
    EXPECT_TRUE(preferences->firstAppOpenDate()->ends_with("Z"));
}

TEST_F(HomeWidgetTest, TheOrchestratorReceivesTheStartAndResetEventsAndItsPhasesRouteTheScreen) {
    // The holders outlive the pages that read them.
    RecordingOrchestrator bloc;
    // A second holder is needed because the first stays at checkingPlan, which is not idle and
    // would make the next start do nothing.
    RecordingOrchestrator second;
    orchestrator = std::make_shared<OrchestratorHomeUpdate>(bloc);
    startUp();
    ASSERT_EQ(bloc.starts.size(), 1u);
    EXPECT_FALSE(bloc.starts[0].planResult.has_value());
    EXPECT_FALSE(bloc.starts[0].showSummary);
    EXPECT_FALSE(bloc.starts[0].deletesOnly);
    ASSERT_TRUE(eventually([&] { return !went.empty(); }));
    EXPECT_EQ(went, std::vector<std::string>{"/content_update"});
    page.reset();
    went.clear();

    // The automatic check off and the last pass recent: a reset ends the run at once.
    orchestrator = std::make_shared<OrchestratorHomeUpdate>(second);
    secure->values["autoContentUpdateCheckEnabled"] = "false";
    setLastEnforcement(hours(2));
    startUp();
    EXPECT_TRUE(second.starts.empty());
    ASSERT_TRUE(eventually([&] { return second.resets == 1; }));
    EXPECT_EQ(orchestrator->phase(), Phase::completed);
    EXPECT_TRUE(went.empty());
    // The page and then the adapter are released here, because the adapter refers to holders local
    // to this test, which are gone before TearDown runs.
    page.reset();
    orchestrator.reset();
}

TEST(HomeRules, TheEnforcementPassIsDueAfterMoreThanSixWholeDays) {
    // A fixed moment, so the result does not depend on when the test runs.
    const WallTime now = WallTime{} + std::chrono::hours(24 * 365 * 56);
    EXPECT_TRUE(isContentEnforcementDue(std::nullopt, now));
    EXPECT_TRUE(isContentEnforcementDue(now - hours(7 * 24), now));
    // One microsecond short of seven days is still only six whole days, and more than six are
    // needed.
    EXPECT_FALSE(isContentEnforcementDue(now - hours(7 * 24) + std::chrono::microseconds(1), now));
    EXPECT_FALSE(isContentEnforcementDue(now, now));
    // A last time in the future (a clock set back) is not due.
    EXPECT_FALSE(isContentEnforcementDue(now + hours(24 * 30), now));
}

TEST(HomeRules, TheDialogManagerOpensOneDialogAtATimeInOrder) {
    LWDialogManager manager;
    std::vector<int> opened;
    // The first request opens at once. The other two only join the queue, and their callbacks run
    // when a dismissal makes room.
    manager.showDialogIfNotShowing(nullptr, [&](const QWidget*) { opened.push_back(1); });
    manager.showDialogIfNotShowing(nullptr, [&](const QWidget*) { opened.push_back(2); });
    manager.showDialogIfNotShowing(nullptr, [&](const QWidget*) { opened.push_back(3); });
    EXPECT_EQ(opened, std::vector<int>{1});
    EXPECT_EQ(manager.pending(), 2u);
    manager.dismissDialog(nullptr);
    EXPECT_EQ(opened, (std::vector<int>{1, 2}));
    // The first of these two dismissals opens dialog 3. The second finds the queue empty, which is
    // what sets the manager back to not showing.
    manager.dismissDialog(nullptr);
    manager.dismissDialog(nullptr);
    EXPECT_EQ(opened, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(manager.isShowing());
}

}  // namespace
}  // namespace lw
