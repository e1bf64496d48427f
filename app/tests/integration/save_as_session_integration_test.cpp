// Save as through the root as the program builds it, over the demo universe that the program
// imports on its first start: after the game master's choices, an edit and Save as, what
// the session snapshot holds (what "Restore Last Settings" brings back) is what the board
// shows and plays, and the skin the game master chose stays.

#include <QPointer>

#include <algorithm>
#include <cstdlib>

#include "bridge/vyx_integration_service.h"
#include "bridge/vyx_method_channels.h"
#include "catalogue/universe_bloc.h"
#include "integration/demo_board_root_fixture.h"
#include "presets/preset_bloc.h"
#include "presets/scene_bloc.h"
#include "presets/selection_manager_bloc.h"
#include "presets/skin_bloc.h"
#include "screens/create_preset_dialog.h"
#include "screens/edit_mode_bloc.h"
#include "screens/name_field.h"
#include "screens/save_new_preset_dialog.h"
#include "screens/scene_dialogs.h"
#include "screens/soundboard_control_panel.h"
#include "shell/demo_content_installer.h"
#include "soundboard/audio_service_bloc.h"
#include "soundboard/playback_controls_bloc.h"
#include "soundboard/volume_controls_bloc.h"
#include "vyx_bridge/vyx_bridge.h"

namespace lw::test {
namespace {

class SaveAsSessionIntegration : public DemoBoardRootTest {
protected:
    const SelectionManagerSelectedState* selection() const {
        return dynamic_cast<const SelectionManagerSelectedState*>(
            app->providers().read<SelectionManagerBloc>()->state().get());
    }
    // The board of the selected preset, made and shown.
    bool boardOf(const std::string& presetId) const {
        return selection() != nullptr && selection()->preset.id() == presetId && body() != nullptr &&
               body()->preset().id() == presetId;
    }

    RecoverSnapshot recorded() {
        Task<RecoverSnapshot> reading = homeSoundboard()->environment().recover->snapshot();
        return finish(std::move(reading));
    }
    // The recorded session against what the board shows and plays.
    ::testing::AssertionResult recordsTheBoard() {
        SoundboardBody* shown = body();
        if (shown == nullptr) return ::testing::AssertionFailure() << "no board";
        const RecoverSnapshot stored = recorded();
        const auto& playback = *shown->playbackControls().state();
        const auto& volumes = *shown->volumeControls().state();
        if (stored.presetId == shown->preset().id() && stored.situation == shown->situation().state()->id() &&
            stored.intensity == playback.intensity && stored.mood == playback.mood &&
            stored.mainVolume == volumes.mainVolume && stored.location == shown->localButton().state()) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "recorded " << stored.toString() << "\nshown: preset " << shown->preset().id() << ", situation "
               << shown->situation().state()->id() << ", intensity " << playback.intensity << ", mood " << playback.mood
               << ", main volume " << volumes.mainVolume << ", location " << shown->localButton().state();
    }

    // A first start that imports the demo universe, its universe chosen and its first
    // preset (a factory one) loaded on the board.
    void startOnFirstPreset() {
        startAtHome();
        if (HasFatalFailure()) return;
        // The universe the import stored, chosen as the universe screen chooses it.
        auto universes = app->providers().read<UniverseBloc>();
        universes->add(UniverseLoadEvent());
        const auto loadedUniverses = [&] { return dynamic_cast<const UniverseLoadedState*>(universes->state().get()); };
        ASSERT_TRUE(settleUntil(
            [&] {
                return loadedUniverses() != nullptr && loadedUniverses()->universes &&
                       !loadedUniverses()->universes->empty();
            },
            std::chrono::seconds(60)))
            << lastLog();
        universes->add(UniverseSelectEvent(loadedUniverses()->universes->front()));
        presets = app->providers().read<PresetBloc>();
        selectionManager = app->providers().read<SelectionManagerBloc>();
        skins = app->providers().read<SkinBloc>();
        const auto loadedPresets = [&] { return dynamic_cast<const PresetLoadedState*>(presets->state().get()); };
        ASSERT_TRUE(settleUntil(
            [&] {
                return loadedPresets() != nullptr && loadedPresets()->presets && !loadedPresets()->presets->empty();
            },
            std::chrono::seconds(60)))
            << lastLog();

        // The game master loads a preset of the demo universe.
        chosen = loadedPresets()->presets->front();
        selectionManager->add(SelectionManagerSelectEvent(chosen->universe(), *chosen, false));
        ASSERT_TRUE(settleUntil([&] { return boardOf(chosen->id()); }, std::chrono::seconds(60)))
            << "selected " << (selection() ? selection()->preset.id() : "none") << " board "
            << (body() ? body()->preset().id() : "none") << " soundboard " << (homeSoundboard() != nullptr) << " page "
            << page() << " road " << road.size() << " " << road.back() << " metadata "
            << (homeSoundboard() && homeSoundboard()->environment().assetMetadata &&
                        homeSoundboard()->environment().assetMetadata->state()
                    ? static_cast<int>(homeSoundboard()->environment().assetMetadata->state()->kind)
                    : -1)
            << "\n"
            << lastLog(60);
    }

