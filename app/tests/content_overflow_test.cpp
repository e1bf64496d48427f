// Every screen whose number of items comes from data, filled with more items than a phone-sized
// window holds: its last item comes into sight by the pointer drags a user makes (press, moves,
// release, through the application's own event delivery), and a page view's last page by
// sideways swipes.

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio_device_test_support.h"
#include "catalogue/alias_repository.h"
#include "catalogue_alias_test_support.h"
#include "devtools/dev_screens.h"
#include "devtools/dev_widgets.h"
#include "fake_secure_store.h"
#include "menus/about_screen.h"
#include "menus/audio_device_screen.h"
#include "menus/content_library.h"
#include "menus/expansion_list.h"
#include "menus/menu_parts.h"
#include "menus/preset_manager.h"
#include "menus/settings_screen.h"
#include "menus/skin_screen.h"
#include "menus/universe_screen.h"
#include "menus_store_fixture.h"
#include "pointer_gestures.h"
#include "scene_list_test_support.h"
#include "screens/list_screens.h"
#include "screens/scene_details_config.h"
#include "screens/scene_list_editor.h"
#include "screens/wheel_pages.h"
#include "skin_test_support.h"
#include "soundboard_test_support.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"
#include "uikit/side_panel.h"
#include "uikit/slider_shapes.h"
#include "update/update_pages.h"
#include "update_plan_test_support.h"
#include "widget_queries.h"

namespace lw::test::overflow {
namespace {

using namespace std::chrono_literals;

// A key/value source of the developer screens holding `count` text entries.
class ManyKeys : public LWSimpleMapDevDataProvider {
public:
    ManyKeys(std::string title, int count) : m_title(std::move(title)) {
        for (int i = 0; i < count; ++i) {
            m_items.emplace_back("key " + std::to_string(100 + i), std::string("value ") + std::to_string(i));
        }
    }
    std::string getTitle() const override { return m_title; }
    Task<LWDevDataItems> getItems() override { co_return m_items; }
    Task<void> removeValue(std::string) override { co_return; }
    Task<void> changeValue(std::string, LWDevDataValue) override { co_return; }

private:
    std::string m_title;
    LWDevDataItems m_items;
};

// What a row has put on the window: where the user drags, the item that must come into sight,
// and whether the screen moves sideways (a page view) rather than up and down.
struct Shown {
    QWidget* surface = nullptr;
    std::function<QWidget*()> last;
    bool sideways = false;
};

class ContentOverflowWidgetTest;

struct OverflowCase {
    const char* name;
    std::function<Shown(ContentOverflowWidgetTest&)> open;
    friend void PrintTo(const OverflowCase& c, std::ostream* out) { *out << c.name; }
};

class ContentOverflowWidgetTest : public MenusStoreFixture, public ::testing::WithParamInterface<OverflowCase> {
protected:
    void SetUp() override {
        MenusStoreFixture::SetUp();
        window->resize(375, 667);
        preferences = std::make_unique<Preferences>();
        finish(preferences->load());
        savedPrimary = AccentColors::colorHexPri;
        savedSecondary = AccentColors::colorHexSec;
        secure = std::make_shared<InMemorySecureStore>();
        persistent = std::make_unique<PersistentStorage>(secure);
        devToolsServices() = DevToolsServices{};
        devToolsServices().storage = persistent.get();
    }
    void TearDown() override {
        OverlayNavigator& navigator = OverlayNavigator::of(window.get());
        while (navigator.top()) navigator.removeRoute(navigator.top());
        settle(1s);
        if (skinBloc) skinBloc->close();
        skinBloc.reset();
        devToolsServices() = DevToolsServices{};
        AccentColors::changeColor(savedPrimary, savedSecondary);
        GradientColors::updateGradientAccent();
        UniverseRecoveryFlags::reset();
        MenusStoreFixture::TearDown();
        persistent.reset();
        Preferences::resetInstance();
        preferences.reset();
    }

