// The ordered start-up: the runner, the failure screen, the steps' own rules, the service
// locator's lazy registrations and the lifecycle streams.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bridge/vyx_method_channels.h"
#include "bridge_test_support.h"
#include "content/file_manager_factory.h"
#include "content/local_install_bloc.h"
#include "fake_asset_file_manager.h"
#include "fake_cloud_platform.h"
#include "fake_secure_store.h"
#include "screens/playback_controls.h"
#include "services/app_lifecycle_service.h"
#include "services/app_paths.h"
#include "services/cloud_uploads.h"
#include "services/lorewell_bloc_observer.h"
#include "services/lw_exceptions.h"
#include "services/service_locator.h"
#include "services/usage_tracker.h"
#include "shell/component_startup.h"
#include "shell/startup_failed_app.h"
#include "shell/startup_steps.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "test_support.h"
#include "uikit/app_lifecycle_observer.h"
#include "uikit/colors.h"
#include "update/update_orchestration_bloc.h"

namespace lw::test {
namespace {

// Records which steps ran; the one named `failing` throws.
class RecordingStep : public IStartup {
public:
    // An Error with an empty text stands for success, so a step built without `failure` ends
    // normally. The journal is held by reference and must outlive the step.
    RecordingStep(std::string name, std::vector<std::string>& journal, Error failure = Error())
        : m_name(std::move(name)), m_journal(journal), m_failure(std::move(failure)) {}
    Task<void> start() override {
        // Written before the wait, so a name in the journal means that the step has begun, not
        // that it has ended. The order test relies on this.
        m_journal.push_back(m_name);
        co_await delay(std::chrono::milliseconds(10));  // steps do wait for things
        if (!m_failure.text().empty()) {
            m_failure.rethrow();
        }
    }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
    Error m_failure;
};

// Keeps the kind of each reported event and drops its data, so tests can compare the whole
// sequence.
class StartupRecordingUsage : public UsageApplicationBase {
public:
    void report(UsageEvent event, const UsageData&) override { events.push_back(event); }
    std::vector<UsageEvent> events;
};

// The tracker, the locator, the exit hook and the main window are process-wide, so each test
// starts from reset ones and puts them back afterwards.
class StartupTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Reset first, then register: the other way round, the reset would drop the recorder.
        UsageTracker::resetInstance();
        UsageTracker::instance().registerApplication(usage);
        ServiceLocator::instance().reset();
    }
    void TearDown() override {
        ServiceLocator::instance().reset();
        UsageTracker::resetInstance();
        // Removes an exit callback that may refer to locals of a test that has ended.
        StartupFailedApp::setExitProcess({});
        DesktopWindow::instance().setMainWindow(nullptr);
        AppTest::TearDown();
    }

    // Builds one RecordingStep per name and gives `failure` to the step whose name equals
    // `failing`. With the default empty name no step matches and the run succeeds.
    Main::StepList steps(const std::vector<std::string>& names, const std::string& failing = "",
                         Error failure = Error::of(LWException("step failed"))) {
        Main::StepList list;
        for (const auto& name : names) {
            list.push_back(std::make_unique<RecordingStep>(name, journal, name == failing ? failure : Error()));
        }
        return list;
    }

    // Runs Main with the given steps; the root it showed.
    QWidget* runMain(Main::StepList list) {
        // The list holds unique_ptrs and cannot be copied, so the step factory captures a shared
        // pointer to it and stays copyable itself. The list is moved out on the first call, so the
        // factory is good for one run.
        auto shared = std::make_shared<Main::StepList>(std::move(list));
        // `shown` takes ownership of whatever root Main presents, be it the plain widget or the
        // failure screen.
        Main main([this](QWidget* root) { shown.reset(root); }, [] { return new QWidget; });
        main.setSteps([shared] { return std::move(*shared); });
        Task<void> run = main.run();
        // One simulated second is far more than the steps need: three of them wait 10 ms each, 30
        // ms in total.
        time.advance(std::chrono::seconds(1));
        EXPECT_TRUE(run.isDone());
        run.result();
        // The fixture keeps ownership, so callers must not delete the widget. It is null when Main
        // showed no root.
        return shown.get();
    }

