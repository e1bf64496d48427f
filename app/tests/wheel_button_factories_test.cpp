/*
 * Drives the wheel's location and situation buttons inside a real, shown wheel view, with fake
 * holders behind them. A tap goes from the view to the sector button, from there through the
 * callbacks set up by the two factories to the holders, and the fakes write what they receive to
 * one shared log that the tests compare as a whole. Widget tests call showMainPanel() first and
 * settle() before each check that follows a click, press or posted state. A last test needs no
 * widgets and pins which sector each button index maps to.
 */
#include "screens/wheel_button_factories.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QTest>

#include "bridge_test_support.h"
#include "catalogue/alias_repository.h"
#include "presets/scene_repository.h"
#include "soundboard_screen_fakes.h"
#include "soundboard_test_support.h"
#include "uikit/colors.h"

namespace lw::test {
namespace {

// The alias names are lower case while the slot configs in the fixture are capitalised, which lets
// the label test tell the two sources apart. Each location has a scene for "relaxed" alone.
const LocationSpec kWheelButtonFactoriesTavern{
    "LOC-T", "aaaaaaaa-0000-4000-8000-00000000000a", "tavern", {{"relaxed", uuidOf(2)}}};
const LocationSpec kWheelButtonFactoriesHarbour{
    "LOC-H", "aaaaaaaa-0000-4000-8000-00000000000c", "harbour", {{"relaxed", uuidOf(4)}}};

// Members are built in declaration order and destroyed in reverse, so the log comes before the
// holders that receive it, and the situations and locations come before the states made from them.
// Keep that order when adding a member.
class WheelButtonFactoryWidgetTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // Start from a fresh tracker so that usage entries reach this test's log through the one
        // recorder registered next.
        UsageTracker::resetInstance();
        UsageTracker::instance().registerApplication(std::make_shared<RecordingUsage>(log));
        // Slots 0 and 2 are filled, which are the north and east sectors; slot 4, south, stays
        // empty and serves as the empty slot in the tests.
        locals.all = {tavern, harbour};
        local
            .records<LocalSelectionDecisivelySelected>("DecisivelySelected",
                                                       [](const auto& e) { return e.local->assetName(); })
            .records<LocalSelectionIndecisivelySelected>("IndecisivelySelected",
                                                         [](const auto& e) { return e.local->assetName(); });
        // No expected log here contains a sound press. Since logs are compared whole, recording
        // the event makes a stray one fail the test.
        sounds.records<SoundSelectionSoundButtonPressed>("SoundButtonPressed",
                                                         [](const auto& e) { return std::to_string(e.buttonIndex); });
    }
    void TearDown() override {
        // The view goes first, while the factories and holders its buttons work with still exist;
        // those are members and die only after TearDown. In a test that never showed a panel the
        // pointer is null and delete does nothing.
        delete view;
        UsageTracker::resetInstance();
        BridgeTest::TearDown();
    }

    // Called once per factory, so each gets its own bundle over the same fixture members. What
    // either factory does can therefore be read back from the fixture.
    WheelButtonHolders holders() {
        return WheelButtonHolders{local,
                                  localButton,
                                  situation,
                                  situationButton,
                                  musicSelection,
                                  sounds,
                                  soundPlaybacks,
                                  editMode,
                                  locals,
                                  emptySounds,
                                  situations,
                                  [this](const LocalPtr& l) -> std::shared_ptr<VyxPlayback> {
                                      // The lookup reads musicForHarbour when it is called, not
                                      // when the panel is built, so a test can supply the playback
                                      // after the wheel is already on screen. Locations are
                                      // matched by pointer.
                                      return l == harbour ? musicForHarbour : nullptr;
                                  },
                                  [](const Situation&) -> std::shared_ptr<VyxPlayback> { return nullptr; },
                                  [this](WheelSlot slot) { opened.push_back(slot); },
                                  {},
                                  {}};
    }