    // A screen that fills the window, as a page of the navigator lies on it.
    template <class W>
    W* fill(W* screen) {
        screen->setParent(window.get());
        screen->setGeometry(window->rect());
        screen->show();
        return screen;
    }

public:
    std::shared_ptr<MemorySkinRepository> skinRepository = std::make_shared<MemorySkinRepository>();
    std::shared_ptr<SkinBloc> skinBloc;
    std::unique_ptr<Preferences> preferences;
    std::shared_ptr<InMemorySecureStore> secure;
    std::unique_ptr<PersistentStorage> persistent;
    std::unique_ptr<AudioDeviceBloc> audioDevices;
    QString savedPrimary;
    QString savedSecondary;

    friend struct Rows;
};

// Where all of `widget` shows: its box cut by every widget around it, in the window's
// coordinates.
QRect sightOf(QWidget* widget, QWidget* window) {
    QRect sight(widget->mapTo(window, QPoint()), widget->size());
    for (QWidget* around = widget->parentWidget(); around && around != window; around = around->parentWidget()) {
        sight &= QRect(around->mapTo(window, QPoint()), around->size());
    }
    return sight & window->rect();
}

bool wholeInSight(QWidget* item, QWidget* window) {
    return item->isVisibleTo(window) && sightOf(item, window) == QRect(item->mapTo(window, QPoint()), item->size());
}

// The child of `column` that lies lowest.
QWidget* lowestChildOf(QWidget* column) {
    QWidget* lowest = nullptr;
    for (QWidget* child : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden() && (!lowest || child->y() > lowest->y())) lowest = child;
    }
    return lowest;
}

// The lowest row of the one scrolling list `page` shows (a page that was built again may
// still hold its earlier list, hidden, until the event loop deletes it).
QWidget* lowestRowOf(QWidget* page) {
    for (auto* scroll : page->findChildren<QScrollArea*>()) {
        if (scroll->isVisibleTo(page) && scroll->widget()) return lowestChildOf(scroll->widget());
    }
    return nullptr;
}

// Catalogue entries of the update pages, one per package.
std::vector<AliasModel> packages(int count) {
    std::vector<AliasModel> models;
    for (int i = 0; i < count; ++i) {
        models.push_back(
            test::PlanAlias{i + 1, 10 + i, "P" + std::to_string(i), "Package " + std::to_string(i)}.model());
    }
    return models;
}

InstallTasks installTasks(int count, const std::function<InstallTask(int)>& task) {
    InstallTasks tasks;
    const std::vector<AliasModel> models = packages(count);
    for (int i = 0; i < count; ++i) {
        auto candidate = std::make_shared<DownloadedInstallCandidate>();
        candidate->aliasModel = models[static_cast<std::size_t>(i)];
        tasks.emplace_back(candidate, task(i));
    }
    return tasks;
}

struct Rows {
    static Shown universeChooser(ContentOverflowWidgetTest& t) {
        std::vector<Universe> universes;
        for (int i = 0; i < 12; ++i) universes.push_back(testUniverse(300 + i, "world" + std::to_string(i)));
        t.startHolders(universes);
        t.universeBloc->add(UniverseLoadEvent());
        t.settle(1s);
        UniverseScreenServices services;
        services.universes = t.universeBloc;
        services.selection = t.manager;
        services.recover = t.recoverService;
        services.presetStore = t.presetStore;
        auto* screen = new UniverseScreen(true, false, services);
        UniverseScreen::show(t.window.get(), screen).detach();
        t.settle(1s);
        return {screen, [screen] { return screen->tiles().empty() ? nullptr : screen->tiles().back(); }};
    }