    std::shared_ptr<StartupRecordingUsage> usage = std::make_shared<StartupRecordingUsage>();
    std::vector<std::string> journal;
    std::unique_ptr<QWidget> shown;
};

struct ObservedProbeState : LWBaseState {
    ObservedProbeState() : LWBaseState("Bloc:ObservedProbe") {}
};

// Takes the orchestrator's events and changes nothing.
class ObservedProbe : public Bloc<std::shared_ptr<const LWBaseState>> {
public:
    ObservedProbe() : Bloc(std::make_shared<ObservedProbeState>()) {
        on<EvaluateFlowEvent>([](const EvaluateFlowEvent&, Emit&) -> Task<void> { co_return; });
        on<FinishUpdateOrchestrationEvent>(
            [](const FinishUpdateOrchestrationEvent&, Emit&) -> Task<void> { co_return; });
    }
};

// The observer step installs a logger for bloc events that leaves out EvaluateFlowEvent. Both
// events go through the same probe, so the filter is the one difference between them.
TEST_F(StartupTest, TheObserverStepLogsNoRunEvaluations) {
    initLogger();
    Task<void> step = BlocObserverStartup().start();
    time.flush();
    ASSERT_TRUE(step.isDone());
    {
        // The probe has its own scope, so it is destroyed while the observer is still installed.
        ObservedProbe probe;
        probe.add(EvaluateFlowEvent());
        probe.add(FinishUpdateOrchestrationEvent());
        time.flush();
    }
    // The observer is a static of BlocBase and would otherwise stay in place for later tests.
    BlocBase::setObserver(nullptr);
    bool evaluation = false;
    bool finish = false;
    for (const std::string& line : logLines()) {
        evaluation |= line.find("onEvent: 'EvaluateFlowEvent'") != std::string::npos;
        finish |= line.find("onEvent: 'FinishUpdateOrchestrationEvent'") != std::string::npos;
    }
    // The counter-check: if nothing were logged at all, the missing evaluation line below would
    // prove nothing.
    EXPECT_TRUE(finish) << "the observer logs the other events";
    EXPECT_FALSE(evaluation);
}

