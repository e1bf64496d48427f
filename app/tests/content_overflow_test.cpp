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

#include "catalogue_alias_test_support.h"
#include "devtools/dev_screens.h"
#include "devtools/dev_widgets.h"
#include "fake_secure_store.h"
#include "menus/about_screen.h"
#include "menus/skin_screen.h"
#include "menus/universe_screen.h"
#include "menus_store_fixture.h"
#include "pointer_gestures.h"
#include "screens/list_screens.h"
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

INSTANTIATE_TEST_SUITE_P(Screens, ContentOverflowWidgetTest,
                         ::testing::Values(OverflowCase{"universe_chooser", Rows::universeChooser},
                                           OverflowCase{"skin_chooser", Rows::skinChooser},
                                           OverflowCase{"slot_editor_sound_list", Rows::soundList},
                                           OverflowCase{"ambience_sheet", Rows::ambienceSheet},
                                           OverflowCase{"licence_list", Rows::licenceList},
                                           OverflowCase{"dialog_column", Rows::dialogColumn},
                                           OverflowCase{"developer_key_values", Rows::developerKeyValues},
                                           OverflowCase{"developer_tree", Rows::developerTree},
                                           OverflowCase{"developer_tabs", Rows::developerTabs}),
                         [](const ::testing::TestParamInfo<OverflowCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lw::test::overflow
