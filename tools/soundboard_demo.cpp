// soundboard-demo: renders the soundboard screen offscreen to PNG files at 1280×720,
// 1920×1080 and 375×667 with the demo universe loaded: the content generator writes the
// universe into a scratch folder, its locations fill the location slots, its sound effects
// the sound slots and its ambiences the ambience sheet. The screen's own holders run over
// in-memory preset and alias stores; nothing plays, so no engine is started. Besides the
// plain screen it draws the scene list open beside the wheels and the slot editor opened
// from the wheel in edit mode, landscape and portrait. With --check it also probes the
// pictures at points computed from the layout.
//
//   soundboard-demo --shot DIR [--check]

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "catalogue/alias_order.h"
#include "catalogue/alias_repository.h"
#include "catalogue/universe_bloc.h"
#include "content/lw_content.h"
#include "demo_alias_store.h"
#include "demo_shots.h"
#include "presets/scene_bloc.h"
#include "runtime/dispatcher.h"
#include "runtime/time_source.h"
#include "screens/catalogue_lists.h"
#include "screens/control_wheel_view.h"
#include "screens/list_views.h"
#include "screens/panel_buttons.h"
#include "screens/playback_controls.h"
#include "screens/scene_list_editor.h"
#include "screens/slot_edit_screen.h"
#include "screens/soundboard_control_panel.h"
#include "screens/soundboard_screen.h"
#include "screens/soundboard_side_panels.h"
#include "screens/track.h"
#include "selection_fakes.h"
#include "storage/persistent_storage.h"
#include "uikit/colors.h"
#include "uikit/kit_fonts.h"
#include "uikit/navigator.h"
#include "uikit/responsive.h"
#include "uikit/side_panel.h"

namespace {

using namespace lw;
using namespace lw::test;
using demo::distance;
using demo::Probe;

// Nothing is kept across runs of the demo.
class MemorySecureStore : public ISecureKeyValueStore {
public:
    Task<std::optional<std::string>> read(std::string key) override {
        auto it = values.find(key);
        co_return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    Task<void> write(std::string key, std::string value) override {
        values[key] = value;
        co_return;
    }
    Task<bool> containsKey(std::string key) override { co_return values.count(key) != 0; }
    Task<void> remove(std::string key) override {
        values.erase(key);
        co_return;
    }
    Task<std::map<std::string, std::string>> readAll() override { co_return values; }
    std::map<std::string, std::string> values;
};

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

template <class Interface>
class NoPages : public Interface {
public:
    Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string>) override {
        co_return std::vector<VyxPageLocation>{};
    }
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation>) override {
        co_return std::vector<std::shared_ptr<VyxPage>>{};
    }
    Task<bool> reloadPages(std::vector<VyxPageLocation>) override { co_return true; }
    Task<bool> unloadPages() override { co_return true; }
    void resetErrors() override {}
};

class DemoLocations : public NoPages<ILocationAssetMetadataRepository> {
public:
    std::vector<LocalPtr> all;
    const std::vector<LocalPtr>& locals() const override { return all; }
    LocalPtr localAtButtonLocation(std::int64_t index) const override {
        for (const LocalPtr& local : all) {
            if (local->buttonIndex() == index) return local;
        }
        return nullptr;
    }
    Task<std::vector<LocalPtr>> loadLocals(std::vector<LocalConfig>) override { co_return all; }
    std::vector<std::shared_ptr<VyxPage>> loadedPages() const override { return {}; }
};

class DemoSounds : public NoPages<ISoundAssetMetadataRepository> {
public:
    std::vector<SoundPtr> all;
    const std::vector<SoundPtr>& sounds() const override { return all; }
    SoundPtr soundAtButtonLocation(std::int64_t index) const override {
        for (const SoundPtr& sound : all) {
            if (sound->buttonIndex() == index) return sound;
        }
        return nullptr;
    }
    Task<std::vector<SoundPtr>> loadSounds(std::vector<SoundConfig>) override { co_return all; }
    std::vector<std::shared_ptr<VyxPage>> loadedPages() const override { return {}; }
};

class DemoGlobals : public NoPages<IGlobalAssetMetadataRepository> {
public:
    std::vector<GlobalPtr> all;
    const std::vector<GlobalPtr>& globals() const override { return all; }
    Task<std::vector<GlobalPtr>> loadGlobals(std::string) override { co_return all; }
};

