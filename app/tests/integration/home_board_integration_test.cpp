// The home soundboard of the root as the program builds it, over the demo universe that the
// program imports on its first start, with the real engine heard through SDL's disk driver:
// a preset chosen in the start-up chooser with the pointer, then what the loaded board shows
// in a phone's window, what its sliders give the root, and a preset file opened over it.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "bridge/vyx_integration_service.h"
#include "bridge/vyx_method_channels.h"
#include "integration/demo_board_root_fixture.h"
#include "presets/preset_metadata_repository.h"
#include "presets/selection_manager_bloc.h"
#include "screens/edit_mode_bloc.h"
#include "screens/slider_views.h"
#include "screens/soundboard_control_panel.h"
#include "screens/soundboard_layout.h"
#include "screens/wheel_pages.h"
#include "shell/demo_content_installer.h"
#include "shell/shared_preset_page.h"
#include "uikit/indicators.h"
#include "uikit/sys_gesture_exclusion_bloc.h"
#include "uikit/tabs.h"
#include "vyx_bridge/vyx_bridge.h"
#include "widget_queries.h"

namespace lw::test {
namespace {

class HomeBoardIntegration : public DemoBoardRootTest {
protected:
    QWidget* shownObject(const QString& name) const {
        for (QWidget* widget : window->findChildren<QWidget*>(name)) {
            if (widget->isVisible()) return widget;
        }
        return nullptr;
    }
    QWidget* shownNamed(const QString& text) const {
        QWidget* last = nullptr;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->isVisible() && widget->accessibleName() == text) last = widget;
        }
        return last;
    }
    bool clickObject(const QString& name) {
        if (!settleUntil([&] { return shownObject(name) != nullptr; }, std::chrono::seconds(60))) return false;
        click(shownObject(name));
        return true;
    }
    bool press(const QString& text) {
        if (!settleUntil([&] { return shownNamed(text) != nullptr; }, std::chrono::seconds(60))) return false;
        click(shownNamed(text));
        return true;
    }

    // The first start imports the demo universe; its chooser, clicked through, loads the demo
    // adventure, and the board of that preset is shown.
    void loadTheDemoAdventure() {
        startAtHome();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(clickObject("universe_tile_Demo")) << lastLog();
        ASSERT_TRUE(settleUntil([&] { return shownObject("scene_preset_screen") != nullptr; })) << lastLog();
        ASSERT_TRUE(press("Demo Adventure")) << lastLog();
        ASSERT_TRUE(clickObject("menu_presets_load_button_key")) << lastLog();
        ASSERT_TRUE(settleUntil(
            [&] {
                const auto* selected = dynamic_cast<const SelectionManagerSelectedState*>(
                    app->providers().read<SelectionManagerBloc>()->state().get());
                return selected != nullptr && body() != nullptr && body()->preset().id() == selected->preset.id() &&
                       topRoute() == nullptr;
            },
            std::chrono::seconds(60)))
            << lastLog(60);
    }
};

// The number of pixels in `box` of the window's painting as bright as the strip's titles.
int brightPixels(const QImage& shot, const QRect& box) { return brightPixelsIn(shot, box, 170); }