TEST_F(StartupTest, StepsRunOneAfterAnotherInListOrder) {
    ComponentStartup startup(steps({"a", "b", "c"}));
    // Calling startup() already runs the first step up to its wait, which is why "a" is in the
    // journal before time has moved.
    Task<void> run = startup.startup();
    // Each step waits before it ends; the next must not have begun meanwhile.
    EXPECT_EQ(journal, (std::vector<std::string>{"a"}));
    // At 10 ms "a" ends and "b" begins. The further 20 ms carry the run through the end of "b" at
    // 20 ms and of "c" at 30 ms.
    time.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b"}));
    time.advance(std::chrono::milliseconds(20));
    ASSERT_TRUE(run.isDone());
    run.result();
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(StartupTest, TheFirstFailureEndsTheRunAndReachesTheCallerUnchanged) {
    ComponentStartup startup(steps({"a", "b", "c"}, "b", Error::of(VyxApiErrorException("API call error (x): y"))));
    Task<void> run = startup.startup();
    time.advance(std::chrono::seconds(1));
    ASSERT_TRUE(run.isDone());
    // The type must survive the trip through the runner, because the failure screen picks its
    // message by it.
    EXPECT_THROW(run.result(), VyxApiErrorException);
    // "b" is listed because it began before it failed; "c" must never begin.
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b"}));
}

TEST_F(StartupTest, AFailedStartShowsTheFailureScreenAndRecordsNoStart) {
    initLogger();
    QWidget* root = runMain(steps({"a", "b", "c"}, "b"));
    auto* failed = dynamic_cast<StartupFailedApp*>(root);
    ASSERT_NE(failed, nullptr);
    auto* details = failed->findChild<QLabel*>(QStringLiteral("startup_failed_details"));
    ASSERT_NE(details, nullptr);
    // The text is that of the default error from steps(). The log path follows because
    // initLogger() ran first.
    EXPECT_TRUE(details->text().startsWith(QStringLiteral("step failed\n\nLog file: ")))
        << details->text().toStdString();
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b"}));
    // AppStart belongs to a start that succeeded; a failed one must not count as a start.
    EXPECT_TRUE(usage->events.empty());
    bool reported = false;
    for (const auto& line : logLines()) {
        reported = reported || line.find("App startup failed") != std::string::npos;
    }
    EXPECT_TRUE(reported);
}

TEST_F(StartupTest, ASuccessfulStartRecordsTheStartOnceThenShowsTheRoot) {
    QWidget* root = runMain(steps({"a", "b"}));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(dynamic_cast<StartupFailedApp*>(root), nullptr);
    // Comparing the whole list catches a second AppStart as well as a missing one.
    EXPECT_EQ(usage->events, (std::vector<UsageEvent>{UsageEvent::AppStart}));
}

// A provider creator that throws while the root is first built (a store that cannot open):
// the toolkit's error, not a failure of the whole program, and the window gets its root.
TEST_F(StartupTest, ARootWhoseEagerProviderThrowsIsReportedAsAToolkitError) {
    initLogger();
    auto shared = std::make_shared<Main::StepList>(steps({"a"}));
    // The return type is spelled out because the body has no return statement, and the lambda
    // would otherwise be deduced to return void.
    Main main([this](QWidget* root) { shown.reset(root); },
              []() -> QWidget* { throw LWException("The alias store cannot open"); });
    main.setSteps([shared] { return std::move(*shared); });
    Task<void> run = main.run();
    time.advance(std::chrono::seconds(1));
    ASSERT_TRUE(run.isDone());
    // The error is dealt with inside Main: the run itself ends normally and a substitute root is
    // shown.
    EXPECT_FALSE(run.hasError());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), "root_build_failed");
    bool toolkit = false;
    // Lines with "main function" mark the top-level error path, which this error must not reach.
    bool topLevel = false;
    for (const auto& line : logLines()) {
        toolkit = toolkit || line.find("Toolkit framework exception") != std::string::npos;
        topLevel = topLevel || line.find("main function") != std::string::npos;
    }
    EXPECT_TRUE(toolkit);
    EXPECT_FALSE(topLevel);
    EXPECT_TRUE(uncaught.empty());
}

// The steps are constructed but not started. Comparing type names in sequence makes a moved, added
// or dropped step fail here.
TEST_F(StartupTest, TheFifteenStepsComeInTheirOrder) {
    const Main::StepList list = Main::defaultSteps();
    std::vector<std::string> names;
    for (const auto& step : list) {
        names.push_back(typeName(*step));
    }
    const std::vector<std::string> expected = {
        "WidgetsToolkitBindingStartup", "DesktopWindowStartup",    "PreferencesStartup",
        "FileManagerStartup",           "LoggerStartup",           "ServiceLocatorStartup",
        "SystemOrientationStartup",     "EngineStartup",           "FiresbaseStartup",
        "BlocObserverStartup",          "PreseededContentStartup", "VaultStartup",
        "IosDisableBackupStartup",      "MiscellaneousStartup",    "IosIntentStartup"};
    EXPECT_EQ(names, expected);
}

// `audioDevice` says whether the error should bring up the advice on audio output instead of the
// general message.
struct StartupFailureCase {
    const char* name;
    Error error;
    bool audioDevice;
};

