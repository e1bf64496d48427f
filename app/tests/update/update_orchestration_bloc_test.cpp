// The update orchestrator followed phase by phase over stand-in download and install holders
// that answer the orchestrator's events the way the real ones do, and stand-ins for the
// player, the catalogue and the plan.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QTest>

#include <filesystem>
#include <fstream>

#include "content/content_install_service_factory.h"
#include "database/vault_startup.h"
#include "model/configuration_repository.h"
#include "presets/universe_service.h"
#include "presets/user_preset_file_manager.h"
#include "services/global_data.h"
#include "services/service_locator.h"
#include "shell/update_page_startup.h"
#include "storage/preferences.h"
#include "test_support.h"
#include "uikit/buttons.h"
#include "uikit/kit_fonts.h"
#include "update/content_enforcement.h"
#include "update/lw_map_update_service.h"
#include "update/update_orchestration_bloc.h"
#include "update/update_pages.h"
#include "update_plan_test_support.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using Phase = UpdateOrchestrationPhase;
using test::PlanAlias;

// An event of the tests' own that puts the fake holder into a given state. It goes through the
// same event handling as the real requests, so listeners see an ordinary state change.
struct SetDownloadState : DownloadEvent {
    explicit SetDownloadState(DownloadStatePtr next) : next(std::move(next)) {}
    DownloadStatePtr next;
};

// Answers like the download holder: a loaded plan waits for confirmation, a start confirms
// its tasks; how the transfers end is up to the test (or to `onStart`).
class FakeDownloadHolder : public Bloc<DownloadStatePtr> {
public:
    // With hold the transfers stay queued until the test ends them; complete and fail end them
    // inside the start handler, for passes in which the test has no chance to step in.
    enum class OnStart { hold, complete, fail };

    FakeDownloadHolder() : Bloc(std::make_shared<const DownloadState>()) {
        // The fields are built from scratch, so tasks of an earlier plan are dropped, and the
        // confirmed flag stays unset, which puts the holder in its confirmation phase.
        on<LoadPlanEvent>([this](const LoadPlanEvent& event, Emit& emit) -> Task<void> {
            received.push_back("LoadPlan");
            DownloadState::Fields fields;
            for (const auto& candidate : event.plan.candidates) {
                fields.tasks.emplace_back(candidate, DownloadTask{candidate, DownloadQueued{}});
            }
            fields.totalSize = event.plan.totalSize;
            emit(std::make_shared<const DownloadState>(fields));
            co_return;
        });
        on<StartDownloadsEvent>([this](const StartDownloadsEvent& event, Emit& emit) -> Task<void> {
            received.push_back("StartDownloads");
            // Starts from the current tasks and adds the candidates that are not among them, so a
            // start also works for packages that no plan has loaded before.
            DownloadState::Fields fields = state()->f;
            for (const auto& candidate : event.candidates) {
                if (!state()->holds(candidate)) {
                    fields.tasks.emplace_back(candidate, DownloadTask{candidate, DownloadQueued{}});
                }
            }
            fields.confirmed = true;
            emit(std::make_shared<const DownloadState>(fields));
            // finished() builds on state(), so the confirmed tasks must have been emitted before
            // it is called; otherwise the end state would lack the tasks added just now.
            if (onStart == OnStart::complete) emit(finished(false));
            if (onStart == OnStart::fail) emit(finished(true));
            co_return;
        });
        on<ReleasePlanEvent>([this](const ReleasePlanEvent&, Emit& emit) -> Task<void> {
            received.push_back("ReleasePlan");
            emit(std::make_shared<const DownloadState>());
            co_return;
        });
        on<CancelDownloadsEvent>([this](const CancelDownloadsEvent&, Emit& emit) -> Task<void> {
            // The first argument is the background flag, left as it is here, and the second marks
            // the downloads as cancelled. The tasks stay until the plan is released.
            emit(state()->copyWith(std::nullopt, true));
            co_return;
        });
        on<MoveToBackground>([this](const MoveToBackground&, Emit& emit) -> Task<void> {
            emit(state()->copyWith(true));
            co_return;
        });
        on<ClearBackgroundFlagEvent>([this](const ClearBackgroundFlagEvent&, Emit& emit) -> Task<void> {
            received.push_back("ClearBackgroundFlag");
            emit(state()->copyWith(false));
            co_return;
        });
        on<SetDownloadState>([](const SetDownloadState& event, Emit& emit) -> Task<void> {
            emit(event.next);
            co_return;
        });
    }

    // Every task completed (or failed).
    DownloadStatePtr finished(bool failed) const {
        // Works on a copy of the current fields, so the confirmed flag and the total size carry
        // over and only the outcome of each task changes. The path of a completed task is just
        // text built from the content hash; the fake install holder does not open it.
        DownloadState::Fields fields = state()->f;
        for (auto& [candidate, task] : fields.tasks) {
            if (failed) {
                task.kind = DownloadFailed{};
            } else {
                task.kind = DownloadCompleted{"/downloads/" + candidate->contentHash()};
            }
        }
        return std::make_shared<const DownloadState>(fields);
    }
    // The end state is computed when this is called, not when the event is handled, so start the
    // downloads first.
    void finishAll(bool failed = false) { add(SetDownloadState(finished(failed))); }

    OnStart onStart = OnStart::hold;
    // The handled requests in order. Cancelling, moving to the background and setting a state
    // directly leave no entry.
    std::vector<std::string> received;
};

// The counterpart of SetDownloadState for the install holder, used where a test ends a held
// installation itself.
struct SetInstallState : InstallEvent {
    explicit SetInstallState(InstallStatePtr next) : next(std::move(next)) {}
    InstallStatePtr next;
};

// Answers like the install holder: candidates added without the start flag wait for a
// confirmation; a started installation ends as `onStart` says.
class FakeInstallHolder : public Bloc<InstallStatePtr> {
public:
    enum class OnStart { hold, complete, fail };

    FakeInstallHolder() : Bloc(std::make_shared<const InstallState>()) {
        on<AddInstallCandidatesEvent>([this](const AddInstallCandidatesEvent& event, Emit& emit) -> Task<void> {
            received.push_back(event.start ? "AddInstallCandidates(start)" : "AddInstallCandidates");
            // The new candidates replace the tasks held so far instead of joining them, so
            // packages left by an earlier run are gone once the next run adds its own.
            InstallTasks tasks;
            for (const auto& candidate : event.candidates) tasks.emplace_back(candidate, InstallQueued{});
            emit(std::make_shared<const InstallState>(tasks, event.start));
            if (event.start) emitOutcome(emit);
            co_return;
        });
        on<StartInstallationEvent>([this](const StartInstallationEvent&, Emit& emit) -> Task<void> {
            // The tasks stay as they are and only the start flag is set; the outcome is emitted
            // after it, from that new state.
            emit(state()->copyWith(std::nullopt, true));
            emitOutcome(emit);
            co_return;
        });
        on<FinishInstallationEvent>([this](const FinishInstallationEvent&, Emit& emit) -> Task<void> {
            received.push_back("FinishInstallation");
            emit(std::make_shared<const InstallState>());
            co_return;
        });
        // Only recorded: no state is emitted, so a request for the user presets cannot move the
        // run along in these tests.
        on<UserPresetInstallationEvent>([this](const UserPresetInstallationEvent&, Emit&) -> Task<void> {
            received.push_back("UserPresetInstallation");
            co_return;
        });
        on<SetInstallState>([](const SetInstallState& event, Emit& emit) -> Task<void> {
            emit(event.next);
            co_return;
        });
    }

    // Unlike the download fake, this one completes by default, so a test that needs to look at the
    // install phase has to set hold.
    OnStart onStart = OnStart::complete;
    std::vector<std::string> received;

private:
    // Reads the tasks from state(), so the handlers emit their started state before calling this.
    // With hold nothing is emitted and the installation stays in progress until the test sets a
    // state.
    void emitOutcome(Emit& emit) {
        if (onStart == OnStart::hold) return;
        InstallTasks tasks = state()->tasks;
        for (auto& [candidate, task] : tasks) {
            if (onStart == OnStart::fail) {
                task = InstallFailed{Error("broken package")};
            } else {
                task = InstallCompleted{};
            }
        }
        emit(state()->copyWith(tasks));
    }
};