    SoundboardControlWheelView* showMainPanel() {
        // The factories are stored in the fixture because the panel object that takes them is only
        // a temporary, while the view it builds lives until TearDown.
        localFactory = std::make_unique<LocalButtonFactory>(holders());
        situationFactory = std::make_unique<SituationButtonFactory>(holders());
        view = SoundboardMainControlPanelView(*localFactory, *situationFactory).build();
        view->resize(600, 600);
        view->show();
        // Lets the pending show and resize events run, so that wheelRect() and sectorAt() work on
        // the final geometry.
        QApplication::processEvents();
        return view;
    }

    // The centre of a sector's pie slice, in the wheel view's coordinates.
    QPoint sectorCentre(const QString& key) {
        auto* button = view->findChild<WheelSectorButton*>(key);
        EXPECT_NE(button, nullptr) << key.toStdString();
        const QRectF r = view->wheelRect();
        // Walks a polar grid outwards from the wheel's centre and returns the first point that
        // hit-tests to the button. With a wheel 600 wide the first circle has radius 30, each next
        // one is 6 larger, and the walk stops short of the rim at 300. Angle 0 points east and, as
        // y grows downwards, angles run clockwise.
        for (double fraction = 0.05; fraction < 0.5; fraction += 0.01) {
            for (int degrees = 0; degrees < 360; degrees += 5) {
                const double a = degrees * M_PI / 180;
                const QPointF p =
                    r.center() + QPointF(fraction * r.width() * std::cos(a), fraction * r.width() * std::sin(a));
                if (view->sectorAt(p) == button) {
                    return p.toPoint();
                }
            }
        }
        // ADD_FAILURE does not end the test, so the caller goes on with the point (0, 0).
        ADD_FAILURE() << "no point on " << key.toStdString();
        return {};
    }

    Log log;
    SituationRepository situations;
    SlotLocals locals;
    NoSounds emptySounds;
    LocalPtr tavern = std::make_shared<Local>(LocalConfig("LOC-T", 0, "Tavern"),
                                              LocalAlias::fromAlias(locationAlias(kWheelButtonFactoriesTavern)));
    LocalPtr harbour = std::make_shared<Local>(LocalConfig("LOC-H", 2, "Harbour"),
                                               LocalAlias::fromAlias(locationAlias(kWheelButtonFactoriesHarbour)));
    // Tavern starts out decisively selected under the relaxed situation, so pressing harbour is a
    // real change of location.
    FakeHolder<LocalSelectionStatePtr> local{
        "Local",
        std::make_shared<const LocalSelectionState>(LocalSelectionState::Kind::decisive, tavern, nullptr, false,
                                                    situations.situation(SituationId::relaxed), 0.5, 1),
        log};
    FakeHolder<SoundSelectionStatePtr> sounds{
        "Sounds", std::make_shared<const SoundSelectionState>(SoundSelectionState::Kind::initial), log};
    LocalButtonCubit localButton{0, nullptr};
    // Both situation cubits start at relaxed, index 0, so a tap on another situation shows up in
    // each of them.
    SituationCubit situation{situations.situation(SituationId::relaxed), situations, nullptr};
    SituationButtonCubit situationButton{0, situations, nullptr};
    MusicSelectionCubit musicSelection;
    SoundPlaybackSelectionCubit soundPlaybacks;
    std::shared_ptr<FakeHolder<SelectionManagerStatePtr>> selectionManager =
        std::make_shared<FakeHolder<SelectionManagerStatePtr>>("SelectionManager", nullptr, log);
    EditModeBloc editMode{std::make_shared<AliasRepository>(std::make_shared<LinkedKeyedAliasStore>()),
                          EditModeContext{nullptr, nullptr, selectionManager, nullptr},
                          std::make_shared<SceneRepository>(nullptr)};
    // Null until a test sets it, which means harbour has no music at first.
    std::shared_ptr<VyxPlayback> musicForHarbour;
    std::vector<WheelSlot> opened;
    std::unique_ptr<LocalButtonFactory> localFactory;
    std::unique_ptr<SituationButtonFactory> situationFactory;
    SoundboardControlWheelView* view = nullptr;
};