TEST_F(StartupTest, TheFileManagerStepRemovesExtractionFoldersOfAnEarlierRunButNotWhatAJournalNeeds) {
    const std::filesystem::path extractionRoot = AppPaths::getApplicationCacheDirectory() / "lw_temp";
    std::filesystem::create_directories(extractionRoot / "0a1b2c" / "sub");
    std::ofstream(extractionRoot / "0a1b2c" / "sub" / "payload.bin") << "left by a failed install";
    // A neighbour in the same cache folder, to show that the cleanup is limited to lw_temp.
    const std::filesystem::path sibling = AppPaths::getApplicationCacheDirectory() / "shared_presets";
    std::filesystem::create_directories(sibling);
    PersistentStorage::resetInstance(std::make_shared<InMemorySecureStore>());
    Preferences::resetInstance();
    PreferencesStartup preferences;
    Task<void> loaded = preferences.start();
    // The predicate also flushes the test's clock on each try, so that work queued there runs
    // while pumpUntil waits for the rest.
    ASSERT_TRUE(pumpUntil([&] {
        time.flush();
        return loaded.isDone();
    }));
    loaded.result();
    FileManagerStartup step;
    Task<void> started = step.start();
    ASSERT_TRUE(pumpUntil([&] {
        time.flush();
        return started.isDone();
    }));
    started.result();
    EXPECT_FALSE(std::filesystem::exists(extractionRoot));
    EXPECT_TRUE(std::filesystem::exists(sibling));

    // A Private Install killed half-way: its journal and the packages it names lie in the
    // private install folder, which the next start's cleanup leaves for the journal's resume.
    auto factory = ServiceLocator::instance().get<FileManagerFactory>();
    // The private install folder is asked for after init() has finished for the environment.
    Task<void> folders = factory->init(EnvironmentKey::production);
    ASSERT_TRUE(pumpUntil([&] {
        time.flush();
        return folders.isDone();
    }));
    folders.result();
    const std::filesystem::path installFolder = factory->createLocalInstallFileManager()->rootDirectory();
    const std::filesystem::path package = installFolder / "demo_sfx_coin_purse.zip";
    std::ofstream(package) << "package bytes";
    const std::filesystem::path journal = PrivateImportJournal::fileIn(installFolder);
    // The pieces join to {"candidates": ["<folder>/demo_sfx_coin_purse.zip"]}, a journal that
    // names the one package written above.
    std::ofstream(journal) << R"({"candidates": [")" << package.string() << R"("]})";
    // The first start removed lw_temp, so it is made again; otherwise the check after the second
    // start would pass with nothing to clean.
    std::filesystem::create_directories(extractionRoot / "demo_sfx_coin_purse");
    // The next start is a new process: the path provider of this one is gone.
    factory.reset();
    // The step registers the factory itself, as the lookup above shows, so the old entries have to
    // go before it runs a second time.
    ServiceLocator::instance().unregister<FileManagerFactory>();
    ServiceLocator::instance().unregister<LWIAppPathProvider>();
    FileManagerStartup nextStart;
    Task<void> restarted = nextStart.start();
    ASSERT_TRUE(pumpUntil([&] {
        time.flush();
        return restarted.isDone();
    }));
    restarted.result();
    EXPECT_FALSE(std::filesystem::exists(extractionRoot));
    EXPECT_TRUE(std::filesystem::exists(package));
    // Reading the journal back shows that its content survived and not just the file.
    Task<std::optional<PrivateImportJournal>> read = PrivateImportJournal::read(journal);
    ASSERT_TRUE(pumpUntil([&] {
        time.flush();
        return read.isDone();
    }));
    const std::optional<PrivateImportJournal> kept = read.result();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->candidates, std::vector<std::filesystem::path>{package});
    // The fixture's own TearDown names neither of these, so the test drops the in-memory store and
    // the preferences read from it.
    Preferences::resetInstance();
    PersistentStorage::resetInstance();
}