// Keeps both the counts and the resulting state: `suspended` tells whether the player is paused
// now, while `suspends` and `resumes` show whether it was touched at all and how often.
class FakePlayer : public IPlayerSuspension {
public:
    Task<void> suspend() override {
        ++suspends;
        suspended = true;
        co_return;
    }
    Task<void> resume() override {
        ++resumes;
        suspended = false;
        co_return;
    }
    // Counts as a resume like the plain one and also keeps the code, so a test can tell which
    // preset the player was asked to go on with.
    Task<void> resumeAndSelect(std::string code) override {
        ++resumes;
        selected = code;
        suspended = false;
        co_return;
    }
    int suspends = 0;
    int resumes = 0;
    bool suspended = false;
    std::string selected;
};

class FakeCatalogue : public IOrchestrationCatalogue {
public:
    Task<std::vector<Alias>> getAllAliases() override { co_return std::vector<Alias>{}; }
    // The codes pile up over several calls, so a test that runs more than one case clears the list
    // between them.
    Task<void> bulkDeleteAliases(std::vector<std::string> codes) override {
        deleted.insert(deleted.end(), codes.begin(), codes.end());
        co_return;
    }
    Task<void> createAllUniverses(std::vector<std::string>) override {
        ++universeRebuilds;
        co_return;
    }
    bool hasUniverses() const override { return universesStored; }
    // Only the number of saves is kept; the time passed in is not looked at.
    Task<void> saveLastContentEnforcementCheck(QDateTime) override {
        ++enforcementChecks;
        co_return;
    }
    std::vector<std::string> deleted;
    int universeRebuilds = 0;
    int enforcementChecks = 0;
    bool universesStored = true;
};

// Hands out the prepared plans in order, one for each request. When they are used up it answers
// with a default result, which the orchestrator treats as nothing to do.
class FakePlanSource : public IUpdatePlanSource {
public:
    Task<AssetSyncPlanResult> checkForChangesFiltered() override {
        ++plansAsked;
        // The request is counted before the failure, so a failed one shows in `plansAsked` too.
        // The exchange clears `failNext` before throwing, so the request after it succeeds again.
        if (failNext) std::rethrow_exception(std::exchange(failNext, nullptr));
        AssetSyncPlanResult result;
        if (!plans.empty()) {
            result.plan = plans.front();
            plans.erase(plans.begin());
        }
        co_return result;
    }
    Task<DiskSpaceCheck> checkDiskSpace(AssetSyncPlan) override { co_return space; }
    std::vector<AssetSyncPlan> plans;
    // The flag says there is room; the figures are the required and the available storage, in that
    // order, as the test for insufficient space reads them.
    DiskSpaceCheck space{true, {10, 1000}};
    int plansAsked = 0;
    // The next plan fails with this.
    std::exception_ptr failNext;
};

class FakeMusicTable : public ILocSitMusicRepository {
public:
    Task<std::vector<LocSitMusicMap>> getMusicPlayList(std::string, std::string) override {
        co_return std::vector<LocSitMusicMap>{};
    }
    Task<std::vector<LocSitMusicMap>> getAllMusicMappings() override { co_return std::vector<LocSitMusicMap>{}; }
    Task<void> refresh() override {
        ++refreshes;
        co_return;
    }
    // Tells whether a map pass got as far as reading the table again: it stays at zero when the
    // map could not be fetched or installed.
    int refreshes = 0;
};

// The hash is "h" followed by the code, so kForest gets "hFOREST" and no two packages of a plan
// share one.
DownloadCandidatePtr candidate(const PlanAlias& alias) {
    return std::make_shared<DownloadCandidate>(alias.model(), test::planLink(alias.variantId, "h" + alias.code),
                                               DownloadReason::install, 0, std::make_shared<VornAlias>(alias.model()));
}

// The ids 90 and 900 are the same for every code, so the tests tell deleted aliases apart by code
// alone.
Alias installedAlias(const std::string& code) { return PlanAlias{90, 900, code}.installed("hx"); }

AssetSyncPlan planOf(std::vector<DownloadCandidatePtr> candidates, std::vector<Alias> toDelete = {}) {
    AssetSyncPlan plan;
    plan.candidates = std::move(candidates);
    // Each package counts as 1000, so a plan with two candidates has a total of 2000. The space
    // check does not depend on it, since the fake plan source answers with fixed figures.
    plan.totalSize = 1000 * static_cast<std::int64_t>(plan.candidates.size());
    plan.toDelete = std::move(toDelete);
    return plan;
}

// Holds one set of fakes for the whole test, while the orchestrator on top of them can be replaced
// by make(). Events are added and then settled on virtual time, so a phase can be checked on the
// very next line.
class UpdateOrchestrationBlocTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        make();
    }
    void TearDown() override {
        // The orchestrator is closed first, because it listens to both holders; then the holders'
        // own work is cancelled, and the base fixture is taken down last.
        orchestrator->close();
        downloads->lifetime().token()->cancel();
        installs->lifetime().token()->cancel();
        AppTest::TearDown();
    }

    // Puts a fresh orchestrator, which has not run yet, on the same holders, player and catalogue.
    // What these hold carries over, so tests with several cases reset the player or the lists
    // themselves. The recorded phases start empty again.
    void make() {
        UpdateOrchestrationBloc::Dependencies deps;
        deps.catalogue = catalogue;
        deps.onResumed = &resumed;
        deps.downloadBloc = downloads;
        deps.installBloc = installs;
        deps.planSource = planSource;
        deps.player = player;
        deps.mapUpdateService = std::make_shared<LWMapUpdateService>(musicTable, devLog);
        deps.devLog = devLog;
        deps.deletedAssets = deletedAssets;
        orchestrator = std::make_shared<UpdateOrchestrationBloc>(deps);
        phases.clear();
        // The listener is attached after construction, so the state the orchestrator begins with
        // is not recorded. Assigning the subscription also gives up the one on the former
        // orchestrator.
        m_phases = orchestrator->stream().listen([this](const UpdateOrchestrationStatePtr& state) {
            phases.push_back(state->phase);
            last = state;
        });
    }

    // A step in one holder can add an event to another, whose answer comes back in a later round,
    // so a single flush may not reach the end of the chain. Virtual time stays where it is:
    // timeouts do not run out here.
    void settle() {
        for (int i = 0; i < 20; ++i) time.flush();
    }
    Phase phase() const { return orchestrator->state()->phase; }
    void start(StartUpdateOrchestrationEvent::Options options = {}) {
        orchestrator->add(StartUpdateOrchestrationEvent(std::move(options)));
        settle();
    }
    template <class E>
    void send(E event) {
        orchestrator->add(std::move(event));
        settle();
    }

    std::shared_ptr<FakeDownloadHolder> downloads = std::make_shared<FakeDownloadHolder>();
    std::shared_ptr<FakeInstallHolder> installs = std::make_shared<FakeInstallHolder>();
    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
    std::shared_ptr<FakeCatalogue> catalogue = std::make_shared<FakeCatalogue>();
    std::shared_ptr<FakePlanSource> planSource = std::make_shared<FakePlanSource>();
    std::shared_ptr<FakeMusicTable> musicTable = std::make_shared<FakeMusicTable>();
    std::shared_ptr<DevContentUpdateInfo> devLog = std::make_shared<DevContentUpdateInfo>();
    std::shared_ptr<DeletedAssetsCache> deletedAssets = std::make_shared<DeletedAssetsCache>();
    // The orchestrator gets the address of this stream. Declared before it, the stream is
    // destroyed after it.
    Stream<LifecycleSignal> resumed;
    std::shared_ptr<UpdateOrchestrationBloc> orchestrator;
    std::vector<Phase> phases;
    // The whole state is kept because error and insufficient space also end in the completed
    // phase; only the type of the state tells them from a normal end.
    UpdateOrchestrationStatePtr last;