    static Shown skinChooser(ContentOverflowWidgetTest& t) {
        const Universe fantasy = testUniverse(1, "fantasy");
        t.seed(2, "Forest", "fantasy", "User");
        t.startHolders({fantasy});
        t.universeBloc->add(UniverseSelectEvent(fantasy));
        t.settle(1s);
        for (int i = 0; i < 16; ++i) {
            t.skinRepository->all.push_back(memorySkin("m" + std::to_string(i), "Skin " + std::to_string(i),
                                                       "Skin" + std::to_string(i) + "Asset", {"universe=fantasy"},
                                                       {"335577", "112233", std::nullopt}));
        }
        t.skinBloc = std::make_shared<SkinBloc>(t.skinRepository, std::make_shared<KitSkinAccentColors>());
        t.settle(1s);
        auto* screen = new SkinScreen({t.skinBloc, t.presetBloc, t.universeBloc, nullptr}, [] {});
        SkinScreen::show(t.window.get(), screen).detach();
        t.settle(1s);
        return {screen, [screen] { return screen->findChild<QWidget*>(QStringLiteral("skin_button_m15")); }};
    }

    // The slot editor's catalogue list of sounds.
    static Shown soundList(ContentOverflowWidgetTest& t) {
        auto store = std::make_shared<LinkedKeyedAliasStore>();
        for (int i = 0; i < 40; ++i) {
            const Alias alias =
                taggedSound("s-x" + std::to_string(100 + i), "Sound " + std::to_string(100 + i), {"universe=fantasy"});
            store->aliases.insert_or_assign(alias.model().aliasProductionCode(), alias);
        }
        const Universe fantasy = testUniverse(1, "fantasy");
        t.startHolders({fantasy});
        t.universeBloc->add(UniverseSelectEvent(fantasy));
        t.settle(200ms);
        auto* list = t.fill(new SoundListScreen(nullptr, std::make_shared<AliasRepository>(store), t.universeBloc,
                                                std::make_shared<CurrentPlayingSoundListCubit>(),
                                                std::make_shared<IncludeOtherUniversesCubit>(), [] {
                                                    return SeeThroughOptions{false, true, 6};
                                                }));
        t.settle(200ms);
        return {list, [list]() -> QWidget* { return list->rows().empty() ? nullptr : list->rows().back(); }};
    }

    static Shown ambienceSheet(ContentOverflowWidgetTest& t) {
        auto grid = std::make_shared<GlobalAmbienceIconsView*>(nullptr);
        auto* bar = new CustomBottomSheet(
            {[] {
                 auto* slider = new KitSlider(0.5, KitSlider::Options{});
                 slider->setFixedHeight(40);
                 return slider;
             },
             [grid] {
                 *grid = new GlobalAmbienceIconsView([](const GlobalAmbienceEntry& entry, bool, int) {
                     auto* cell = new QWidget;
                     cell->setObjectName(entry.name);
                     return cell;
                 });
                 std::vector<GlobalAmbienceEntry> entries;
                 for (int i = 0; i < 30; ++i) entries.push_back({QString::number(i), QStringLiteral("U")});
                 (*grid)->build(entries, QStringLiteral("U"));
                 return *grid;
             }},
            QMarginsF(25, 0, 25, 10), true, t.window.get());
        bar->setGeometry(0, t.window->height() - 60, t.window->width(), 60);
        bar->show();
        bar->open();
        t.settle(1s);
        auto* route = dynamic_cast<BottomSheetRoute*>(OverlayNavigator::of(t.window.get()).top());
        return {route ? route->sheet() : nullptr, [grid] { return *grid ? (*grid)->cells().back() : nullptr; }};
    }

    static Shown licenceList(ContentOverflowWidgetTest& t) {
        auto* screen = t.fill(new LicensesScreen);
        t.settle(200ms);
        auto* scroll = screen->findChild<QScrollArea*>();
        return {screen, [scroll] { return scroll ? lowestChildOf(scroll->widget()) : nullptr; }};
    }