TEST_F(StartupTest, OnlyTheOutputDevicesBridgeFailuresGetTheAudioAdvice) {
    // Two conditions must meet: the error is a VyxApiErrorException and its text names an
    // AudioDevice call. The fourth row has the words without the type, the third the type without
    // the words.
    const StartupFailureCase cases[] = {
        {"device init", Error::of(VyxApiErrorException("API call error (AudioDevice.init): audioDeviceInitFailed")),
         true},
        {"device start", Error::of(VyxApiErrorException("API call error (AudioDevice.start): operationFailed")), true},
        {"other engine call", Error::of(VyxApiErrorException("API call error (Engine.startup): operationFailed")),
         false},
        {"not the bridge's", Error::of(LWException("AudioDevice.init went wrong")), false},
        {"plain text", Error("AudioDevice"), false},
    };
    for (const StartupFailureCase& c : cases) {
        EXPECT_EQ(StartupFailedApp::_isAudioDeviceError(c.error), c.audioDevice) << c.name;
        const QString message = StartupFailedApp::messageFor(c.error);
        EXPECT_EQ(message.startsWith(QStringLiteral("No audio output device could be opened.\n\nPlease check")),
                  c.audioDevice)
            << c.name;
        // The general message is compared in full and the audio advice by its beginning, so
        // together the two checks allow exactly one of them per error.
        EXPECT_EQ(
            message == QStringLiteral("An error occurred while starting Lorewell.\n\nPlease start the app again."),
            !c.audioDevice)
            << c.name;
    }
}

TEST_F(StartupTest, DetailsAreTrimmedAndNameTheLogOnlyOnceItIsOpen) {
    const Error error("\n  Secret Service unavailable \t\n");
    // This has to come before initLogger(): with no open log, the details end after the trimmed
    // error text.
    EXPECT_EQ(StartupFailedApp::detailsFor(error), QStringLiteral("Secret Service unavailable"));
    initLogger();
    EXPECT_EQ(StartupFailedApp::detailsFor(error),
              QStringLiteral("Secret Service unavailable\n\nLog file: ") + QString::fromStdString(Logger::logPath()));
}