private:
    Subscription m_phases;
};

const PlanAlias kForest{1, 10, "FOREST", "Forest"};
const PlanAlias kRain{2, 20, "RAIN", "Rain"};
// Serves as the music map in the map passes: it carries an lwmapPriority tag and the "Metadata"
// entry, which the two plain packages lack.
const PlanAlias kMap{3, 30, "MAP", "Map", {"lwmapPriority=5"}, std::nullopt, false, "Metadata"};

// Runs that end without the download page: the phases they pass and how the player ends.
TEST_F(UpdateOrchestrationBlocTest, RunsWithoutDownloadsPassTheirPhasesAndResumeThePlayer) {
    // The expected values are taken after the run has settled and, for the menu run, before the
    // summary is finished.
    struct Case {
        const char* name;
        AssetSyncPlan plan;
        bool showSummary;
        std::optional<std::string> preset;
        std::vector<Phase> phases;
        int suspends;
        std::vector<std::string> deleted;
        std::string selected;
    };
    // With nothing to do the player is left alone. A preset still suspends it once, so that it can
    // resume with that preset selected, and a deletion suspends it for as long as the files go.
    const std::vector<Case> cases = {
        {"nothing to do",
         planOf({}),
         false,
         std::nullopt,
         {Phase::checkingPlan, Phase::loading, Phase::completed},
         0,
         {},
         ""},
        {"nothing to do, menu run", planOf({}), true, std::nullopt, {Phase::checkingPlan, Phase::summary}, 0, {}, ""},
        {"nothing to do, with a preset",
         planOf({}),
         false,
         "PRESET_A",
         {Phase::checkingPlan, Phase::loading, Phase::completed},
         1,
         {},
         "PRESET_A"},
        {"deletes, nothing to fetch",
         planOf({}, {installedAlias("OLD")}),
         false,
         std::nullopt,
         {Phase::checkingPlan, Phase::loading, Phase::completed},
         1,
         {"OLD"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *player = FakePlayer();
        catalogue->deleted.clear();
        planSource->plans = {c.plan};
        // Each case begins with an orchestrator that has not run, so the recorded phases are those
        // of this case alone.
        make();
        // The second option asks for the summary even when there is nothing to do, the third names
        // the preset to select, and the fourth would limit the run to its deletions.
        start({std::nullopt, c.showSummary, c.preset, false});
        EXPECT_EQ(phases, c.phases);
        EXPECT_EQ(player->suspends, c.suspends);
        EXPECT_FALSE(player->suspended);
        EXPECT_EQ(catalogue->deleted, c.deleted);
        EXPECT_EQ(player->selected, c.selected);
        // Only the menu run stops at the summary; the others have already completed by themselves.
        if (c.showSummary) {
            send(FinishUpdateOrchestrationEvent());
            EXPECT_EQ(phase(), Phase::completed);
        }
    }
}

TEST_F(UpdateOrchestrationBlocTest, SecondRunWithNothingLeftLogsNothingToDo) {
    planSource->plans = {planOf({candidate(kForest)}), planOf({})};
    start();
    ASSERT_EQ(phase(), Phase::download);
    // Confirms the one loaded package, as the user would on the download page; without this the
    // run would wait at the confirmation.
    downloads->add(StartDownloadsEvent({downloads->state()->f.tasks[0].first}));
    downloads->finishAll();
    settle();
    ASSERT_EQ(phase(), Phase::summary);
    send(FinishUpdateOrchestrationEvent());
    ASSERT_EQ(phase(), Phase::completed);

    // A completed run is a resting phase, so the same orchestrator accepts another start and
    // fetches the second, empty plan.
    start();
    EXPECT_EQ(phase(), Phase::completed);
    EXPECT_NE(devLog->text().find("Nothing to download or install."), std::string::npos) << devLog->text();
    // The result has to appear both in the developer's update text, checked above, and in the
    // application log.
    const std::vector<std::string> lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("Nothing to do.") != std::string::npos; }));
}

// The whole road of a run with downloads, and where the player is on each step.
TEST_F(UpdateOrchestrationBlocTest, DownloadInstallSummaryAndFinish) {
    planSource->plans = {planOf({candidate(kForest), candidate(kRain)})};
    start();
    ASSERT_EQ(phases, (std::vector<Phase>{Phase::checkingPlan, Phase::download}));
    EXPECT_EQ(downloads->received, (std::vector<std::string>{"LoadPlan"}));
    // The plan is loaded but not confirmed. The orchestrator is in its download phase already
    // while the holder still waits for the user.
    EXPECT_EQ(downloads->state()->phase(), DownloadPhase::confirmation);

    std::vector<DownloadCandidatePtr> queued;
    for (const auto& entry : downloads->state()->f.tasks) queued.push_back(entry.first);
    downloads->add(StartDownloadsEvent(queued));
    settle();
    // Confirming changes only the holder's state; the orchestrator stays in the download phase
    // until the transfers end.
    EXPECT_EQ(phase(), Phase::download);
    downloads->finishAll();
    settle();
    // After a download in the foreground the packages are handed over with the start flag, so no
    // second confirmation is asked for.
    EXPECT_EQ(installs->received, (std::vector<std::string>{"AddInstallCandidates(start)"}));
    EXPECT_EQ(installs->state()->tasks.size(), 2u);
    // The fake installs at once, so the install phase has come and gone within the settle above;
    // the list of phases below still shows it.
    EXPECT_EQ(phase(), Phase::summary);
    // The player stays paused while the summary is open and resumes only when the summary is
    // finished.
    EXPECT_TRUE(player->suspended);

    send(FinishUpdateOrchestrationEvent());
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::checkingPlan, Phase::download, Phase::install, Phase::summary,
                                          Phase::loading, Phase::completed}));
    // Finishing empties both holders. Otherwise the next run would meet the tasks of this one.
    EXPECT_EQ(installs->state()->phase(), InstallPhase::idle);
    EXPECT_EQ(downloads->state()->phase(), DownloadPhase::idle);
    EXPECT_FALSE(player->suspended);
    EXPECT_EQ(catalogue->enforcementChecks, 1);
}

TEST_F(UpdateOrchestrationBlocTest, CancelledAndBackgroundDownloads) {
    planSource->plans = {planOf({candidate(kForest)}), planOf({candidate(kRain)})};
    start();
    // Cancelled while still at the confirmation: the run completes, and the orchestrator itself
    // sends the release that empties the holder.
    downloads->add(CancelDownloadsEvent());
    settle();
    EXPECT_EQ(phase(), Phase::completed);
    EXPECT_EQ(downloads->received.back(), "ReleasePlan");

    start();
    ASSERT_EQ(phase(), Phase::download);
    downloads->add(StartDownloadsEvent({downloads->state()->f.tasks[0].first}));
    // Moving to the background hands the player back to the user while the transfers go on.
    downloads->add(MoveToBackground());
    settle();
    EXPECT_EQ(phase(), Phase::backgroundDownload);
    EXPECT_FALSE(player->suspended);
    // Coming back to the page clears the holder's background flag, and the run is in its ordinary
    // download phase again.
    send(ResumeBackgroundDownloadEvent());
    EXPECT_EQ(phase(), Phase::download);
    EXPECT_EQ(downloads->received.back(), "ClearBackgroundFlag");
}