// In a phone's portrait window the loaded board shows the paged panel: its strip names the
// preset's locations page and the sounds page, each whole and in its own column, and a tap
// on the sounds title at the strip's edge brings that page forward, its title centred, with
// no editor outside edit mode.
TEST_F(HomeBoardIntegration, APortraitBoardsStripShowsTheLocationsAndSoundsTitlesInTheirColumns) {
    loadTheDemoAdventure();
    if (HasFatalFailure()) return;
    window->resize(375, 667);
    SoundboardPagedPanel* paged = nullptr;
    ASSERT_TRUE(settleUntil([&] {
        paged = body() != nullptr ? dynamic_cast<SoundboardPagedPanel*>(body()->controlPanel()) : nullptr;
        return paged != nullptr && paged->isVisible();
    })) << "the portrait window shows the paged panel";
    MyTabBar* strip = paged->tabBar();
    const MyTabBar::Dimensions d = strip->dimensions();
    EXPECT_DOUBLE_EQ(d.fontSize, 14) << "lower than 700: the small window's titles";

    const std::string panelName = body()->preset().data().locsitPanelName();
    const QString locationsTitle = panelName.empty() ? QStringLiteral("Locations") : QString::fromStdString(panelName);
    auto* locations = dynamic_cast<TabTitleText*>(strip->titleWidget(0));
    ASSERT_NE(locations, nullptr);
    EXPECT_EQ(locations->objectName(), QStringLiteral("location_and_sound_tab_key"));
    EXPECT_EQ(locations->text(), locationsTitle);
    auto* sounds = dynamic_cast<EditableExtendedText*>(strip->titleWidget(1));
    ASSERT_NE(sounds, nullptr);
    EXPECT_EQ(sounds->objectName(), QStringLiteral("sound_tab_key"));
    EXPECT_EQ(sounds->text(), QStringLiteral("Sounds"));

    // The current title whole and centred in the first column, the next one at the second
    // column's inner edge, peeking in from the side margin.
    const auto column = [&](int index) {
        const double left = d.sideMargin - strip->rowShift() * d.slotWidth + index * d.slotWidth;
        return QRect(static_cast<int>(std::lround(left)), 0, static_cast<int>(std::lround(d.slotWidth)),
                     static_cast<int>(std::lround(d.stripHeight)));
    };
    ASSERT_TRUE(locations->isVisible());
    EXPECT_EQ(locations->width(), std::min(locations->sizeHint().width(), static_cast<int>(d.slotWidth)));
    EXPECT_TRUE(column(0).contains(locations->geometry())) << "in the first column";
    EXPECT_LE(std::abs(locations->geometry().center().x() - column(0).center().x()), 1);
    EXPECT_EQ(sounds->geometry().left(), column(1).left());
    EXPECT_TRUE(column(1).contains(sounds->geometry())) << "in the second column";
    EXPECT_FALSE(locations->geometry().intersects(sounds->geometry()));

    // What the user sees: the first title painted in the strip, nothing bright in the
    // column's margins beside it.
    QImage shot = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect title0(locations->mapTo(window, QPoint()), locations->size());
    EXPECT_GT(brightPixels(shot, title0), 20) << "the locations title is painted";

    // A real tap on the sounds title where it peeks in at the strip's right edge.
    const QPoint peek(strip->width() - static_cast<int>(d.sideMargin / 2), static_cast<int>(d.stripHeight / 2));
    ASSERT_GT(peek.x(), column(1).left());
    QTest::mouseClick(strip, Qt::LeftButton, {}, peek);
    ASSERT_TRUE(settleUntil([&] { return strip->currentIndex() == 1 && strip->rowShift() == 1.0; }))
        << "index " << strip->currentIndex() << " shift " << strip->rowShift();
    settleUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(column(1).contains(sounds->geometry())) << "in the second column";
    EXPECT_LE(std::abs(sounds->geometry().center().x() - column(1).center().x()), 1) << "centred";
    EXPECT_EQ(locations->geometry().right() + 1, column(0).right() + 1) << "at the first column's inner edge";
    EXPECT_FALSE(sounds->editButton()->isVisible()) << "no editing outside edit mode";
    shot = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(brightPixels(shot, QRect(sounds->mapTo(window, QPoint()), sounds->size())), 20)
        << "the sounds title is painted";
}