    // The Night skin, chosen as the skin screen of the menus chooses it, and on show.
    void chooseNight() {
        // The Night skin, chosen as the skin screen of the menus chooses it.
        std::optional<Skin> night;
        ASSERT_TRUE(settleUntil([&] {
            if (const SkinList list = skins->skins()) {
                for (const Skin& skin : *list) {
                    if (skin.name().find("Night") != std::string::npos) night = skin;
                }
            }
            return night.has_value();
        })) << lastLog();
        nightCode = night->productionCodeTag();
        ASSERT_TRUE(nightCode.has_value());
        EditModeBloc& editMode = homeSoundboard()->editMode();
        skins->add(SkinSelect(*night));
        presets->add(PresetSkinSelectedEvent(*night));
        editMode.add(EditModeSkinSelected(*night));
        ASSERT_TRUE(settleUntil([&] { return shownSkin() == nightCode; }));
    }

    // Edit mode with another location in the first slot, then Save, "Save as" and `name`,
    // until the saved preset is selected and on the board.
    void editAndSaveAs(const QString& name) {
        EditModeBloc& editMode = homeSoundboard()->editMode();
        // Edit mode: another location in the first slot.
        editMode.add(EditModeSet());
        ASSERT_TRUE(settleUntil([&] { return editMode.state().isEditMode && editMode.state().newPreset.has_value(); }));
        const std::vector<LocalAlias> catalogue = editMode.localsCatalog();
        ASSERT_GE(catalogue.size(), 2U);
        std::optional<std::string> firstSlot;
        for (const LocalConfig& slot : editMode.state().newPreset->data().locals()) {
            if (slot.buttonIndex() == 0) firstSlot = slot.aliasProductionCode();
        }
        const std::int64_t other = firstSlot && catalogue.front().model().aliasProductionCode() == *firstSlot ? 1 : 0;
        editMode.add(EditModeSlotSelected::main(other, 0));
        ASSERT_TRUE(settleUntil([&] { return editMode.state().isDirty(); })) << lastLog();

        // Save, "Save as", a new name.
        editMode.add(EditModeSavePressed());
        ASSERT_TRUE(settleUntil([&] {
            return findText<RoundTextButton>(window, QStringLiteral("Save as")) != nullptr;
        })) << lastLog();
        int opening = 0;
        ASSERT_TRUE(settleUntil([&] { return ++opening > 40; }));
        click(findText<RoundTextButton>(window, QStringLiteral("Save as")));
        // The dialog class declares no meta-object of its own: found by its C++ type.
        const auto dialog = [&]() -> SaveNewPresetDialog* {
            for (QWidget* widget : window->findChildren<QWidget*>()) {
                if (auto* found = dynamic_cast<SaveNewPresetDialog*>(widget)) return found;
            }
            return nullptr;
        };
        ASSERT_TRUE(settleUntil([&] { return dialog() != nullptr && !dialog()->showsLoading(); }))
            << "dialog " << (dialog() != nullptr) << " loading " << (dialog() && dialog()->showsLoading())
            << " save as " << (findText<RoundTextButton>(window, QStringLiteral("Save as")) != nullptr) << "\n"
            << lastLog();
        dialog()->nameField()->setText(name);
        ASSERT_FALSE(dialog()->isButtonDisabled()) << dialog()->warningText().toStdString();
        dialog()->press();
        const auto savedSelected = [&, &editMode = editMode] {
            return selection() != nullptr && selection()->preset.name() == name.toStdString() &&
                   boardOf(selection()->preset.id()) && !editMode.state().isEditMode;
        };
        ASSERT_TRUE(settleUntil(savedSelected, std::chrono::seconds(60))) << lastLog();
    }

    std::optional<std::string> shownSkin() const {
        const auto* selected = dynamic_cast<const SkinSelectedState*>(skins->state().get());
        return selected ? selected->skin.productionCodeTag() : std::nullopt;
    }