TEST_F(StartupTest, FailureScreenWidgetCloseEndsTheProcessWithOne) {
    std::vector<int> codes;
    // Replaces the real exit, which would end the test program, and records the code instead.
    StartupFailedApp::setExitProcess([&](int code) { codes.push_back(code); });
    StartupFailedApp screen(Error::of(VyxApiErrorException("API call error (AudioDevice.init): x")));
    screen.resize(375, 667);
    screen.show();
    auto* title = screen.findChild<QLabel*>(QStringLiteral("startup_failed_title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Lorewell could not start"));
    auto* details = screen.findChild<QLabel*>(QStringLiteral("startup_failed_details"));
    ASSERT_NE(details, nullptr);
    // The user must be able to select the details with the mouse to copy them.
    EXPECT_TRUE(details->textInteractionFlags() & Qt::TextSelectableByMouse);
    QWidget* close = screen.findChild<QWidget*>(QStringLiteral("startup_failed_close"));
    ASSERT_NE(close, nullptr);
    const QPointF centre = QRectF(close->rect()).center();
    // The click is made of a press and a release at the centre, each with its local and global
    // position.
    QMouseEvent press(QEvent::MouseButtonPress, centre, close->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(close, &press);
    // The released button is still the left one, but the set of buttons held down is empty by
    // then.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, close->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(close, &release);
    EXPECT_EQ(codes, (std::vector<int>{1}));
    // Closing the failure screen reports AppExit, although no AppStart was ever recorded.
    EXPECT_EQ(usage->events, (std::vector<UsageEvent>{UsageEvent::AppExit}));
}

// The lookups the start-up relies on.
struct StartupCounted {
    // Static, so the count outlives the objects; a test has to set it to zero before relying on
    // it.
    static inline int created = 0;
    StartupCounted() { ++created; }
};

TEST_F(StartupTest, LazyRegistrationsAreCreatedAtTheFirstLookupAndKept) {
    ServiceLocator& locator = ServiceLocator::instance();
    StartupCounted::created = 0;
    locator.registerLazySingleton<StartupCounted>([] { return std::make_shared<StartupCounted>(); });
    EXPECT_TRUE(locator.isRegistered<StartupCounted>());
    // A lazy entry is registered at once but becomes ready with its first lookup, which runs the
    // creator.
    EXPECT_FALSE(locator.isReady<StartupCounted>());
    EXPECT_EQ(StartupCounted::created, 0);
    auto first = locator.get<StartupCounted>();
    auto second = locator.get<StartupCounted>();
    EXPECT_EQ(first, second);
    EXPECT_EQ(StartupCounted::created, 1);
    // This type is known to the usage tracker but not to the locator, and looking up an
    // unregistered type throws.
    EXPECT_THROW(locator.get<StartupRecordingUsage>(), LWException);
}

struct RotateCase {
    const char* name;
    QSizeF size;
    bool mayRotate;
};

TEST_F(StartupTest, OnlyAShorterSideOfAtLeast600MayRotate) {
    // The smaller of width and height decides: 1280x599 gives 599 and fails, 600x1280 gives 600
    // and just passes. A default QSizeF is invalid, with both sides at -1.
    const RotateCase cases[] = {
        {"empty", QSizeF(), false},
        {"599 short side", QSizeF(1280, 599), false},
        {"600 short side", QSizeF(600, 1280), true},
        {"phone", QSizeF(375, 667), false},
    };
    for (const RotateCase& c : cases) {
        EXPECT_EQ(SystemOrientationStartup::mayRotate(c.size), c.mayRotate) << c.name;
    }
    EXPECT_EQ(SystemOrientationStartup::allowedOrientations(false).size(), 2u);
    EXPECT_EQ(SystemOrientationStartup::allowedOrientations(true).size(), 4u);
}

TEST_F(StartupTest, OrientationWidgetLogsOnlyWhenTheResultChanges) {
    initLogger();
    QWidget window;
    window.resize(800, 700);
    window.show();  // a hidden window gets its resize events only when shown
    // The step works on the window set here, so it must be known before start().
    DesktopWindow::instance().setMainWindow(&window);
    SystemOrientationStartup step;
    Task<void> start = step.start();
    time.flush();
    ASSERT_TRUE(start.isDone());
    start.result();
    // The shorter sides run 700, 650, 500 against the limit of 600. The first gives the initial
    // "true" line, the second changes nothing and stays silent, the third logs "false".
    window.resize(900, 650);  // still may rotate
    window.resize(500, 650);  // no longer
    QCoreApplication::processEvents();
    time.flush();
    std::vector<std::string> screenLines;
    for (const auto& line : logLines()) {
        if (const auto at = line.find("Screen "); at != std::string::npos) {
            // Cuts off whatever the logger writes before the message, so the lines can be compared
            // exactly.
            screenLines.push_back(line.substr(at));
        }
    }
    EXPECT_EQ(screenLines,
              (std::vector<std::string>{"Screen 800x700: may rotate: true", "Screen 500x650: may rotate: false"}));
    // The last size is too narrow, so the step has fallen back to the two orientations of a window
    // that may not rotate.
    EXPECT_EQ(step.requestedOrientations().size(), 2u);
}

TEST_F(StartupTest, AStoredDeviceIdIsDecodedOrIgnoredWithAWarning) {
    initLogger();
    // A missing and an empty id mean that no device was chosen, and they give no warning.
    EXPECT_FALSE(EngineStartup::decodeSelectedDeviceId(std::nullopt));
    EXPECT_FALSE(EngineStartup::decodeSelectedDeviceId(std::string()));
    // The id is stored as Base64 and decoded to bytes; this one spells "Speakers".
    const auto decoded = EngineStartup::decodeSelectedDeviceId(std::string("U3BlYWtlcnM="));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), "Speakers");
    EXPECT_FALSE(EngineStartup::decodeSelectedDeviceId(std::string("not base64!")));
    int warnings = 0;
    for (const auto& line : logLines()) {
        // Adds 1 for a matching line and 0 otherwise. The single warning comes from the text that
        // is not Base64.
        warnings += line.find("Selected audio device id could not be decoded, using default: ") != std::string::npos;
    }
    EXPECT_EQ(warnings, 1);
}

