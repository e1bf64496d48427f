/*
 * Drives the soundboard's panel buttons with mouse events in a 1280 by 720 window, on a clock that
 * the tests advance by hand. Edit mode comes from a stub bloc: setEdit pushes a state into it, the
 * buttons follow that state, and the events they send back are counted. Side panels and usage
 * tracking are static or singleton state, so the fixture resets them around each test. After a tap
 * or a stream event a test calls settle before it looks at the result, because the effects run
 * through timers, deferred deletes and the dispatcher.
 */
#include "screens/panel_buttons.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "screens/soundboard_side_panels.h"
#include "selection_fakes.h"
#include "services/usage_tracker.h"
#include "test_support.h"
#include "uikit/buttons.h"
#include "uikit/indicators.h"
#include "widget_queries.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

TEST(VolumeIndicatorOverlayTest, TheDotSitsAtTheBalanceOfTheThreeVolumes) {
    struct Case {
        const char* name;
        double music, local, global;
        QPointF at;
    };
    const std::vector<Case> cases = {
        {"all music: the apex", 1, 0, 0, {16, 8}},
        {"all location: lower left", 0, 1, 0, {8, 24}},
        {"all global: lower right", 0, 0, 1, {24, 24}},
        {"a mix", 0.2, 0.5, 0.3, {14.4, 20.8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF at = VolumeIndicatorOverlay::dotCenter(c.music, c.local, c.global);
        EXPECT_NEAR(at.x(), c.at.x(), 1e-9);
        EXPECT_NEAR(at.y(), c.at.y(), 1e-9);
    }
}

// The text is read as one hexadecimal number and 0xFF000000 is added. Six digits leave the alpha
// byte free for it; with eight, 0x80FF0000 + 0xFF000000 overflows 32 bits and leaves 0x7FFF0000.
// Letter case and a leading # make no difference, while empty text, a lone #, non-hex letters and
// inner spaces give no colour.
TEST(VolumeIndicatorOverlayTest, SkinColourTextsBecomeOpaqueColours) {
    struct Case {
        std::string text;
        std::optional<QRgb> colour;
    };
    const std::vector<Case> cases = {
        {"#1E90FF", 0xFF1E90FF},  {"1E90FF", 0xFF1E90FF}, {"1e90ff", 0xFF1E90FF},
        {"80FF0000", 0x7FFF0000},  // eight digits: the added alpha carries into the low 32 bits
        {"", std::nullopt},       {"#", std::nullopt},    {"blue", std::nullopt},
        {"#12 34", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VolumeIndicatorOverlay::hexColor(c.text), c.colour);
    }
    EXPECT_EQ(VolumeIndicatorOverlay::dotColor(nullptr), VolumeIndicatorOverlay::kDefaultDotColor);
}

struct SetEditState {
    EditModeState state;
};

// The edit mode state set directly; the buttons' own events are counted.
class StubEditMode : public Bloc<EditModeState> {
public:
    // SetEditState has the one handler that emits. The handlers for the buttons' events leave the
    // state alone, so a tap on the edit button raises sets but does not turn edit mode on; a test
    // must call setEdit for that.
    StubEditMode() : Bloc(EditModeState{}) {
        on<SetEditState>([](const SetEditState& event, Emit& emit) -> Task<void> {
            emit(event.state);
            co_return;
        });
        on<EditModeSet>([this](const EditModeSet&, Emit&) -> Task<void> {
            ++sets;
            co_return;
        });
        on<EditModeSavePressed>([this](const EditModeSavePressed&, Emit&) -> Task<void> {
            ++saves;
            co_return;
        });
    }
    int sets = 0;
    int saves = 0;
};

class PanelButtonsRecordingUsage : public UsageApplicationBase {
public:
    void report(UsageEvent event, const UsageData&) override { events.emplace_back(usageEventName(event)); }
    std::vector<std::string> events;
};

// The id depends on n and the content on slots, so two calls with the same n and different slots
// give an old and an edited version of one preset.
Preset panelButtonsPresetWith(int n, std::vector<std::string> slots) {
    PresetData::Fields fields;
    fields.id = UuidValue(testUuid(n));
    fields.defaultDisplayName = "Preset " + std::to_string(n);
    fields.tags = {"category=User", "universe=fantasy"};
    for (const std::string& code : slots) {
        // The size is read before the element is added and so serves as a running index: the first
        // code gets 0, the second 1.
        fields.locals.emplace_back(code, static_cast<std::int64_t>(fields.locals.size()));
    }
    return Preset(PresetData(std::move(fields)));
}

class PanelButtonsWidgetTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        UsageTracker::resetInstance();
        UsageTracker::instance().registerApplication(usage);
        window.resize(1280, 720);
        window.show();
        programsSlotEditorClose = SoundboardSidePanels::closeSlotEditPanel;
    }
    void TearDown() override {
        SoundboardSidePanels::closeAll();
        SoundboardSidePanels::closeSlotEditPanel = programsSlotEditorClose;
        // Closes overlays that a test left open, such as the mixer dialog. The loop relies on pop
        // changing top() at once, since no time passes inside it.
        while (OverlayNavigator::of(&window).top()) {
            OverlayNavigator::of(&window).pop();
        }
        settle(1s);
        UsageTracker::resetInstance();
        AppTest::TearDown();
    }
    // The slot editor hook as it was before the test body. It is static, so a replacement would
    // otherwise carry over into later tests.
    std::function<void()> programsSlotEditorClose;
    // Advances the clock, then deletes what was released with deleteLater, then runs queued
    // dispatcher work. The deletes are sent explicitly because no event loop is running here to
    // carry them out.
    void settle(Microseconds span = 300ms) {
        time.advance(span);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Dispatcher::instance().runPending();
    }
    // Without newPreset the edited preset equals the old one, which is edit mode with nothing
    // changed yet. The state arrives through an event, so the short settle lets the buttons see it
    // before the call returns.
    void setEdit(bool on, std::optional<Preset> oldPreset = std::nullopt, std::optional<Preset> newPreset = {}) {
        EditModeState state;
        state.isEditMode = on;
        state.oldPreset = oldPreset;
        state.newPreset = newPreset ? newPreset : oldPreset;
        editMode.add(SetEditState{state});
        settle(10ms);
    }
    template <class W>
    static W* find(QWidget* root, const QString& key) {
        for (W* w : childrenOf<W>(root)) {
            if (w->objectName() == key) {
                return w;
            }
        }
        return nullptr;
    }
    static void tap(QWidget* widget) {
        QTest::mousePress(widget, Qt::LeftButton, {}, widget->rect().center());
        QTest::mouseRelease(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    std::shared_ptr<PanelButtonsRecordingUsage> usage = std::make_shared<PanelButtonsRecordingUsage>();
    // Declared before window because members are destroyed in reverse order: the window takes its
    // child buttons with it while the bloc they refer to still exists.
    StubEditMode editMode;
    QWidget window;
};

TEST_F(PanelButtonsWidgetTest, EditAndCancelButtonsFollowEditModeAndItsChanges) {
    auto* cancel = new SoundboardCancelEditButton(editMode, &window);
    auto* edit = new SoundboardEditModeButton(editMode, &window);
    cancel->setGeometry(0, 0, 48, 64);
    edit->setGeometry(100, 0, 48, 64);
    cancel->show();
    edit->show();
    EXPECT_EQ(cancel->sizeHint(), QSize(0, 0)) << "nothing outside edit mode";
    EXPECT_EQ(edit->face(), "edit");
    tap(find<PopupButton>(edit, "edit_mode_button_key"));
    settle();
    EXPECT_EQ(editMode.sets, 1);

    const Preset preset = panelButtonsPresetWith(1, {"LA"});
    setEdit(true, preset);
    EXPECT_EQ(edit->face(), "empty");
    EXPECT_EQ(edit->sizeHint().width(), 48) << "an empty place that keeps its width";
    PopupButton* cancelButton = find<PopupButton>(cancel, "cancel_edit_mode_button_key");
    ASSERT_NE(cancelButton, nullptr);
    tap(cancelButton);
    settle();
    EXPECT_EQ(editMode.sets, 2);

    setEdit(true, preset, panelButtonsPresetWith(1, {"LB"}));
    EXPECT_EQ(edit->face(), "save");
    tap(childOf<PopupButton>(edit));
    settle();
    EXPECT_EQ(editMode.saves, 1);
    // A separately built preset with the old slot again: the button compares contents and does not
    // remember that there was an edit.
    setEdit(true, preset, panelButtonsPresetWith(1, {"LA"}));
    EXPECT_EQ(edit->face(), "empty") << "equal again by value";
}

TEST_F(PanelButtonsWidgetTest, TheSceneListOpensAsASidePanelOnTheRightAndIsDimmedInEditMode) {
    auto* scenes = new SoundboardSceneListButton(
        editMode, [] { return new QLabel("scenes"); }, &window);
    scenes->setGeometry(0, 0, 64, 64);
    scenes->show();
    tap(find<PopupButton>(scenes, "scene_button_key"));
    settle();
    ASSERT_EQ(SoundboardSidePanels::openPanels().size(), 1u);
    SidePanelRoute* panel = SoundboardSidePanels::openPanels().front();
    EXPECT_EQ(panel->side(), SidePanelSide::right);
    // For the 1280 pixel window this is 640 - 42.5 - 8 = 589.5, which qRound takes to 590. The
    // size set in SetUp is part of this expectation.
    EXPECT_EQ(panel->panel()->width(), qRound(1280 / 2.0 - 85 / 2.0 - 8));
    EXPECT_EQ(usage->events, std::vector<std::string>{"ScenesList"});
    // Closed through the navigator and not through SoundboardSidePanels, so the registry has to
    // notice the removal by itself.
    OverlayNavigator::of(&window).pop();
    settle();
    EXPECT_TRUE(SoundboardSidePanels::openPanels().empty()) << "a panel its user closed leaves the registry";

    setEdit(true, panelButtonsPresetWith(1, {}));
    auto* mock = childOf<IgnoreMock>(scenes);
    ASSERT_NE(mock, nullptr);
    EXPECT_TRUE(mock->ignore());
}

// The slot editor hook runs once for each closeAll, whatever the number of panels: the count
// reaches 1 with none open and 2 after a call with two open.
TEST_F(PanelButtonsWidgetTest, CloseAllClosesTheSlotEditorAndRemovesEveryPanelAtOnce) {
    int slotEditorCloses = 0;
    SoundboardSidePanels::closeSlotEditPanel = [&] { ++slotEditorCloses; };
    SoundboardSidePanels::closeAll();
    EXPECT_EQ(slotEditorCloses, 1) << "with no panel open too";

    // The tasks are kept so that the end of the test can see that removal by closeAll completes
    // them too; a caller awaiting a panel's result would otherwise stay suspended.
    Task<RouteResult> left = SoundboardSidePanels::open(
        &window, [] { return new QWidget; }, SidePanelSide::left);
    Task<RouteResult> right = SoundboardSidePanels::open(
        &window, [] { return new QWidget; }, SidePanelSide::right);
    settle();
    ASSERT_EQ(SoundboardSidePanels::openPanels().size(), 2u);
    SoundboardSidePanels::closeAll();
    EXPECT_EQ(slotEditorCloses, 2);
    EXPECT_TRUE(SoundboardSidePanels::openPanels().empty());
    EXPECT_EQ(OverlayNavigator::of(&window).top(), nullptr) << "removed without the closing slide";
    settle(10ms);
    EXPECT_TRUE(left.isDone());
    EXPECT_TRUE(right.isDone());
}

TEST_F(PanelButtonsWidgetTest, TheMixerButtonOpensTheMixerDialogAndRecordsIt) {
    RecoverSnapshot snapshot;
    Stream<Parameters> scenes;
    VolumeControlsBloc volumes(AppPlaybackConfig::defaults(), snapshot, &scenes);
    auto* mixer = new SoundboardVolumeMixerButton(
        editMode, volumes, nullptr, [] { return new QLabel("mixer"); }, &window);
    mixer->setGeometry(0, 0, 48, 64);
    mixer->show();
    tap(find<PopupButton>(mixer, "volume_mixer_button_key"));
    settle();
    EXPECT_EQ(usage->events, std::vector<std::string>{"VolumeControl"});
    ASSERT_NE(OverlayNavigator::of(&window).top(), nullptr);
    EXPECT_TRUE(OverlayNavigator::of(&window).top()->options().barrierDismissible);
    const QPointF dot = childOf<VolumeIndicatorOverlay>(mixer)->currentDotCenter();
    const VolumeControlsState& s = *volumes.state();
    EXPECT_EQ(dot, VolumeIndicatorOverlay::dotCenter(s.musicVolume, s.localVolume, s.globalVolume));
    volumes.close();
}

class CombatButtonWidgetTest : public PanelButtonsWidgetTest {
protected:
    // The order matters: the store and the universe repository are filled before the blocs that
    // read them are built, the universe is selected after its bloc has had time to load, and the
    // button comes last because it takes references to the combat and preset blocs. The preset has
    // a win music and no lose music, which the test of the lower half depends on.
    void SetUp() override {
        PanelButtonsWidgetTest::SetUp();
        PresetData::Fields fields;
        fields.id = UuidValue(testUuid(1));
        fields.defaultDisplayName = "Preset 1";
        fields.tags = {"category=User", "universe=fantasy"};
        fields.specials = {std::make_shared<const SpecialConfig>("WIN-1", SpecialType::winCombat)};
        store->records = {PresetData(fields)};
        universeRepository->all = {fantasy};
        universeBloc = std::make_shared<UniverseBloc>(universeRepository);
        presetBloc = std::make_shared<PresetBloc>(repository, service, sceneRepository, universeBloc);
        settle();
        universeBloc->add(UniverseSelectEvent(fantasy));
        settle();
        combat = std::make_unique<CombatBloc>(situations.situationWithId("relaxed"), &situationStream);
        button = new SoundboardCombatButton(editMode, *combat, *presetBloc, combatSwitch, &window);
        button->setGeometry(0, 0, 40, 63);
        button->show();
        settle();
    }
    void TearDown() override {
        combat->close();
        PanelButtonsWidgetTest::TearDown();
    }
    // Taps the upper half for 0 and the lower half for any other value. The point is the centre of
    // that half moved right by half of the toggle's width beyond 30: at a width of 40, by (40 -
    // 30) / 2 = 5 pixels.
    void tapHalf(int half) {
        TweenButton* toggle = button->toggle();
        const QPoint at = half == 0 ? toggle->upperRect().center().toPoint() + QPoint((toggle->width() - 30) / 2, 0)
                                    : toggle->lowerRect().center().toPoint() + QPoint((toggle->width() - 30) / 2, 0);
        QTest::mousePress(toggle, Qt::LeftButton, {}, at);
        QTest::mouseRelease(toggle, Qt::LeftButton, {}, at);
        settle();
    }
    std::string combatState() const { return combat->state()->toString(); }

    Universe fantasy = testUniverse(1, "fantasy");
    std::shared_ptr<FakePresetStore> store = std::make_shared<FakePresetStore>();
    std::shared_ptr<FakePresetRepository> repository = std::make_shared<FakePresetRepository>(store);
    std::shared_ptr<FakePresetService> service = std::make_shared<FakePresetService>(repository, store);
    std::shared_ptr<SceneRepository> sceneRepository = std::make_shared<SceneRepository>(store);
    std::shared_ptr<FakeUniverseRepository> universeRepository = std::make_shared<FakeUniverseRepository>();
    std::shared_ptr<UniverseBloc> universeBloc;
    std::shared_ptr<PresetBloc> presetBloc;
    SituationRepository situations;
    Stream<SituationRef> situationStream;
    std::unique_ptr<CombatBloc> combat;
    SwitchCubit combatSwitch;
    SoundboardCombatButton* button = nullptr;
};

// The switch state names the lit half: -1 for none, 0 for the upper, 1 for the lower. It is kept
// apart from the combat bloc's state, and the two can disagree: a tap on the lower half lights it
// while the bloc stays stopped.
TEST_F(CombatButtonWidgetTest, TheToggleSlidesInForCombatAndSendsTheTappedHalfsCode) {
    EXPECT_FALSE(button->isShownNow()) << "outside a combat situation";
    situationStream.add(situations.situationWithId("combat"));
    settle();
    EXPECT_TRUE(button->isShownNow());
    EXPECT_EQ(combatSwitch.state(), -1);

    tapHalf(0);
    EXPECT_EQ(combatSwitch.state(), 0);
    EXPECT_EQ(combatState(), "CombatPlaying musicAliasProductionCode:WIN-1");
    tapHalf(0);
    EXPECT_EQ(combatState(), "CombatStop musicAliasProductionCode:WIN-1");
    EXPECT_EQ(combatSwitch.state(), -1) << "a stopped music unlights its half";

    tapHalf(1);
    EXPECT_EQ(combatSwitch.state(), 1) << "lit although the preset has no lose music";
    EXPECT_EQ(combatState(), "CombatStop musicAliasProductionCode:WIN-1") << "nothing sent";

    setEdit(true, panelButtonsPresetWith(1, {}));
    EXPECT_TRUE(childOf<IgnoreMock>(button)->ignore());
    // The last tap lit the lower half, so the -1 below shows that leaving combat clears the switch
    // as well as hiding the toggle.
    situationStream.add(situations.situationWithId("relaxed"));
    settle();
    EXPECT_FALSE(button->isShownNow());
    EXPECT_EQ(combatSwitch.state(), -1);
}

}  // namespace
}  // namespace lw::test