// "Later" on the install confirmation leaves packages in the install holder; the next run in
// the same process must still reach its install and summary.
TEST_F(UpdateOrchestrationBlocTest, LaterOnTheInstallConfirmationDoesNotStallTheNextRun) {
    planSource->plans = {planOf({candidate(kForest)}), planOf({candidate(kRain)})};
    start();
    downloads->add(StartDownloadsEvent({downloads->state()->f.tasks[0].first}));
    downloads->add(MoveToBackground());
    settle();
    ASSERT_EQ(phase(), Phase::backgroundDownload);
    // The downloads end while the run is in the background, so the packages are added without the
    // start flag and the install waits to be confirmed.
    downloads->finishAll();
    settle();
    ASSERT_EQ(phase(), Phase::install);
    ASSERT_EQ(installs->state()->phase(), InstallPhase::confirmation);
    EXPECT_FALSE(player->suspended);       // a background download's install waits with the player running
    send(ResetOrchestrationPhaseEvent());  // "Later"
    ASSERT_EQ(phase(), Phase::completed);
    // Completing the run this way does not empty the install holder: FOREST is still in it when
    // the next run starts.
    ASSERT_EQ(installs->state()->phase(), InstallPhase::confirmation);

    start();
    ASSERT_EQ(phase(), Phase::download);
    downloads->add(StartDownloadsEvent({downloads->state()->f.tasks[0].first}));
    downloads->finishAll();
    settle();
    // Had the packages left over from the first run blocked the second, the phase would still be
    // download or install here.
    EXPECT_EQ(phase(), Phase::summary);
    // Only RAIN is left, because the second run's packages took the place of the first run's.
    ASSERT_EQ(installs->state()->tasks.size(), 1u);
    EXPECT_EQ(installs->state()->tasks[0].first->aliasModel->aliasProductionCode(), "RAIN");
}

TEST_F(UpdateOrchestrationBlocTest, AllFailedDownloadsSkippedEndTheRun) {
    planSource->plans = {planOf({candidate(kForest)})};
    start();
    downloads->add(StartDownloadsEvent({downloads->state()->f.tasks[0].first}));
    downloads->finishAll(true);
    settle();
    ASSERT_EQ(downloads->state()->phase(), DownloadPhase::failed);
    // A failure does not end the run by itself; it stays in the download phase so that the user
    // can decide what to do next.
    EXPECT_EQ(phase(), Phase::download);
    downloads->add(ReleasePlanEvent());  // what "Skip" leaves when every package failed
    settle();
    EXPECT_EQ(phase(), Phase::completed);
    EXPECT_FALSE(player->suspended);
}

TEST_F(UpdateOrchestrationBlocTest, InsufficientSpaceEndsTheRunWithItsFigures) {
    planSource->plans = {planOf({candidate(kForest)}, {installedAlias("OLD")})};
    // 2048 are required and 300 available. The figures have to arrive unchanged in the state,
    // since that is where the page can read them.
    planSource->space = DiskSpaceCheck{false, {2048, 300}};
    start();
    EXPECT_EQ(phase(), Phase::completed);
    const auto* shortage = dynamic_cast<const UpdateOrchestrationInsufficientSpaceState*>(last.get());
    ASSERT_NE(shortage, nullptr);
    EXPECT_EQ(shortage->diskSpaceInfo.requiredStorage, 2048);
    EXPECT_EQ(shortage->diskSpaceInfo.availableStorage, 300);
    // The player had been paused once and must play again, although no package was ever handed to
    // the download holder.
    EXPECT_EQ(player->suspends, 1);
    EXPECT_FALSE(player->suspended);
    EXPECT_TRUE(downloads->received.empty());
}

TEST_F(UpdateOrchestrationBlocTest, DeletesOnlyPassDeletesAndCompletesWithoutDownloading) {
    planSource->plans = {planOf({candidate(kForest)}, {installedAlias("OLD")})};
    // The fourth option limits the run to its deletions, so the FOREST package in the plan is
    // ignored.
    start({std::nullopt, false, std::nullopt, true});
    // Such a pass shows no phase but its end: neither checking nor loading is emitted, so no
    // progress would flash up in front of the user.
    EXPECT_EQ(phases, std::vector<Phase>{Phase::completed});
    EXPECT_EQ(catalogue->deleted, std::vector<std::string>{"OLD"});
    EXPECT_EQ(catalogue->enforcementChecks, 1);
    // The deleted alias is also recorded in the cache of deleted assets, which other parts can
    // read after the run.
    ASSERT_EQ(deletedAssets->deletedAliases().size(), 1u);
    EXPECT_TRUE(downloads->received.empty());
    EXPECT_FALSE(player->suspended);
    EXPECT_EQ(player->suspends, 1);
}

TEST_F(UpdateOrchestrationBlocTest, MusicMapsAreInstalledBeforeThePlanGoesOn) {
    // Nobody confirms the map's download, as the orchestrator starts it itself, so the fake has to
    // finish it without help from the test.
    downloads->onStart = FakeDownloadHolder::OnStart::complete;
    planSource->plans = {planOf({candidate(kMap), candidate(kForest)})};
    start();
    EXPECT_EQ(musicTable->refreshes, 1);
    // The finish request empties the install holder after the map, so the rest of the plan begins
    // with a clean one.
    EXPECT_EQ(installs->received, (std::vector<std::string>{"AddInstallCandidates(start)", "FinishInstallation"}));
    // The run now waits at the confirmation of the remaining package. The automatic completion set
    // above does not apply, because it acts only on a start.
    ASSERT_EQ(phase(), Phase::download);
    // The map has been taken out of the plan, leaving FOREST as the single task; otherwise the map
    // would be downloaded twice.
    ASSERT_EQ(downloads->state()->f.tasks.size(), 1u);
    EXPECT_EQ(downloads->state()->f.tasks[0].first->aliasModel().aliasProductionCode(), "FOREST");
    EXPECT_NE(devLog->text().find("   - Installed  : 1"), std::string::npos) << devLog->text();
}

// The map pass as the application wires it, through the download service: the maps are
// installed first and the music table read again; a service without the table fails the run.
TEST_F(UpdateOrchestrationBlocTest, MusicMapPassThroughTheDownloadService) {
    for (const bool withTable : {true, false}) {
        SCOPED_TRACE(withTable ? "with the music table" : "without it");
        // Without a music table in its dependencies the service cannot serve the map pass, which
        // the second round expects to end in an error.
        DownloadService::Dependencies serviceDeps;
        if (withTable) serviceDeps.musicTable = musicTable;
        auto service = std::make_shared<DownloadService>(serviceDeps);
        UpdateOrchestrationBloc::Dependencies deps;
        deps.catalogue = catalogue;
        deps.onResumed = &resumed;
        deps.downloadBloc = downloads;
        deps.installBloc = installs;
        deps.planSource = planSource;
        deps.player = player;
        deps.mapUpdateService = std::make_shared<LWMapUpdateService>(service, devLog);
        deps.devLog = devLog;
        deps.deletedAssets = deletedAssets;
        // Both orchestrators would listen to the same holders, so the old one is closed before the
        // new one is made.
        orchestrator->close();
        orchestrator = std::make_shared<UpdateOrchestrationBloc>(deps);
        // The table's counter runs on over the whole test, so the check is made against its value
        // before this run.
        const int refreshesBefore = musicTable->refreshes;
        downloads->onStart = FakeDownloadHolder::OnStart::complete;
        planSource->plans = {planOf({candidate(kMap), candidate(kForest)})};
        start();
        if (withTable) {
            EXPECT_EQ(musicTable->refreshes, refreshesBefore + 1);
            ASSERT_EQ(phase(), Phase::download);
            ASSERT_EQ(downloads->state()->f.tasks.size(), 1u);
            EXPECT_EQ(downloads->state()->f.tasks[0].first->aliasModel().aliasProductionCode(), "FOREST");
            // Ends the run that waits at its confirmation, so the next round does not leave an
            // unfinished one behind.
            send(ResetOrchestrationPhaseEvent());
        } else {
            EXPECT_EQ(phase(), Phase::completed);
            // The fixture's listener is still attached to the orchestrator from SetUp, so the
            // state is read from the new one directly and not from `last`.
            EXPECT_NE(dynamic_cast<const UpdateOrchestrationErrorState*>(orchestrator->state().get()), nullptr);
            EXPECT_FALSE(player->suspended);
        }
    }
}

