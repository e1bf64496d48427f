#include "screens/soundboard_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "bridge_test_support.h"
#include "catalogue/alias_repository.h"
#include "configuration_test_support.h"
#include "music_test_support.h"
#include "pointer_gestures.h"
#include "screens/list_screens.h"
#include "screens/list_views.h"
#include "screens/panel_buttons.h"
#include "screens/playback_controls.h"
#include "screens/scene_details_config.h"
#include "screens/slider_views.h"
#include "screens/slot_edit_screen.h"
#include "screens/soundboard_control_panel.h"
#include "screens/soundboard_side_panels.h"
#include "screens/volume_mixer.h"
#include "screens/wheel_pages.h"
#include "selection_fakes.h"
#include "services/lw_exception_handler.h"
#include "services/usage_tracker.h"
#include "soundboard_screen_fakes.h"
#include "soundboard_test_support.h"
#include "uikit/app_lifecycle_observer.h"
#include "uikit/colors.h"
#include "uikit/indicators.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"
#include "uikit/raised_buttons.h"
#include "uikit/side_panel.h"
#include "uikit/sys_gesture_exclusion_bloc.h"
#include "uikit/tabs.h"
#include "widget_queries.h"

namespace lw::test {
namespace {

const LocationSpec kSoundboardScreenTavern{
    "LOC-T", "aaaaaaaa-0000-4000-8000-00000000000a", "tavern", {{"relaxed", uuidOf(2)}}};
const LocationSpec kSoundboardScreenHarbour{
    "LOC-H", "aaaaaaaa-0000-4000-8000-00000000000c", "harbour", {{"relaxed", uuidOf(4)}}};

class KeepAwakeSwitch : public IKeepAwake {
public:
    void enable() override { ++enables; }
    void disable() override {}
    bool isEnabled() const override { return enables > 0; }
    int enables = 0;
};

// The real body on the recording fake engine; the application around the screen is
// stood in for by holders that publish what the test gives them.
// Also answers which of its music aliases are installed, as the alias database does.
class SoundboardScreenAliasStore : public LinkedKeyedAliasStore {
public:
    Task<std::vector<std::string>> getInstalledMusicAliasProductionCodes() override {
        std::vector<std::string> codes;
        for (const auto& [code, alias] : aliases) {
            if (std::dynamic_pointer_cast<const MusicAsset>(alias.av())) codes.push_back(code);
        }
        co_return codes;
    }
};

class SoundboardScreenWidgetTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        UsageTracker::resetInstance();
        DefaultAudioHandler::resetInstance();
        MusicPlaylistService::resetMusicHistory();
        localsStack = makeStack(PlaybackStackNames::locals);
        globalsStack = VyxEngine::instance().playbackStackFactory.create(PlaybackStackNames::globals, false);
        musicStack = VyxEngine::instance().playbackStackFactory.create(PlaybackStackNames::music, true);
        locals->all = {tavern, harbour};

        AudioServicePlatform platform;
        platform.startSession = [] { return DefaultAudioHandler::instance(); };
        platform.keepAwake = std::make_shared<KeepAwakeSwitch>();
        platform.prepareArtwork = [] { return std::string("file:///art.png"); };
        audioService = std::make_shared<AudioServiceBloc>(platform);
        audioService->add(AudioServiceInit());

        env.selectionManager = selectionManager;
        env.assetMetadata = assetMetadata;
        env.preset = presetHolder;
        env.audioService = audioService;
        env.repositories = std::make_shared<AssetMetadataRepositoriesFacade>(
            locals, std::make_shared<NoSounds>(),
            std::make_shared<GlobalAssetMetadataRepository>(aliasStore, std::make_shared<MemoryGlobalAssetStore>()),
            std::make_shared<MusicAssetMetadataRepository>(aliasStore));
        env.localsFactory = std::make_shared<LocalsPlaybackFactory>(localsStack);
        env.globalsFactory = std::make_shared<GlobalsPlaybackFactory>(globalsStack);
        env.musicFactory = std::make_shared<MusicPlaybackFactory>(musicStack);
        env.aliases = std::make_shared<AliasRepository>(aliasStore);
        env.locSitMusic = std::make_shared<MusicTestMapRepository>();
        env.recover = std::make_shared<RecoverService>(std::make_shared<MemorySnapshotPreference>());
        env.keepAwake = keepAwake;
        env.stopAudioDevice = [this] {
            log.push_back("device stop");
            if (deviceStopFails) throw std::runtime_error("no device");
        };
    }
    void TearDown() override {
        SoundboardSidePanels::closeAll();
        SlotEditPanel::close();
        settle();
        delete screen;
        settle();
        audioService->close();
        DefaultAudioHandler::resetInstance();
        UsageTracker::resetInstance();
        BridgeTest::TearDown();
    }

    Preset preset() const {
        PresetData::Fields fields;
        fields.id = UuidValue("a0000000-0000-1000-8000-000000000001");
        fields.locals = {LocalConfig("LOC-T", 0, "Tavern"), LocalConfig("LOC-H", 2, "Harbour")};
        fields.locsitPanelName = "Places";
        fields.soundPanelName = "Effects";
        fields.tags = {"universe=Fantasy"};
        return Preset(PresetData(std::move(fields)));
    }
    SelectionManagerStatePtr selected(std::int64_t location, std::string situation = "relaxed") const {
        RecoverSnapshot snapshot;
        snapshot.location = location;
        snapshot.situation = std::move(situation);
        snapshot.intensity = 0.9;
        return std::make_shared<const SelectionManagerSelectedState>(preset().universe(), preset(), snapshot);
    }
    static AssetMetadataStatePtr loader(AssetMetadataState::Kind kind) {
        return std::make_shared<const AssetMetadataState>(kind);
    }

    // Lets the pipelines' 50 ms timers run what was added.
    void runPipelines() {
        for (int tick = 0; tick < 4; ++tick) {
            time.advance(std::chrono::milliseconds(50));
            settle();
        }
    }

    SoundboardLocalButton* eastLocation() const {
        return screen->body()->findChild<SoundboardLocalButton*>(QStringLiteral("local_ambience_button_east_key"));
    }
    // A tap on the wheel where the sector lies, as a person's click reaches it.
    void tapOnWheel(QWidget* sector);

    void show(QSize size) {
        screen = new SoundboardScreen(env);
        screen->resize(size);
        screen->show();
        QApplication::processEvents();
        settle();
    }

    // Records the selected state's snapshot for the preset, as the selection manager does on
    // selecting, then shows the screen in landscape.
    void storeTheSelectedSnapshotAndShow() {
        RecoverSnapshot stored =
            dynamic_cast<const SelectionManagerSelectedState&>(*selectionManager->state()).snapshot;
        stored.presetId = preset().id();
        Task<void> storing = env.recover->store(stored);
        finish(storing);
        show({1280, 720});
    }

    Log log;
    std::shared_ptr<SlotLocals> locals = std::make_shared<SlotLocals>();
    LocalPtr tavern = std::make_shared<Local>(LocalConfig("LOC-T", 0, "Tavern"),
                                              LocalAlias::fromAlias(locationAlias(kSoundboardScreenTavern)));
    LocalPtr harbour = std::make_shared<Local>(LocalConfig("LOC-H", 2, "Harbour"),
                                               LocalAlias::fromAlias(locationAlias(kSoundboardScreenHarbour)));
    std::shared_ptr<SoundboardScreenAliasStore> aliasStore = std::make_shared<SoundboardScreenAliasStore>();
    std::shared_ptr<FakeHolder<SelectionManagerStatePtr>> selectionManager =
        std::make_shared<FakeHolder<SelectionManagerStatePtr>>("SelectionManager", selected(0), log);
    std::shared_ptr<FakeHolder<AssetMetadataStatePtr>> assetMetadata =
        std::make_shared<FakeHolder<AssetMetadataStatePtr>>("Loader", loader(AssetMetadataState::Kind::loaded), log);
    std::shared_ptr<FakeHolder<PresetStatePtr>> presetHolder =
        std::make_shared<FakeHolder<PresetStatePtr>>("Preset", nullptr, log);
    std::shared_ptr<KeepAwakeSwitch> keepAwake = std::make_shared<KeepAwakeSwitch>();
    std::shared_ptr<AudioServiceBloc> audioService;
    VyxPlaybackStackPtr localsStack, globalsStack, musicStack;
    SoundboardEnvironment env;
    bool deviceStopFails = false;
    SoundboardScreen* screen = nullptr;
};

TEST_F(SoundboardScreenWidgetTest, LoadingUntilLoadedThenEachSelectionBuildsItsHoldersAnew) {
    assetMetadata =
        std::make_shared<FakeHolder<AssetMetadataStatePtr>>("Loader", loader(AssetMetadataState::Kind::loading), log);
    env.assetMetadata = assetMetadata;
    show({1280, 720});
    ASSERT_NE(screen->scaffold()->loadingIndicator(), nullptr);
    EXPECT_EQ(screen->body(), nullptr);
    EXPECT_GE(keepAwake->enables, 1);

    assetMetadata->publish(loader(AssetMetadataState::Kind::loaded));
    settle();
    ASSERT_NE(screen->body(), nullptr);
    EXPECT_EQ(screen->scaffold()->loadingIndicator(), nullptr);
    EXPECT_EQ(screen->body()->localSelection().state()->local, tavern);
    EXPECT_EQ(screen->body()->localButton().state(), 0);
    // The location holder starts neutral whatever the snapshot's intensity.
    EXPECT_DOUBLE_EQ(screen->body()->localSelection().state()->intensity, 0.5);

    // A new selection: the loader reloads, the body goes with its holders, and the next body
    // makes them from the new snapshot.
    screen->body()->situation().select(env.situations->situation(SituationId::combat));
    assetMetadata->publish(loader(AssetMetadataState::Kind::loading));
    settle();
    EXPECT_EQ(screen->body(), nullptr);
    selectionManager->publish(selected(2, "mystical"));
    assetMetadata->publish(loader(AssetMetadataState::Kind::loaded));
    settle();
    ASSERT_NE(screen->body(), nullptr);
    EXPECT_EQ(screen->body()->localSelection().state()->local, harbour);
    EXPECT_EQ(screen->body()->localButton().state(), 2);
    EXPECT_EQ(screen->body()->situation().state()->id(), "mystical");
    EXPECT_EQ(screen->body()->situationButton().state(), 2);
}

TEST_F(SoundboardScreenWidgetTest, EmptySnapshotSlotAndUnknownSituation) {
    selectionManager =
        std::make_shared<FakeHolder<SelectionManagerStatePtr>>("SelectionManager", selected(5, "nonsense"), log);
    env.selectionManager = selectionManager;
    show({1280, 720});
    ASSERT_NE(screen->body(), nullptr);
    EXPECT_FALSE(screen->body()->localSelection().state()->local);
    EXPECT_EQ(screen->body()->localButton().state(), -1);
    EXPECT_EQ(screen->body()->situation().state()->id(), "relaxed");
    EXPECT_EQ(screen->body()->situationButton().state(), 0);
}

TEST_F(SoundboardScreenWidgetTest, ResizeAcrossTheLandscapeBoundSwapsTheLayouts) {
    show({1280, 720});
    ASSERT_NE(screen->body(), nullptr);
    EXPECT_TRUE(screen->body()->showsLandscape());
    EXPECT_NE(dynamic_cast<SoundboardLandscapeLayout*>(screen->body()->controlPanel()), nullptr);
    EXPECT_FALSE(screen->body()->playbackRow()->isVisible());

    screen->resize(375, 667);
    QApplication::processEvents();
    EXPECT_FALSE(screen->body()->showsLandscape());
    EXPECT_NE(dynamic_cast<SoundboardPagedPanel*>(screen->body()->controlPanel()), nullptr);
    EXPECT_TRUE(screen->body()->playbackRow()->isVisible());
    EXPECT_EQ(screen->body()->playbackRow()->height(), 76);

    screen->resize(1920, 1080);
    QApplication::processEvents();
    EXPECT_NE(dynamic_cast<SoundboardLandscapeLayout*>(screen->body()->controlPanel()), nullptr);
}