    static Shown dialogColumn(ContentOverflowWidgetTest& t) {
        std::vector<QWidget*> rows;
        for (int i = 0; i < 14; ++i) rows.push_back(dialogGap(60));
        auto* dialog = new PopupDialogLayout(kitText(QStringLiteral("Many rows"), 18, 700, 0xFFFFFFFF), rows);
        showKitDialog(t.window.get(), dialog, true).detach();
        t.settle(1s);
        return {dialog, [last = rows.back()] { return last; }};
    }

    static Shown developerKeyValues(ContentOverflowWidgetTest& t) {
        auto* screen = t.fill(new LWSimpleMapDevScreen(std::make_shared<ManyKeys>("Shared Preferences", 40)));
        t.settle(200ms);
        return {screen, [screen] { return screen->rows().empty() ? nullptr : screen->rows().back(); }};
    }

    static Shown developerTree(ContentOverflowWidgetTest& t) {
        DatabaseViews::TreeNode root{"/", std::nullopt, {}};
        for (int i = 0; i < 60; ++i) {
            root.children.push_back(
                {"record " + std::to_string(i), std::nullopt, {{"field", std::string("value"), {}}}});
        }
        auto* tree = t.fill(new DevTreeView(QStringLiteral("Database"), root));
        t.settle(200ms);
        return {tree, [tree] { return tree->visibleRows().empty() ? nullptr : tree->visibleRows().back(); }};
    }

    // The preset manager's list of the universe's presets, every category open.
    static Shown presetList(ContentOverflowWidgetTest& t) {
        const Universe fantasy = testUniverse(1, "fantasy");
        for (int i = 0; i < 24; ++i) t.seed(i + 1, "Preset " + std::to_string(i), "fantasy", "User");
        t.startHolders({fantasy});
        t.play(fantasy, 1);
        auto* screen = new ScenePresetScreen({t.universeBloc, t.categoryBloc, t.presetBloc, t.manager,
                                              std::make_shared<UserPresetFileManager>(t.folder)},
                                             [] {});
        ScenePresetScreen::show(t.window.get(), screen).detach();
        t.settle(1s);
        return {screen, [list = QPointer<ExpansionList>(screen->list())]() -> QWidget* {
                    if (!list || list->rows().empty() || list->rows().back()->rows().empty()) return nullptr;
                    return list->rows().back()->rows().back();
                }};
    }

    // The scene list of a preset with more scenes than rows in sight.
    static Shown sceneList(ContentOverflowWidgetTest& t) {
        const Universe fantasy = testUniverse(1, "fantasy");
        auto store = std::make_shared<FakePresetStore>();
        PresetData::Fields fields;
        fields.id = UuidValue(testUuid(1));
        fields.defaultDisplayName = "Forest";
        for (int i = 0; i < 30; ++i)
            fields.scenes.push_back(sceneListEditorScene(i + 1, "S" + std::to_string(i), "dark"));
        fields.tags = {"category=User", "universe=fantasy"};
        store->records.push_back(PresetData(fields));
        auto universes = std::make_shared<FakeUniverseRepository>();
        universes->all = {fantasy};
        auto repository = std::make_shared<FakePresetRepository>(store);
        auto scenes = std::make_shared<SceneRepository>(store);
        SceneListEditor::Context context;
        context.universeBloc = std::make_shared<UniverseBloc>(universes);
        context.presetBloc = std::make_shared<PresetBloc>(
            repository, std::make_shared<FakePresetService>(repository, store), scenes, context.universeBloc);
        context.sceneBloc = std::make_shared<SceneBloc>(context.presetBloc, scenes);
        t.settle(200ms);
        context.universeBloc->add(UniverseSelectEvent(fantasy));
        t.settle(200ms);
        context.selectPreset = [](const Universe&, const Preset&) {};
        context.config = std::make_shared<SceneDetailsConfig>(t.persistent.get());
        auto soundboard = std::make_shared<EditorSoundboard>();
        soundboard->situation = t.situations->situation(SituationId::relaxed);
        context.soundboard = soundboard;
        context.situations = t.situations;
        context.hasLocationAt = [](std::int64_t) { return true; };
        auto* editor = t.fill(new SceneListEditor(context));
        t.settle(200ms);
        return {editor, [editor]() -> QWidget* {
                    const std::vector<SceneRow*> rows = editor->rows();
                    return rows.empty() ? nullptr : rows.back();
                }};
    }