class NoMusicMaps : public ILocSitMusicRepository {
public:
    Task<std::vector<LocSitMusicMap>> getMusicPlayList(std::string, std::string) override {
        co_return std::vector<LocSitMusicMap>{};
    }
    Task<std::vector<LocSitMusicMap>> getAllMusicMappings() override { co_return std::vector<LocSitMusicMap>{}; }
    Task<void> refresh() override { co_return; }
};

struct DemoUniverse {
    PresetData data{PresetData::Fields{}};
    std::string universeTag = "Demo";
    std::shared_ptr<DemoLocations> locations = std::make_shared<DemoLocations>();
    std::shared_ptr<DemoSounds> sounds = std::make_shared<DemoSounds>();
    std::shared_ptr<DemoGlobals> globals = std::make_shared<DemoGlobals>();
    std::shared_ptr<demo::MemoryAliasStore> aliases = std::make_shared<demo::MemoryAliasStore>();
};

// The generated universe's locations, sound effects and ambiences in the order the
// generator lists them, each in the next free slot.
DemoUniverse loadDemoUniverse(const std::filesystem::path& folder) {
    LwContent::Options options;
    options.output = folder;
    const LwContent::Result result = LwContent::generate(options);
    DemoUniverse universe;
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
void settle(VirtualTimeSource& time) {
    for (int round = 0; round < 20; ++round) {
        QApplication::processEvents();
        Dispatcher::instance().runPending();
        time.advance(std::chrono::milliseconds(50));
        time.flush();
    }
}

// The soundboard with the demo universe in one window.
struct Demo {
    Demo(const DemoUniverse& content, QSize size) {
        const Universe universe = testUniverse(1, content.universeTag);
        store->records.push_back(content.data);
        universes->all = {universe};
        universeBloc = std::make_shared<UniverseBloc>(universes);
        presetBloc = std::make_shared<PresetBloc>(repository, service, sceneRepository, universeBloc);
        sceneBloc = std::make_shared<SceneBloc>(presetBloc, sceneRepository);
        settle(time);
        universeBloc->add(UniverseSelectEvent(universe));
        settle(time);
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
        env.sceneDetails = std::make_shared<SceneDetailsConfig>(&storage);
        {
            // The catalogue is read once, as the application does at start.
            Task<std::vector<LocalAlias>> loading = env.aliases->getAllLocalAliases();
            settle(time);
        }
        screen = std::make_unique<SoundboardScreen>(env);
        screen->resize(size);
        screen->show();
        settle(time);
    }
    ~Demo() {
        SoundboardSidePanels::closeAll();
        SlotEditPanel::close();
        settle(time);
        while (OverlayNavigator::of(screen.get()).top()) OverlayNavigator::of(screen.get()).pop();
        settle(time);
        screen.reset();
        settle(time);
        env.audioService->close();
        sceneBloc->close();
        presetBloc->close();
        universeBloc->close();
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

    VirtualTimeSource time{std::chrono::system_clock::from_time_t(1741190820)};
    ScopedTimeSource timeScope{time};
    std::shared_ptr<FakePresetStore> store = std::make_shared<FakePresetStore>();
    std::shared_ptr<FakePresetRepository> repository = std::make_shared<FakePresetRepository>(store);
    std::shared_ptr<FakePresetService> service = std::make_shared<FakePresetService>(repository, store);
    std::shared_ptr<SceneRepository> sceneRepository = std::make_shared<SceneRepository>(store);
    std::shared_ptr<FakeUniverseRepository> universes = std::make_shared<FakeUniverseRepository>();
    std::shared_ptr<UniverseBloc> universeBloc;
    std::shared_ptr<PresetBloc> presetBloc;
    std::shared_ptr<SceneBloc> sceneBloc;
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    PersistentStorage storage{secure};
    SoundboardEnvironment env;
    std::unique_ptr<SoundboardScreen> screen;
};

// A point of a wheel at a fraction of its side from the centre, along a sector's middle,
// in the screen's coordinates.
QPointF onWheel(const SoundboardControlWheelView& wheel, const QWidget& screen, const SectorDirectionInfo& info,
                double fraction) {
    const QRectF r = wheel.wheelRect();
    const double angle = info.midAngle - std::numbers::pi / 2;
    const QPointF local =
        r.center() + QPointF(fraction * r.width() * std::cos(angle), fraction * r.width() * std::sin(angle));
    return QPointF(wheel.mapTo(&screen, local.toPoint()));
}

QPoint centreOf(const QWidget* widget, const QWidget& root) {
    return widget->mapTo(&root, QPoint(widget->width() / 2, widget->height() / 2));
}

// The sum of the squared steps between neighbouring pixels' lightness in `area`: sharp
// edges count fully, blurred ones little.
double edgeEnergy(const QImage& image, QRect area) {
    area = area.intersected(image.rect().adjusted(0, 0, -1, -1));
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const int here = image.pixelColor(x, y).lightness();
            const int right = image.pixelColor(x + 1, y).lightness() - here;
            const int below = image.pixelColor(x, y + 1).lightness() - here;
            sum += right * right + below * below;
        }
    }
    return sum;
}