TEST_F(SoundboardScreenWidgetTest, TheGlowsFramesRepaintNothingUnderTheScaffold) {
    // A window under the screen that counts its own paints, as the app's root and screens lie
    // under the soundboard.
    struct Under : QWidget {
        int paints = 0;
        void paintEvent(QPaintEvent*) override { ++paints; }
    };
    Under under;
    under.resize(1280, 720);
    screen = new SoundboardScreen(env, &under);
    screen->setGeometry(under.rect());
    under.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&under));
    settle();
    audioService->add(AudioServicePlay());
    settle();
    auto* glow = screen->findChild<PlayButtonGlowLayer*>(QStringLiteral("play_button_glow"));
    ASSERT_NE(glow, nullptr);
    const auto frames = [&](std::chrono::milliseconds span) {
        for (std::chrono::milliseconds run{0}; run < span; run += std::chrono::milliseconds(8)) {
            time.advance(std::chrono::milliseconds(8));
            QCoreApplication::processEvents();
        }
    };
    frames(std::chrono::milliseconds(300));
    const int underBefore = under.paints;
    const int glowBefore = glow->paintCount();
    frames(std::chrono::milliseconds(1000));
    EXPECT_GT(glow->paintCount() - glowBefore, 10) << "the glow breathes";
    EXPECT_EQ(under.paints, underBefore) << "the scaffold's own picture covers what lies under it";
    settle();
    delete screen;
    screen = nullptr;
}

TEST_F(SoundboardScreenWidgetTest, BackClosesTheDrawerTheMenuButtonOpened) {
    show({1280, 720});
    ASSERT_EQ(soundboardScaffoldKey(), screen->scaffold());
    auto* menu = screen->findChild<RoundRaisedButton*>(QStringLiteral("hamburger_menu_button_key"));
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->face(), Qt::LeftButton, {}, menu->face()->rect().center());
    settle();
    ASSERT_TRUE(soundboardScaffoldKey()->isDrawerOpen());
    EXPECT_TRUE(soundboardScaffoldKey()->handleBack());
    EXPECT_FALSE(soundboardScaffoldKey()->isDrawerOpen());
    EXPECT_FALSE(soundboardScaffoldKey()->handleBack()) << "nothing to close: the caller decides";

    soundboardScaffoldKey()->openDrawer();
    QTest::keyClick(screen->scaffold(), Qt::Key_Escape);
    EXPECT_FALSE(soundboardScaffoldKey()->isDrawerOpen());
    delete screen;
    screen = nullptr;
    EXPECT_EQ(soundboardScaffoldKey(), nullptr);
}

// With the application's main menu, the menu button opens it as a route over the window and
// hands it the screen's edit-mode holder; back and Escape close that route.
TEST_F(SoundboardScreenWidgetTest, TheMenuButtonOpensTheApplicationsMenuAsARouteThatBackCloses) {
    std::vector<std::shared_ptr<EditModeBloc>> handed;
    env.openMainMenu = [&](const QWidget* context, std::shared_ptr<EditModeBloc> editMode) -> QWidget* {
        handed.push_back(std::move(editMode));
        auto* menu = new QWidget;
        menu->setObjectName(QStringLiteral("hamburger_menu_key"));
        showKitDialog(context, menu, false).detach();
        return menu;
    };
    show({1280, 720});
    auto* button = screen->findChild<RoundRaisedButton*>(QStringLiteral("hamburger_menu_button_key"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button->face(), Qt::LeftButton, {}, button->face()->rect().center());
    settle();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], screen->editModePtr());
    ASSERT_TRUE(screen->scaffold()->isDrawerOpen());
    EXPECT_EQ(screen->scaffold()->drawer()->objectName(), QStringLiteral("hamburger_menu_key"));
    // A second press while it is open opens no second menu.
    screen->scaffold()->openDrawer();
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(OverlayNavigator::of(screen).routes().size(), 1u);

    EXPECT_TRUE(screen->scaffold()->handleBack());
    settle();
    EXPECT_FALSE(screen->scaffold()->isDrawerOpen());
    EXPECT_EQ(OverlayNavigator::of(screen).top(), nullptr);

    // The menu closed by its own route (its close button) counts as closed too.
    screen->scaffold()->openDrawer();
    settle();
    OverlayNavigator::of(screen).pop();
    settle();
    EXPECT_FALSE(screen->scaffold()->isDrawerOpen());
    screen->scaffold()->openDrawer();
    EXPECT_EQ(handed.size(), 3u);
    delete screen;
    screen = nullptr;
}

TEST_F(SoundboardScreenWidgetTest, PlayAndPauseReachTheMusicAndTheLocationsAndATapSelectsTheEastLocation) {
    show({1280, 720});
    SoundboardBody* body = screen->body();
    ASSERT_NE(body, nullptr);
    audioService->add(AudioServicePlay());
    settle();
    EXPECT_EQ(body->playbackControls().state()->kind, PlaybackControlsState::Kind::playing);
    EXPECT_TRUE(body->localSelection().state()->isPlaying);

    auto* east = body->findChild<SoundboardLocalButton*>(QStringLiteral("local_ambience_button_east_key"));
    ASSERT_NE(east, nullptr);
    auto* wheel = static_cast<SoundboardControlWheelView*>(east->parentWidget());
    QPointF at;
    for (int step = 5; step < 50 && at.isNull(); ++step) {
        const QPointF p = wheel->wheelRect().center() + QPointF(wheel->wheelRect().width() * step / 100.0, 0);
        if (wheel->sectorAt(p) == east) at = p;
    }
    ASSERT_FALSE(at.isNull());
    QTest::mouseClick(wheel, Qt::LeftButton, {}, at.toPoint());
    settle();
    EXPECT_EQ(body->localSelection().state()->local, harbour);
    EXPECT_EQ(body->localButton().state(), 2) << "the listener moves the location button";
    EXPECT_EQ(body->playbackControls().state()->local, harbour);

    audioService->add(AudioServicePause());
    settle();
    EXPECT_EQ(body->playbackControls().state()->kind, PlaybackControlsState::Kind::stopped);
    EXPECT_FALSE(body->localSelection().state()->isPlaying);

    // Editing pauses the session.
    audioService->add(AudioServicePlay());
    settle();
    screen->editMode().add(EditModeSet());
    settle();
    EXPECT_EQ(audioService->state()->kind, AudioServiceState::Kind::paused);
}

// A scene applied while the board plays names another location and situation at once: the
// situation arrives first, the location a moment later. The scene's music plays for the
// scene's location, so the wheel marks that slot as playing and the slot left behind
// shows only what its own music still does.
TEST_F(SoundboardScreenWidgetTest, AnAppliedSceneMovesTheWheelsPlayingMarkToItsLocation) {
    const MusicSpec calm{"M1", "11111111-0000-4000-8000-000000000001", "calm.ogg", uuidOf(21)};
    const MusicSpec drums{"M4", "11111111-0000-4000-8000-000000000004", "drums.ogg", uuidOf(24)};
    const MusicSpec ambush{"M5", "11111111-0000-4000-8000-000000000005", "ambush.ogg", uuidOf(25)};
    for (const MusicSpec& spec : {calm, drums, ambush}) {
        aliasStore->aliases.insert_or_assign(spec.code, musicSpecAlias(spec));
    }
    auto maps = std::static_pointer_cast<MusicTestMapRepository>(env.locSitMusic);
    maps->add("LOC-T", "relaxed", {"M1"});
    maps->add("LOC-T", "combat", {"M4"});
    maps->add("LOC-H", "combat", {"M4"});
    auto scenes = std::make_shared<FakeHolder<SceneStatePtr>>(
        "Scenes", std::make_shared<const SceneLoadedState>(std::vector<SceneConfigRef>{}, preset().data()), log);
    env.scenes = scenes;
    fake.parameterNames = {"situation", "win_lose", "mood", "intensity", "ga_intensity"};
    show({1280, 720});
    SoundboardBody* body = screen->body();
    ASSERT_NE(body, nullptr);
    FakeEngineLoadAnswerer answers(fake);
    const auto run = [&](int ticks) {
        for (int tick = 0; tick < ticks; ++tick) {
            time.advance(std::chrono::milliseconds(50));
            settle();
            while (answers.answerNew()) settle();
        }
    };
    const auto button = [&](int slot) -> SoundboardLocalButton* {
        for (auto* b : childrenOf<SoundboardLocalButton>(body)) {
            if (b->marker()->slot().index == slot) return b;
        }
        return nullptr;
    };
    const auto report = [&](const std::shared_ptr<VyxPagePlayback>& playback, const MusicSpec& spec, bool playing) {
        fake.postState(registryOf(musicStack), spec.page, playback->handle(), playing, playing ? 2 : 0);
        settle();
    };

    audioService->add(AudioServicePlay());
    run(4);
    const std::shared_ptr<VyxPagePlayback> calmPlayback = body->playbackControls().playbackForMusicByLocal(tavern);
    ASSERT_NE(calmPlayback, nullptr) << "the tavern's music plays";
    report(calmPlayback, calm, true);
    ASSERT_NE(button(0), nullptr);
    ASSERT_NE(button(2), nullptr);
    EXPECT_EQ(playbackStateOf(button(0))->state(), VyxPlaybackState::playing);

    // Ambush: the harbour in combat, with music of its own.
    auto scene = std::make_shared<const SceneConfig>(
        UuidValue("b0000000-0000-1000-8000-000000000002"), "Ambush", 1,
        Parameters(2, "combat", "Dark", 0.8, {}, 0.7, {0.6, 0.3, 0.1}, std::string("M5")), DateTime::now());
    scenes->publish(
        std::make_shared<const SceneSelectedState>(std::vector<SceneConfigRef>{scene}, preset().data(), scene, true));
    run(10);
    EXPECT_EQ(body->localButton().state(), 2);
    EXPECT_EQ(body->playbackControls().state()->local, harbour);
    const std::shared_ptr<VyxPagePlayback> scenePlayback = body->playbackControls().playbackForMusicByLocal(harbour);
    ASSERT_NE(scenePlayback, nullptr) << "the scene's music is the harbour's";
    EXPECT_NE(scenePlayback, calmPlayback);
    EXPECT_EQ(body->playbackControls().playbackForMusicByLocal(tavern), calmPlayback)
        << "the tavern keeps the music it played, and nothing started for it";
    const MusicPtr played =
        body->musicSelection().state()->musicForSituation(*env.situations->situation(SituationId::combat));
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(played->alias().model().name(), "Title M5");

    // The engine fades the tavern's music out and plays the scene's: the wheel shows that.
    report(scenePlayback, ambush, true);
    report(calmPlayback, calm, false);
    EXPECT_EQ(playbackStateOf(button(2))->state(), VyxPlaybackState::playing);
    EXPECT_EQ(playbackStateOf(button(0))->state(), VyxPlaybackState::stopped);
    const SectorDirectionInfo& east = button(2)->sectorDirectionInfo();
    EXPECT_EQ(button(2)->look(),
              localButtonLook(VyxPlaybackState::playing, true, false, MainColors::useOldColorPalette, east));
}

// After a restart the location holder starts neutral while the mood and intensity holders
// show the snapshot's values. A first scene with those same values must still reach the
// location through the sliders' forwarding, or it keeps playing neutral.
TEST_F(SoundboardScreenWidgetTest, AFirstSceneWithTheSnapshotsMoodAndIntensityReachesTheLocation) {
    RecoverSnapshot snapshot;
    snapshot.location = 0;
    snapshot.situation = "relaxed";
    snapshot.mood = 2;
    snapshot.intensity = 0.9;
    selectionManager = std::make_shared<FakeHolder<SelectionManagerStatePtr>>(
        "SelectionManager",
        std::make_shared<const SelectionManagerSelectedState>(preset().universe(), preset(), snapshot), log);
    env.selectionManager = selectionManager;
    auto scenes = std::make_shared<FakeHolder<SceneStatePtr>>(
        "Scenes", std::make_shared<const SceneLoadedState>(std::vector<SceneConfigRef>{}, preset().data()), log);
    env.scenes = scenes;
    show({1280, 720});
    SoundboardBody* body = screen->body();
    ASSERT_NE(body, nullptr);
    audioService->add(AudioServicePlay());
    runPipelines();
    ASSERT_EQ(body->localSelection().state()->mood, 1);
    ASSERT_EQ(body->localSelection().state()->intensity, 0.5);

    auto scene = std::make_shared<const SceneConfig>(UuidValue("b0000000-0000-1000-8000-000000000003"), "Sunrise", 1,
                                                     Parameters(0, "relaxed", "BRIGHT", 0.9, {}, 0.7, {0.6, 0.3, 0.1}),
                                                     DateTime::now());
    scenes->publish(
        std::make_shared<const SceneSelectedState>(std::vector<SceneConfigRef>{scene}, preset().data(), scene, true));
    runPipelines();
    EXPECT_EQ(body->localSelection().state()->mood, 2);
    EXPECT_EQ(body->localSelection().state()->intensity, 0.9);
}