    // The content library's list of one category's installed assets.
    static Shown contentLibrary(ContentOverflowWidgetTest& t) {
        auto store = std::make_shared<MemoryAliasStore>();
        for (int i = 0; i < 40; ++i) {
            store->aliases.push_back(
                taggedSound("s-x" + std::to_string(100 + i), "Sound " + std::to_string(100 + i), {}));
        }
        const Universe fantasy = testUniverse(1, "fantasy");
        t.startHolders({fantasy});
        t.universeBloc->add(UniverseLoadEvent());
        t.settle(200ms);
        ContentLibraryServices services{std::make_shared<AliasRepository>(store), t.universeBloc,
                                        std::filesystem::path(t.folder) / "no-content"};
        ContentLibraryScreen::show(t.window.get(), services).detach();
        t.settle(1s);
        auto* overview = childOf<ContentLibraryScreen>(t.window.get());
        if (!overview) return {};
        overview->openCategory(ContentLibraryCategory::sounds);
        t.settle(1s);
        const std::vector<ContentLibraryAssetListScreen*> lists =
            childrenOf<ContentLibraryAssetListScreen>(t.window.get());
        if (lists.empty()) return {};
        ContentLibraryAssetListScreen* list = lists.back();
        return {list, [list]() -> QWidget* { return list->rows().empty() ? nullptr : list->rows().back(); }};
    }

    // The download page once some downloads failed: one row per failed package.
    static Shown downloadFailures(ContentOverflowWidgetTest& t) {
        DownloadState::Fields fields;
        for (const AliasModel& model : packages(24)) {
            auto candidate =
                std::make_shared<DownloadCandidate>(model, test::planLink(1, "h"), DownloadReason::install, 0, nullptr);
            fields.tasks.emplace_back(candidate, DownloadTask{candidate, DownloadFailed{}});
        }
        fields.confirmed = true;
        auto* page = t.fill(new DownloadPage({}, {}));
        page->setState(std::make_shared<const DownloadState>(fields));
        t.settle(200ms);
        return {page, [page] { return lowestRowOf(page); }};
    }

    // The install page: the packages ready to install, then the ones that failed.
    static Shown installQueue(ContentOverflowWidgetTest& t) {
        auto* page = t.fill(new InstallUpdatePage({}, {}));
        page->setState(
            std::make_shared<const InstallState>(installTasks(24, [](int) { return InstallTask(InstallQueued{}); })));
        t.settle(200ms);
        return {page, [page] { return lowestRowOf(page); }};
    }

    static Shown installFailures(ContentOverflowWidgetTest& t) {
        auto* page = t.fill(new InstallUpdatePage({}, {}));
        page->setState(std::make_shared<const InstallState>(
            installTasks(24, [](int) { return InstallTask(InstallFailed{Error("disk full")}); }), true));
        t.settle(200ms);
        return {page, [page] { return lowestRowOf(page); }};
    }

    static Shown installSummary(ContentOverflowWidgetTest& t) {
        auto* page = t.fill(new InstallSummaryPage({}, {}));
        page->setState(std::make_shared<const InstallState>(
            installTasks(24,
                         [](int i) {
                             return i % 3 == 0 ? InstallTask(InstallFailed{Error("x")})
                                               : InstallTask(InstallCompleted{});
                         }),
            true));
        t.settle(200ms);
        return {page, [page] { return lowestRowOf(page); }};
    }