// The highest lightness in `area`.
int brightestIn(const QImage& image, QRect area) {
    area = area.intersected(image.rect());
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, image.pixelColor(x, y).lightness());
    }
    return best;
}

// The catalogue rows the slot editor shows in full: each at least as high as it asks, and
// the description line of the first one drawn below its title.
std::vector<Probe> probeCatalogueRows(const SlotEditScreen& editor, const QWidget& root, const QImage& image) {
    std::vector<Probe> probes;
    const std::vector<CatalogueRow*> rows = editor.catalogueRows();
    probes.push_back({"the catalogue lists entries", !rows.empty(), QColor()});
    if (rows.empty()) return probes;
    bool full = true;
    for (const CatalogueRow* row : rows) full = full && row->height() >= row->sizeHint().height();
    probes.push_back({"no catalogue row is squeezed below its height", full, QColor()});
    const KitLabel* description = rows.front()->track()->descriptionLabel();
    if (description) {
        const QRect area(description->mapTo(&root, QPoint(0, 0)), description->size());
        const QColor text = QColor::fromRgba(MainColors::light1);
        bool drawn = false;
        for (int y = area.top(); y <= area.bottom() && !drawn; ++y) {
            for (int x = area.left(); x <= area.right() && !drawn; ++x)
                drawn = distance(image.pixelColor(x, y), text) < 60;
        }
        probes.push_back({"the first row's description line is drawn",
                          drawn && area.height() >= description->sizeHint().height(), QColor()});
    }
    return probes;
}