// A scene that moves the board to another location reports that location as selected, as a
// tap on its slot does; a scene on the location already heard selects it again and reports
// it again.
TEST_F(SoundboardScreenWidgetTest, AnAppliedSceneReportsTheLocationItSelects) {
    Log usage;
    UsageTracker::instance().registerApplication(std::make_shared<RecordingUsage>(usage));
    auto scenes = std::make_shared<FakeHolder<SceneStatePtr>>(
        "Scenes", std::make_shared<const SceneLoadedState>(std::vector<SceneConfigRef>{}, preset().data()), log);
    env.scenes = scenes;
    show({1280, 720});
    SoundboardBody* body = screen->body();
    ASSERT_NE(body, nullptr);
    runPipelines();
    const auto selections = [&] {
        std::vector<std::string> seen;
        for (const std::string& line : usage) {
            if (line.rfind("usage LocationSelected", 0) == 0) seen.push_back(line);
        }
        return seen;
    };
    ASSERT_TRUE(selections().empty());

    for (const bool again : {false, true}) {
        auto scene = std::make_shared<const SceneConfig>(
            UuidValue("b0000000-0000-1000-8000-000000000004"), "Quay", 1,
            Parameters(2, "relaxed", "Neutral", 0.5, {}, 0.7, {0.6, 0.3, 0.1}), DateTime::now());
        if (again) {
            // Selecting the selected scene again passes through the changing state, as the
            // scene holder emits it.
            scenes->publish(
                std::make_shared<const SceneChangingState>(std::vector<SceneConfigRef>{scene}, preset().data()));
        }
        scenes->publish(std::make_shared<const SceneSelectedState>(std::vector<SceneConfigRef>{scene}, preset().data(),
                                                                   scene, true));
        runPipelines();
    }
    EXPECT_EQ(body->localSelection().state()->local, harbour);
    EXPECT_EQ(selections(), (std::vector<std::string>{"usage LocationSelected harbour (APC: LOC-H)",
                                                      "usage LocationSelected harbour (APC: LOC-H)"}));

    // A new list of the preset repeats the selected state with its flag: the scene is not
    // applied again.
    auto listedAgain = std::make_shared<const SceneConfig>(
        UuidValue("b0000000-0000-1000-8000-000000000004"), "Quay", 1,
        Parameters(2, "relaxed", "Neutral", 0.5, {}, 0.7, {0.6, 0.3, 0.1}), DateTime::now());
    scenes->publish(std::make_shared<const SceneSelectedState>(std::vector<SceneConfigRef>{listedAgain},
                                                               preset().data(), listedAgain, true));
    runPipelines();
    EXPECT_EQ(selections().size(), 2u);
}

// The fades and layer levels of the location selections the engine was asked for, from the
// `from`th selection on.
std::vector<std::pair<std::uint32_t, std::vector<float>>> instantSelections(const FakeVyxEngine& fake,
                                                                            std::size_t from = 0) {
    std::vector<std::pair<std::uint32_t, std::vector<float>>> selections;
    for (std::size_t i = from; i < fake.selects.size(); ++i) {
        if (!fake.selects[i].volumes.empty()) selections.emplace_back(fake.selects[i].fadeMs, fake.selects[i].volumes);
    }
    return selections;
}

TEST_F(SoundboardScreenWidgetTest, EachBodyPlaysByTheConfigurationCurrentWhenItsHoldersAreMade) {
    auto configurations = std::make_shared<HeldConfiguration>(
        installedConfiguration("cccccccc-0000-1000-8000-000000000001", 2500, 0.8, "hash-1"));
    env.configurations = configurations;
    show({1280, 720});
    ASSERT_NE(screen->body(), nullptr);
    audioService->add(AudioServicePlay());
    runPipelines();
    // Tavern starts with the configured decisive time, its two plain layers balanced to the
    // configured location curve: 0.8 / sqrt(2) each.
    const float atEight = static_cast<float>(0.8 / std::sqrt(2.0));
    auto selections = instantSelections(fake);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].first, 2500u);
    EXPECT_NEAR(selections[0].second.at(0), atEight, 1e-5);
    EXPECT_NEAR(selections[0].second.at(1), atEight, 1e-5);

    // A configuration loaded later leaves the holders that exist as they are...
    configurations->set(installedConfiguration("cccccccc-0000-1000-8000-000000000002", 6000, 0.5, "hash-2"));
    std::size_t seen = fake.selects.size();
    screen->body()->localSelection().add(LocalSelectionDecisivelySelected(harbour));
    runPipelines();
    selections = instantSelections(fake, seen);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].first, 2500u);
    EXPECT_NEAR(selections[0].second.at(0), atEight, 1e-5);

    // ...and applies from the next selection's holders on.
    audioService->add(AudioServicePause());
    runPipelines();
    assetMetadata->publish(loader(AssetMetadataState::Kind::loading));
    runPipelines();
    selectionManager->publish(selected(0));
    assetMetadata->publish(loader(AssetMetadataState::Kind::loaded));
    runPipelines();
    ASSERT_NE(screen->body(), nullptr);
    seen = fake.selects.size();
    audioService->add(AudioServicePlay());
    runPipelines();
    selections = instantSelections(fake, seen);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].first, 6000u);
    EXPECT_NEAR(selections[0].second.at(0), 0.5 / std::sqrt(2.0), 1e-5);
}

// The playbacks the engine was last told to select and not yet to un-select: what is heard.
std::set<std::string> heardPlaybacks(const FakeVyxEngine& fake) {
    std::set<std::string> heard;
    for (const std::string& call : fake.calls) {
        const bool select = call.starts_with("VyxPlaybackStack_SelectPage");
        if (!select && !call.starts_with("VyxPlaybackStack_UnSelectPage")) continue;
        // (stack, playback, ...)
        const std::size_t first = call.find(", ");
        const std::size_t end = call.find_first_of(",)", first + 2);
        const std::string playback = call.substr(first + 2, end - first - 2);
        if (select) {
            heard.insert(playback);
        } else {
            heard.erase(playback);
        }
    }
    return heard;
}

// Home gives way to another page (the content update) and comes back: the board is made
// again from the same selected state, which still carries the snapshot of the moment of
// selection.
TEST_F(SoundboardScreenWidgetTest, ABoardMadeAgainShowsTheRecordedSelectionAndPlaysOnWhatTheGoneBoardPlayed) {
    // Selected in combat, where the tavern has nothing to play.
    selectionManager->publish(selected(0, "combat"));
    storeTheSelectedSnapshotAndShow();
    ASSERT_NE(screen->body(), nullptr);
    audioService->add(AudioServicePlay());
    runPipelines();

    // The game master plays on: another location, situation, mood, intensity and volume.
    SoundboardBody* body = screen->body();
    body->localSelection().add(LocalSelectionDecisivelySelected(harbour));
    body->situation().select(env.situations->situation(SituationId::relaxed));
    body->playbackControls().add(PlaybackControlsMoodChanged(2));
    body->playbackControls().add(PlaybackControlsIntensityChanged(0.25));
    Task<void> recording = env.recover->recordSlider("mainVolume", 0.4);
    finish(recording);
    runPipelines();
    ASSERT_EQ(body->localButton().state(), 2);
    ASSERT_FALSE(heardPlaybacks(fake).empty());

    // Home goes: whatever its board played stops with it, and the media session says so.
    delete screen;
    screen = nullptr;
    runPipelines();
    EXPECT_TRUE(heardPlaybacks(fake).empty()) << "still selected: " << *heardPlaybacks(fake).begin();
    EXPECT_NE(audioService->state()->kind, AudioServiceState::Kind::playing);

    // Home again: the recorded selection, playing on as it was left, the recorded location
    // heard rather than the one of the moment of selection.
    show({1280, 720});
    runPipelines();
    ASSERT_NE(screen->body(), nullptr);
    body = screen->body();
    EXPECT_EQ(body->localSelection().state()->local, harbour);
    EXPECT_EQ(body->localButton().state(), 2);
    EXPECT_EQ(body->situation().state()->id(), "relaxed");
    EXPECT_EQ(body->playbackControls().state()->mood, 2);
    EXPECT_DOUBLE_EQ(body->playbackControls().state()->intensity, 0.25);
    EXPECT_DOUBLE_EQ(body->volumeControls().state()->mainVolume, 0.4);
    EXPECT_EQ(audioService->state()->kind, AudioServiceState::Kind::playing);
    EXPECT_TRUE(body->playbackControls().state()->isPlaying());
    EXPECT_TRUE(body->localSelection().state()->isPlaying);
    // Harbour's relaxed page alone: nothing of the tavern comes back.
    EXPECT_EQ(heardPlaybacks(fake).size(), 1U);
}

// Save as stores the new preset's selection and has it loaded before the selection manager
// says so: the loader's loaded state comes while the state still names the preset being
// replaced, and the board that it brings back must give way to the new preset's, made from
// what was recorded for it. The board then shows and plays what the session snapshot holds.
TEST_F(SoundboardScreenWidgetTest, ASelectionAnnouncedAfterItsLoadReplacesTheBoardBroughtBackForTheOldOne) {
    storeTheSelectedSnapshotAndShow();
    ASSERT_NE(screen->body(), nullptr);
    // The game master's choices on the old preset.
    SoundboardBody* body = screen->body();
    body->situation().select(env.situations->situation(SituationId::combat));
    body->playbackControls().add(PlaybackControlsMoodChanged(2));
    body->playbackControls().add(PlaybackControlsIntensityChanged(1.0));
    runPipelines();

    // The copy's selection, with its defaults, is stored first; then its resources load.
    PresetData::Fields fields;
    fields.id = UuidValue("a0000000-0000-1000-8000-000000000002");
    fields.defaultDisplayName = "Copy";
    fields.locals = {LocalConfig("LOC-T", 0, "Tavern"), LocalConfig("LOC-H", 2, "Harbour")};
    fields.tags = {"universe=Fantasy"};
    const Preset copy{PresetData(std::move(fields))};
    RecoverSnapshot fresh;
    fresh.presetId = copy.id();
    fresh.location = 2;
    Task<void> storingFresh = env.recover->store(fresh);
    finish(storingFresh);
    assetMetadata->publish(loader(AssetMetadataState::Kind::loading));
    settle();
    EXPECT_EQ(screen->body(), nullptr);
    assetMetadata->publish(loader(AssetMetadataState::Kind::loaded));
    runPipelines();
    selectionManager->publish(std::make_shared<const SelectionManagerSelectedState>(copy.universe(), copy, fresh));
    runPipelines();

    body = screen->body();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->preset().id(), copy.id());
    EXPECT_EQ(body->localButton().state(), 2);
    EXPECT_EQ(body->situation().state()->id(), "relaxed");
    EXPECT_EQ(body->playbackControls().state()->mood, 1);
    EXPECT_DOUBLE_EQ(body->playbackControls().state()->intensity, 0.5);
    EXPECT_DOUBLE_EQ(body->volumeControls().state()->mainVolume, 1.0);
    Task<RecoverSnapshot> reading = env.recover->snapshot();
    const RecoverSnapshot recorded = finish(reading);
    EXPECT_EQ(recorded.presetId, copy.id());
    EXPECT_EQ(recorded.location, body->localButton().state());
    EXPECT_EQ(recorded.situation, body->situation().state()->id());
    EXPECT_EQ(recorded.mood, body->playbackControls().state()->mood);
    EXPECT_DOUBLE_EQ(recorded.intensity, body->playbackControls().state()->intensity);
    EXPECT_DOUBLE_EQ(recorded.mainVolume, body->volumeControls().state()->mainVolume);
}