// Entering and leaving edit mode makes the sounds title show the preset's own name and then
// "Sounds" again: that is the title's doing, and no rename reaches the edit mode holder. Only
// what the game master types in the title renames the sound wheel.
TEST_F(HomeBoardIntegration, OnlyTypingInTheSoundsTitleRenamesTheSoundWheel) {
    loadTheDemoAdventure();
    if (HasFatalFailure()) return;
    // The renames that reach the edit mode holder, as the root's holders see their events.
    class RenameCounter : public BlocObserver {
    public:
        void onEvent(const BlocBase&, const ObservedValue& event) override {
            if (event.type == std::type_index(typeid(EditModeSoundPanelRenamed))) ++renames;
        }
        int renames = 0;
    };
    auto counter = std::make_shared<RenameCounter>();
    BlocBase::setObserver(counter);
    struct ObserverReset {
        ~ObserverReset() { BlocBase::setObserver(nullptr); }
    } reset;
    const auto renames = [&] { return counter->renames; };
    EditModeBloc& editMode = homeSoundboard()->editMode();
    const auto settled = [&] {
        int rounds = 0;
        return settleUntil([&] { return ++rounds > 20; });
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(clickObject("edit_mode_button_key")) << lastLog();
        ASSERT_TRUE(settleUntil([&] { return editMode.state().isEditMode; })) << lastLog();
        ASSERT_TRUE(settled());
        ASSERT_TRUE(clickObject("cancel_edit_mode_button_key")) << lastLog();
        ASSERT_TRUE(settleUntil([&] { return !editMode.state().isEditMode; })) << lastLog();
        ASSERT_TRUE(settled());
    }
    EXPECT_EQ(renames(), 0) << lastLog();

    ASSERT_TRUE(clickObject("edit_mode_button_key")) << lastLog();
    ASSERT_TRUE(settleUntil([&] { return editMode.state().isEditMode; })) << lastLog();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(editMode.state().isDirty()) << "entering edit mode changes nothing";
    auto* title = dynamic_cast<EditableExtendedText*>(shownObject("sound_tab_key"));
    ASSERT_NE(title, nullptr);
    if (!title->editButton()->isVisible()) {
        // The paged panel offers the title's editor on the sounds page only.
        QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
        ASSERT_TRUE(settleUntil([&] { return title->editButton()->isVisible(); }));
    }
    click(title->editButton());
    ASSERT_TRUE(settleUntil([&] { return title->isEditing(); }));
    title->field()->selectAll();
    QTest::keyClicks(title->field(), QStringLiteral("Foley"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(renames(), 5) << "one per letter";
    ASSERT_TRUE(editMode.state().newPreset.has_value());
    EXPECT_EQ(editMode.state().newPreset->data().soundPanelName(), "Foley");
    EXPECT_TRUE(editMode.state().isDirty());
}

// A preset file opened with the program while the board plays: the root shows its shared
// preset page, whose Install, clicked, brings the preset in under a new identity in the
// universe it names, and whose Finish goes back to the board.
TEST_F(HomeBoardIntegration, ASharedPresetFileOpenedOverTheBoardIsInstalledThroughTheRootsPage) {
    loadTheDemoAdventure();
    if (HasFatalFailure()) return;
    namespace fs = std::filesystem;
    const fs::path shipped = fs::path(LW_DEMO_UNIVERSE) / "user-presets";
    ASSERT_TRUE(fs::is_directory(shipped));
    fs::path source;
    for (const fs::directory_entry& entry : fs::directory_iterator(shipped)) source = entry.path();
    std::ifstream in(source);
    nlohmann::json document = nlohmann::json::parse(in);
    const std::string originalId = document["preset"]["id"];
    document["preset"]["defaultDisplayName"] = "Shared Night Watch";
    fs::create_directories(fs::path(home) / "Shared Files");
    std::ofstream(fs::path(home) / "Shared Files" / "Night Watch.lwpreset") << document.dump();

    app->go("file://" + home + "/Shared%20Files/Night%20Watch.lwpreset");
    ASSERT_TRUE(settleUntil([&] {
        auto* shared = dynamic_cast<SharedPresetPage*>(app->content());
        return shared != nullptr && shared->isPrepared() && shownNamed("Install") != nullptr;
    })) << page()
        << "\n"
        << lastLog();
    EXPECT_NE(
        findText<QLabel>(app->content(), QStringLiteral("Do you want to install the preset \"Shared Night Watch\"?")),
        nullptr);
    ASSERT_TRUE(press("Install"));
    ASSERT_TRUE(settleUntil([&] { return shownNamed("Finish") != nullptr; }, std::chrono::seconds(60))) << lastLog();
    EXPECT_NE(findText<QLabel>(app->content(), QStringLiteral("Installation complete!")), nullptr);
    EXPECT_NE(findText<QLabel>(app->content(), QStringLiteral("Universe: Demo")), nullptr);

    const std::vector<Preset> all = finish(app->providers().read<PresetMetadataRepository>()->loadAllPresets());
    const auto installed =
        std::find_if(all.begin(), all.end(), [](const Preset& p) { return p.name() == "Shared Night Watch"; });
    ASSERT_NE(installed, all.end());
    EXPECT_NE(installed->id(), originalId) << "a new identity";
    EXPECT_EQ(installed->universe().tag().value_or(""), "Demo");

    ASSERT_TRUE(press("Finish"));
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; })) << page();
}