    std::shared_ptr<PresetBloc> presets;
    std::shared_ptr<SelectionManagerBloc> selectionManager;
    std::shared_ptr<SkinBloc> skins;
    std::optional<Preset> chosen;
    std::optional<std::string> nightCode;
};

TEST_F(SaveAsSessionIntegration, AfterSaveAsTheRecordedSessionIsWhatTheBoardShowsAndTheChosenSkinStays) {
    startOnFirstPreset();
    if (HasFatalFailure()) return;

    // Battle, High, Bright and half the main volume.
    body()->situation().select(homeSoundboard()->environment().situations->situation(SituationId::combat));
    body()->playbackControls().add(PlaybackControlsIntensityChanged(1.0));
    body()->playbackControls().add(PlaybackControlsMoodChanged(2));
    // The main volume slider changes the volume while dragged and records it when let go.
    body()->volumeControls().add(VolumeControlsMainVolumeChanged(0.5));
    Task<void> recording = homeSoundboard()->environment().recover->recordSlider("mainVolume", 0.5);
    finish(std::move(recording));
    ASSERT_TRUE(settleUntil([&] {
        return body()->situation().state()->id() == "combat" && body()->playbackControls().state()->mood == 2 &&
               body()->playbackControls().state()->intensity == 1.0 &&
               body()->volumeControls().state()->mainVolume == 0.5 && recordsTheBoard();
    })) << recordsTheBoard().message();

    chooseNight();
    if (HasFatalFailure()) return;

    editAndSaveAs(QStringLiteral("My Battle"));
    if (HasFatalFailure()) return;
    const std::string saved = selection()->preset.id();
    EXPECT_NE(saved, chosen->id());
    // Let every pending record and board change land.
    int rounds = 0;
    ASSERT_TRUE(settleUntil([&] { return ++rounds > 40; }));
    ASSERT_TRUE(boardOf(saved));

    EXPECT_TRUE(recordsTheBoard());
    // The new preset keeps the skin the game master chose, and the board shows it.
    EXPECT_EQ(body()->preset().data().skinAliasProductionCode(), nightCode);
    EXPECT_EQ(selection()->preset.data().skinAliasProductionCode(), nightCode);
    EXPECT_EQ(shownSkin(), nightCode);
    // The selection's own snapshot, which seeds a board made again, agrees with the stored one.
    EXPECT_EQ(selection()->snapshot, recorded());
}

// The game master plays a factory preset and captures a scene: the preset is copied first (the
// copy is the same preset under a new name, selected from the session as it stands) and the
// board of the copy plays on, through the copy and the scene named in it.
TEST_F(SaveAsSessionIntegration, TheBoardPlaysOnWhileASceneIsCapturedInACopyOfAFactoryPreset) {
    startOnFirstPreset();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(chosen->isFactory());
    const std::shared_ptr<AudioServiceBloc> audio = homeSoundboard()->environment().audioService;
    ASSERT_NE(audio, nullptr);
    const auto playing = [&] {
        return audio->state() && audio->state()->kind == AudioServiceState::Kind::playing && body() != nullptr &&
               body()->playbackControls().state()->isPlaying();
    };
    const auto shown = [&](const QString& name) -> QWidget* {
        for (QWidget* widget : window->findChildren<QWidget*>(name)) {
            if (widget->isVisible()) return widget;
        }
        return nullptr;
    };
    // The rounds a dialog takes to come in before its buttons take a click.
    const auto opened = [&] {
        int rounds = 0;
        return settleUntil([&] { return ++rounds > 40; });
    };
    // Playing the whole time `for` lasts, as far as the loop sees it.
    const auto playsFor = [&](std::chrono::milliseconds span) {
        bool stopped = false;
        const auto end = std::chrono::steady_clock::now() + span;
        settleUntil(
            [&] {
                stopped = stopped || !playing();
                return std::chrono::steady_clock::now() >= end;
            },
            span + std::chrono::seconds(5));
        return !stopped;
    };

    audio->add(AudioServicePlay());
    ASSERT_TRUE(settleUntil(playing)) << lastLog();

    // Scenes, +, and Yes to the copy.
    ASSERT_TRUE(settleUntil([&] { return shown(QStringLiteral("scene_button_key")) != nullptr; }));
    click(shown(QStringLiteral("scene_button_key")));
    ASSERT_TRUE(settleUntil([&] { return shown(QStringLiteral("create_scene_button_key")) != nullptr; })) << lastLog();
    ASSERT_TRUE(opened());
    click(shown(QStringLiteral("create_scene_button_key")));
    ASSERT_TRUE(settleUntil([&] { return findText<GradientElevatedButton>(window, QStringLiteral("Yes")) != nullptr; }))
        << lastLog();
    ASSERT_TRUE(opened());
    click(findText<GradientElevatedButton>(window, QStringLiteral("Yes")));

    // The copy under the name offered, saved.
    const auto presetPanel = [&]() -> CreatePresetTabPanel* {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<CreatePresetTabPanel*>(widget); found && found->isVisible()) return found;
        }
        return nullptr;
    };
    ASSERT_TRUE(settleUntil([&] { return presetPanel() != nullptr && !presetPanel()->showsLoading(); })) << lastLog();
    ASSERT_TRUE(opened());
    ASSERT_FALSE(presetPanel()->isButtonDisabled());
    presetPanel()->press();
    ASSERT_TRUE(settleUntil([&] { return selection() != nullptr && selection()->preset.id() != chosen->id(); },
                            std::chrono::seconds(60)))
        << lastLog();
    const std::string copy = selection()->preset.id();
    ASSERT_TRUE(settleUntil([&] { return boardOf(copy); }, std::chrono::seconds(60))) << lastLog();
    ASSERT_TRUE(settleUntil(playing, std::chrono::seconds(10))) << "the copy's board stopped\n" << lastLog();
    EXPECT_TRUE(playsFor(std::chrono::seconds(3))) << "the copy's board stopped\n" << lastLog();