// Why the board went decides how the next one starts: the same selection taken up again
// (home shown again, a suspended player resumed) plays on; a new selection, or a board that
// went while stopped, starts stopped. Nothing the gone board played goes on under it.
TEST_F(SoundboardScreenWidgetTest, OnlyABoardMadeAgainForTheSameSelectionPlaysOn) {
    enum class Departure { homeLeft, suspended, newSelection };
    struct Case {
        const char* name;
        Departure departure;
        bool playingBefore;
        bool playsOn;
    };
    const Case cases[] = {
        {"home left while playing", Departure::homeLeft, true, true},
        {"home left while stopped", Departure::homeLeft, false, false},
        {"suspended while playing", Departure::suspended, true, true},
        {"a new selection while playing", Departure::newSelection, true, false},
    };
    RecoverSnapshot stored = dynamic_cast<const SelectionManagerSelectedState&>(*selectionManager->state()).snapshot;
    stored.presetId = preset().id();
    Task<void> storing = env.recover->store(stored);
    finish(storing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show({1280, 720});
        ASSERT_NE(screen->body(), nullptr);
        if (c.playingBefore) audioService->add(AudioServicePlay());
        runPipelines();
        ASSERT_EQ(screen->body()->playbackControls().state()->isPlaying(), c.playingBefore);

        switch (c.departure) {
            case Departure::homeLeft:
                delete screen;
                screen = nullptr;
                runPipelines();
                EXPECT_TRUE(heardPlaybacks(fake).empty());
                show({1280, 720});
                break;
            case Departure::suspended:
                // The resources are unloaded first, then the selection manager says suspended.
                assetMetadata->publish(loader(AssetMetadataState::Kind::initial));
                settle();
                selectionManager->publish(
                    std::make_shared<const SelectionManagerSuspendedState>(preset().universe(), preset()));
                settle();
                EXPECT_EQ(screen->body(), nullptr);
                EXPECT_TRUE(heardPlaybacks(fake).empty());
                selectionManager->publish(selected(0));
                assetMetadata->publish(loader(AssetMetadataState::Kind::loaded));
                break;
            case Departure::newSelection:
                assetMetadata->publish(loader(AssetMetadataState::Kind::loading));
                settle();
                EXPECT_TRUE(heardPlaybacks(fake).empty());
                selectionManager->publish(selected(0));
                assetMetadata->publish(loader(AssetMetadataState::Kind::loaded));
                break;
        }
        runPipelines();
        ASSERT_NE(screen->body(), nullptr);
        EXPECT_EQ(screen->body()->playbackControls().state()->isPlaying(), c.playsOn);
        EXPECT_EQ(audioService->state()->kind == AudioServiceState::Kind::playing, c.playsOn);
        EXPECT_EQ(heardPlaybacks(fake).empty(), !c.playsOn);

        audioService->add(AudioServicePause());
        runPipelines();
        delete screen;
        screen = nullptr;
        runPipelines();
    }
}

TEST_F(SoundboardScreenWidgetTest, DetachStopsTheDeviceThenShutsTheSessionDownEvenWhenStopFails) {
    show({1280, 720});
    deviceStopFails = true;
    // The application's lifecycle layer around the screen reports the detach.
    ASSERT_NE(screen->lifecycleObserver(), nullptr);
    screen->lifecycleObserver()->didChangeAppLifecycleState(AppLifecycleState::detached);
    settle();
    EXPECT_EQ(log, Log{"device stop"});
    EXPECT_EQ(audioService->state()->kind, AudioServiceState::Kind::uninitialized);
}

// The wheel's sector under a point along the line from its centre through the sector.
QPoint pointOn(SoundboardControlWheelView* wheel, QWidget* sector) {
    for (int step = 5; step < 50; ++step) {
        const QPointF p = wheel->wheelRect().center() + QPointF(wheel->wheelRect().width() * step / 100.0, 0);
        if (wheel->sectorAt(p) == sector) return p.toPoint();
    }
    return {};
}

void SoundboardScreenWidgetTest::tapOnWheel(QWidget* sector) {
    auto* wheel = static_cast<SoundboardControlWheelView*>(sector->parentWidget());
    QTest::mouseClick(wheel, Qt::LeftButton, {}, pointOn(wheel, sector));
    settle();
}

// The edit-mode dimmer wrapped around a part, if any.
IgnoreMock* dimmerOf(QWidget* part) {
    for (QWidget* w = part; w; w = w->parentWidget()) {
        if (auto* mock = dynamic_cast<IgnoreMock*>(w)) return mock;
    }
    return nullptr;
}

template <class T>
T* visibleChild(QWidget* root) {
    if (auto* self = dynamic_cast<T*>(root)) return self;
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<T*>(child); found && found->isVisible()) return found;
    }
    return nullptr;
}

TEST_F(SoundboardScreenWidgetTest, TheControlPanelChoosesItsArrangementByWindowSize) {
    struct Case {
        QSize window;
        bool landscape;
        bool small;
    };
    const Case cases[] = {
        {{600, 690}, false, true}, {{600, 700}, false, false},
        {{360, 900}, false, true}, {{650, 480}, false, true},  // narrower than 700: not landscape
        {{800, 690}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        show(c.window);
        ASSERT_NE(screen->body(), nullptr);
        SoundboardControlPanelContainerView* panel = screen->body()->controlPanelContainer();
        EXPECT_EQ(panel->showsLandscape(), c.landscape);
        ASSERT_EQ(panel->pages().size(), c.landscape ? 0u : 2u);
        for (SoundboardControlPanelView* page : panel->pages()) {
            EXPECT_EQ(page->isSmall(), c.small);
            // The slider area lies under the wheel area, the four corner buttons over it.
            EXPECT_EQ(page->sliderArea()->y(), page->wheel()->height());
            ASSERT_EQ(page->cornerButtons().size(), 4u);
            EXPECT_EQ(page->cornerButtons()[1]->x() + page->cornerButtons()[1]->width(), page->width() - 18);
        }
        // The ambience sheet sits at the container's foot on every size.
        ASSERT_NE(panel->bottomSheet(), nullptr);
        const QWidget* sheet = dimmerOf(panel->bottomSheet());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->y() + sheet->height(), panel->height());
        delete screen;
        screen = nullptr;
        settle();
    }
}

TEST_F(SoundboardScreenWidgetTest, TheSoundPageHidesTheSceneSlidersButKeepsTheirHeight) {
    show({600, 800});
    SoundboardControlPanelContainerView* panel = screen->body()->controlPanelContainer();
    ASSERT_EQ(panel->pages().size(), 2u);
    const SoundboardControlPanelView* locations = panel->pages()[0];
    const SoundboardControlPanelView* sounds = panel->pages()[1];
    EXPECT_EQ(locations->pageKey(), PageKey::locationAndSituation);
    EXPECT_TRUE(locations->parts().intensitySlider->isVisibleTo(locations->sliderArea()));
    EXPECT_TRUE(locations->parts().moodSlider->isVisibleTo(locations->sliderArea()));
    EXPECT_FALSE(locations->parts().volumeControls->isVisibleTo(locations->sliderArea()));
    EXPECT_FALSE(sounds->parts().intensitySlider->isVisibleTo(sounds->sliderArea()));
    EXPECT_FALSE(sounds->parts().moodSlider->isVisibleTo(sounds->sliderArea()));
    EXPECT_TRUE(sounds->parts().volumeControls->isVisibleTo(sounds->sliderArea()));
    EXPECT_EQ(locations->sliderArea()->height(), sounds->sliderArea()->height());
    EXPECT_GT(locations->sliderArea()->height(), 0);
    // The standard arrangement: 20 between intensity and mood.
    EXPECT_EQ(locations->parts().moodSlider->y() -
                  (locations->parts().intensitySlider->y() + locations->parts().intensitySlider->height()),
              20);
}

// Counts the events each holder receives.
class SoundboardHolderEvents : public BlocObserver {
public:
    void onEvent(const BlocBase& holder, const ObservedValue& event) override {
        received.emplace_back(&holder, demangle(event.type.name()));
    }
    int count(const BlocBase& holder, const std::string& type) const {
        return static_cast<int>(std::count_if(received.begin(), received.end(), [&](const auto& e) {
            return e.first == &holder && e.second.ends_with("::" + type);
        }));
    }
    std::vector<std::pair<const BlocBase*, std::string>> received;
};

// Whatever the layout, one drag of the intensity or mood slider reaches the music and the
// location holders once per new value: in portrait the hidden page's pair only shows them.
TEST_F(SoundboardScreenWidgetTest, EachNewMoodAndIntensityOfADragReachesTheHoldersOnce) {
    for (const QSize size : {QSize(375, 667), QSize(600, 800), QSize(1280, 720)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        show(size);
        ASSERT_NE(screen->body(), nullptr);
        SoundboardControlPanelContainerView* panel = screen->body()->controlPanelContainer();
        QWidget* shown = panel->pages().empty() ? panel->panel() : panel->pages()[0];
        auto* intensitySlider = shown->findChild<KitSlider*>(QStringLiteral("intensity_slider_key"));
        auto* moodSlider = shown->findChild<KitSlider*>(QStringLiteral("mood_slider_key"));
        ASSERT_NE(intensitySlider, nullptr);
        ASSERT_NE(moodSlider, nullptr);
        ASSERT_TRUE(intensitySlider->isVisible());
        ASSERT_TRUE(moodSlider->isVisible());
        const auto at = [](KitSlider* slider, double v) {
            const QRectF track = slider->trackRect();
            return QPointF(track.left() + v * track.width(), track.center().y()).toPoint();
        };
        auto events = std::make_shared<SoundboardHolderEvents>();
        BlocBase::setObserver(events);

        // 0.10, then 0.30, 0.50 and 0.70, the last one twice.
        dragOn(intensitySlider, Drag{at(intensitySlider, 0.1), at(intensitySlider, 0.7), 3, 20, 40});
        settle();
        EXPECT_NEAR(panel->intensity().state(), 0.7, 0.011);
        const BlocBase& music = screen->body()->playbackControls();
        const BlocBase& location = screen->body()->localSelection();
        EXPECT_EQ(events->count(music, "PlaybackControlsIntensityChanged"), 4);
        EXPECT_EQ(events->count(location, "LocalSelectionIntensityChanged"), 4);

        // Dark, Neutral, then Bright, held there.
        ASSERT_EQ(panel->mood().state(), 1);
        dragOn(moodSlider, Drag{at(moodSlider, 0.0), at(moodSlider, 1.0), 2, 20, 40}, false);
        ASSERT_NE(moodSlider->shownValueLabel(), nullptr);
        EXPECT_EQ(moodSlider->shownValueLabel()->text(), "Bright");
        EXPECT_TRUE(moodSlider->shownValueLabel()->isVisible());
        releaseAt(moodSlider, at(moodSlider, 1.0));
        settle();
        EXPECT_EQ(moodSlider->shownValueLabel(), nullptr);
        EXPECT_EQ(panel->mood().state(), 2);
        EXPECT_EQ(events->count(music, "PlaybackControlsMoodChanged"), 3);
        EXPECT_EQ(events->count(location, "LocalSelectionMoodChanged"), 3);

        BlocBase::setObserver(nullptr);
        delete screen;
        screen = nullptr;
        settle();
    }
}

// Edit mode dims what may not be used while a preset is edited: in landscape the sliders,
// the sheet and the playback controls of the centre column; in portrait the playback row.
TEST_F(SoundboardScreenWidgetTest, EditModeDimsTheSlidersTheSheetAndThePlaybackControls) {
    const struct {
        const char* layout;
        QSize window;
        // The dimmers, each over what it must dim.
        std::function<std::vector<IgnoreMock*>(SoundboardBody*)> dimmers;
    } cases[] = {
        {"landscape",
         {1280, 720},
         [](SoundboardBody* body) -> std::vector<IgnoreMock*> {
             auto* layout = dynamic_cast<SoundboardLandscapeLayout*>(body->controlPanel());
             if (!layout) return {};
             EXPECT_NE(visibleChild<PlaybackControlsPlayButton>(layout->views().centerColumn), nullptr)
                 << "the playback controls sit in the centre column";
             return {dimmerOf(layout->views().centerColumn), dimmerOf(layout->views().components.at(0)),
                     dimmerOf(layout->views().components.at(1)), dimmerOf(layout->views().components.at(2)),
                     dimmerOf(body->controlPanelContainer()->bottomSheet())};
         }},
        {"portrait",
         {600, 900},
         [](SoundboardBody* body) -> std::vector<IgnoreMock*> {
             auto* mock = childOf<IgnoreMock>(body->playbackRow());
             EXPECT_NE(mock ? childOf<PlaybackControlsPlayButton>(mock) : nullptr, nullptr)
                 << "the row's controls lie under it";
             return {mock};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        show(c.window);
        ASSERT_NE(screen->body(), nullptr);
        const std::vector<IgnoreMock*> dimmed = c.dimmers(screen->body());
        ASSERT_FALSE(dimmed.empty());
        for (IgnoreMock* mock : dimmed) {
            ASSERT_NE(mock, nullptr);
            EXPECT_FALSE(mock->ignore());
        }
        screen->editMode().add(EditModeSet());
        settle();
        for (IgnoreMock* mock : dimmed) EXPECT_TRUE(mock->ignore());
        screen->editMode().add(EditModeSet());
        settle();
        for (IgnoreMock* mock : dimmed) EXPECT_FALSE(mock->ignore());
        delete screen;
        screen = nullptr;
        settle();
    }
}

// An edit-mode tap on a slot opens its editor in a panel of its own beside the wheel;
// leaving edit mode closes it, and so does leaving landscape (with the lists). Entering edit
// mode leaves side panels alone.
TEST_F(SoundboardScreenWidgetTest, AnEditModeTapOpensTheSlotEditorBesideTheWheelUntilEditModeOrLandscapeEnds) {
    const struct {
        const char* closedBy;
        std::function<void(SoundboardScreen*)> close;
    } cases[] = {
        {"leaving edit mode", [](SoundboardScreen* shown) { shown->editMode().add(EditModeSet()); }},
        {"leaving landscape", [](SoundboardScreen* shown) { shown->resize(600, 900); }},
    };
    env.universes = std::make_shared<UniverseBloc>(std::make_shared<FakeUniverseRepository>());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closedBy);
        show({1280, 720});
        screen->editMode().add(EditModeSet());
        settle();
        ASSERT_NE(eastLocation(), nullptr);
        tapOnWheel(eastLocation());
        EXPECT_EQ(SlotEditPanel::editedSlot().state(), (WheelSlot{PanelType::main, 2}));
        ASSERT_NE(SlotEditPanel::currentRoute(), nullptr);
        EXPECT_EQ(SlotEditPanel::currentRoute()->side(), SidePanelSide::right);
        auto* editor = dynamic_cast<SlotEditScreen*>(SlotEditPanel::currentContent());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->buttonIndex(), 2);
        EXPECT_EQ(editor->panelType(), PanelType::main);

        c.close(screen);
        settle();
        EXPECT_EQ(SlotEditPanel::editedSlot().state(), std::nullopt);
        EXPECT_EQ(SlotEditPanel::currentContent(), nullptr);
        SoundboardSidePanels::closeAll();
        delete screen;
        screen = nullptr;
        settle();
    }
}