// A music map that cannot be fetched or installed ends the run in the error state, the player
// playing again and both holders emptied, instead of waiting for ever.
TEST_F(UpdateOrchestrationBlocTest, FailedMusicMapEndsTheRunInTheErrorStateWithThePlayerResumed) {
    // A `wait` of zero means the run ends during the settle after the start; otherwise it is the
    // virtual time that has to pass first.
    struct Case {
        const char* name;
        FakeDownloadHolder::OnStart download;
        FakeInstallHolder::OnStart install;
        Microseconds wait;
    };
    // In the third case the transfer never ends, so only the orchestrator's own time limit can
    // stop the run; 46 minutes are enough for it to run out.
    const std::vector<Case> cases = {
        {"download failed", FakeDownloadHolder::OnStart::fail, FakeInstallHolder::OnStart::complete, {}},
        {"install failed", FakeDownloadHolder::OnStart::complete, FakeInstallHolder::OnStart::fail, {}},
        {"download never ends", FakeDownloadHolder::OnStart::hold, FakeInstallHolder::OnStart::complete,
         std::chrono::minutes(46)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *player = FakePlayer();
        downloads->onStart = c.download;
        installs->onStart = c.install;
        planSource->plans = {planOf({candidate(kMap), candidate(kForest)}, {installedAlias("OLD")})};
        make();
        uncaught.clear();
        start();
        if (c.wait.count() > 0) {
            // Until the time limit passes, the run stays in the checking phase, because the map is
            // fetched before the plan is shown.
            EXPECT_EQ(phase(), Phase::checkingPlan);
            time.advance(c.wait);
            settle();
        }
        EXPECT_EQ(phase(), Phase::completed);
        EXPECT_NE(dynamic_cast<const UpdateOrchestrationErrorState*>(last.get()), nullptr);
        EXPECT_FALSE(player->suspended);
        // Exactly one resume: handling the error must not start the player a second time.
        EXPECT_EQ(player->resumes, 1);
        EXPECT_EQ(downloads->state()->phase(), DownloadPhase::idle);
        EXPECT_EQ(installs->state()->phase(), InstallPhase::idle);
        // The plan also deletes OLD. The map pass comes before the deletions, so a failure there
        // leaves the installed packages untouched.
        EXPECT_TRUE(catalogue->deleted.empty());
        EXPECT_EQ(musicTable->refreshes, 0);
    }
}

TEST_F(UpdateOrchestrationBlocTest, ErrorAfterTheDeletesResumesThePlayer) {
    class FailingMusic : public IReferencedMusicService {
    public:
        Task<AssetSyncPlan> createCombinedMusicPlan(AssetSyncPlan) override {
            // The co_return below is never reached, but it makes this function a coroutine. The
            // exception is therefore kept in the returned task and appears where the orchestrator
            // awaits it, instead of being thrown by the call itself.
            throw std::runtime_error("music table unreadable");
            co_return AssetSyncPlan{};
        }
        // Passes the plan's deletions through unchanged, so the run gets past them and fails only
        // when the music plan is made.
        Task<std::vector<Alias>> getAssetsToDeleteFiltered(AssetSyncPlan plan) override { co_return plan.toDelete; }
    };
    UpdateOrchestrationBloc::Dependencies deps;
    deps.catalogue = catalogue;
    deps.downloadBloc = downloads;
    deps.installBloc = installs;
    deps.planSource = planSource;
    deps.player = player;
    deps.referencedMusic = std::make_shared<FailingMusic>();
    // The fixture's orchestrator shares the holders, so it is closed before this one, with the
    // failing music service, takes its place.
    orchestrator->close();
    orchestrator = std::make_shared<UpdateOrchestrationBloc>(deps);
    planSource->plans = {planOf({candidate(kForest)}, {installedAlias("OLD")})};
    start();
    EXPECT_EQ(phase(), Phase::completed);
    EXPECT_NE(dynamic_cast<const UpdateOrchestrationErrorState*>(orchestrator->state().get()), nullptr);
    // OLD is gone by the time the error comes. That shows the failure happened after the
    // deletions, when the player was already paused.
    EXPECT_EQ(catalogue->deleted, std::vector<std::string>{"OLD"});
    EXPECT_FALSE(player->suspended);
}

TEST_F(UpdateOrchestrationBlocTest, StartOutsideARestingPhaseIsIgnoredAndResetAlwaysCompletes) {
    planSource->plans = {planOf({candidate(kForest)}), planOf({})};
    start();
    ASSERT_EQ(phase(), Phase::download);
    start();
    // A second request for a plan would make this two. The second start was dropped, not queued
    // for later.
    EXPECT_EQ(planSource->plansAsked, 1);
    send(ResetOrchestrationPhaseEvent());
    EXPECT_EQ(phase(), Phase::completed);
}

TEST_F(UpdateOrchestrationBlocTest, ResetDuringTheSummaryLeavesTheInstallHolderAlone) {
    planSource->plans = {planOf({candidate(kForest)})};
    start();
    downloads->add(StartDownloadsEvent({downloads->state()->f.tasks[0].first}));
    downloads->finishAll();
    settle();
    ASSERT_EQ(phase(), Phase::summary);
    send(ResetOrchestrationPhaseEvent());
    EXPECT_EQ(phase(), Phase::completed);
    // The reset ends the orchestrator's run only. The finished tasks stay in the install holder,
    // and no finish request is sent to it.
    EXPECT_EQ(installs->state()->phase(), InstallPhase::completed);
    EXPECT_EQ(std::count(installs->received.begin(), installs->received.end(), "FinishInstallation"), 0);
}

// The network dialog of a run whose plan could not be fetched: its Retry starts the next run
// at once, without the retry rule's pause (which follows only a failed attempt).
TEST_F(UpdateOrchestrationBlocTest, TheNetworkDialogsRetryStartsANewRunAtOnce) {
    // Only the first request fails. No plan is prepared for the second, so the retry finds nothing
    // to do and can complete.
    planSource->failNext =
        std::make_exception_ptr(LWNetworkException(Error(std::string("backend unreachable")), StackTrace::current()));
    QWidget window;
    window.resize(1280, 720);
    // The page belongs to the window, which deletes it at the end of the test.
    auto* page = new UpdateOrchestratorPage({orchestrator, downloads, installs}, UpdatePageHooks{}, std::nullopt,
                                            std::nullopt, &window);
    page->resize(1280, 720);
    window.show();
    // The page starts its run from Qt's event loop; the run's steps go through the
    // dispatcher on virtual time that never moves on here.
    const auto retryButton = [&]() -> GradientElevatedButton* {
        // The dialog can sit anywhere below the window, so every descendant is looked at and
        // matched by type, visibility and caption. A hidden button with the same caption does not
        // count.
        for (QWidget* child : window.findChildren<QWidget*>()) {
            auto* button = dynamic_cast<GradientElevatedButton*>(child);
            if (button && button->isVisibleTo(&window) && button->text() == QStringLiteral("Retry")) return button;
        }
        return nullptr;
    };
    // Both loops have to turn: pumpUntil runs Qt's events, which start the run, and settle runs
    // the steps that the start puts into the dispatcher.
    ASSERT_TRUE(test::pumpUntil([&] {
        settle();
        return retryButton() != nullptr;
    })) << "the network dialog should show";
    ASSERT_NE(dynamic_cast<const UpdateOrchestrationErrorState*>(orchestrator->state().get()), nullptr);
    ASSERT_EQ(planSource->plansAsked, 1);

    GradientElevatedButton* retry = retryButton();
    QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
    settle();
    // Virtual time has not moved since the click, so a pause before the new run would leave the
    // count at one.
    EXPECT_EQ(planSource->plansAsked, 2);
    EXPECT_EQ(phase(), Phase::completed);
}

// The tutorial card lies over the page of a first installation (or of demo mode) only while a
// pass of the run's packages is in progress, and counts what that pass has done; the
// install's figures win, and the card is gone between the passes and at the summary.
TEST_F(UpdateOrchestrationBlocTest, TutorialCardCoversTheFirstInstallationsPassesInProgress) {
    struct Case {
        const char* name;
        bool firstInstallation;
        bool demoMode;
    };
    // The same orchestrator serves the three cases. Each one ends in the completed phase, from
    // which the next may start.
    for (const Case& c :
         {Case{"later run", false, false}, Case{"first installation", true, false}, Case{"demo mode", false, true}}) {
        SCOPED_TRACE(c.name);
        // Installs must not finish by themselves here, or the install phase would be over before
        // the card could be checked.
        installs->onStart = FakeInstallHolder::OnStart::hold;
        planSource->plans = {planOf({candidate(kForest), candidate(kRain)})};
        start();
        ASSERT_EQ(phase(), Phase::download);
        UpdatePageHooks hooks;
        hooks.isFirstInstallation = [&c] { return c.firstInstallation; };
        hooks.demoModeEnabled = [&c] { return c.demoMode; };
        // The page is made when the run is already in its download phase, so it has to show the
        // current state and not wait for a change.
        UpdateOrchestratorPage page({orchestrator, downloads, installs}, hooks);
        page.resize(1280, 720);
        EXPECT_EQ(page.overlay(), nullptr) << "the confirmation shows no card";

        std::vector<DownloadCandidatePtr> queued;
        for (const auto& entry : downloads->state()->f.tasks) queued.push_back(entry.first);
        downloads->add(StartDownloadsEvent(queued));
        settle();
        const bool shows = c.firstInstallation || c.demoMode;
        ASSERT_EQ(page.overlay() != nullptr, shows);
        if (shows) {
            EXPECT_EQ(page.overlay()->progressText(), "0.0% downloaded");
            EXPECT_EQ(page.overlay()->type(), c.demoMode ? TutorialType::demo : TutorialType::manual);
            DownloadState::Fields fields = downloads->state()->f;
            // One of two packages has failed and the other is still queued. A failed package
            // counts as done, so the card shows 1 / 2 = 50.0%.
            fields.tasks[0].second.kind = DownloadFailed{};
            downloads->add(SetDownloadState(std::make_shared<const DownloadState>(fields)));
            settle();
            EXPECT_EQ(page.overlay()->progressText(), "50.0% downloaded");
        }

        downloads->finishAll();
        settle();
        ASSERT_EQ(phase(), Phase::install);
        ASSERT_EQ(page.overlay() != nullptr, shows);
        if (shows) {
            // The downloads are complete, but the card starts again from zero, since it now counts
            // the two packages waiting to be installed.
            EXPECT_EQ(page.overlay()->progressText(), "0.0% installed");
        }

        InstallTasks tasks = installs->state()->tasks;
        for (auto& entry : tasks) entry.second = InstallCompleted{};
        installs->add(SetInstallState(installs->state()->copyWith(tasks)));
        settle();
        ASSERT_EQ(phase(), Phase::summary);
        EXPECT_EQ(page.overlay(), nullptr) << "the summary shows no card";
        send(FinishUpdateOrchestrationEvent());
        ASSERT_EQ(phase(), Phase::completed);
    }
}

// The route screen with the real start-up state holder: its check of the database and the
// preferences it keeps, bound to the page the way the application binds them.
class UpdatePageStartupTest : public UpdateOrchestrationBlocTest {
protected:
    class Configurations : public IConfigurationDataProvider {
    public:
        Task<void> create(std::string, ConfigurationAsset) override { co_return; }
        Task<void> update(std::string, ConfigurationAsset) override { co_return; }
        Task<std::optional<ConfigurationAsset>> read(std::string) override {
            // The check of the database goes by whether this read finds a configuration; `stored`
            // is the switch between a configured and an empty one.
            if (!stored) co_return std::nullopt;
            co_return ConfigurationRepository::readDefaultConfig();
        }
        Task<std::vector<ConfigurationAsset>> readAll() override { co_return std::vector<ConfigurationAsset>{}; }
        Task<void> remove(std::string) override { co_return; }
        Task<std::optional<ConfigurationAsset>> getVornAssetVariantId(std::int64_t) override { co_return std::nullopt; }
        bool stored = true;
    };

    // The base comes first, as it sets up the assets and the clock used here. The configuration
    // document has to be in place before a test reads the default one, and the preferences are
    // loaded before a start-up state is made.
    void SetUp() override {
        UpdateOrchestrationBlocTest::SetUp();
        // The bundled default configuration, whose record tells a configured database.
        const OrderedJson curve{
            {"type", "none"}, {"constantNames", OrderedJson::array()}, {"constantValues", OrderedJson::array()}};
        const OrderedJson document{
            {"config",
             {{"id", "3F4B2A10-8C1E-11EE-B9D1-0242AC120002"},
              {"targetCurves", {{"music", curve}, {"combatMusic", curve}, {"locals", curve}, {"globals", curve}}}}}};
        assets.assets[ConfigurationRepository::defaultConfigAsset] = document.dump();
        // The preferences are reached through one shared instance; an earlier one is dropped
        // before this test makes its own.
        Preferences::resetInstance();
        preferences = std::make_unique<Preferences>();
        ASSERT_TRUE(done(preferences->load()));
    }
    void TearDown() override {
        // The orchestrator is closed before the preferences go, so nothing of the run is left that
        // could still write to them.
        UpdateOrchestrationBlocTest::TearDown();
        preferences.reset();
        Preferences::resetInstance();
    }

    // Preferences need Qt's event loop besides the dispatcher, so both are run in turn. False
    // means the task did not end in time, which the callers check.
    bool done(Task<void> task) {
        return test::pumpUntil([&] {
            time.flush();
            return task.isDone();
        });
    }
    // The holder after its check of the database: `firstInstallation` leaves "hasInstalledOnce"
    // to the check (absent key, empty database), otherwise the key says installed once.
    std::shared_ptr<StartupCubit> startupAfterCheck(std::shared_ptr<IConfigurationDataProvider> configurations,
                                                    bool firstInstallation) {
        // The key is written before the check runs, since the check leaves an existing value as it
        // is.
        if (!firstInstallation) {
            EXPECT_TRUE(done(preferences->setHasInstalledOnce(true)));
        }
        auto startup = std::make_shared<StartupCubit>(std::move(configurations));
        EXPECT_TRUE(done(startup->checkDatabaseIsEmpty()));
        return startup;
    }
    std::shared_ptr<StartupCubit> startupAfterCheck(bool dbEmpty, bool firstInstallation) {
        auto configurations = std::make_shared<Configurations>();
        configurations->stored = !dbEmpty;
        return startupAfterCheck(configurations, firstInstallation);
    }
    UpdatePageHooks hooksOf(std::shared_ptr<StartupCubit> startup) {
        UpdatePageHooks hooks;
        bindStartupState(hooks, std::move(startup));
        return hooks;
    }
    // A run of two packages whose downloads are confirmed and in progress.
    void runToDownloadProgress() {
        installs->onStart = FakeInstallHolder::OnStart::hold;
        planSource->plans = {planOf({candidate(kForest), candidate(kRain)})};
        start();
        ASSERT_EQ(phase(), Phase::download);
        std::vector<DownloadCandidatePtr> queued;
        for (const auto& entry : downloads->state()->f.tasks) queued.push_back(entry.first);
        downloads->add(StartDownloadsEvent(queued));
        settle();
        // A failed ASSERT returns from this helper only, so the tests that go on check the later
        // phases themselves.
        ASSERT_EQ(downloads->state()->phase(), DownloadPhase::progress);
    }
    int userPresetInstallations() const {
        return static_cast<int>(
            std::count(installs->received.begin(), installs->received.end(), "UserPresetInstallation"));
    }

    std::unique_ptr<Preferences> preferences;
};

// Whether the switch paints a crossed-out eye: the stroke through the eye runs on below the
// eye's outline to the glyph's lower right corner, where an open eye leaves the face empty.
bool paintsCrossedOutEye(OverlaySwitchButton& button) {
    // The image starts black and only the button's own painting goes onto it, without a window
    // background, so a light pixel can only come from the button.
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The glyph is a 24 by 24 square in the middle. On a button of 48 by 48 it begins at 12, so
    // the loops look at rows 32 to 34 and columns 28 to 36, the strip below the eye where only the
    // stroke can reach.
    const QRectF glyph(QPointF(button.width() / 2.0 - 12, button.height() / 2.0 - 12), QSizeF(24, 24));
    for (int y = int(glyph.top() + 0.86 * 24); y <= int(glyph.top() + 0.94 * 24); ++y) {
        for (int x = int(glyph.left() + 0.70 * 24); x <= int(glyph.right()); ++x) {
            if (image.pixelColor(x, y).lightness() > 100) return true;
        }
    }
    return false;
}

// The developer's switch sits in the app bar's leading slot, in developer mode only. Over a
// later run's downloads, where nothing else shows the tutorial, it turns the overlay on and off
// through the start-up state, with a crossed-out eye while the overlay is on; the overlay lies
// over the body, so the switch stays within reach.
TEST_F(UpdatePageStartupTest, DeveloperSwitchTogglesTheTutorialOverlay) {
    loadKitFonts();
    runToDownloadProgress();
    // A configured database that has been installed before, so neither the first installation nor
    // demo mode would bring up the tutorial.
    auto startup = startupAfterCheck(false, false);
    {
        UpdateOrchestratorPage page({orchestrator, downloads, installs}, hooksOf(startup));
        // Without developer mode the page has no switch at all, even though a run is in progress.
        EXPECT_EQ(page.overlaySwitch(), nullptr);
    }
    // Set between the two pages, so the second one is built with developer mode on.
    GlobalData::instance().general.setDevMenuEnabled(true);
    UpdateOrchestratorPage page({orchestrator, downloads, installs}, hooksOf(startup));
    page.resize(1280, 720);
    page.show();
    settle();
    OverlaySwitchButton* eye = page.overlaySwitch();
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->geometry(), updateAppBarLeadingSlot());
    EXPECT_EQ(page.overlay(), nullptr);
    EXPECT_FALSE(paintsCrossedOutEye(*eye));

    // The first click turns the overlay on and the second turns it off again. State, page, flag
    // and painted pixels have to agree after each.
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "switched on" : "switched off");
        QTest::mouseClick(eye, Qt::LeftButton, {}, eye->rect().center());
        settle();
        EXPECT_EQ(startup->state().overlayVisible, visible);
        EXPECT_EQ(page.overlay() != nullptr, visible);
        EXPECT_EQ(eye->showsCrossedOutEye(), visible);
        EXPECT_EQ(paintsCrossedOutEye(*eye), visible);
        // Asks which widget lies on top at the centre of the switch. While the overlay is shown
        // this proves that it does not cover the switch, so the second click can reach it.
        EXPECT_EQ(page.childAt(eye->geometry().center()), eye);
    }
    EXPECT_EQ(phase(), Phase::download) << "the switch leaves the run alone";
}