// Prepares what EngineStartup meets when it runs alone: answered channels, loaded preferences, an
// asset file manager, a recording cloud platform and a fixed online state.
class EngineStartupLogTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        initLogger();
        answerEveryChannelCallWithNull(channels);
        // The in-memory store goes in before the preferences are loaded, so that they read from
        // it.
        PersistentStorage::resetInstance(std::make_shared<InMemorySecureStore>());
        Preferences::resetInstance();
        Task<void> loading = preferences.load();
        ASSERT_TRUE(pumpUntil([&] {
            time.flush();
            return loading.isDone();
        }));
        // Emptied before the asset file manager is registered, since reset() would remove it
        // again.
        ServiceLocator::instance().reset();
        ServiceLocator::instance().registerSingleton<IAssetFileManager>(
            std::make_shared<FolderAssetFileManager>("/data/content"));
        setCloudPlatform(cloud);
        Util::setConnectivityMonitor(std::make_shared<FixedConnectivity>(std::vector<std::string>{"online"}));
        // Clears a platform check left by an earlier engine start. The test below needs the state
        // in which the log cannot be sent yet.
        CrashReports::setEnginePlatformCheck({});
    }
    void TearDown() override {
        // These hooks and platforms are process-wide and would otherwise reach into the next test.
        CrashReports::setEnginePlatformCheck({});
        DesktopShutdown::setAudioDeviceStopper({});
        Util::setConnectivityMonitor(nullptr);
        setCloudPlatform(nullptr);
        ServiceLocator::instance().reset();
        Preferences::resetInstance();
        PersistentStorage::resetInstance();
        BridgeTest::TearDown();
    }

    // The failure of the log upload, or "" when it went through with this start's log.
    std::string logUploadFailure() {
        Task<std::pair<std::string, std::string>> upload = CrashReports::instance().uploadLogToStorage();
        settle();
        // Each outcome has its own text: still waiting, failed with an error, or finished with a
        // file other than the current log. A caller that expects failure therefore just compares
        // with "".
        if (!upload.isDone()) return "not done";
        if (upload.hasError()) return Error(upload.error()).text();
        return upload.result().first == Logger::logPath() ? "" : "another log: " + upload.result().first;
    }

    VyxMethodChannels channels;
    // Declared after `channels`, which it refers to: members are destroyed in reverse order, so
    // the scope ends first.
    ScopedVyxMethodChannels channelScope{channels};
    Preferences preferences;
    std::shared_ptr<RecordingCloudPlatform> cloud = std::make_shared<RecordingCloudPlatform>();
};

// An output device that never opens ends the engine's start; the error report that follows
// must be able to send the log that tells why.
TEST_F(EngineStartupLogTest, TheLogCanBeSentFromThePlatformsStartOnNotOnlyAfterTheWholeEngineStart) {
    EXPECT_NE(logUploadFailure(), "") << "before the engine's platform there is no engine log";
    // Five answers for repeated attempts to open the device. The loop below moves the clock by 400
    // ms four times, so that the waits between the attempts can run out.
    fake.resultSequence["VyxPlatform_AudioDevice_Init"] = {6, 6, 6, 6, 5};
    EngineStartup step;
    Task<void> starting = step.start();
    settle();
    for (int wait = 0; wait < 4; ++wait) {
        time.advance(std::chrono::milliseconds(400));
        settle();
    }
    EXPECT_EQ(failureOf(starting),
              "Exception: API call error (AudioDevice.init): VyxNativeApiCallResult.audioDeviceNotFound");
    // The start has failed, yet the upload now works: the engine's platform was already up when
    // the device could not be opened.
    EXPECT_EQ(logUploadFailure(), "");
}