TEST_F(SoundboardScreenWidgetTest, TheCentreButtonsOpenTheListsBesideTheWheelsInLandscapeAndAsDialogsOtherwise) {
    env.universes = std::make_shared<UniverseBloc>(std::make_shared<FakeUniverseRepository>());
    auto clickCentre = [this](const char* key) {
        QWidget* button = nullptr;
        for (QWidget* w : screen->findChildren<QWidget*>(QLatin1String(key))) {
            if (w->isVisible()) button = w;
        }
        EXPECT_NE(button, nullptr) << key;
        if (button) QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
    };
    show({1280, 720});
    clickCentre("music_list_button_key");
    std::vector<SidePanelRoute*> open = SoundboardSidePanels::openPanels();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->side(), SidePanelSide::left);
    EXPECT_NE(visibleChild<MusicListScreen>(open[0]->panel()), nullptr);
    SoundboardSidePanels::closeAll();
    settle();
    clickCentre("sound_list_button_key");
    open = SoundboardSidePanels::openPanels();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->side(), SidePanelSide::right);
    EXPECT_NE(visibleChild<SoundListScreen>(open[0]->panel()), nullptr);
    SoundboardSidePanels::closeAll();
    settle();
    delete screen;
    screen = nullptr;
    settle();

    show({375, 667});
    clickCentre("music_list_button_key");
    EXPECT_TRUE(SoundboardSidePanels::openPanels().empty()) << "no side panel outside landscape";
    auto* list = visibleChild<MusicListScreen>(screen);
    ASSERT_NE(list, nullptr) << "the list shows as a dialog";
    EXPECT_EQ(list->size(), QSize(375, 667)) << "filling the window";
    while (OverlayNavigator::of(screen).top()) OverlayNavigator::of(screen).pop();
    settle();
}

// The open music list follows the playback controls, not only the selection: a stop or a
// situation changed while stopped moves its marks although no new selection arrives.
TEST_F(SoundboardScreenWidgetTest, TheOpenMusicListsMarksFollowTheStopAndASituationChangedWhileStopped) {
    const MusicSpec calm{"M1", "11111111-0000-4000-8000-000000000001", "calm.ogg", uuidOf(21)};
    const MusicSpec drums{"M4", "11111111-0000-4000-8000-000000000004", "drums.ogg", uuidOf(24)};
    for (const MusicSpec& spec : {calm, drums}) aliasStore->aliases.insert_or_assign(spec.code, musicSpecAlias(spec));
    auto maps = std::static_pointer_cast<MusicTestMapRepository>(env.locSitMusic);
    maps->add("LOC-T", "relaxed", {"M1"});
    maps->add("LOC-T", "combat", {"M4"});
    env.universes = std::make_shared<UniverseBloc>(std::make_shared<FakeUniverseRepository>());
    show({1280, 720});
    SoundboardBody* body = screen->body();
    ASSERT_NE(body, nullptr);
    FakeEngineLoadAnswerer answers(fake);
    const auto run = [&](int ticks) {
        for (int tick = 0; tick < ticks; ++tick) {
            time.advance(std::chrono::milliseconds(50));
            settle();
            while (answers.answerNew()) settle();
        }
    };
    audioService->add(AudioServicePlay());
    run(4);
    for (QWidget* w : screen->findChildren<QWidget*>(QStringLiteral("music_list_button_key"))) {
        if (w->isVisible()) QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    settle();
    std::vector<SidePanelRoute*> open = SoundboardSidePanels::openPanels();
    ASSERT_EQ(open.size(), 1u);
    auto* list = visibleChild<MusicListScreen>(open[0]->panel());
    ASSERT_NE(list, nullptr);
    const auto markOf = [&](const QString& name) {
        settle();
        for (ListRow* row : list->rows()) {
            if (row->name() == name) return row->mark();
        }
        return QStringLiteral("<no row>");
    };
    ASSERT_EQ(markOf("Title M1"), QStringLiteral("Playing"));

    body->situation().select(env.situations->situation(SituationId::combat));
    run(2);
    ASSERT_EQ(markOf("Title M4"), QStringLiteral("Playing"));
    audioService->add(AudioServicePause());
    run(2);
    ASSERT_EQ(body->playbackControls().state()->kind, PlaybackControlsState::Kind::stopped);
    // Back to calm while stopped: no music starts, so the selection stays as it was.
    body->situation().select(env.situations->situation(SituationId::relaxed));
    run(2);
    EXPECT_EQ(markOf("Title M4"), QString()) << "combat's music is neither playing nor next in a calm stop";
    EXPECT_FALSE(markOf("Title M1").isEmpty()) << "the calm music is marked again";
    SoundboardSidePanels::closeAll();
    settle();
}

TEST_F(SoundboardScreenWidgetTest, EditModeReplacesTheWheelCentresSoNoListOpensFromThem) {
    env.universes = std::make_shared<UniverseBloc>(std::make_shared<FakeUniverseRepository>());
    show({1280, 720});
    const std::vector<SoundboardControlWheelView*> wheels = childrenOf<SoundboardControlWheelView>(screen->body());
    ASSERT_EQ(wheels.size(), 2u);
    auto listButtonsShown = [this] {
        int shown = 0;
        for (const char* key : {"music_list_button_key", "sound_list_button_key"}) {
            for (QWidget* w : screen->findChildren<QWidget*>(QLatin1String(key))) shown += w->isVisible() ? 1 : 0;
        }
        return shown;
    };
    EXPECT_EQ(listButtonsShown(), 2);

    screen->editMode().add(EditModeSet());
    settle();
    EXPECT_EQ(listButtonsShown(), 0);
    for (SoundboardControlWheelView* wheel : wheels) {
        EXPECT_TRUE(wheel->editCenter()->isVisible()) << "the plain centre disc";
    }

    screen->editMode().add(EditModeSet());
    settle();
    EXPECT_EQ(listButtonsShown(), 2);
    for (SoundboardControlWheelView* wheel : wheels) EXPECT_FALSE(wheel->editCenter()->isVisible());
}

TEST_F(SoundboardScreenWidgetTest, TheMenuButtonClosesTheOpenSidePanelsBeforeTheDrawerOpens) {
    env.universes = std::make_shared<UniverseBloc>(std::make_shared<FakeUniverseRepository>());
    show({1280, 720});
    auto* list = screen->findChild<QWidget*>(QStringLiteral("music_list_button_key"));
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rect().center());
    settle();
    ASSERT_EQ(SoundboardSidePanels::openPanels().size(), 1u);

    auto* menu = screen->findChild<RoundRaisedButton*>(QStringLiteral("hamburger_menu_button_key"));
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->face(), Qt::LeftButton, {}, menu->face()->rect().center());
    settle();
    EXPECT_TRUE(SoundboardSidePanels::openPanels().empty());
    EXPECT_TRUE(screen->scaffold()->isDrawerOpen());
}

TEST_F(SoundboardScreenWidgetTest, ASlotTappedInEditModeIsTintedUntilItsEditorCloses) {
    env.universes = std::make_shared<UniverseBloc>(std::make_shared<FakeUniverseRepository>());
    show({1280, 720});
    screen->editMode().add(EditModeSet());
    settle();
    auto* east = eastLocation();
    ASSERT_NE(east, nullptr);
    // A probe on the sector's middle line, between the label and the rim, in the kept picture.
    const QImage first = east->render(1);
    const SectorDirectionInfo& info = east->sectorDirectionInfo();
    const double r = east->width() / 2.0;
    const QPointF probe = QPointF(r, east->height() / 2.0) +
                          0.9 * r * QPointF(std::sin(info.midAngle), -std::cos(info.midAngle)) -
                          east->layerRect().topLeft();
    const QColor untinted = first.pixelColor(probe.toPoint());

    tapOnWheel(east);
    ASSERT_NE(east->marker(), nullptr);
    EXPECT_TRUE(east->marker()->isActive());
    EXPECT_NE(east->render(1).pixelColor(probe.toPoint()), untinted) << "the accent tint lies over the sector";
    auto* north = screen->body()->findChild<SoundboardLocalButton*>(QStringLiteral("local_ambience_button_north_key"));
    ASSERT_NE(north, nullptr);
    EXPECT_FALSE(north->marker()->isActive()) << "only the edited slot";

    screen->editMode().add(EditModeSet());
    settle();
    EXPECT_FALSE(east->marker()->isActive());
    EXPECT_EQ(east->render(1).pixelColor(probe.toPoint()), untinted);
}