    // The scene, named as offered.
    const auto sceneDialog = [&]() -> CreateSceneDialog* {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<CreateSceneDialog*>(widget); found && found->isVisible()) return found;
        }
        return nullptr;
    };
    ASSERT_TRUE(settleUntil([&] { return sceneDialog() != nullptr; }, std::chrono::seconds(60))) << lastLog();
    ASSERT_TRUE(opened());
    sceneDialog()->nameField()->setText(QStringLiteral("Captured at the ford"));
    ASSERT_TRUE(sceneDialog()->isSaveEnabled());
    sceneDialog()->save();
    // The copy holds the factory preset's scenes and the new one.
    const auto copyHoldsTheScene = [&] {
        const auto* loaded =
            dynamic_cast<const SceneLoadedState*>(homeSoundboard()->environment().scenes->state().get());
        if (loaded == nullptr || !loaded->preset || loaded->preset->id().text() != copy) return false;
        return std::any_of(loaded->scenes.begin(), loaded->scenes.end(),
                           [](const SceneConfigRef& scene) { return scene->name() == "Captured at the ford"; });
    };
    ASSERT_TRUE(settleUntil(copyHoldsTheScene, std::chrono::seconds(60))) << lastLog();
    ASSERT_TRUE(settleUntil(playing, std::chrono::seconds(10))) << "the board stopped with the scene\n" << lastLog();
    EXPECT_TRUE(playsFor(std::chrono::seconds(3))) << "the board stopped with the scene\n" << lastLog();
    EXPECT_TRUE(boardOf(copy));
}

// The Night skin chosen for a factory preset, which does not store it; then the home page is
// built again over the same selection, as the way back from a content update (a login's, or
// the menu's) builds it. Save as keeps the skin on show, not the factory preset's own.
TEST_F(SaveAsSessionIntegration, SaveAsAfterTheHomePageIsBuiltAgainKeepsTheSkinChosenForAFactoryPreset) {
    startOnFirstPreset();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(chosen->isFactory());
    chooseNight();
    if (HasFatalFailure()) return;
    ASSERT_NE(chosen->data().skinAliasProductionCode(), nightCode) << "the preset's own skin is another";

    // The page it leaves is deleted later: it is alive while the new one is looked for.
    const QPointer<SoundboardScreen> before = homeSoundboard();
    app->go("/");
    ASSERT_TRUE(settleUntil(
        [&] { return homeSoundboard() != nullptr && homeSoundboard() != before.data() && boardOf(chosen->id()); },
        std::chrono::seconds(60)))
        << page() << "\n"
        << lastLog();
    ASSERT_EQ(shownSkin(), nightCode) << "the skin chosen is still on show";

    editAndSaveAs(QStringLiteral("Night Watch"));
    if (HasFatalFailure()) return;
    EXPECT_NE(selection()->preset.id(), chosen->id());
    EXPECT_EQ(selection()->preset.data().skinAliasProductionCode(), nightCode);
    EXPECT_EQ(body()->preset().data().skinAliasProductionCode(), nightCode);
    int rounds = 0;
    ASSERT_TRUE(settleUntil([&] { return ++rounds > 40; }));
    EXPECT_EQ(shownSkin(), nightCode) << lastLog();
}