// The overlay part is built with the page and again on every new start-up state; each build
// over an empty database asks the install holder for the user presets once, and the run's own
// states build nothing of it.
TEST_F(UpdatePageStartupTest, EmptyDatabaseAsksForTheUserPresetsOncePerBuild) {
    // The counts are totals since the start of the case: the empty database gives one request for
    // opening the page and a second after the toggle, the configured one gives none.
    struct Case {
        const char* name;
        bool dbEmpty;
        int afterOpening;
        int afterToggle;
    };
    for (const Case& c : {Case{"empty database", true, 1, 2}, Case{"configured database", false, 0, 0}}) {
        SCOPED_TRACE(c.name);
        // The list also holds the entries of the case before, which would otherwise be counted
        // again.
        installs->received.clear();
        runToDownloadProgress();
        auto startup = startupAfterCheck(c.dbEmpty, false);
        UpdateOrchestratorPage page({orchestrator, downloads, installs}, hooksOf(startup));
        settle();
        EXPECT_EQ(userPresetInstallations(), c.afterOpening);
        downloads->finishAll();
        settle();
        ASSERT_EQ(phase(), Phase::install);
        EXPECT_EQ(userPresetInstallations(), c.afterOpening) << "the run's states";
        // Toggling emits a new start-up state, so the overlay part is built a second time.
        startup->toggleOverlay();
        settle();
        EXPECT_EQ(userPresetInstallations(), c.afterToggle);
        // The installation is held and will not end by itself; the reset brings the orchestrator
        // back to a phase from which the next case can start.
        send(ResetOrchestrationPhaseEvent());
        ASSERT_EQ(phase(), Phase::completed);
    }
}