TEST_F(WheelButtonFactoryWidgetTest, ClickOnTheEastSectorSelectsItsLocationAndItGlowsOncePlaying) {
    showMainPanel();
    auto* east = view->findChild<SoundboardLocalButton*>(QStringLiteral("local_ambience_button_east_key"));
    ASSERT_NE(east, nullptr);
    EXPECT_EQ(east->look().painter, WheelSectorLook::Painter::sector);

    // A click on the view rather than a direct onPressed() call, so the wheel's own hit testing is
    // part of what is checked.
    QTest::mouseClick(view, Qt::LeftButton, {}, sectorCentre(east->objectName()));
    settle();
    EXPECT_EQ(log, (Log{"usage LocationSelected harbour (APC: LOC-H)", "Local <- DecisivelySelected(harbour)"}));

    // The music state holder starts music for the slot: a new music selection rebinds the
    // button to that playback, which glows in the accent colour once it reports playing.
    VyxPlaybackStackPtr stack = makeStack("Music");
    auto playback = VyxPage::withUuid(uuidOf(5), stack)->createPlayback();
    // Must be set before the music selection changes, because the rebinding button asks for its
    // playback at that moment. The selection itself can be empty; it is only the trigger.
    musicForHarbour = playback;
    musicSelection.setMusicSelection(MusicSelection::empty());
    settle();
    fake.postState(registryOf(stack), uuidOf(5), playback->handle(), true,
                   static_cast<std::int32_t>(VyxPlaybackState::starting));
    settle();
    EXPECT_EQ(east->look().painter, WheelSectorLook::Painter::border);
    EXPECT_EQ(east->look().glow, QColor::fromRgba(MainColors::light1)) << "light grey while starting";
    fake.postState(registryOf(stack), uuidOf(5), playback->handle(), true,
                   static_cast<std::int32_t>(VyxPlaybackState::playing));
    settle();
    EXPECT_EQ(east->look().glow, QColor::fromRgba(AccentColors::color1));
    ASSERT_NE(playbackStateOf(east), nullptr);
    EXPECT_EQ(playbackStateOf(east)->state(), VyxPlaybackState::playing);
}