// The app bar's middle follows the demo mode and account holders: demo mode first, then an
// anonymous signed-in user, else the music band.
TEST_F(SoundboardScreenWidgetTest, TheAppBarMiddleFollowsDemoModeAndTheAccount) {
    AppBarMiddle wanted = AppBarMiddle::musicInfo;
    Stream<int> changes;
    env.appBarMiddle.current = [&wanted] { return wanted; };
    env.appBarMiddle.watch = [&changes](QObject* context, std::function<void()> changed) {
        std::vector<Subscription> subscriptions;
        subscriptions.push_back(changes.listen(context, [changed](int) { changed(); }));
        return subscriptions;
    };
    env.appBarMiddle.quitDemoButton = [] {
        auto* button = new QWidget;
        button->setObjectName(QStringLiteral("quit_demo"));
        return button;
    };
    show({1280, 720});
    const struct {
        AppBarMiddle kind;
        const char* shown;
    } cases[] = {{AppBarMiddle::quitDemoButton, "quit_demo"},
                 {AppBarMiddle::storeButton, "store_button_key"},
                 {AppBarMiddle::musicInfo, "music_info_display"}};
    for (const auto& c : cases) {
        wanted = c.kind;
        changes.add(0);
        settle();
        QWidget* middle = screen->scaffold()->appBarMiddle();
        ASSERT_NE(middle, nullptr);
        EXPECT_EQ(middle->objectName().toStdString(), c.shown);
        EXPECT_TRUE(middle->isVisible()) << c.shown;
        EXPECT_NEAR(middle->geometry().center().x(), screen->width() / 2, 1) << c.shown << " is centred";
    }
    // The source reads this test's locals.
    delete screen;
    screen = nullptr;
    settle();
}

TEST_F(SoundboardScreenWidgetTest, TheLogoButtonShowsTheSelectedSkinsIcon) {
    QTemporaryDir folder;
    const QString iconFile = folder.filePath(QStringLiteral("icon.png"));
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(200, 10, 10));
    ASSERT_TRUE(icon.save(iconFile));
    auto skin = [&](std::optional<std::string> iconImage) {
        Skin::Fields fields;
        fields.id = "skin";
        fields.name = "Red";
        fields.iconImage = std::move(iconImage);
        return Skin(std::move(fields));
    };
    auto skins = std::make_shared<FakeHolder<SkinStatePtr>>("Skin", nullptr, log);
    env.skin = skins;
    show({1280, 720});
    const QImage appLogo = screen->scaffold()->logo();
    ASSERT_FALSE(appLogo.isNull());
    EXPECT_EQ(appLogo, QImage(QStringLiteral(":/assets/images/logo2.png"))) << "the bundled logo without a skin";

    skins->publish(std::make_shared<const SkinSelectedState>(skin(iconFile.toStdString()), SkinList{}));
    settle();
    EXPECT_EQ(screen->scaffold()->logo().pixelColor(8, 8), QColor(200, 10, 10));
    skins->publish(
        std::make_shared<const SkinSelectedState>(skin(folder.filePath("missing.png").toStdString()), SkinList{}));
    settle();
    EXPECT_EQ(screen->scaffold()->logo(), appLogo) << "a file that cannot be shown gives the logo";
    skins->publish(std::make_shared<const SkinSelectedState>(skin(std::nullopt), SkinList{}));
    settle();
    EXPECT_EQ(screen->scaffold()->logo(), appLogo);
}

// A skin's images are read only from regular files of the skin's own: a named pipe that took
// an image's place since the skins were listed never stalls the window, and a link (to an
// image elsewhere, to a device) is not followed; the screen then shows the gradient and the
// bundled logo.
TEST_F(SoundboardScreenWidgetTest, TheSkinsImagesAreReadOnlyFromRegularFilesOfTheirOwn) {
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(200, 10, 10));
    std::filesystem::create_directories(root / "skin");
    std::filesystem::create_directories(root / "elsewhere");
    ASSERT_TRUE(red.save(QString::fromStdString((root / "skin" / "own.png").string())));
    ASSERT_TRUE(red.save(QString::fromStdString((root / "elsewhere" / "red.png").string())));
    ASSERT_EQ(::mkfifo((root / "skin" / "pipe.png").c_str(), 0644), 0);
    std::filesystem::create_symlink(root / "elsewhere" / "red.png", root / "skin" / "linked.png");
    std::filesystem::create_symlink("/dev/zero", root / "skin" / "zero.png");
    auto skins = std::make_shared<FakeHolder<SkinStatePtr>>("Skin", nullptr, log);
    env.skin = skins;
    show({1280, 720});
    const QImage appLogo = screen->scaffold()->logo();
    struct Case {
        const char* file;
        bool shown;
    };
    for (const Case& c :
         {Case{"pipe.png", false}, Case{"linked.png", false}, Case{"zero.png", false}, Case{"own.png", true}}) {
        SCOPED_TRACE(c.file);
        Skin::Fields fields;
        fields.id = "skin";
        fields.name = "Red";
        fields.backgroundImage = (root / "skin" / c.file).string();
        fields.iconImage = fields.backgroundImage;
        skins->publish(std::make_shared<const SkinSelectedState>(Skin(std::move(fields)), SkinList{}));
        settle();
        EXPECT_EQ(screen->scaffold()->background().isNull(), !c.shown);
        if (c.shown) {
            EXPECT_EQ(screen->scaffold()->background().pixelColor(8, 8), QColor(200, 10, 10));
            EXPECT_EQ(screen->scaffold()->logo().pixelColor(8, 8), QColor(200, 10, 10));
        } else {
            EXPECT_EQ(screen->scaffold()->logo(), appLogo);
        }
    }
}

// The locations title reads the selected preset's name for the locations wheel, in the
// paged panel and in landscape alike, and "Locations" without one.
TEST_F(SoundboardScreenWidgetTest, TheLocationsTitleFollowsTheSelectedPreset) {
    const auto titleText = [this]() -> QString {
        QWidget* title = screen->findChild<QWidget*>(QStringLiteral("location_and_sound_tab_key"));
        if (!title) return QStringLiteral("<no title>");
        if (auto* plain = dynamic_cast<TabTitleText*>(title)) return plain->text();
        return title->property("fullText").toString();
    };
    for (const QSize size : {QSize(375, 667), QSize(1280, 720)}) {
        SCOPED_TRACE(size.width());
        presetHolder->publish(nullptr);
        show(size);
        EXPECT_EQ(titleText(), QStringLiteral("Locations"));
        presetHolder->publish(std::make_shared<const PresetSelectedState>(
            preset().universe(), std::make_shared<const std::vector<Preset>>(), preset()));
        settle();
        EXPECT_EQ(titleText(), QStringLiteral("Places"));
        PresetData::Fields unnamed;
        unnamed.id = UuidValue("a0000000-0000-1000-8000-000000000002");
        unnamed.locsitPanelName = "";
        const Preset withoutName{PresetData(std::move(unnamed))};
        presetHolder->publish(std::make_shared<const PresetSelectedState>(
            preset().universe(), std::make_shared<const std::vector<Preset>>(), withoutName));
        settle();
        EXPECT_EQ(titleText(), QStringLiteral("Locations")) << "an empty name";
        delete screen;
        screen = nullptr;
        settle();
    }
}

// On the locations page of a phone-sized window the sounds title peeks in at the strip's
// right edge, in light1, in or out of edit mode, as the strip draws any neighbour.
TEST_F(SoundboardScreenWidgetTest, TheSoundsTitlePeeksInOnTheLocationsPage) {
    show({375, 667});
    auto* paged = dynamic_cast<SoundboardPagedPanel*>(screen->body()->controlPanel());
    ASSERT_NE(paged, nullptr);
    MyTabBar* bar = paged->tabBar();
    const auto neighbourPixels = [bar] {
        QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        bar->render(&image);
        const MyTabBar::Dimensions d = bar->dimensions();
        const int m = static_cast<int>(std::floor(d.sideMargin));
        int light1 = 0, white = 0;
        for (int y = 0; y < static_cast<int>(d.stripHeight - d.thickness); ++y) {
            for (int x = bar->width() - m; x < bar->width(); ++x) {
                const int gray = qGray(image.pixel(x, y));
                if (gray > 240) ++white;
                if (gray >= qGray(MainColors::light1) / 2 && gray <= qGray(MainColors::light1) + 8) ++light1;
            }
        }
        return std::pair{light1, white};
    };
    auto* sounds = screen->findChild<EditableExtendedText*>(QStringLiteral("sound_tab_key"));
    ASSERT_NE(sounds, nullptr);
    EXPECT_EQ(sounds->font().weight(), QFont::Bold);
    EXPECT_EQ(sounds->font().pixelSize(), 14) << "the small window's title size";
    const auto [light1, white] = neighbourPixels();
    EXPECT_GT(light1, 10) << "the sounds title does not peek in";
    EXPECT_EQ(white, 0);
    screen->editMode().add(EditModeSet());
    settle();
    QApplication::processEvents();
    EXPECT_GT(neighbourPixels().first, 10) << "nor in edit mode";
}

// In landscape the sounds title is drawn as the locations title: bold, ultraLight, centred
// over its wheel, at the landscape title size.
TEST_F(SoundboardScreenWidgetTest, TheLandscapeSoundsTitleMatchesTheLocationsTitle) {
    struct Case {
        QSize window;
        int fontSize;
    };
    for (const Case& c : {Case{{1280, 720}, 18}, Case{{1366, 1024}, 32}}) {
        SCOPED_TRACE(c.window.width());
        show(c.window);
        auto* layout = dynamic_cast<SoundboardLandscapeLayout*>(screen->body()->controlPanel());
        ASSERT_NE(layout, nullptr);
        QWidget* sounds = layout->soundsTitle();
        QWidget* locations = layout->locationsTitle();
        ASSERT_NE(dynamic_cast<EditableExtendedText*>(sounds), nullptr);
        EXPECT_EQ(sounds->font().pixelSize(), c.fontSize);
        EXPECT_EQ(sounds->font().weight(), QFont::Bold);
        EXPECT_EQ(sounds->font(), locations->font());
        EXPECT_EQ(sounds->size(), locations->size());
        // Its glyphs, white, centred in its box.
        QImage image(sounds->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        sounds->render(&image);
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) > 240) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        ASSERT_GE(right, 0) << "no white glyphs";
        EXPECT_NEAR((left + right) / 2.0, image.width() / 2.0, 3);
        delete screen;
        screen = nullptr;
        settle();
    }
}

// In edit mode the sounds title is the edited preset's name for the sound wheel, renamed in
// place; in the paged panel it offers its editor only on the sounds page.
TEST_F(SoundboardScreenWidgetTest, EditModeRenamesTheSoundsTitleInPlace) {
    for (const QSize size : {QSize(1280, 720), QSize(600, 900)}) {
        SCOPED_TRACE(size.width());
        show(size);
        auto* title = screen->findChild<EditableExtendedText*>(QStringLiteral("sound_tab_key"));
        ASSERT_NE(title, nullptr);
        EXPECT_FALSE(title->editButton()->isVisible()) << "no editing outside edit mode";
        screen->editMode().add(EditModeSet());
        settle();
        EXPECT_EQ(title->text(), QStringLiteral("Effects"));
        const bool landscape = size.width() > size.height();
        if (!landscape) {
            EXPECT_FALSE(title->editButton()->isVisible()) << "not on the locations page";
            screen->pageView().pageChanged(1);
            settle();
        }
        EXPECT_TRUE(title->editButton()->isVisible());
        QTest::mouseClick(title->editButton(), Qt::LeftButton, {}, title->editButton()->rect().center());
        ASSERT_TRUE(title->isEditing());
        title->field()->selectAll();
        QTest::keyClicks(title->field(), QStringLiteral("Foley"));
        settle();
        ASSERT_TRUE(screen->editMode().state().newPreset);
        EXPECT_EQ(screen->editMode().state().newPreset->data().soundPanelName(), "Foley");
        EXPECT_EQ(title->text(), QStringLiteral("Foley"));
        delete screen;
        screen = nullptr;
        settle();
    }
}