// The summary of a first installation ends the first installation, for the start-up state
// and in the preferences; the passes before it leave both alone.
TEST_F(UpdatePageStartupTest, SummaryOfTheFirstInstallationMarksItCompleted) {
    // An empty database and no "installed once" key: together these make the check report a first
    // installation.
    auto startup = startupAfterCheck(true, true);
    ASSERT_EQ(startup->state().isFirstInstallation, true);
    installs->onStart = FakeInstallHolder::OnStart::complete;
    planSource->plans = {planOf({candidate(kForest)})};
    start();
    UpdateOrchestratorPage page({orchestrator, downloads, installs}, hooksOf(startup));
    std::vector<DownloadCandidatePtr> queued;
    for (const auto& entry : downloads->state()->f.tasks) queued.push_back(entry.first);
    downloads->add(StartDownloadsEvent(queued));
    settle();
    ASSERT_EQ(phase(), Phase::download);
    // The downloads are running, but neither the start-up state nor the stored preference may have
    // changed yet. If the program stopped now, the next start would still count as the first.
    EXPECT_EQ(startup->state().isFirstInstallation, true);
    EXPECT_FALSE(preferences->hasInstalledOnce());

    downloads->finishAll();
    settle();
    ASSERT_EQ(phase(), Phase::summary);
    // Writing the preference may need Qt's event loop, which settle does not run. The comparison
    // with an explicit false also keeps an unset value from passing.
    EXPECT_TRUE(test::pumpUntil([&] {
        time.flush();
        return startup->state().isFirstInstallation == std::optional<bool>(false);
    }));
    EXPECT_TRUE(preferences->hasInstalledOnce());
    send(FinishUpdateOrchestrationEvent());
    ASSERT_EQ(phase(), Phase::completed);
}

// An empty database on a real install holder: the start-up check finds no configuration in
// the encrypted database, and the page's request installs the preset document that waits in
// the user preset folder into that database.
TEST_F(UpdatePageStartupTest, EmptyDatabaseInstallsTheUserPresetDocument) {
    VaultConfiguration config;
    config.schemas = VaultStartup::latestSchemaList();
    config.path = home + "/install.vault";
    config.schemaVersion = VaultStartup::latestValidSchemaVersion;
    config.encryptionKey = {1, 2, 3};
    std::shared_ptr<Vault> vault = Vault::open(config);
    ServiceLocator::instance().reset();
    // Registered before the install dependencies are made, as they receive a file manager but no
    // vault.
    ServiceLocator::instance().registerSingleton<Vault>(vault);
    {
        // Everything in this block uses the vault, so it goes out of scope before the locator is
        // reset at the end.
        const fs::path content = fs::path(home) / "content";
        fs::create_directories(content);
        ContentInstallDependencies deps = vaultContentInstallDependencies(std::make_shared<AssetFileManager>(content));
        deps.extractionRoot = fs::path(home) / "cache" / "lw_temp";
        auto service = ContentInstallServiceFactory::createDownloadContentInstallService(deps);
        auto universes = std::make_shared<UniverseService>(deps.presetStore, deps.universeStore,
                                                           std::make_shared<UniverseRepository>(deps.universeStore));
        auto userPresets = std::make_shared<UserPresetFileManager>(fs::path(home) / "presets");
        fs::create_directories(userPresets->rootDirectory());
        const PresetData preset = PresetData::empty("fantasy");
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before the page can ask for it. The file name is the preset's id with the
        // extension.
        std::ofstream(userPresets->rootDirectory() / (preset.id().text() + ".lwpreset"))
            << PresetDocument::write(preset);
        auto realInstalls = std::make_shared<InstallBloc>(deps.aliasService, service, service, universes, userPresets,
                                                          fs::path(home) / "cache" / "shared");

        // The store reads the new vault, which holds no configuration, so the check has to find it
        // empty without help from a fake.
        auto startup = startupAfterCheck(deps.configurationStore, true);
        ASSERT_TRUE(startup->state().isDbEmpty);
        {
            UpdateOrchestratorPage page({orchestrator, downloads, realInstalls}, hooksOf(startup));
            std::vector<PresetData> stored;
            // Runs the pending steps and then reads the presets afresh on each round, because the
            // installation goes on in the background and gives the test no task to wait for.
            const auto readStored = [&] {
                time.flush();
                Task<std::vector<PresetData>> all = deps.presetStore->getAllPresets();
                EXPECT_TRUE(test::pumpUntil([&] { return all.isDone(); }));
                stored = all.result();
                return !stored.empty();
            };
            EXPECT_TRUE(test::pumpUntil(readStored));
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(stored[0].id().text(), preset.id().text());
        }
        // After closing, a few more rounds let steps already queued run out while the vault and
        // the services they use still exist.
        realInstalls->close();
        for (int i = 0; i < 5; ++i) Dispatcher::instance().runPending();
    }
    ServiceLocator::instance().reset();
}