TEST_F(StartupTest, ThePreferencesStepAppliesTheStoredSwitches) {
    auto store = std::make_shared<InMemorySecureStore>();
    store->values = {{"useOldColorPalette", "true"},
                     {"devForceStandardLayout", "true"},
                     {"devPreferPrivateAssets", "false"},
                     {"devEnablePulsatingPlayButton", "false"}};
    // The store is replaced before the preferences are reset, so the step creates preferences that
    // read these values. The switches are stored as the texts "true" and "false".
    PersistentStorage::resetInstance(store);
    Preferences::resetInstance();
    PreferencesStartup step;
    Task<void> start = step.start();
    ASSERT_TRUE(pumpUntil([&] {
        time.flush();
        return start.isDone();
    }));
    start.result();
    // Colours of the old palette, which the stored useOldColorPalette selects. Applying `false`
    // further down brings light3 back to plain white.
    EXPECT_EQ(MainColors::light3, 0xFFD5D2E2u);
    EXPECT_EQ(MainColors::ultraLight, 0xFFF0EDFFu);
    EXPECT_FALSE(GlobalData::instance().general.preferPrivateAssets());
    // The play button reads the stored switch from the first frame on.
    EXPECT_FALSE(DisplaySwitches::enablePulsatingPlayButton);
    EXPECT_FALSE(enablePulsatingPlayButton);
    // The switch exists in two places and the step sets both, so both are put back by hand for
    // later tests.
    enablePulsatingPlayButton = true;
    DisplaySwitches::enablePulsatingPlayButton = true;
    EXPECT_TRUE(ServiceLocator::instance().isRegistered<Preferences>());
    MainColors::applyPalette(false);
    EXPECT_EQ(MainColors::light3, 0xFFFFFFFFu);
    Preferences::resetInstance();
    PersistentStorage::resetInstance();
}

TEST_F(StartupTest, ResumedTwiceGivesTwoEventsPausedAndHiddenNone) {
    initLogger();
    AppLifecycleService service;
    int resumed = 0;
    int detached = 0;
    Subscription a = service.onResumed().listen([&](const LifecycleSignal&) { ++resumed; });
    Subscription b = service.onDetached().listen([&](const LifecycleSignal&) { ++detached; });
    for (AppLifecycleState state : {AppLifecycleState::resumed, AppLifecycleState::paused, AppLifecycleState::hidden,
                                    AppLifecycleState::resumed, AppLifecycleState::detached}) {
        service._onStateChange(state);
    }
    // Listeners are reached through the dispatcher, so the counters are read after its pending
    // work has run.
    Dispatcher::instance().runPending();
    // The second resumed state is delivered again even though its value was seen before; paused
    // and hidden reach neither listener.
    EXPECT_EQ(resumed, 2);
    EXPECT_EQ(detached, 1);
    int lines = 0;
    for (const auto& line : logLines()) {
        lines += line.find("App lifecycle state: ") != std::string::npos;
    }
    // One line per state passed in, including paused and hidden, which raise no event on these two
    // streams.
    EXPECT_EQ(lines, 5);
    EXPECT_EQ(lifecycleStateOf(Qt::ApplicationSuspended), AppLifecycleState::paused);
    EXPECT_EQ(lifecycleStateOf(Qt::ApplicationActive), AppLifecycleState::resumed);
}

TEST_F(StartupTest, LifecycleObserverWidgetRunsItsActionOnlyWhenDetached) {
    initLogger();
    int calls = 0;
    auto* child = new QWidget;
    AppLifecycleObserver observer(child, [&]() -> Task<void> {
        ++calls;
        co_return;
    });
    observer.show();
    observer.resize(300, 200);
    // The observer stretches its child over its whole area, so wrapping a widget does not change
    // the layout.
    EXPECT_EQ(child->geometry(), QRect(0, 0, 300, 200));
    // Inactive must not trigger the action; detached runs it once, straight from the call and
    // without a turn of the event loop.
    observer.didChangeAppLifecycleState(AppLifecycleState::inactive);
    EXPECT_EQ(calls, 0);
    observer.didChangeAppLifecycleState(AppLifecycleState::detached);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace lw::test