// The ambience sheet of the loaded board lists the ambiences of the universe the root's
// universe holder has selected: every ambience loaded with the demo adventure, one icon each.
TEST_F(HomeBoardIntegration, TheAmbienceSheetShowsTheAmbiencesOfTheRootsSelectedUniverse) {
    loadTheDemoAdventure();
    if (HasFatalFailure()) return;
    const std::vector<GlobalPtr>& loaded =
        app->providers().read<AssetMetadataRepositoriesFacade>()->globals().globals();
    ASSERT_FALSE(loaded.empty()) << "the demo adventure loads ambiences";
    CustomBottomSheet* bar = body()->controlPanelContainer()->bottomSheet();
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->handle()->geometry().center());
    GlobalAmbienceIconsView* grid = nullptr;
    ASSERT_TRUE(settleUntil([&] {
        grid = topRoute() ? dynamic_cast<GlobalAmbienceIconsView*>(
                                topRoute()->findChild<QWidget*>(QStringLiteral("globalAmbienceIconsView")))
                          : nullptr;
        return grid != nullptr;
    })) << lastLog();
    EXPECT_EQ(grid->cells().size(), loaded.size());
}

// The root hands its one gesture-exclusion holder to the loaded board's sliders: every
// shown slider has added its band, where the slider is on the screen, and a window of
// another shape brings the bands of the sliders it shows.
TEST_F(HomeBoardIntegration, TheLoadedBoardsSlidersAddTheirBandsToTheRootsGestureExclusionHolder) {
    loadTheDemoAdventure();
    if (HasFatalFailure()) return;
    const std::shared_ptr<SysGestureExclusionBloc> root = app->providers().read<SysGestureExclusionBloc>();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(SysGestureExclusionBloc::providedAbove);
    EXPECT_EQ(SysGestureExclusionBloc::providedAbove(homeSoundboard()), root);
    const auto shownBands = [&] {
        std::vector<ExclusionRect> bands;
        for (SliderHorizontalLayout* slider : childrenOf<SliderHorizontalLayout>(body())) {
            if (!slider->isVisible()) continue;
            bands.push_back(SysGestureExclusionBloc::exclusionFor(
                QRectF(slider->mapToGlobal(QPoint(0, 0)), QSizeF(slider->size())), slider->devicePixelRatioF()));
        }
        return bands;
    };
    const auto allAdded = [&](const std::vector<ExclusionRect>& bands) {
        const std::vector<ExclusionRect>& added = root->state()->rects;
        return !bands.empty() && std::all_of(bands.begin(), bands.end(), [&](const ExclusionRect& band) {
            return std::find(added.begin(), added.end(), band) != added.end();
        });
    };
    ASSERT_TRUE(settleUntil([&] { return allAdded(shownBands()); }))
        << "sliders shown: " << shownBands().size() << ", bands: " << root->state()->rects.size();
    window->resize(375, 667);
    ASSERT_TRUE(settleUntil([&] {
        return dynamic_cast<SoundboardPagedPanel*>(body()->controlPanel()) != nullptr && allAdded(shownBands());
    })) << "sliders shown: "
        << shownBands().size() << ", bands: " << root->state()->rects.size();
}

}  // namespace
}  // namespace lw::test