TEST(TutorialProgress, InstallFiguresWinAndNothingShowsOutsideProgress) {
    const auto candidates = std::vector<DownloadCandidatePtr>{candidate(kForest), candidate(kRain)};
    DownloadState::Fields running;
    running.confirmed = true;
    // One package is complete and the other halfway. The card counts finished packages only, so
    // this is 1 / 2 = 50.0% and not 75%.
    running.tasks.emplace_back(candidates[0], DownloadTask{candidates[0], DownloadCompleted{"/d/a"}});
    running.tasks.emplace_back(candidates[1], DownloadTask{candidates[1], DownloadInProgress{0.5}});
    const DownloadState downloading(running);
    InstallTasks installTasks;
    // Three of eight are installed: 3 / 8 = 37.5%. The install state also wins over the running
    // downloads when both are given.
    for (int i = 0; i < 8; ++i) {
        installTasks.emplace_back(std::make_shared<DownloadedInstallCandidate>(),
                                  i < 3 ? InstallTask(InstallCompleted{}) : InstallTask(InstallQueued{}));
    }
    const InstallState installing(installTasks, true);

    const auto text = [](const std::optional<TutorialProgress>& p) {
        return p ? tutorialProgressText(*p).toStdString() : std::string("none");
    };
    EXPECT_EQ(text(tutorialProgress(downloading, InstallState())), "50.0% downloaded");
    EXPECT_EQ(text(tutorialProgress(downloading, installing)), "37.5% installed");
    EXPECT_EQ(text(tutorialProgress(DownloadState(), InstallState())), "none");
    // The same tasks without the start flag: three are already complete, yet nothing is shown,
    // since the flag decides whether a pass is in progress.
    EXPECT_EQ(text(tutorialProgress(DownloadState(), InstallState(installTasks, false))), "none")
        << "an installation waiting for its confirmation";
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

TEST(ContentEnforcement, DueAfterMoreThanSixWholeDays) {
    const QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(3, 0), Qt::UTC);
    struct Case {
        std::optional<QDateTime> last;
        bool due;
    };
    // Days are counted whole, so 6 days and 23 hours are 6 and not yet due, while exactly 7 days
    // are. Without a recorded check, enforcement is due at once.
    const Case cases[] = {
        {std::nullopt, true},     {now.addDays(-7).addSecs(-3600), true},
        {now.addDays(-7), true},  {now.addDays(-6).addSecs(-23 * 3600), false},
        {now.addDays(-1), false}, {now, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isContentEnforcementDue(c.last, now), c.due) << (c.last ? c.last->toString().toStdString() : "none");
    }
}

TEST_F(UpdateOrchestrationBlocTest, ThrottledEnforcementRunsDeletesOnlyOrMovesOn) {
    const QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(3, 0), Qt::UTC);
    planSource->plans = {planOf({candidate(kForest)}, {installedAlias("OLD")})};
    // The arguments are the last check, the present time and whether the device is online. Eight
    // days have passed, so the pass is due.
    Task<void> due = runThrottledEnforcementOrComplete(*orchestrator, {now.addDays(-8), now, true});
    settle();
    ASSERT_TRUE(due.isDone());
    // The pass runs with deletions only, so OLD goes, the FOREST package is not fetched and no
    // phase but the end is seen.
    EXPECT_EQ(phases, std::vector<Phase>{Phase::completed});
    EXPECT_EQ(catalogue->deleted, std::vector<std::string>{"OLD"});
    EXPECT_TRUE(downloads->received.empty());

    // Only an idle orchestrator is touched: once a run has ended, a second pass does nothing.
    Task<void> again = runThrottledEnforcementOrComplete(*orchestrator, {now.addDays(-8), now, true});
    settle();
    EXPECT_TRUE(again.isDone());
    // The second call is due by its dates as well, but asks for no plan and emits no further
    // state.
    EXPECT_EQ(planSource->plansAsked, 1);
    EXPECT_EQ(phases.size(), 1u);
}

TEST_F(UpdateOrchestrationBlocTest, ThrottledEnforcementWaitsAtMostTwentySeconds) {
    class SlowPlan : public IUpdatePlanSource {
    public:
        Task<AssetSyncPlanResult> checkForChangesFiltered() override {
            // The plan takes 60 seconds of virtual time, three times as long as the caller is
            // prepared to wait.
            co_await delay(std::chrono::seconds(60));
            co_return AssetSyncPlanResult{};
        }
        Task<DiskSpaceCheck> checkDiskSpace(AssetSyncPlan) override { co_return DiskSpaceCheck{true, {}}; }
    };
    UpdateOrchestrationBloc::Dependencies deps;
    deps.catalogue = catalogue;
    deps.downloadBloc = downloads;
    deps.installBloc = installs;
    deps.planSource = std::make_shared<SlowPlan>();
    deps.player = player;
    UpdateOrchestrationBloc slow(deps);
    const QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(3, 0), Qt::UTC);
    Task<void> pass = runThrottledEnforcementOrComplete(slow, {std::nullopt, now, true});
    settle();
    // Still waiting: settling does not move the clock, so neither the plan's delay nor the limit
    // has passed.
    EXPECT_FALSE(pass.isDone());
    time.advance(std::chrono::seconds(20));
    settle();
    EXPECT_TRUE(pass.isDone());
    // Running into the limit is an ordinary end for the waiting caller, not an error it would have
    // to handle.
    EXPECT_FALSE(pass.hasError());
    EXPECT_NE(slow.state()->phase, Phase::completed);  // left running
    // 20 + 41 = 61 seconds, just past the plan's delay. The run left behind gets its plan and
    // completes by itself.
    time.advance(std::chrono::seconds(41));
    settle();
    EXPECT_EQ(slow.state()->phase, Phase::completed);
    // This orchestrator is local to the test and unknown to TearDown, so it is closed here while
    // the holders still exist.
    slow.close();
}

TEST_F(UpdateOrchestrationBlocTest, ThrottledEnforcementOfflineOrNotDueOnlyResets) {
    const QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(3, 0), Qt::UTC);
    // The first case would be due but is offline; the second is online but only 6 whole days have
    // passed. Either one is enough to skip the pass.
    for (const auto& [last, online] : std::vector<std::pair<std::optional<QDateTime>, bool>>{
             {std::nullopt, false}, {now.addDays(-6).addSecs(-23 * 3600), true}}) {
        make();
        Task<void> pass = runThrottledEnforcementOrComplete(*orchestrator, {last, now, online});
        settle();
        EXPECT_TRUE(pass.isDone());
        // The orchestrator is still moved to its completed phase, so whatever waits for the end of
        // the update step can go on, although no plan was asked for.
        EXPECT_EQ(phases, std::vector<Phase>{Phase::completed});
        EXPECT_EQ(planSource->plansAsked, 0);
    }
}

}  // namespace
}  // namespace lw