// The ambience grid reads the universe holder when the board builds: it shows the ambiences
// of the selected universe, whatever the shown preset's own tag; another universe selected,
// or none, shows none of the preset's.
TEST_F(SoundboardScreenWidgetTest, TheAmbienceGridShowsTheAmbiencesOfTheUniverseTheHolderHasSelected) {
    aliasStore->aliases.insert_or_assign(
        "AMB-1", ambienceAliasOf({"AMB-1", "eeeeeeee-0000-4000-8000-000000000001", "rain", uuidOf(41), "Fantasy"}));
    Task<std::vector<GlobalPtr>> loading = env.repositories->globals().loadGlobals("Fantasy");
    ASSERT_EQ(finish(loading).size(), 1u);
    const Universe fantasy = testUniverse(1, "Fantasy");
    const Universe desert = testUniverse(2, "Desert");
    const struct {
        const char* name;
        std::optional<Universe> selected;
        std::vector<std::string> cells;
    } cases[] = {
        {"the preset's universe", fantasy, {"global_ambiences_icon_0_key"}},
        {"another universe", desert, {}},
        {"no universe", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto universes = std::make_shared<FakeUniverseRepository>();
        universes->all = {fantasy, desert};
        auto holder = std::make_shared<UniverseBloc>(universes);
        holder->add(UniverseLoadEvent());
        settle();
        if (c.selected) {
            holder->add(UniverseSelectEvent(*c.selected));
            settle();
            ASSERT_NE(dynamic_cast<const UniverseSelectedState*>(holder->state().get()), nullptr);
        }
        env.universes = holder;
        show({1280, 720});
        // The grid lies in the ambience sheet, which a press on its bar opens.
        CustomBottomSheet* bar = screen->body()->controlPanelContainer()->bottomSheet();
        ASSERT_NE(bar, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->handle()->geometry().center());
        for (int tick = 0; tick < 8; ++tick) {
            time.advance(std::chrono::milliseconds(50));
            settle();
        }
        auto* sheet = dynamic_cast<BottomSheetRoute*>(OverlayNavigator::of(screen).top());
        ASSERT_NE(sheet, nullptr);
        auto* grid = dynamic_cast<GlobalAmbienceIconsView*>(
            sheet->findChild<QWidget*>(QStringLiteral("globalAmbienceIconsView")));
        ASSERT_NE(grid, nullptr);
        std::vector<std::string> shown;
        for (QWidget* cell : grid->cells()) shown.push_back(cell->objectName().toStdString());
        EXPECT_EQ(shown, c.cells);
        OverlayNavigator::of(screen).removeRoute(sheet);
        settle();
        delete screen;
        screen = nullptr;
        settle();
    }
}

// The shell hands the screen the application's list background settings; a press on the
// bar opens the sheet, which slides in over the blurred, dimmed window while blur is on
// and on its plain colour otherwise.
TEST_F(SoundboardScreenWidgetTest, ThePressedAmbienceBarOpensTheSheetOnTheSeeThroughBackgroundWhileItIsOn) {
    auto config = std::make_shared<SceneDetailsConfig>(nullptr);
    env.sceneDetails = config;
    for (const bool blur : {true, false}) {
        SCOPED_TRACE(blur);
        config->setBlurEnabled(blur);
        show({1280, 720});
        ASSERT_FALSE(config->isTransparent());
        CustomBottomSheet* bar = screen->body()->controlPanelContainer()->bottomSheet();
        ASSERT_NE(bar, nullptr);
        QWidget* open = bar->handle();
        ASSERT_EQ(open->objectName(), QStringLiteral("bottom_drawer_open_button_key"));
        QTest::mouseClick(bar, Qt::LeftButton, {}, open->geometry().center());
        for (int tick = 0; tick < 8; ++tick) {
            time.advance(std::chrono::milliseconds(50));
            settle();
        }
        EXPECT_TRUE(bar->isOpen());
        auto* sheet = dynamic_cast<BottomSheetRoute*>(OverlayNavigator::of(screen).top());
        ASSERT_NE(sheet, nullptr);
        // Slid in: the sheet stands on the window's foot with the height its panels ask for.
        const QRect place = sheet->sheet()->geometry();
        EXPECT_GT(place.height(), 100);
        EXPECT_EQ(place.bottom(), sheet->height() - 1);
        auto* grid = sheet->findChild<QWidget*>(QStringLiteral("globalAmbienceIconsView"));
        ASSERT_NE(grid, nullptr);
        EXPECT_TRUE(grid->isVisibleTo(sheet));
        auto* background = childOf<SeeThroughListBackground>(sheet);
        EXPECT_EQ(background != nullptr, blur);
        EXPECT_EQ(sheet->isSeeThrough(), blur);
        // A point of the sheet's close row beside its chevron: nothing but the backdrop.
        const QPoint probe = place.topLeft() + QPoint(20, 20);
        const QImage shown = sheet->grab().toImage();
        const QColor seen = shown.pixelColor(probe * shown.devicePixelRatio());
        if (background) {
            EXPECT_NE(grid->parentWidget(), nullptr);
            EXPECT_TRUE(background->isAncestorOf(grid)) << "the sheet's content lies in it";
            EXPECT_EQ(background->blurSigma().has_value(), config->blurSigma() > 0);
            // The window under the sheet, blurred (the soundboard's background is a smooth
            // gradient there, so the blur keeps its colour) and dimmed by 54 % black.
            ASSERT_FALSE(sheet->behind().isNull());
            const QColor under = sheet->behind().pixelColor(probe * sheet->behind().devicePixelRatio());
            const auto dimmed = [](int c) { return static_cast<int>(std::lround(c * (1 - 138 / 255.0))); };
            EXPECT_NEAR(seen.red(), dimmed(under.red()), 6);
            EXPECT_NEAR(seen.green(), dimmed(under.green()), 6);
            EXPECT_NEAR(seen.blue(), dimmed(under.blue()), 6);
            EXPECT_NE(seen.rgb(), QColor::fromRgba(MainColors::bottomDrawerColor).rgb());
            // Under the sheet the closed bar has faded out: where its title stood, the picture
            // holds no light letters, and the background the sheet shows is no lighter there
            // than on the soundboard just above the bar.
            const QRect title = QRect(bar->handle()->mapTo(screen, QPoint(0, 0)), bar->handle()->size())
                                    .adjusted(bar->handle()->width() / 4, 8, -bar->handle()->width() / 4, -8);
            ASSERT_TRUE(place.contains(title)) << "the sheet covers the bar";
            const QImage& behind = sheet->behind();
            const double ratio = behind.devicePixelRatio();
            const QRect titleInPicture(title.topLeft() * ratio, title.size() * ratio);
            EXPECT_EQ(brightPixelsIn(behind, titleInPicture, 160), 0) << "the bar's title in the sheet's picture";
            QImage face(background->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            face.setDevicePixelRatio(ratio);
            face.fill(Qt::black);
            background->render(&face, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            const QPoint origin = background->mapTo(screen, QPoint(0, 0));
            const auto lightest = [&](QRect box) {
                box = QRect((box.topLeft() - origin) * ratio, box.size() * ratio).intersected(face.rect());
                int most = 0;
                for (int y = box.top(); y <= box.bottom(); ++y) {
                    for (int x = box.left(); x <= box.right(); ++x) most = std::max(most, qGray(face.pixel(x, y)));
                }
                return most;
            };
            const QRect aboveBar = title.translated(0, -bar->height());
            ASSERT_TRUE(place.contains(aboveBar));
            EXPECT_LE(lightest(title), lightest(aboveBar) + 12) << "no glow of the title in the blurred picture";
        } else {
            EXPECT_EQ(seen.rgb(), QColor::fromRgba(MainColors::bottomDrawerColor).rgb());
        }
        while (OverlayNavigator::of(screen).top()) OverlayNavigator::of(screen).pop();
        settle();
        delete screen;
        screen = nullptr;
        settle();
    }
}

// The sliders of the control panel, as the soundboard builds them, hand their areas to the
// gesture exclusion holder provided above them after their first frame; sliders gone by
// then report "Not mounted" instead.
TEST_F(SoundboardScreenWidgetTest, TheSoundboardsSlidersHandTheirAreasToTheProvidedGestureExclusionHolder) {
    auto exclusions = std::make_shared<SysGestureExclusionBloc>();
    std::vector<const QWidget*> asked;
    SysGestureExclusionBloc::providedAbove = [&](const QWidget* context) {
        asked.push_back(context);
        return exclusions;
    };
    show({1280, 720});
    std::vector<ExclusionRect> expected;
    std::vector<QString> keys;
    for (QWidget* widget : screen->findChildren<QWidget*>()) {
        auto* slider = dynamic_cast<SliderHorizontalLayout*>(widget);
        if (slider == nullptr || !slider->isVisible()) continue;
        keys.push_back(slider->slider()->objectName());
        expected.push_back(SysGestureExclusionBloc::exclusionFor(
            QRectF(slider->mapToGlobal(QPoint(0, 0)), QSizeF(slider->size())), slider->devicePixelRatioF()));
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_NE(std::find(keys.begin(), keys.end(), QStringLiteral("volume_control_sounds_volume_slider")), keys.end());
    EXPECT_EQ(asked.size(), expected.size());
    std::vector<ExclusionRect> added = exclusions->state()->rects;
    const auto byPlace = [](const ExclusionRect& a, const ExclusionRect& b) {
        return std::tie(a.top, a.right) < std::tie(b.top, b.right);
    };
    std::sort(added.begin(), added.end(), byPlace);
    std::sort(expected.begin(), expected.end(), byPlace);
    EXPECT_EQ(added, expected);

    // A soundboard taken down before its sliders' first frame has passed.
    const std::size_t before = LWExceptionHandler::instance().presentation().queue().size();
    const std::size_t shownSliders = expected.size();
    delete screen;
    screen = new SoundboardScreen(env);
    screen->resize(1280, 720);
    screen->show();
    delete screen;
    screen = nullptr;
    settle();
    const auto& queue = LWExceptionHandler::instance().presentation().queue();
    ASSERT_EQ(queue.size() - before, shownSliders);
    for (std::size_t i = before; i < queue.size(); ++i) EXPECT_EQ(queue[i]->error.text(), "Not mounted");
    EXPECT_EQ(exclusions->state()->rects.size(), shownSliders) << "nothing was added for them";
    SysGestureExclusionBloc::providedAbove = {};
}

class SoundboardUsageRecorder : public UsageApplicationBase {
public:
    void report(UsageEvent event, const UsageData&) override { events.emplace_back(usageEventName(event)); }
    std::vector<std::string> events;
};

// The small page's mixer corner opens the mixer without recording it; the standard one records.
TEST_F(SoundboardScreenWidgetTest, OnlyTheStandardPagesMixerCornerRecordsOpeningTheMixer) {
    const struct {
        QSize window;
        bool records;
    } cases[] = {{{375, 667}, false}, {{600, 900}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.height());
        auto usage = std::make_shared<SoundboardUsageRecorder>();
        UsageTracker::resetInstance();
        UsageTracker::instance().registerApplication(usage);
        show(c.window);
        QWidget* mixer = nullptr;
        for (QWidget* w : screen->findChildren<QWidget*>(QStringLiteral("volume_mixer_button_key"))) {
            if (w->isVisible()) mixer = w;
        }
        ASSERT_NE(mixer, nullptr);
        QTest::mouseClick(mixer, Qt::LeftButton, {}, mixer->rect().center());
        settle();
        EXPECT_NE(OverlayNavigator::of(screen).top(), nullptr) << "the mixer opens";
        const bool recorded = std::count(usage->events.begin(), usage->events.end(), "VolumeControl") > 0;
        EXPECT_EQ(recorded, c.records);
        while (OverlayNavigator::of(screen).top()) OverlayNavigator::of(screen).pop();
        settle();
        delete screen;
        screen = nullptr;
        settle();
    }
}

// The mixer button's miniature follows the body's volume holder: a new balance moves its
// dot at once, with no timer of its own.
TEST_F(SoundboardScreenWidgetTest, TheMixerMiniatureFollowsTheVolumeHolder) {
    show({1280, 720});
    VolumeIndicatorOverlay* miniature = nullptr;
    for (VolumeIndicatorOverlay* o : childrenOf<VolumeIndicatorOverlay>(screen)) {
        if (o->isVisible()) miniature = o;
    }
    ASSERT_NE(miniature, nullptr);
    // The paints the window system delivers to the miniature on its own.
    class PaintCounter : public QObject {
    public:
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    miniature->installEventFilter(&counter);
    settle();
    counter.paints = 0;
    const QPointF origin((miniature->width() - 32) / 2.0, (miniature->height() - 32) / 2.0);
    const auto dotShownAt = [&](QPointF centre) {
        const QImage shot = miniature->grab().toImage();
        const QColor seen = shot.pixelColor(((origin + centre) * shot.devicePixelRatio()).toPoint());
        const QColor dot = QColor::fromRgba(miniature->currentDotColor());
        return std::abs(seen.red() - dot.red()) < 24 && std::abs(seen.green() - dot.green()) < 24 &&
               std::abs(seen.blue() - dot.blue()) < 24;
    };
    screen->body()->volumeControls().add(VolumeControlsMusicLocalGlobalVolumeChanged(1.0, 0.0, 0.0));
    settle();
    EXPECT_GT(counter.paints, 0) << "a new volume state paints the miniature again";
    const QPointF allMusic = VolumeIndicatorOverlay::dotCenter(1.0, 0.0, 0.0);
    EXPECT_TRUE(dotShownAt(allMusic));
    screen->body()->volumeControls().add(VolumeControlsMusicLocalGlobalVolumeChanged(0.0, 0.0, 1.0));
    settle();
    EXPECT_TRUE(dotShownAt(VolumeIndicatorOverlay::dotCenter(0.0, 0.0, 1.0)));
    EXPECT_FALSE(dotShownAt(allMusic)) << "the dot left the music corner";
    miniature->removeEventFilter(&counter);
}

// Both of the mixer's openers, the small page's corner and the landscape button, hand it the
// list backgrounds' options: while they are see-through the panel shows the window behind
// it, otherwise its opaque fill.
TEST_F(SoundboardScreenWidgetTest, TheVolumeMixerIsSeeThroughWhileTheListBackgroundsAre) {
    auto config = std::make_shared<SceneDetailsConfig>(nullptr);
    env.sceneDetails = config;
    for (const QSize window : {QSize(375, 667), QSize(1280, 720)}) {
        for (const bool blur : {true, false}) {
            SCOPED_TRACE(testing::Message() << window.width() << (blur ? " blurred" : " opaque"));
            config->setBlurEnabled(blur);
            ASSERT_FALSE(config->isTransparent());
            show(window);
            QWidget* button = nullptr;
            for (QWidget* w : screen->findChildren<QWidget*>(QStringLiteral("volume_mixer_button_key"))) {
                if (w->isVisible()) button = w;
            }
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            settle();
            OverlayRoute* route = OverlayNavigator::of(screen).top();
            ASSERT_NE(route, nullptr);
            auto* mixer = childOf<VolumeMixerScreen>(route);
            ASSERT_NE(mixer, nullptr);
            EXPECT_EQ(mixer->seeThroughBackground() != nullptr, blur);
            // Beside the title, inside the rounded panel: the panel's fill or what lies behind.
            const QImage shot = mixer->grab().toImage();
            const QColor seen = shot.pixelColor(QPoint(mixer->width() / 2, 8) * shot.devicePixelRatio());
            if (blur) {
                EXPECT_NE(seen.rgb(), QColor::fromRgba(MainColors::bottomDrawerColor).rgb());
            } else {
                EXPECT_EQ(seen.rgb(), QColor::fromRgba(MainColors::bottomDrawerColor).rgb());
            }
            while (OverlayNavigator::of(screen).top()) OverlayNavigator::of(screen).pop();
            settle();
            delete screen;
            screen = nullptr;
            settle();
        }
    }
}

namespace lw::test {
namespace {

// On a phone-sized window a press on a location sector is its tap or long press only while
// the pointer stays: a swipe across the sector moves the pages and fires nothing, and a
// press that moved and then held fires no long press. The page is reported once the pager
// has come to rest.
TEST_F(SoundboardScreenWidgetTest, ASwipeAcrossASectorPagesAndAMovedPressFiresNothing) {
    struct Case {
        const char* name;
        QPoint move;  // from the east sector's point
        bool quick;
        bool holdBeforeRelease;
        int page;
        bool tapped;
    };
    const Case cases[] = {
        {"a tap", {0, 0}, false, false, 0, true},
        {"a slow swipe left", {-250, 0}, false, false, 1, false},
        {"a short fling left", {-70, 0}, true, false, 1, false},
        {"moved sideways, then held", {-40, 0}, false, true, 0, false},
        {"moved up, then held", {0, -40}, false, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show({375, 667});
        ASSERT_NE(screen->body(), nullptr);
        auto* paged = dynamic_cast<SoundboardPagedPanel*>(screen->body()->controlPanel());
        ASSERT_NE(paged, nullptr);
        audioService->add(AudioServicePlay());
        settle();
        SoundboardLocalButton* east = eastLocation();
        ASSERT_NE(east, nullptr);
        auto* wheel = static_cast<SoundboardControlWheelView*>(east->parentWidget());
        const QPoint on = pointOn(wheel, east);
        const Drag drag = c.quick ? fling(on, on + c.move) : slowDrag(on, on + c.move);
        dragOn(wheel, c.move.isNull() ? Drag{on, on, 1, 20, 0} : drag, false);
        if (c.holdBeforeRelease) {
            // Longer than a long press, the pointer still.
            time.advance(std::chrono::milliseconds(700));
            settle();
        }
        releaseAt(wheel, on + c.move);
        ASSERT_TRUE(settleScrollers());
        time.advance(std::chrono::milliseconds(700));
        settle();
        EXPECT_EQ(paged->pager()->kineticPager()->reportedPage(), c.page);
        EXPECT_EQ(screen->pageView().state(), c.page);
        const auto& state = screen->body()->localSelection().state();
        EXPECT_FALSE(state->isIndecisive()) << "a long press";
        EXPECT_EQ(state->local, c.tapped ? harbour : tavern);
        delete screen;
        screen = nullptr;
        settle();
    }
}

// The window grows into another class while the portrait board stays: the tab strip takes the
// new class's height, and its dots lie below the pill, inside the strip.
TEST_F(SoundboardScreenWidgetTest, TheTabStripFollowsTheWindowIntoAnotherClass) {
    env.universes = std::make_shared<UniverseBloc>(std::make_shared<FakeUniverseRepository>());
    const struct {
        QSize from;
        QSize to;
    } cases[] = {{{375, 667}, {375, 900}}, {{375, 900}, {375, 667}}, {{600, 1000}, {800, 1100}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.width() << "x" << c.from.height() << " to " << c.to.width() << "x"
                                        << c.to.height());
        show(c.from);
        ASSERT_NE(screen->body(), nullptr);
        auto* paged = dynamic_cast<SoundboardPagedPanel*>(screen->body()->controlPanel());
        ASSERT_NE(paged, nullptr);
        MyTabBar* bar = paged->tabBar();
        screen->resize(c.to);
        settle();
        ASSERT_EQ(dynamic_cast<SoundboardPagedPanel*>(screen->body()->controlPanel()), paged) << "the same board";
        const MyTabBar::Dimensions d = MyTabBar::dimensions(c.to.width(), QSizeF(c.to));
        EXPECT_EQ(bar->height(), static_cast<int>(std::ceil(d.stripHeight + d.dotRowHeight + 2 * d.dotRowMargin)));
        for (GrooveDot* dot : bar->dots()) {
            EXPECT_TRUE(bar->rect().contains(dot->geometry()));
            EXPECT_GE(dot->y(), static_cast<int>(d.stripHeight)) << "under the pill, not across it";
        }
        delete screen;
        screen = nullptr;
        settle();
    }
}

// In edit mode on a phone-sized window, a location held until its slot editor opens keeps the
// rest of its press: moving on and lifting the finger pages nothing behind the editor, slowly
// or quickly.
TEST_F(SoundboardScreenWidgetTest, ALongPressThatKeepsMovingIsNoSwipe) {
    env.universes = std::make_shared<UniverseBloc>(std::make_shared<FakeUniverseRepository>());
    struct Case {
        const char* name;
        bool quick;
    };
    for (const Case c : {Case{"slowly", false}, Case{"quickly", true}}) {
        SCOPED_TRACE(c.name);
        show({375, 667});
        ASSERT_NE(screen->body(), nullptr);
        auto* paged = dynamic_cast<SoundboardPagedPanel*>(screen->body()->controlPanel());
        ASSERT_NE(paged, nullptr);
        screen->editMode().add(EditModeSet());
        settle();
        SoundboardLocalButton* east = eastLocation();
        ASSERT_NE(east, nullptr);
        auto* wheel = static_cast<SoundboardControlWheelView*>(east->parentWidget());
        const QPoint on = pointOn(wheel, east);
        // The portrait board opens the editor as a dialog over the pages.
        const auto editorShown = [&] {
            OverlayRoute* top = OverlayNavigator::of(screen).top();
            if (top == nullptr) return false;
            for (QWidget* w : top->findChildren<QWidget*>()) {
                if (auto* editor = dynamic_cast<SlotEditScreen*>(w)) return editor->buttonIndex() == 2;
            }
            return false;
        };

        dragOn(wheel, Drag{on, on, 1, 20, 0}, false);
        time.advance(std::chrono::seconds(1));
        settle();
        ASSERT_TRUE(editorShown()) << "the editor opens";
        const QPoint left = on - QPoint(100, 0);
        const Drag moving = c.quick ? fling(on, left) : slowDrag(on, left);
        for (int i = 1; i <= moving.steps; ++i) {
            QTest::mouseMove(gestureTarget, gestureTarget->mapFrom(wheel, on + (left - on) * i / moving.steps),
                             moving.stepMs);
        }
        releaseAt(wheel, left);
        ASSERT_TRUE(settleScrollers());
        time.advance(std::chrono::milliseconds(700));
        settle();
        EXPECT_EQ(paged->pager()->kineticPager()->reportedPage(), 0);
        EXPECT_EQ(screen->pageView().state(), 0);
        EXPECT_TRUE(editorShown()) << "the editor stays";

        while (OverlayNavigator::of(screen).top()) OverlayNavigator::of(screen).pop();
        settle();
        delete screen;
        screen = nullptr;
        settle();
    }
}

}  // namespace
}  // namespace lw::test

// The combat toggle slides in when the situation turns to combat, after the corners were laid
// out for the toggle slid away: both halves must show whole, in portrait and in landscape.
TEST_F(SoundboardScreenWidgetTest, TheCombatToggleShowsBothHalvesWholeWhenCombatBegins) {
    for (const QSize size : {QSize(375, 667), QSize(1280, 720)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        show(size);
        SoundboardCombatButton* combat = nullptr;
        // The corner of the page on screen (the paged panel keeps the other page beside it).
        for (auto* button : childrenOf<SoundboardCombatButton>(screen)) {
            if (screen->rect().contains(button->mapTo(screen, button->rect().center()))) combat = button;
        }
        ASSERT_NE(combat, nullptr);
        EXPECT_TRUE(combat->testAttribute(Qt::WA_TransparentForMouseEvents)) << "slid away, taps go through";

        screen->body()->situation().select(env.situations->situation(SituationId::combat));
        for (int tick = 0; tick < 30; ++tick) {
            time.advance(std::chrono::milliseconds(16));
            settle();
        }
        EXPECT_FALSE(combat->testAttribute(Qt::WA_TransparentForMouseEvents));
        TweenButton* toggle = combat->toggle();
        ASSERT_TRUE(toggle->isVisibleTo(screen));
        EXPECT_EQ(toggle->visibleRegion().boundingRect(), toggle->rect()) << "nothing of the toggle is cut off";
        // 6 above the lower half's rounded end, on its centre line: the lose half's rest fill.
        const QImage shown = screen->grab().toImage();
        const QPoint probe = toggle->mapTo(screen, QPoint(toggle->width() / 2, toggle->height() - 6));
        const QColor pixel = shown.pixelColor(probe * shown.devicePixelRatio());
        EXPECT_LE(std::abs(pixel.red() - qRed(MainColors::middle1)), 12) << pixel.name().toStdString();
        EXPECT_LE(std::abs(pixel.blue() - qBlue(MainColors::middle1)), 12) << pixel.name().toStdString();

        SoundboardSidePanels::closeAll();
        settle();
        delete screen;
        screen = nullptr;
        settle();
    }
}

}  // namespace
}  // namespace lw::test