// What every picture of the screen shows.
std::vector<Probe> probeScreen(Demo& demo, const QImage& image) {
    std::vector<Probe> probes;
    SoundboardBody* body = demo.screen->body();
    probes.push_back({"the body is shown", body != nullptr, QColor()});
    if (!body) return probes;
    const QWidget& screen = *demo.screen;
    const std::vector<SoundboardControlWheelView*> wheels = demo.wheels();
    probes.push_back({"a wheel is shown", !wheels.empty(), QColor()});
    const QColor face = QColor::fromRgba(MainColors::middle1);
    for (SoundboardControlWheelView* wheel : wheels) {
        if (wheel->visibleRegion().isEmpty() || wheel->mapTo(&screen, QPoint(0, 0)).x() >= screen.width()) continue;
        // A resting ring sector (south) shows its face colour.
        const QColor rest =
            image.pixelColor(onWheel(*wheel, screen, WheelSectorDirection::outerSouth(), 0.33).toPoint());
        probes.push_back({"a resting ring sector shows its face colour", distance(rest, face) < 40, rest});
    }
    // The play button's face differs from what lies around the button.
    if (auto* play = demo.find<PlaybackControlsPlayButton>()) {
        const QPoint centre = centreOf(play, screen);
        const QColor inside = image.pixelColor(centre);
        // The screen's left edge on the button's row shows the background.
        const QColor around = image.pixelColor(QPoint(1, centre.y()));
        probes.push_back({"the play button is drawn", distance(inside, around) > 30, inside});
    } else {
        probes.push_back({"the play button is shown", false, QColor()});
    }
    // The like and repeat buttons lie wholly inside the window, docked to its edges (their
    // faces are square on the window's side), and their icons are drawn.
    for (const char* key : {"favorite_button_key", "shuffle_button_key"}) {
        QWidget* button = nullptr;
        for (QWidget* child : screen.findChildren<QWidget*>(QString::fromLatin1(key))) {
            if (child->isVisible()) button = child;
        }
        if (!button) continue;
        const QRect area(button->mapTo(&screen, QPoint(0, 0)), button->size());
        probes.push_back({std::string(key) + " lies inside the window", screen.rect().contains(area), QColor()});
        // (Faint in edit mode.)
        if (!demo.screen->editMode().state().isEditMode) {
            probes.push_back({std::string(key) + " shows its icon",
                              brightestIn(image, area.intersected(screen.rect())) > 120, QColor()});
        }
    }
    // The ambience sheet's bar lies at the foot of the window, its handle lit.
    SoundboardControlPanelContainerView* panel = body->controlPanelContainer();
    const QWidget* handle = panel && panel->bottomSheet() ? panel->bottomSheet()->handle() : nullptr;
    probes.push_back({"the ambience sheet's handle is shown", handle && handle->isVisible(), QColor()});
    if (handle) {
        const QPoint at = centreOf(handle, screen);
        probes.push_back({"the sheet's handle sits in the lowest fifth", at.y() > screen.height() * 4 / 5, QColor()});
        // The bar itself is painted in the drawer colour, beside the handle's chevron and text.
        // (Faint in edit mode.)
        const QColor bar = image.pixelColor(QPoint(4, at.y()));
        if (!demo.screen->editMode().state().isEditMode) {
            probes.push_back({"the ambience bar is drawn",
                              distance(bar, QColor::fromRgba(MainColors::bottomDrawerColor)) < 12, bar});
        }
    }
    if (body->showsLandscape()) {
        auto* layout = dynamic_cast<SoundboardLandscapeLayout*>(body->controlPanel());
        probes.push_back({"the landscape layout is used", layout != nullptr, QColor()});
        if (layout) {
            // The left wheel's centre lies at a quarter of the wheel area's width.
            const LandscapeWheelGeometry& g = layout->geometry();
            const QPointF centre = QPointF(layout->wheelArea()->mapTo(&screen, QPoint(0, 0))) +
                                   QPointF(layout->wheelArea()->width() / 4.0, g.top + g.diameter / 2);
            const QColor inside = image.pixelColor(centre.toPoint());
            const QColor outside = image.pixelColor(QPointF(centre.x(), centre.y() - g.diameter / 2 - 2).toPoint());
            probes.push_back({"the left wheel's centre is not the background", distance(inside, outside) > 10, inside});
        }
    } else {
        probes.push_back({"the paged panel is used",
                          dynamic_cast<SoundboardPagedPanel*>(body->controlPanel()) != nullptr, QColor()});
        // The intensity slider sits under the wheel of the first page.
        if (panel && !panel->pages().empty()) {
            const SoundboardControlPanelView* page = panel->pages().front();
            probes.push_back({"the sliders lie below the wheel",
                              page->sliderArea()->y() >= page->wheel()->y() + page->wheel()->height() - 1, QColor()});
        }
    }
    return probes;
}

}  // namespace