    // The audio output's list of the devices the engine reports, opened from the settings by a
    // click on its entry.
    static Shown audioDevices(ContentOverflowWidgetTest& t) {
        auto service = std::make_shared<ListedDeviceService>();
        service->devices.clear();
        for (int i = 0; i < 30; ++i) {
            service->devices.push_back({"Output " + std::to_string(i), {static_cast<std::uint8_t>(i)}, i == 0});
        }
        t.audioDevices = std::make_unique<AudioDeviceBloc>(service);
        SettingsScreenContext context;
        context.storage = t.persistent.get();
        context.audioDevices = t.audioDevices.get();
        context.shutDown = [] {};
        auto* settings = new SettingsScreen(context);
        showKitDialog(t.window.get(), settings, true).detach();
        t.settle(1s);
        QWidget* entry = lowestRowOf(settings);
        if (!entry) return {};
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        t.settle(1s);
        auto* screen = childOf<AudioDeviceScreen>(t.window.get());
        if (!screen) return {};
        return {screen, [screen]() -> QWidget* { return screen->rows().empty() ? nullptr : screen->rows().back(); }};
    }

    // The internal values' three tabs, swiped from the first to the last.
    static Shown developerTabs(ContentOverflowWidgetTest& t) {
        devToolsServices().preferences = std::make_shared<ManyKeys>("Shared Preferences", 3);
        devToolsServices().persistentData = std::make_shared<ManyKeys>("Persistent Data", 3);
        auto* screen = t.fill(new LWInternalValuesScreen);
        t.settle(200ms);
        QWidget* pager = childOf<KitPageView>(screen);
        return {pager,
                [screen]() -> QWidget* {
                    for (auto* page : childrenOf<LWSimpleMapDevScreen>(screen)) {
                        if (page->title() == QStringLiteral("Persistent Data")) return page;
                    }
                    return nullptr;
                },
                true};
    }
};

TEST_P(ContentOverflowWidgetTest, TheLastItemComesIntoSightByDragging) {
    window->show();
    const Shown shown = GetParam().open(*this);
    ASSERT_NE(shown.surface, nullptr);
    ASSERT_NE(shown.last(), nullptr);
    ASSERT_FALSE(wholeInSight(shown.last(), window.get())) << "everything fits: nothing to drag";
    for (int round = 0; round < 30 && !wholeInSight(shown.last(), window.get()); ++round) {
        const QRect sight = sightOf(shown.surface, window.get());
        ASSERT_FALSE(sight.isEmpty());
        const QPoint centre = sight.center();
        // A page view turns past the halfway point of its page; a list moves by the drag.
        const Drag drag =
            shown.sideways
                ? slowDrag(centre + QPoint(sight.width() * 3 / 8, 0), centre - QPoint(sight.width() * 3 / 8, 0))
                : slowDrag(centre + QPoint(0, sight.height() / 4), centre - QPoint(0, sight.height() / 4));
        dragOn(window.get(), drag);
        ASSERT_TRUE(settleScrollers());
        settle(400ms);
    }
    EXPECT_TRUE(wholeInSight(shown.last(), window.get()));
}

const OverflowCase kScreens[] = {
    {"universe_chooser", Rows::universeChooser},
    {"skin_chooser", Rows::skinChooser},
    {"slot_editor_sound_list", Rows::soundList},
    {"ambience_sheet", Rows::ambienceSheet},
    {"licence_list", Rows::licenceList},
    {"dialog_column", Rows::dialogColumn},
    {"developer_key_values", Rows::developerKeyValues},
    {"developer_tree", Rows::developerTree},
    {"developer_tabs", Rows::developerTabs},
    {"preset_list", Rows::presetList},
    {"scene_list", Rows::sceneList},
    {"content_library", Rows::contentLibrary},
    {"update_download_failures", Rows::downloadFailures},
    {"update_install_queue", Rows::installQueue},
    {"update_install_failures", Rows::installFailures},
    {"install_summary", Rows::installSummary},
    {"settings_audio_devices", Rows::audioDevices},
};

INSTANTIATE_TEST_SUITE_P(Screens, ContentOverflowWidgetTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<OverflowCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lw::test::overflow