// The board's sliders report "Not mounted" when they are gone before their first frame; on
// the game master's road none is made only to be thrown away: a preset chosen over the
// board, the window resized (through the other shape and back before the loop runs again,
// as a window dragged by hand does, and once each way), Save as, home built again as after a
// content update, and on the next start "Restore Last Settings" clicked in the start-up chooser.
TEST_F(SaveAsSessionIntegration, TheGameMastersRoadMakesNoSliderThatIsThrownAwayBeforeItsFirstFrame) {
    // The reports logged since the last look.
    std::ptrdiff_t seen = 0;
    const auto notMounted = [&] {
        const std::vector<std::string> lines = logLines();
        const std::ptrdiff_t all = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Not mounted") != std::string::npos;
        });
        const std::ptrdiff_t fresh = all - seen;
        seen = all;
        return fresh;
    };
    const auto settled = [&] {
        int rounds = 0;
        return settleUntil([&] { return ++rounds > 20; });
    };
    startOnFirstPreset();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(settled());
    ASSERT_EQ(notMounted(), 0) << "the first board";

    // Another preset, chosen as the preset screen's Load chooses it, replaces the board.
    const auto* presetList = dynamic_cast<const PresetLoadedState*>(presets->state().get());
    ASSERT_NE(presetList, nullptr);
    std::optional<Preset> other;
    for (const Preset& preset : *presetList->presets) {
        if (preset.id() != chosen->id()) other = preset;
    }
    ASSERT_TRUE(other.has_value());
    selectionManager->add(SelectionManagerSelectEvent(other->universe(), *other, false));
    ASSERT_TRUE(settleUntil([&] { return boardOf(other->id()); }, std::chrono::seconds(60))) << lastLog();
    ASSERT_TRUE(settled());
    EXPECT_EQ(notMounted(), 0) << "another preset chosen";

    const auto landscape = [&] { return body()->controlPanelContainer()->showsLandscape(); };
    window->resize(375, 667);
    window->resize(1280, 720);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(landscape());
    EXPECT_EQ(notMounted(), 0) << "resized through the portrait shape and back";
    window->resize(375, 667);
    ASSERT_TRUE(settleUntil([&] { return !landscape(); }));
    window->resize(1280, 720);
    ASSERT_TRUE(settleUntil([&] { return landscape(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(notMounted(), 0) << "resized to portrait and back";

    editAndSaveAs(QStringLiteral("Dusk Watch"));
    if (HasFatalFailure()) return;
    const std::string saved = selection()->preset.id();
    ASSERT_TRUE(settled());
    EXPECT_EQ(notMounted(), 0) << "Save as";

    // Home built again over the same selection, as the way back from a content update builds it.
    const QPointer<SoundboardScreen> before = homeSoundboard();
    app->go("/");
    ASSERT_TRUE(
        settleUntil([&] { return homeSoundboard() != nullptr && homeSoundboard() != before.data() && boardOf(saved); },
                    std::chrono::seconds(60)))
        << lastLog();
    ASSERT_TRUE(settled());
    EXPECT_EQ(notMounted(), 0) << "home built again";

    // The next start on the same profile: its start-up chooser offers the last session back.
    // The engine outlives this start in the test's process: the board's pages leave it, as
    // they leave with the process that ends.
    selectionManager->add(SelectionManagerSuspendEvent(true));
    ASSERT_TRUE(settleUntil([&] {
        return dynamic_cast<const SelectionManagerSuspendedState*>(selectionManager->state().get()) != nullptr;
    })) << lastLog();
    delete window;
    window = nullptr;
    ASSERT_TRUE(settled());
    start();
    const auto restoreButton = [&]() -> QWidget* {
        for (QWidget* widget : window->findChildren<QWidget*>(QStringLiteral("restore_last_settings_button"))) {
            if (widget->isVisible()) return widget;
        }
        return nullptr;
    };
    ASSERT_TRUE(settleUntil([&] { return restoreButton() != nullptr; }, std::chrono::seconds(60))) << page() << "\n"
                                                                                                   << lastLog();
    click(restoreButton());
    ASSERT_TRUE(settleUntil([&] { return boardOf(saved); }, std::chrono::seconds(60))) << lastLog();
    ASSERT_TRUE(settled());
    EXPECT_EQ(notMounted(), 0) << "Restore Last Settings";
}

}  // namespace
}  // namespace lw::test