int main(int argc, char** argv) {
    demo::preferOffscreen();
    QApplication app(argc, argv);
    std::optional<demo::ShotWriter> writer = demo::ShotWriter::fromArguments(argc, argv, "soundboard-demo");
    if (!writer) {
        return 2;
    }
    loadKitFonts();
    QTemporaryDir scratch;
    DemoUniverse universe;
    try {
        universe = loadDemoUniverse(scratch.path().toStdString());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "could not generate the demo universe: %s\n", error.what());
        return 1;
    }

    const QSize sizes[] = {QSize(1280, 720), QSize(1920, 1080), QSize(375, 667)};
    for (const QSize size : sizes) {
        const QString prefix = QStringLiteral("soundboard_%1x%2").arg(size.width()).arg(size.height());
        {
            Demo demo(universe, size);
            const QImage image = demo.render();
            writer->write(prefix, image, [&] { return probeScreen(demo, image); });
        }
        if (size == QSize(1920, 1080)) continue;
        {
            // The scene list, opened by its button beside the wheels (a side panel in
            // landscape, a dialog filling the window otherwise).
            Demo demo(universe, size);
            const QImage plain = demo.render();
            auto* button = demo.find<SoundboardSceneListButton>();
            if (button) button->openScenes().detach();
            settle(demo.time);
            const QImage image = demo.render();
            const bool landscape = Responsive::isLandscape(QSizeF(size));
            writer->write(prefix + QStringLiteral("_scene_list"), image, [&] {
                std::vector<Probe> probes = landscape ? probeScreen(demo, image) : std::vector<Probe>{};
                probes.push_back({"the scene list button is shown", button != nullptr, QColor()});
                const std::vector<SidePanelRoute*> open = SoundboardSidePanels::openPanels();
                const SceneListEditor* editor = demo.find<SceneListEditor>();
                probes.push_back({"the scene list is shown", editor != nullptr, QColor()});
                if (landscape) {
                    probes.push_back({"one side panel is open", open.size() == 1, QColor()});
                    if (open.size() == 1) {
                        const QRect panel = open.front()->panel()->geometry();
                        const double width = SoundboardLayout::sidePanelWidth(QSizeF(size));
                        probes.push_back({"the panel lies at the right edge",
                                          std::abs(panel.right() + 1 - size.width()) <= 1, QColor()});
                        probes.push_back({"the panel is as wide as the side panel rule",
                                          std::abs(panel.width() - width) <= 1, QColor()});
                    }
                } else {
                    probes.push_back({"no side panel is open", open.empty(), QColor()});
                    probes.push_back({"the scene list fills the window", editor && editor->size() == size, QColor()});
                }
                if (!editor) return probes;
                probes.push_back({"the preset's three scenes are listed", editor->rows().size() == 3, QColor()});
                // The name of the first scene is drawn in its row.
                if (!editor->rows().empty()) {
                    const QWidget* row = editor->rows().front();
                    const QRect area(row->mapTo(demo.screen.get(), QPoint(0, 0)), row->size());
                    probes.push_back({"the first scene's name is drawn", brightestIn(image, area) > 150, QColor()});
                }
                // Below the rows the soundboard shows through blurred and dimmed: of the edges
                // it had there, far less is left than dimming alone would leave.
                const QRect lower(editor->mapTo(demo.screen.get(), QPoint(0, editor->height() * 3 / 4)),
                                  QSize(editor->width(), editor->height() / 4 - 30));
                const double before = edgeEnergy(plain, lower);
                const double after = edgeEnergy(image, lower);
                const double dimming = std::pow(1 - 138.0 / 255, 2);
                probes.push_back({"the soundboard shows blurred below the rows",
                                  before > 0 && after < 0.5 * dimming * before, QColor()});
                return probes;
            });
        }
        {
            // Edit mode, and the slot editor opened by a tap on the east location.
            Demo demo(universe, size);
            demo.screen->editMode().add(EditModeSet());
            settle(demo.time);
            QWidget* east = nullptr;
            for (QWidget* child :
                 demo.screen->findChildren<QWidget*>(QStringLiteral("local_ambience_button_east_key"))) {
                if (child->isVisible()) east = child;
            }
            SoundboardControlWheelView* wheel =
                east ? dynamic_cast<SoundboardControlWheelView*>(east->parentWidget()) : nullptr;
            if (wheel) {
                const QPoint at = onWheel(*wheel, *wheel, WheelSectorDirection::outerEast(), 0.33).toPoint();
                // A plain press and release, as a click of the mouse delivers them.
                for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    QMouseEvent event(type, QPointF(at), wheel->mapToGlobal(QPointF(at)), Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(wheel, &event);
                }
            }
            settle(demo.time);
            const QImage image = demo.render();
            const bool landscape = Responsive::isLandscape(QSizeF(size));
            writer->write(prefix + QStringLiteral("_edit_mode"), image, [&] {
                // Outside landscape the editor covers the screen.
                std::vector<Probe> probes = landscape ? probeScreen(demo, image) : std::vector<Probe>{};
                probes.push_back({"edit mode is on", demo.screen->editMode().state().isEditMode, QColor()});
                probes.push_back({"the east location is shown", wheel != nullptr, QColor()});
                if (landscape) {
                    const std::optional<WheelSlot> edited = SlotEditPanel::editedSlot().state();
                    probes.push_back({"the slot editor edits location slot 2",
                                      edited && *edited == WheelSlot{PanelType::main, 2}, QColor()});
                    probes.push_back(
                        {"the slot editor is shown", SlotEditPanel::currentContent() != nullptr, QColor()});
                    if (const SlotEditScreen* editor = demo.find<SlotEditScreen>()) {
                        std::vector<Probe> rows = probeCatalogueRows(*editor, *demo.screen, image);
                        probes.insert(probes.end(), rows.begin(), rows.end());
                    }
                } else {
                    const SlotEditScreen* editor = demo.find<SlotEditScreen>();
                    probes.push_back({"the slot editor is shown as a dialog filling the window",
                                      editor && editor->size() == size, QColor()});
                    if (editor) {
                        std::vector<Probe> rows = probeCatalogueRows(*editor, *demo.screen, image);
                        probes.insert(probes.end(), rows.begin(), rows.end());
                    }
                }
                return probes;
            });
        }
    }
    return writer->finish();
}
