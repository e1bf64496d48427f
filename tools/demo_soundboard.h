#pragma once

// The soundboard screen with the demo universe, for the screenshot programs: the content
// generator writes the universe into a scratch folder, its locations fill the location
// slots, its sound effects the sound slots and its ambiences the ambience sheet. The
// screen's own holders run over in-memory preset and alias stores (demo_preset_holders.h),
// its repositories are the screen tests' slot stand-ins; nothing plays, so no engine is
// started.

#include <QApplication>
#include <QImage>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_order.h"
#include "catalogue/alias_repository.h"
#include "catalogue/asset_stores.h"
#include "catalogue/universe_bloc.h"
#include "content/file_extractor.h"
#include "content/lw_content.h"
#include "demo_alias_store.h"
#include "demo_preset_holders.h"
#include "fake_asset_file_manager.h"
#include "presets/scene_bloc.h"
#include "runtime/dispatcher.h"
#include "runtime/time_source.h"
#include "screens/control_wheel_view.h"
#include "screens/slot_edit_screen.h"
#include "screens/soundboard_screen.h"
#include "screens/soundboard_side_panels.h"
#include "selection_fakes.h"
#include "soundboard_screen_fakes.h"
#include "storage/persistent_storage.h"
#include "uikit/navigator.h"

namespace lw::demo {

using namespace lw::test;

// A holder that only ever shows the state it was made with.
template <class State>
class FixedHolder : public Bloc<State> {
public:
    explicit FixedHolder(State state) : Bloc<State>(std::move(state)) {}
};

// Nothing plays in a picture.
class NoPlaybacks : public IVyxPlaybackFactory {
public:
    std::shared_ptr<VyxPagePlayback> createPlayback(const VyxUuid&) override { return nullptr; }
};

struct DemoUniverse {
    PresetData data{PresetData::Fields{}};
    std::string universeTag = "Demo";
    std::shared_ptr<SlotLocals> locations = std::make_shared<SlotLocals>();
    std::shared_ptr<SlotSounds> sounds = std::make_shared<SlotSounds>();
    std::shared_ptr<SlotGlobals> globals = std::make_shared<SlotGlobals>();
    std::shared_ptr<demo::MemoryAliasStore> aliases = std::make_shared<demo::MemoryAliasStore>();
    // The content folder with the ambiences' packages unpacked, where their icons lie.
    std::shared_ptr<IAssetFileManager> files;
};

// The generated universe's locations, sound effects and ambiences in the order the
// generator lists them, each in the next free slot.
inline DemoUniverse loadDemoUniverse(const std::filesystem::path& folder) {
    LwContent::Options options;
    options.output = folder;
    const LwContent::Result result = LwContent::generate(options);
    DemoUniverse universe;
    const std::filesystem::path content = folder / "content";
    universe.files = std::make_shared<test::FolderAssetFileManager>(content.string());
    PresetData::Fields fields;
    fields.id = UuidValue("d0000000-0000-1000-8000-000000000001");
    fields.defaultDisplayName = "Demo";
    for (const LwContent::PackageEntry& package : result.packages) {
        if (package.aliases.empty()) continue;
        const LwContent::AliasEntry& entry = package.aliases[0];
        const AliasModel model(package.productionCode, entry.name, std::nullopt, entry.tags);
        if (const std::optional<std::string> tag = aliasUniverseTag(model)) universe.universeTag = *tag;
        if (package.kind == "Location") {
            LocalAssetFields asset;
            asset.id = UuidValue(package.assetId);
            asset.assetName = package.assetName;
            asset.defaultDisplayName = entry.name;
            const Alias alias(model, std::make_shared<const LocalAsset>(asset));
            universe.aliases->aliases.push_back(alias);
            if (universe.locations->all.size() < 8) {
                const auto index = static_cast<std::int64_t>(universe.locations->all.size());
                const LocalConfig config(entry.aliasProductionCode, index, entry.name);
                fields.locals.push_back(config);
                universe.locations->all.push_back(std::make_shared<Local>(config, LocalAlias::fromAlias(alias)));
            }
        } else if (package.kind == "Sound") {
            SoundAssetFields asset;
            asset.id = UuidValue(package.assetId);
            asset.assetName = package.assetName;
            asset.defaultDisplayName = entry.name;
            const Alias alias(model, std::make_shared<const SoundAsset>(asset));
            universe.aliases->aliases.push_back(alias);
            if (universe.sounds->all.size() < 12) {
                const auto index = static_cast<std::int64_t>(universe.sounds->all.size());
                const SoundConfig config(entry.aliasProductionCode, index);
                fields.sounds.push_back(config);
                universe.sounds->all.push_back(std::make_shared<Sound>(config, SoundAlias::fromAlias(alias)));
            }
        } else if (package.kind == "Global") {
            GlobalAssetFields asset;
            asset.id = UuidValue(package.assetId);
            asset.assetName = package.assetName;
            asset.defaultDisplayName = entry.name;
            const Alias alias(model, std::make_shared<const GlobalAsset>(asset));
            universe.aliases->aliases.push_back(alias);
            universe.globals->all.push_back(std::make_shared<Global>(GlobalAlias::fromAlias(alias)));
            // Installed as the application installs a private package: its files in the
            // asset's own folder.
            FileExtractor().extractBlocking(folder / package.file,
                                            content / PrivateAssets::assetDirectory(asset.id.text(), true));
        }
    }
    fields.tags = {"category=User", "universe=" + universe.universeTag};
    // A few scenes, so the scene list has rows to show.
    const char* scenes[][2] = {{"Campfire at dusk", "neutral"}, {"Ambush!", "dark"}, {"Morning mist", "bright"}};
    for (std::int64_t n = 0; n < 3; ++n) {
        const std::string id = "d0000000-0000-1000-8000-00000000010" + std::to_string(n);
        fields.scenes.push_back(std::make_shared<const SceneConfig>(
            UuidValue(id), scenes[n][0], n + 1,
            Parameters(n, "relaxed", scenes[n][1], 0.3 + 0.2 * static_cast<double>(n), {}, 0.5, {0.5, 0.3, 0.2}),
            DateTime::parse("2025-03-04T17:06:07.000Z")));
    }
    universe.data = PresetData(std::move(fields));
    return universe;
}

// Lets the screen's work and its slides run to their end: a second of the demo's clock.
inline void settle(VirtualTimeSource& time) {
    for (int round = 0; round < 20; ++round) {
        QApplication::processEvents();
        Dispatcher::instance().runPending();
        time.advance(std::chrono::milliseconds(50));
        time.flush();
    }
}

// The soundboard with the demo universe in one window.
struct Demo : DemoPresetHolders {
    // Without `showScreen` the environment is ready but no screen is made: the caller
    // builds its own over `env`.
    Demo(const DemoUniverse& content, QSize size, bool showScreen = true) {
        const Universe universe = testUniverse(1, content.universeTag);
        store->records.push_back(content.data);
        openUniverse(universe, [this] { settle(time); });
        const Preset preset(content.data);
        presetBloc->add(PresetSelectEvent(preset));
        settle(time);

        RecoverSnapshot snapshot;
        snapshot.location = 0;
        // The session's handler without a system session: the now-playing item has
        // somewhere to go, and nothing reaches the bus.
        AudioServicePlatform platform;
        platform.startSession = [] { return DefaultAudioHandler::instance(); };
        platform.prepareArtwork = [] { return std::string(); };
        env.selectionManager = std::make_shared<FixedHolder<SelectionManagerStatePtr>>(
            std::make_shared<const SelectionManagerSelectedState>(universe, preset, snapshot));
        env.assetMetadata = std::make_shared<FixedHolder<AssetMetadataStatePtr>>(
            std::make_shared<const AssetMetadataState>(AssetMetadataState::Kind::loaded));
        env.preset = presetBloc;
        env.scenes = sceneBloc;
        env.sceneRepository = sceneRepository;
        env.audioService = std::make_shared<AudioServiceBloc>(platform);
        env.audioService->add(AudioServiceInit());
        env.repositories = std::make_shared<AssetMetadataRepositoriesFacade>(
            content.locations, content.sounds, content.globals,
            std::make_shared<MusicAssetMetadataRepository>(content.aliases));
        env.aliases = std::make_shared<AliasRepository>(content.aliases);
        env.locSitMusic = std::make_shared<NoMusicMaps>();
        env.localsFactory = std::make_shared<NoPlaybacks>();
        env.globalsFactory = std::make_shared<NoPlaybacks>();
        env.musicFactory = std::make_shared<NoPlaybacks>();
        env.universes = universeBloc;
        env.files = content.files;
        env.sceneDetails = std::make_shared<SceneDetailsConfig>(&storage);
        {
            // The catalogue is read once, as the application does at start.
            Task<std::vector<LocalAlias>> loading = env.aliases->getAllLocalAliases();
            settle(time);
        }
        if (!showScreen) return;
        screen = std::make_unique<SoundboardScreen>(env);
        screen->resize(size);
        screen->show();
        settle(time);
    }
    ~Demo() {
        SoundboardSidePanels::closeAll();
        SlotEditPanel::close();
        settle(time);
        if (screen) {
            while (OverlayNavigator::of(screen.get()).top()) OverlayNavigator::of(screen.get()).pop();
            settle(time);
        }
        screen.reset();
        settle(time);
        env.audioService->close();
        closeHolders();
        DefaultAudioHandler::resetInstance();
    }

    QImage render() {
        settle(time);
        // What the window shows: a plain render leaves out parts drawn through a graphics
        // effect (the ambience bar fades with one).
        return screen->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    template <class T>
    T* find() const {
        for (QWidget* child : screen->findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<T*>(child); found && found->isVisible()) return found;
        }
        return nullptr;
    }
    std::vector<SoundboardControlWheelView*> wheels() const {
        std::vector<SoundboardControlWheelView*> all;
        for (QWidget* child : screen->findChildren<QWidget*>()) {
            if (auto* wheel = dynamic_cast<SoundboardControlWheelView*>(child); wheel && wheel->isVisible()) {
                all.push_back(wheel);
            }
        }
        return all;
    }

    SoundboardEnvironment env;
    std::unique_ptr<SoundboardScreen> screen;
};

}  // namespace lw::demo