TEST_F(WheelButtonFactoryWidgetTest, EmptySlotsDoNothingAndEditModeOpensTheEditorForAnySlot) {
    // What lies behind the wheel, where a tap the wheel does not take goes.
    class Behind : public QWidget {
    public:
        int presses = 0;

    protected:
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    Behind behind;
    behind.resize(600, 600);
    showMainPanel();
    // Changing the parent hides a widget in Qt, hence the second show() below. As a child, the
    // view passes any mouse press it ignores on to Behind, which counts it.
    view->setParent(&behind);
    view->setGeometry(behind.rect());
    behind.show();
    view->show();
    QApplication::processEvents();
    auto* south = view->findChild<SoundboardLocalButton*>(QStringLiteral("local_ambience_button_south_key"));
    ASSERT_NE(south, nullptr);
    // Slot 4 has no location, so outside edit mode neither kind of press may leave a trace in the
    // log.
    south->onPressed();
    south->onLongPress();
    settle();
    EXPECT_EQ(log, Log{});
    auto* action = view->findChild<SoundboardSituationButton*>(QStringLiteral("situation_button_action_key"));
    ASSERT_NE(action, nullptr);
    const QPoint onAction = sectorCentre(action->objectName());

    // The event toggles: this one enters edit mode, and the same event further down leaves it
    // again.
    editMode.add(EditModeSet());
    settle();
    south->onPressed();
    south->onLongPress();
    // The dimmed situation lets the tap through to what lies behind the wheel.
    QTest::mouseClick(view, Qt::LeftButton, {}, onAction);
    settle();
    // Two entries, one for the press and one for the long press: in edit mode both open the
    // editor, even for an empty slot.
    EXPECT_EQ(opened, (std::vector<WheelSlot>{{PanelType::main, 4}, {PanelType::main, 4}}));
    EXPECT_EQ(situationButton.state(), 0) << "situations ignore taps while editing";
    EXPECT_EQ(behind.presses, 1);
    EXPECT_NEAR(dynamic_cast<QGraphicsOpacityEffect*>(action->graphicsEffect())->opacity(), 0.1, 1e-9);
    EXPECT_EQ(log, Log{});

    // Out of edit mode (nothing edited) the same tap switches the situation and goes no
    // further.
    editMode.add(EditModeSet());
    settle();
    QTest::mouseClick(view, Qt::LeftButton, {}, onAction);
    settle();
    EXPECT_EQ(situationButton.state(), 1);
    EXPECT_EQ(behind.presses, 1);
    // The effect is removed altogether, not just set back to full opacity.
    EXPECT_EQ(action->graphicsEffect(), nullptr);
    // Behind is a local and would delete its children when the test body ends. Detaching the view
    // leaves it to TearDown, which would otherwise delete it a second time.
    view->setParent(nullptr);
}

TEST_F(WheelButtonFactoryWidgetTest, LongPressAndSituationTap) {
    showMainPanel();
    auto* east = view->findChild<SoundboardLocalButton*>(QStringLiteral("local_ambience_button_east_key"));
    // Reports the same usage entry as a tap, but the selection event is the indecisive one. The
    // handlers are called directly, without hit testing.
    east->onLongPress();
    view->findChild<SoundboardSituationButton*>(QStringLiteral("situation_button_action_key"))->onPressed();
    settle();
    EXPECT_EQ(log, (Log{"usage LocationSelected harbour (APC: LOC-H)", "Local <- IndecisivelySelected(harbour)"}));
    EXPECT_EQ(situationButton.state(), 1);
    EXPECT_EQ(situation.state()->situationId(), SituationId::combat);
}

// A location's label is the name of its alias, whatever name the preset's slot gives it.
TEST_F(WheelButtonFactoryWidgetTest, ALocationIsLabelledWithItsAliasName) {
    showMainPanel();
    // Joins the lines with spaces, so the result does not depend on how the label is split. The
    // radius and font size passed in affect only positions.
    const auto labelOf = [this](const char* key) {
        auto* button = view->findChild<SoundboardLocalButton*>(QString::fromLatin1(key));
        EXPECT_NE(button, nullptr) << key;
        QStringList words;
        for (const WheelLabelLine& line : button->labelLines(100, 12)) words << line.text;
        return words.join(QLatin1Char(' '));
    };
    ASSERT_EQ(tavern->config().displayName(), std::optional<std::string>("Tavern"));
    EXPECT_EQ(labelOf("local_ambience_button_north_key"), QStringLiteral("tavern"));
    EXPECT_EQ(labelOf("local_ambience_button_east_key"), QStringLiteral("harbour"));
    EXPECT_EQ(labelOf("local_ambience_button_south_key"), QString()) << "an empty slot";
}

// Compares addresses, so a mapper has to return the shared sector objects and not equal copies.
// Sound indices 0 to 3 are the inner sectors and 4 to 11 follow the location order: sound 6 is
// location 2, the outer east sector.
TEST(WheelButtonMapperTest, TablesOfTheThreeMappers) {
    using namespace WheelSectorDirection;
    const LocalButtonMapper locals;
    const SituationButtonMapper situations;
    const SoundButtonMapper sounds;
    const std::vector<const SectorDirectionInfo*> localTable = {&outerNorth(),     &innerNorthEast(), &outerEast(),
                                                                &innerSouthEast(), &outerSouth(),     &innerSouthWest(),
                                                                &outerWest(),      &innerNorthWest()};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(&locals.map(i), localTable[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(&sounds.map(i + 4), localTable[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(&situations.map(0), &centerNorth());
    EXPECT_EQ(&situations.map(1), &centerWest());
    EXPECT_EQ(&situations.map(2), &centerSouth());
    EXPECT_EQ(&sounds.map(0), &centerSoundNorth());
    EXPECT_EQ(&sounds.map(1), &centerSoundEast());
    EXPECT_EQ(&sounds.map(2), &centerSoundSouth());
    EXPECT_EQ(&sounds.map(3), &centerSoundWest());
}

}  // namespace
}  // namespace lw::test
