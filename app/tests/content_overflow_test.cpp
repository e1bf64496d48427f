// Every screen whose number of items comes from data, filled with more items than the window
// holds, on a phone-sized and on a desktop window: its last item comes into sight by the pointer
// drags a user makes (press, moves, release, through the application's own event delivery), and
// a page view's last page by sideways swipes. A text view's last item is its last line.

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "audio_device_test_support.h"
#include "catalogue/alias_repository.h"
#include "catalogue_alias_test_support.h"
#include "devtools/alias_audit.h"
#include "devtools/dev_screens.h"
#include "devtools/dev_widgets.h"
#include "devtools/play_music.h"
#include "fake_secure_store.h"
#include "menus/about_screen.h"
#include "menus/audio_device_screen.h"
#include "menus/content_library.h"
#include "menus/expansion_list.h"
#include "menus/menu_parts.h"
#include "menus/preset_manager.h"
#include "menus/settings_screen.h"
#include "menus/skin_screen.h"
#include "menus/tutorial.h"
#include "menus/universe_screen.h"
#include "menus_store_fixture.h"
#include "pointer_gestures.h"
#include "scene_list_test_support.h"
#include "screens/list_screens.h"
#include "screens/scene_details_config.h"
#include "screens/scene_list_editor.h"
#include "screens/slot_edit_screen.h"
#include "screens/soundboard_side_panels.h"
#include "screens/wheel_pages.h"
#include "services/global_data.h"
#include "shell/exception_handler_dialog.h"
#include "shell/shared_preset_page.h"
#include "skin_test_support.h"
#include "soundboard_test_support.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"
#include "uikit/responsive.h"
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
    // The key numbers start at 100, so they all have three digits for counts up to 900 and an
    // order by text equals the order by number: with a count of 40 the keys run from "key 100" to
    // "key 139", the values from "value 0" to "value 39".
    ManyKeys(std::string title, int count) : m_title(std::move(title)) {
        for (int i = 0; i < count; ++i) {
            m_items.emplace_back("key " + std::to_string(100 + i), std::string("value ") + std::to_string(i));
        }
    }
    std::string getTitle() const override { return m_title; }
    Task<LWDevDataItems> getItems() override { co_return m_items; }
    // Removing and changing a value finish at once and leave m_items alone, so the list keeps the
    // length the test asked for.
    Task<void> removeValue(std::string) override { co_return; }
    Task<void> changeValue(std::string, LWDevDataValue) override { co_return; }

private:
    std::string m_title;
    LWDevDataItems m_items;
};

// An item that must come into sight: a widget, or a part of one (a line of a text), in the
// widget's own coordinates.
struct Item {
    Item() = default;
    // Left implicit on purpose of the rows below: a lambda that returns a plain widget pointer can
    // then serve as Shown::last, and a nullptr turns into an Item without a widget, which
    // wholeInSight() treats as not in sight.
    Item(QWidget* w) : widget(w) {}
    Item(QWidget* w, QRect r) : widget(w), part(r) {}
    QWidget* widget = nullptr;
    // Null is meant in the sense of QRect::isNull(), width and height both zero, which is what a
    // default Item holds.
    QRect part;  // null: the whole widget
};

// What a row has put on the window: where the user drags, the item that must come into sight,
// and whether the screen moves sideways (a page view) rather than up and down.
struct Shown {
    // Stays null when a row could not bring up its screen; the test asserts on it before it looks
    // at anything else. Drags start and end around the centre of the part of this widget that
    // shows.
    QWidget* surface = nullptr;
    // A function and not a stored item, because the answer changes while the test drags: a text
    // line moves with the scroll value, and a screen may replace its row widgets. It is asked
    // again before and after each drag.
    std::function<Item()> last;
    bool sideways = false;
};

// Declared ahead because the two types need each other: OverflowCase names the fixture in the
// signature of its opener, and the fixture takes OverflowCase as part of its test parameter.
class ContentOverflowWidgetTest;

// One line of the screen table. The name becomes part of the generated test name, so it must be
// unique in the table and hold only letters, digits and underscores.
struct OverflowCase {
    const char* name;
    std::function<Shown(ContentOverflowWidgetTest&)> open;
    // GoogleTest finds this by argument lookup and prints the case's name in its messages, where
    // it would otherwise dump the bytes of the struct.
    friend void PrintTo(const OverflowCase& c, std::ostream* out) { *out << c.name; }
};

// The phone-sized window and the desktop one.
const QSize kWindowSizes[] = {QSize(375, 667), QSize(1280, 720)};

// Holds, besides the window and blocs of the base fixture, the objects that the opened screens use
// through raw pointers. They have to live as long as the screens do, which is longer than the
// function in Rows that opens one.
class ContentOverflowWidgetTest : public MenusStoreFixture,
                                  public ::testing::WithParamInterface<std::tuple<OverflowCase, QSize>> {
protected:
    // The base comes first because the window has to exist before it can be resized, and the size
    // has to be set before a row opens its screen: fill() copies the window's rectangle and
    // slotEditor() chooses its layout from it.
    void SetUp() override {
        MenusStoreFixture::SetUp();
        window->resize(std::get<1>(GetParam()));
        preferences = std::make_unique<Preferences>();
        finish(preferences->load());
        // The accent colours are static and outlast a test, and the skin chooser runs a bloc that
        // can change them. They are noted here and put back in TearDown().
        savedPrimary = AccentColors::colorHexPri;
        savedSecondary = AccentColors::colorHexSec;
        secure = std::make_shared<InMemorySecureStore>();
        persistent = std::make_unique<PersistentStorage>(secure);
        // The services are one object shared by the whole process, so each test starts from an
        // empty set and then enters its own storage. The entry is a raw pointer, which TearDown()
        // clears before the storage is destroyed.
        devToolsServices() = DevToolsServices{};
        devToolsServices().storage = persistent.get();
    }
    // Takes things down from the outside in: first the panel and the routes on the window, then
    // the blocs and shared settings, then the base fixture, and last the storage and preferences
    // that the screens may still point to.
    void TearDown() override {
        SlotEditPanel::close();
        // Routes can lie on top of each other, as the audio device screen does on the settings, so
        // they are removed from the top until none is left.
        OverlayNavigator& navigator = OverlayNavigator::of(window.get());
        while (navigator.top()) navigator.removeRoute(navigator.top());
        // Gives the removed routes a second of event loop to finish while the objects their
        // screens use still exist.
        settle(1s);
        // Only the skin chooser makes this bloc, hence the test for null. It is closed before the
        // colours are restored below, so that it cannot change them again afterwards.
        if (skinBloc) skinBloc->close();
        skinBloc.reset();
        devToolsServices() = DevToolsServices{};
        AccentColors::changeColor(savedPrimary, savedSecondary);
        // Called after the accent colours are back, so that the gradients follow the restored
        // values and not those of a skin.
        GradientColors::updateGradientAccent();
        UniverseRecoveryFlags::reset();
        MenusStoreFixture::TearDown();
        // Destroyed only after the base teardown, because objects made during the test were given
        // its raw pointer, such as the SceneDetailsConfig of the scene list.
        persistent.reset();
        // The shared instance is reset while the object still exists, and only then is the object
        // itself deleted.
        Preferences::resetInstance();
        preferences.reset();
    }

    // A screen that fills the window, as a page of the navigator lies on it.
    template <class W>
    W* fill(W* screen) {
        // The window becomes the parent and so the owner, and no caller deletes the screen.
        // QWidget::setParent() also hides the widget, which is why show() has to follow.
        screen->setParent(window.get());
        // The geometry is taken once; the screen is not in a layout and would not follow a later
        // resize of the window.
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
    // Kept here because the settings screen gets only a raw pointer to it and goes on using it
    // after the row has returned.
    std::unique_ptr<AudioDeviceBloc> audioDevices;
    // Kept here so that the handler is still alive while the dialog it showed is on the window.
    std::unique_ptr<ExceptionHandlerDialog> errorDialogs;
    std::vector<std::unique_ptr<QWidget>> pages;
    QString savedPrimary;
    QString savedSecondary;

    // The functions of Rows are no members of the fixture, yet they use its protected parts, such
    // as fill().
    friend struct Rows;
};

// Where all of `widget` shows: its box cut by every widget around it, in the window's
// coordinates.
QRect sightOf(QWidget* widget, QWidget* window) {
    // The window must be an ancestor of the widget, or the widget itself, for mapTo() to be valid.
    // Example: a row 50 high at y 640 of a window 667 high covers 640 to 689 and is cut to 640 to
    // 666, so 27 pixels of it show.
    QRect sight(widget->mapTo(window, QPoint()), widget->size());
    // The viewport of a scroll area is among these ancestors, so a row scrolled out of it ends up
    // with an empty rectangle even if it would still lie inside the window. Widgets that merely
    // lie over this one are not considered.
    for (QWidget* around = widget->parentWidget(); around && around != window; around = around->parentWidget()) {
        sight &= QRect(around->mapTo(window, QPoint()), around->size());
    }
    return sight & window->rect();
}

// The item counts only when its full rectangle shows, sideways as well as up and down. Something
// taller than its viewport can therefore never pass, which is why long texts are followed by their
// last line and not by the whole label or view.
bool wholeInSight(const Item& item, QWidget* window) {
    // A missing widget and one hidden by itself or by a parent below the window both count as not
    // in sight, so a row may return an empty Item while its screen is being rebuilt.
    if (!item.widget || !item.widget->isVisibleTo(window)) return false;
    const QRect part = item.part.isNull() ? item.widget->rect() : item.part;
    // Both rectangles are brought to the window's coordinates before they are compared: the part
    // starts out in those of its widget, the sight already is in those of the window.
    return sightOf(item.widget, window).contains(part.translated(item.widget->mapTo(window, QPoint())));
}

// The last line of a label's text: where its text ends, from the label's alignment and the
// height its text takes at its width.
Item lastLineOf(QLabel* label) {
    if (!label) return {};
    // The text takes heightForWidth() at the current width; the label's own height is the limit
    // when the label is shorter than its text.
    const int text = std::min(label->height(), label->heightForWidth(label->width()));
    const Qt::Alignment align = label->alignment();
    // Example for a label 100 high with text 40 high and lines of 20: aligned to the bottom the
    // text ends at 100, centred at (100 + 40) / 2 = 70, and at the top at 40. The strip returned
    // below then starts at 80, 50 or 20.
    const int bottom = (align & Qt::AlignBottom)    ? label->height()
                       : (align & Qt::AlignVCenter) ? (label->height() + text) / 2
                                                    : text;
    const int line = label->fontMetrics().lineSpacing();
    // The strip takes the label's full width, since how far the last line reaches is not worked
    // out.
    return Item(label, QRect(0, bottom - line, label->width(), line));
}

// The last line of a text view's document, where the view shows it now.
Item lastLineOf(QTextEdit* view) {
    if (!view) return {};
    // The search runs backwards over blocks that are empty or hold only spaces, such as those a
    // trailing line break leaves, because a blank line coming into sight would prove nothing about
    // the text.
    QTextBlock block = view->document()->lastBlock();
    while (block.isValid() && block.text().trimmed().isEmpty()) block = block.previous();
    // Covers a document without any text, where the walk back ends on an invalid block, and a
    // block that has not been laid out and so has no line to measure.
    if (!block.isValid() || !block.layout() || block.layout()->lineCount() == 0) return {};
    const QRectF box = view->document()->documentLayout()->blockBoundingRect(block);
    // A line's rectangle is relative to its block, so it is moved by the block's position to get
    // document coordinates.
    const QRectF line = block.layout()->lineAt(block.layout()->lineCount() - 1).rect().translated(box.topLeft());
    // Rounds outwards to whole pixels, so no fraction of the line is left out of the rectangle
    // that must show.
    const QRect lineBox = line.toAlignedRect();
    // Subtracting the scroll value turns document coordinates into viewport ones: a line at 2000
    // with the view scrolled to 1500 lies at 500. Before that it lies below the viewport's own
    // rectangle and cannot be in sight. The result holds for the current scroll position only and
    // must be asked again after each drag.
    return Item(view->viewport(), QRect(0, lineBox.top() - view->verticalScrollBar()->value(),
                                        view->viewport()->width(), lineBox.height()));
}

// The child of `column` that lies lowest.
QWidget* lowestChildOf(QWidget* column) {
    // Stays null when the column has no shown child, which the callers pass on as an item without
    // a widget. The column itself must not be null.
    QWidget* lowest = nullptr;
    // Only direct children share the column's coordinates; the y of a deeper widget counts from
    // another origin and could not be compared.
    for (QWidget* child : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The comparison is by top edge, and of several children at the same height the first one
        // found stays. isHidden() looks at the child's own state, so children of a column that is
        // not on screen still count.
        if (!child->isHidden() && (!lowest || child->y() > lowest->y())) lowest = child;
    }
    return lowest;
}

// The lowest row of the one scrolling list `page` shows (a page that was built again may
// still hold its earlier list, hidden, until the event loop deletes it), inside the column
// that holds it and scrolls only when the page is too small for it.
QWidget* lowestRowOf(QWidget* page) {
    for (auto* scroll : page->findChildren<QScrollArea*>()) {
        // The outer column is a scroll area too and would be found as one, with the whole page
        // content as its children, so it is passed over by its object name.
        if (scroll->objectName() == QStringLiteral("update_page_body")) continue;
        // The first scroll area that shows decides, even when its column is empty and the result
        // is null. A page with a second visible list needs a search of its own, as
        // developerCacheOverview() does.
        if (scroll->isVisibleTo(page) && scroll->widget()) return lowestChildOf(scroll->widget());
    }
    return nullptr;
}

// Catalogue entries of the update pages, one per package.
std::vector<AliasModel> packages(int count) {
    std::vector<AliasModel> models;
    for (int i = 0; i < count; ++i) {
        // The position goes into each model's numbers, code and name, so no two packages share
        // them: packages(3) gives "Package 0" to "Package 2" with the codes P0 to P2.
        models.push_back(
            test::PlanAlias{i + 1, 10 + i, "P" + std::to_string(i), "Package " + std::to_string(i)}.model());
    }
    return models;
}

// Builds one candidate per package and pairs it with the task made for its position, in the same
// order as packages(). Since the maker gets the position, a caller can mix results within one
// list.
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

Alias taggedLocation(const std::string& code, const std::string& name, std::vector<std::string> tags) {
    // The helper is used only for its asset; the model it comes with is replaced by one with the
    // wanted name and tags.
    Alias base = locationAlias({code, "aaaaaaaa-0000-4000-8000-00000000000a", code, {}});
    // The tags are taken by value, so the caller's list is not changed. The code appears twice, as
    // the model's own field and as a tag: "l-x100" gets "aliasProductionCode=l-x100" after the
    // tags passed in.
    tags.push_back("aliasProductionCode=" + code);
    return Alias(AliasModel(code, name, std::nullopt, std::move(tags)), base.av());
}

Alias taggedMusic(const std::string& code, const std::string& name) {
    MusicAssetFields fields;
    // All music entries share this asset id. They differ by code and name, and the store of the
    // music row keys them by code.
    fields.id = UuidValue("bbbbbbbb-0000-4000-8000-00000000000b");
    fields.assetName = code;
    return Alias(AliasModel(code, name, std::nullopt, {"aliasProductionCode=" + code}),
                 std::make_shared<const MusicAsset>(MusicAsset(fields)));
}

// The edit mode holder of a preset whose slots are all empty.
class EmptySlots : public ISlotEditTarget {
public:
    // Null for whatever index is asked stands for a slot without content, so the editor opens with
    // nothing assigned.
    LocalPtr getLocalAtPositionIndex(std::int64_t) const override { return nullptr; }
    SoundPtr getSoundAtPositionIndex(std::int64_t) const override { return nullptr; }
    void slotSelected(PanelType, std::int64_t, int, const std::string&) override {}
    void slotRemoved(PanelType, std::int64_t) override {}
    // The stream carries an int, the listener takes nothing, so the value is dropped on the way.
    // Lifetime and end of the subscription follow the stream's own listen().
    Subscription listen(QObject* context, std::function<void()> onChange) override {
        return changes.listen(context, [onChange](const int&) { onChange(); });
    }
    Stream<int> changes;
};

// A download state of `count` packages, each task made by `task`.
DownloadStatePtr downloadState(int count, const std::function<DownloadTask(const DownloadCandidatePtr&, int)>& task,
                               bool confirmed) {
    DownloadState::Fields fields;
    // Counts along with the loop over the models, so the task maker gets the same position that
    // the package's name carries.
    int i = 0;
    for (const AliasModel& model : packages(count)) {
        auto candidate =
            std::make_shared<DownloadCandidate>(model, test::planLink(1, "h"), DownloadReason::install, 0, nullptr);
        // The same candidate object is the key of the entry and is handed to the maker, which puts
        // it into the task, so both refer to one download.
        fields.tasks.emplace_back(candidate, task(candidate, i++));
    }
    // False for a plan that still waits for the user's answer, true for downloads that were agreed
    // to.
    fields.confirmed = confirmed;
    return std::make_shared<const DownloadState>(fields);
}

// Markdown of `paragraphs` numbered paragraphs under a heading.
std::string longMarkdown(int paragraphs) {
    // The blank line after each sentence is what makes Markdown see separate paragraphs. Without
    // it all would flow into one, and the number of paragraphs would no longer set the number of
    // blocks.
    std::string text = "# Terms\n\n";
    for (int i = 0; i < paragraphs; ++i) {
        text += "Paragraph " + std::to_string(i) +
                ": the user keeps the rights to what they make with the program, and the program keeps "
                "working without an account.\n\n";
    }
    // The closing sentence follows a blank line and so is a block of its own: 60 paragraphs give a
    // heading, 60 blocks and this last one, which lastLineOf() then finds.
    return text + "The last line of the document.\n";
}

// A stack trace of `frames` frames, as the handler keeps one.
std::string longTrace(int frames) {
    std::string text;
    for (int i = 0; i < frames; ++i) {
        text += "#" + std::to_string(i) + " 0x00007f3a" + std::to_string(1000 + i) + " in lw::Frame" +
                std::to_string(i) + "::run() at app/frame.cpp:" + std::to_string(10 + i) + "\n";
    }
    return text;
}

// Each function fills the data, opens one screen on the fixture's window, lets it settle and
// returns what to drag and what to look for. If a step does not bring up what it needs, it returns
// an empty Shown, and the test stops at its first assertion. The returned lambdas hold pointers
// into the window and are valid only while the fixture's test runs.
struct Rows {
    static Shown universeChooser(ContentOverflowWidgetTest& t) {
        std::vector<Universe> universes;
        for (int i = 0; i < 30; ++i) universes.push_back(testUniverse(300 + i, "world" + std::to_string(i)));
        t.startHolders(universes);
        // The universes come in through an event, so the event loop has to run before the screen
        // is made; otherwise it could open without its tiles.
        t.universeBloc->add(UniverseLoadEvent());
        t.settle(1s);
        UniverseScreenServices services;
        services.universes = t.universeBloc;
        services.selection = t.manager;
        services.recover = t.recoverService;
        services.presetStore = t.presetStore;
        auto* screen = new UniverseScreen(true, false, services);
        // Detached because the row must go on and return while the screen stays open. The same
        // holds for the other screens shown this way.
        UniverseScreen::show(t.window.get(), screen).detach();
        t.settle(1s);
        return {screen, [screen] { return screen->tiles().empty() ? nullptr : screen->tiles().back(); }};
    }

    static Shown skinChooser(ContentOverflowWidgetTest& t) {
        const Universe fantasy = testUniverse(1, "fantasy");
        t.seed(2, "Forest", "fantasy", "User");
        t.startHolders({fantasy});
        // The universe is chosen before the skins are loaded, and each skin below carries the
        // matching "universe=fantasy" tag.
        t.universeBloc->add(UniverseSelectEvent(fantasy));
        t.settle(1s);
        for (int i = 0; i < 40; ++i) {
            t.skinRepository->all.push_back(memorySkin("m" + std::to_string(i), "Skin " + std::to_string(i),
                                                       "Skin" + std::to_string(i) + "Asset", {"universe=fantasy"},
                                                       {"335577", "112233", std::nullopt}));
        }
        // Made only after the repository is filled, so the forty skins are there whenever the bloc
        // reads it.
        t.skinBloc = std::make_shared<SkinBloc>(t.skinRepository, std::make_shared<KitSkinAccentColors>());
        t.settle(1s);
        auto* screen = new SkinScreen({t.skinBloc, t.presetBloc, t.universeBloc, nullptr}, [] {});
        SkinScreen::show(t.window.get(), screen).detach();
        t.settle(1s);
        // The last skin is looked up by its object name: the loop ends at 39, so its id is "m39".
        // The loop's count and this name have to change together.
        return {screen, [screen] { return screen->findChild<QWidget*>(QStringLiteral("skin_button_m39")); }};
    }

    // The board's list of the universe's sounds.
    static Shown soundList(ContentOverflowWidgetTest& t) {
        auto store = std::make_shared<LinkedKeyedAliasStore>();
        for (int i = 0; i < 40; ++i) {
            const Alias alias =
                taggedSound("s-x" + std::to_string(100 + i), "Sound " + std::to_string(100 + i), {"universe=fantasy"});
            // The store is keyed by code, and a repeated code would replace an entry instead of
            // adding one. The numbers 100 to 139 keep the forty codes distinct and all of the same
            // length.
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
        // The grid is made inside a builder that belongs to the sheet, while the lambda returned
        // to the test has to find it later. Both share this holder, which contains null until the
        // builder has run.
        auto grid = std::make_shared<GlobalAmbienceIconsView*>(nullptr);
        auto* bar = new CustomBottomSheet(
            {[] {
                 // The row above the grid has a fixed height of 40, so what varies in the sheet is
                 // the grid.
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
                 // All 150 entries belong to "U", the same universe that build() is called with
                 // below.
                 for (int i = 0; i < 150; ++i) entries.push_back({QString::number(i), QStringLiteral("U")});
                 (*grid)->build(entries, QStringLiteral("U"));
                 return *grid;
             }},
            QMarginsF(25, 0, 25, 10), true, t.window.get());
        // The closed bar is a strip of 60 at the lower edge, on the small window from y 607 to the
        // bottom at 667. The sheet itself opens as a route of the navigator.
        bar->setGeometry(0, t.window->height() - 60, t.window->width(), 60);
        bar->show();
        bar->open();
        t.settle(1s);
        // After opening, the sheet's route should lie on top. If another kind of route or none is
        // there, the cast gives null and the test ends at the missing surface.
        auto* route = dynamic_cast<BottomSheetRoute*>(OverlayNavigator::of(t.window.get()).top());
        return {route ? route->sheet() : nullptr, [grid] { return *grid ? (*grid)->cells().back() : nullptr; }};
    }

    static Shown licenceList(ContentOverflowWidgetTest& t) {
        auto* screen = t.fill(new LicensesScreen);
        t.settle(200ms);
        auto* scroll = screen->findChild<QScrollArea*>();
        // This screen gets no entries from the test, so the last one is found by position in the
        // scrolled column and not by a name or a count.
        return {screen, [scroll] { return scroll ? lowestChildOf(scroll->widget()) : nullptr; }};
    }

    static Shown dialogColumn(ContentOverflowWidgetTest& t) {
        std::vector<QWidget*> rows;
        // Twenty gaps of 60 add up to 1200, more than the height of either window, 667 or 720.
        for (int i = 0; i < 20; ++i) rows.push_back(dialogGap(60));
        auto* dialog = new PopupDialogLayout(kitText(QStringLiteral("Many rows"), 18, 700, 0xFFFFFFFF), rows);
        showKitDialog(t.window.get(), dialog, true).detach();
        t.settle(1s);
        // The dialog takes over the row widgets, and the last of them is remembered directly since
        // the column is not rebuilt here.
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
            // Each record has a child field of its own, so the tree has two levels below the root.
            root.children.push_back(
                {"record " + std::to_string(i), std::nullopt, {{"field", std::string("value"), {}}}});
        }
        auto* tree = t.fill(new DevTreeView(QStringLiteral("Database"), root));
        t.settle(200ms);
        // Asked from the rows the tree shows at the moment, so opening or closing a node would
        // change which row is the last.
        return {tree, [tree] { return tree->visibleRows().empty() ? nullptr : tree->visibleRows().back(); }};
    }

    // The preset manager's list of the universe's presets, every category open.
    static Shown presetList(ContentOverflowWidgetTest& t) {
        const Universe fantasy = testUniverse(1, "fantasy");
        // All presets go into the one category "User", so a single open category has to hold the
        // 24 rows.
        for (int i = 0; i < 24; ++i) t.seed(i + 1, "Preset " + std::to_string(i), "fantasy", "User");
        t.startHolders({fantasy});
        t.play(fantasy, 1);
        auto* screen = new ScenePresetScreen({t.universeBloc, t.categoryBloc, t.presetBloc, t.manager,
                                              std::make_shared<UserPresetFileManager>(t.folder)},
                                             [] {});
        ScenePresetScreen::show(t.window.get(), screen).detach();
        t.settle(1s);
        // Two levels deep: the last category, and in it the last preset. The QPointer turns null
        // if the screen replaces its list, and the lambda then reports no item instead of using a
        // deleted widget.
        return {screen, [list = QPointer<ExpansionList>(screen->list())]() -> QWidget* {
                    if (!list || list->rows().empty() || list->rows().back()->rows().empty()) return nullptr;
                    return list->rows().back()->rows().back();
                }};
    }

    // The scene list of a preset with more scenes than rows in sight.
    static Shown sceneList(ContentOverflowWidgetTest& t) {
        const Universe fantasy = testUniverse(1, "fantasy");
        // This row builds its own stores and blocs, because its preset needs thirty scenes; from
        // the fixture it takes only the situations and the storage.
        auto store = std::make_shared<FakePresetStore>();
        PresetData::Fields fields;
        fields.id = UuidValue(testUuid(1));
        fields.defaultDisplayName = "Forest";
        for (int i = 0; i < 30; ++i)
            fields.scenes.push_back(sceneListEditorScene(i + 1, "S" + std::to_string(i), "dark"));
        // The universe tag matches the universe selected further down, which ties the preset to
        // it.
        fields.tags = {"category=User", "universe=fantasy"};
        store->records.push_back(PresetData(fields));
        auto universes = std::make_shared<FakeUniverseRepository>();
        universes->all = {fantasy};
        auto repository = std::make_shared<FakePresetRepository>(store);
        auto scenes = std::make_shared<SceneRepository>(store);
        SceneListEditor::Context context;
        // The order is fixed by what each needs: the preset bloc takes the universe bloc, and the
        // scene bloc takes the preset bloc.
        context.universeBloc = std::make_shared<UniverseBloc>(universes);
        context.presetBloc = std::make_shared<PresetBloc>(
            repository, std::make_shared<FakePresetService>(repository, store), scenes, context.universeBloc);
        context.sceneBloc = std::make_shared<SceneBloc>(context.presetBloc, scenes);
        // The blocs get time to start before the universe is selected, and again afterwards so
        // that preset and scenes have arrived when the editor is built.
        t.settle(200ms);
        context.universeBloc->add(UniverseSelectEvent(fantasy));
        t.settle(200ms);
        context.selectPreset = [](const Universe&, const Preset&) {};
        context.config = std::make_shared<SceneDetailsConfig>(t.persistent.get());
        auto soundboard = std::make_shared<EditorSoundboard>();
        soundboard->situation = t.situations->situation(SituationId::relaxed);
        context.soundboard = soundboard;
        context.situations = t.situations;
        // Every scene position counts as having a location, so no row differs from the others for
        // want of one.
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
        // The category list is a second screen opened from this overview, so both steps need their
        // own wait and their own check for a missing screen.
        auto* overview = childOf<ContentLibraryScreen>(t.window.get());
        if (!overview) return {};
        overview->openCategory(ContentLibraryCategory::sounds);
        t.settle(1s);
        const std::vector<ContentLibraryAssetListScreen*> lists =
            childrenOf<ContentLibraryAssetListScreen>(t.window.get());
        if (lists.empty()) return {};
        // The last one found is used in case more than one list is on the window.
        ContentLibraryAssetListScreen* list = lists.back();
        return {list, [list]() -> QWidget* { return list->rows().empty() ? nullptr : list->rows().back(); }};
    }

    // The download page once some downloads failed: one row per failed package.
    static Shown downloadFailures(ContentOverflowWidgetTest& t) {
        DownloadState::Fields fields;
        // All 24 packages fail, so the list of failures has one row for each of them.
        for (const AliasModel& model : packages(24)) {
            auto candidate =
                std::make_shared<DownloadCandidate>(model, test::planLink(1, "h"), DownloadReason::install, 0, nullptr);
            fields.tasks.emplace_back(candidate, DownloadTask{candidate, DownloadFailed{}});
        }
        fields.confirmed = true;
        auto* page = t.fill(new DownloadPage({}, {}));
        page->setState(std::make_shared<const DownloadState>(fields));
        t.settle(200ms);
        // The list is searched for at each call, since setting a state can rebuild the page and a
        // remembered row would then be stale.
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
                             // Mixes both outcomes in one summary: positions 0, 3, 6 up to 21
                             // fail, which makes 8 failures beside 16 completed installs.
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
        // Removes the devices the test service starts with, so the thirty added here are the whole
        // list.
        service->devices.clear();
        for (int i = 0; i < 30; ++i) {
            // The position also serves as the one-byte device id, which keeps the ids distinct up
            // to 256 devices. Only the first entry has its flag set.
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
        // The audio entry is found as the lowest row of the settings. An entry added below it
        // would receive the click instead, and the device screen would then be missing further
        // down.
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
        // The screen takes its sources from the shared services, so they are set before it is
        // built. Three entries each keep the lists short; what has to move here is the pager, not
        // a list.
        devToolsServices().preferences = std::make_shared<ManyKeys>("Shared Preferences", 3);
        devToolsServices().persistentData = std::make_shared<ManyKeys>("Persistent Data", 3);
        auto* screen = t.fill(new LWInternalValuesScreen);
        t.settle(200ms);
        QWidget* pager = childOf<KitPageView>(screen);
        return {pager,
                [screen]() -> QWidget* {
                    // The item is the entire last page, found by its title. It lies fully inside
                    // the pager only when the pager has come to rest on it, so a half-finished
                    // swipe does not count.
                    for (auto* page : childrenOf<LWSimpleMapDevScreen>(screen)) {
                        if (page->title() == QStringLiteral("Persistent Data")) return page;
                    }
                    return nullptr;
                },
                true};
    }

    // The slot editor as the board opens it: a side panel on a landscape window, a dialog on a
    // portrait one; its catalogue lists every installed entry of the universe.
    static Shown slotEditor(ContentOverflowWidgetTest& t, PanelType panel) {
        // One function serves both kinds of slot; this choice decides the sort of entries, the
        // slot index, the editor's form and the side of its panel.
        const bool sound = panel == PanelType::sound;
        auto store = std::make_shared<LinkedKeyedAliasStore>();
        for (int i = 0; i < 60; ++i) {
            const std::string n = std::to_string(100 + i);
            const Alias alias = sound ? taggedSound("s-x" + n, "Sound " + n, {"universe=fantasy"})
                                      : taggedLocation("l-x" + n, "Location " + n, {"universe=fantasy"});
            store->aliases.insert_or_assign(alias.model().aliasProductionCode(), alias);
        }
        const Universe fantasy = testUniverse(1, "fantasy");
        t.startHolders({fantasy});
        t.universeBloc->add(UniverseSelectEvent(fantasy));
        t.settle(200ms);
        const SlotEditDependencies deps{std::make_shared<AliasRepository>(store), t.universeBloc,
                                        std::make_shared<EmptySlots>(), std::make_shared<IncludeOtherUniversesCubit>()};
        const std::int64_t index = sound ? 3 : 2;
        // Kept as a function because the side panel wants to build its content itself, while the
        // dialog takes a finished widget. Exactly one editor is made either way.
        auto build = [deps, sound, index]() -> QWidget* {
            return sound ? SlotEditScreen::sound(index, deps, nullptr) : SlotEditScreen::local(index, deps, nullptr);
        };
        // Of the two test windows 1280 by 720 is landscape and gets the panel, 375 by 667 is
        // portrait and gets the dialog, so both ways of opening are covered.
        if (Responsive::isLandscape(Responsive::windowSize(t.window.get()))) {
            SlotEditPanel::open(t.window.get(), build, sound ? SidePanelSide::left : SidePanelSide::right,
                                WheelSlot{panel, static_cast<int>(index)});
        } else {
            SoundboardSidePanels::openDialog(t.window.get(), build()).detach();
        }
        t.settle(1s);
        auto* editor = childOf<SlotEditScreen>(t.window.get());
        if (!editor) return {};
        // The catalogue is dragged and not the editor, so that the press lands on the scrolling
        // list. The guarded pointer covers an editor that closes or is replaced.
        return {editor->catalogue(), [editor = QPointer<SlotEditScreen>(editor)]() -> Item {
                    if (!editor || editor->catalogueRows().empty()) return {};
                    return editor->catalogueRows().back();
                }};
    }
    // The table's openers take the fixture and nothing else, so the panel type is bound in these
    // two small functions.
    static Shown slotEditorLocations(ContentOverflowWidgetTest& t) { return slotEditor(t, PanelType::main); }
    static Shown slotEditorSounds(ContentOverflowWidgetTest& t) { return slotEditor(t, PanelType::sound); }

    // A document dialog: the terms, read from the bundle, as a Markdown view.
    static Shown documentDialog(ContentOverflowWidgetTest& t) {
        // Put into the fake bundle before the dialog opens, since the dialog reads its text from
        // there.
        t.assets.assets["assets/docs/Terms_and_Conditions.md"] = longMarkdown(60);
        DocumentDialog::show(t.window.get(), KitDocument::terms).detach();
        t.settle(1s);
        auto* view = t.window->findChild<QTextBrowser*>(QStringLiteral("terms"));
        // If no view of that name was found, the surface is null and the test stops there;
        // lastLineOf() also accepts null and returns an empty item.
        return {view, [view = QPointer<QTextBrowser>(view)] { return lastLineOf(view.data()); }};
    }

    // The About screen's privacy policy.
    static Shown aboutPrivacyPolicy(ContentOverflowWidgetTest& t) {
        t.assets.assets["assets/docs/Privacy_Policy.md"] = longMarkdown(60);
        PrivacyPScreen::show(t.window.get()).detach();
        t.settle(1s);
        auto* view = t.window->findChild<QTextBrowser*>(QStringLiteral("privacyPolicy"));
        return {view, [view = QPointer<QTextBrowser>(view)] { return lastLineOf(view.data()); }};
    }

    // A licence page: the engine libraries' Markdown document, or a package's plain text.
    static Shown licencePage(ContentOverflowWidgetTest& t, bool markdown) {
        QString text;
        if (markdown) {
            text = QString::fromStdString(longMarkdown(60));
        } else {
            // The lines are numbered 0 to 119 and each ends with a line break, so the closing
            // sentence, added without one, is the document's last block.
            for (int i = 0; i < 120; ++i) {
                text += QStringLiteral("%1. Permission is granted to use, copy and modify the software.\n").arg(i);
            }
            text += QStringLiteral("The last line of the licence.");
        }
        showKitDialog(t.window.get(), new LicenceDetailPage(QStringLiteral("Licence"), text, markdown), true).detach();
        t.settle(1s);
        // The page names its view after the kind of text, so the name has to be chosen by the same
        // flag that was passed to it.
        auto* view = t.window->findChild<QTextBrowser*>(markdown ? QStringLiteral("licence_markdown")
                                                                 : QStringLiteral("licence_text"));
        return {view, [view = QPointer<QTextBrowser>(view)] { return lastLineOf(view.data()); }};
    }
    static Shown engineLicences(ContentOverflowWidgetTest& t) { return licencePage(t, true); }
    static Shown packageLicence(ContentOverflowWidgetTest& t) { return licencePage(t, false); }

    // The developer error dialog of an error with a deep stack.
    static Shown developerErrorTrace(ContentOverflowWidgetTest& t) {
        // Switched on before the dialog is opened, as this is the developers' form of the error
        // dialog.
        GlobalData::instance().general.setDevMenuEnabled(true);
        auto data = std::make_shared<LWExceptionData>();
        data->id = 7;
        data->error = Error::of(std::runtime_error("deep failure"));
        data->stack = StackTrace(longTrace(60));
        data->exception = std::make_shared<LWException>("deep failure");
        t.errorDialogs = std::make_unique<ExceptionHandlerDialog>(t.window.get());
        t.errorDialogs->showDevErrorDialog(data).detach();
        t.settle(1s);
        auto* area = t.window->findChild<QWidget*>(ExceptionHandlerDialog::kDetailsAreaName);
        auto* details = t.window->findChild<QLabel*>(ExceptionHandlerDialog::kDetailsName);
        // What is dragged is the area around the details, what must appear is the last line of the
        // label inside it: sixty frames are too tall to show as a whole.
        return {area, [details = QPointer<QLabel>(details)] { return lastLineOf(details.data()); }};
    }

    // The audit of a database whose every alias carries another code in its tags, the section
    // of the mismatches opened.
    static Shown aliasAudit(ContentOverflowWidgetTest& t) {
        std::vector<AliasSchema> records;
        for (int i = 0; i < 60; ++i) {
            AliasSchema record;
            // The stored code and the one in the tags below differ in every record, "PC-0" against
            // "TAG-0", so all sixty belong in the section of mismatches.
            record.aliasProductionCode = "PC-" + std::to_string(i);
            record.name = "Alias " + std::to_string(i);
            record.tags = {"aliasProductionCode=TAG-" + std::to_string(i)};
            record.assetVariantProductionCode = "AV-" + std::to_string(i);
            records.push_back(record);
        }
        auto* screen = new AliasProductionCodeAuditScreen(AliasAudit::audit(records));
        showDevTool(t.window.get(), screen);
        t.settle(1s);
        DevExpandableSection* section = nullptr;
        for (DevExpandableSection* s : screen->sections()) {
            // Matched by the start of the title only, so whatever follows it does not matter. If
            // several sections matched, the last one would be used.
            if (s->header()->title().startsWith(QStringLiteral("Stored column differs"))) section = s;
        }
        if (!section) return {};
        QTest::mouseClick(section->header(), Qt::LeftButton, {}, section->header()->rect().center());
        t.settle(1s);
        // Without this check a click that did not open the section would show up later as a row
        // that never comes into sight, which is harder to trace.
        if (!section->isExpanded()) return {};
        return {screen, [section = QPointer<DevExpandableSection>(section)]() -> Item {
                    return section ? section->rows().back() : nullptr;
                }};
    }

    static Shown developerMusicPlayer(ContentOverflowWidgetTest& t) {
        auto store = std::make_shared<LinkedKeyedAliasStore>();
        for (int i = 0; i < 60; ++i) {
            const Alias alias = taggedMusic("m-x" + std::to_string(100 + i), "Music " + std::to_string(100 + i));
            store->aliases.insert_or_assign(alias.model().aliasProductionCode(), alias);
        }
        // The controller gets no second collaborator and default settings for the rest, since this
        // row only scrolls the list and plays nothing.
        auto controller = std::make_shared<PlayMusicController>(
            std::make_shared<AliasRepository>(store), nullptr, t.recoverService, TargetCurves::defaults(),
            std::make_shared<PlaybackLevelsSmoother>(), AppPlaybackConfig::defaults());
        auto* screen = new PlayMusicScreen(controller);
        showDevTool(t.window.get(), screen);
        t.settle(1s);
        return {screen->scrollArea(), [screen = QPointer<PlayMusicScreen>(screen)]() -> Item {
                    return !screen || screen->rows().empty() ? nullptr : screen->rows().back();
                }};
    }

    // The private install screen on `state` after a scan that found `found` files.
    static Shown privateInstall(ContentOverflowWidgetTest& t, int found, LocalInstallStatePtr state) {
        // Shared with the provider below, which outlives this function: the services keep it until
        // TearDown() resets them. A repeated scan finds the same list.
        auto candidates = std::make_shared<std::vector<LocalCandidatePtr>>();
        for (int i = 0; i < found; ++i) {
            candidates->push_back(std::make_shared<const LocalCandidate>(
                LocalCandidate{"/home/gm/private/package-" + std::to_string(i) + ".zip"}));
        }
        // Both providers have to be in place before the screen is made, because the scan may start
        // as soon as it is shown.
        devToolsServices().privateInstallFolder = []() -> Task<std::filesystem::path> {
            co_return std::filesystem::path("/home/gm/private");
        };
        devToolsServices().privateInstallCandidates = [candidates]() -> Task<std::vector<LocalCandidatePtr>> {
            co_return *candidates;
        };
        auto* screen = new PrivateInstallScreen;
        showDevTool(t.window.get(), screen);
        t.settle(1s);
        // Applied only after the first wait, so that the result of the opening scan cannot replace
        // it. With null the screen keeps showing what the scan found.
        if (state) screen->showState(state);
        t.settle(1s);
        return {screen->scrollArea(), [screen = QPointer<PrivateInstallScreen>(screen)]() -> Item {
                    return !screen || screen->rows().empty() ? nullptr : screen->rows().back();
                }};
    }
    static Shown privateInstallFound(ContentOverflowWidgetTest& t) { return privateInstall(t, 60, nullptr); }
    static Shown privateInstallInstalled(ContentOverflowWidgetTest& t) {
        // The state lists each file twice, as a completed task and as the alias it installed,
        // sixty of each.
        LocalInstallState state;
        for (int i = 0; i < 60; ++i) {
            state.localTasks.emplace_back(std::make_shared<const LocalCandidate>(
                                              LocalCandidate{"/home/gm/private/p" + std::to_string(i) + ".zip"}),
                                          LocalInstallCompleted{});
            state.installedAliasModels.emplace_back("LOC-" + std::to_string(i) + "-P",
                                                    "Asset " + std::to_string(i) + " (private)", std::nullopt,
                                                    std::vector<std::string>{});
        }
        return privateInstall(t, 60, std::make_shared<const LocalInstallState>(state));
    }
    static Shown privateInstallFailures(ContentOverflowWidgetTest& t) {
        LocalInstallState state;
        for (int i = 0; i < 60; ++i) {
            // Every file fails with the same error, so the rows differ only by their file names.
            state.localTasks.emplace_back(std::make_shared<const LocalCandidate>(
                                              LocalCandidate{"/home/gm/private/p" + std::to_string(i) + ".zip"}),
                                          LocalInstallFailed{Error("not a package")});
        }
        return privateInstall(t, 60, std::make_shared<const LocalInstallState>(state));
    }

    // The download page asking to confirm the plan, and while the downloads run.
    static Shown downloadConfirmation(ContentOverflowWidgetTest& t) {
        auto* page = t.fill(new DownloadPage({}, {}));
        // The plan is not confirmed yet, so the page asks first, with all forty packages still
        // queued.
        page->setState(downloadState(
            40,
            [](const DownloadCandidatePtr& c, int) {
                return DownloadTask{c, DownloadQueued{}};
            },
            false));
        t.settle(200ms);
        return {page, [page] { return lowestRowOf(page); }};
    }
    static Shown downloadProgress(ContentOverflowWidgetTest& t) {
        auto* page = t.fill(new DownloadPage({}, {}));
        page->setState(downloadState(
            40,
            [](const DownloadCandidatePtr& c, int i) {
                // The first three packages are under way at 0, 0.25 and 0.5, the other 37 wait, so
                // both kinds of row appear in one list.
                return i < 3 ? DownloadTask{c, DownloadInProgress{0.25 * i}} : DownloadTask{c, DownloadQueued{}};
            },
            true));
        t.settle(200ms);
        return {page, [page] { return lowestRowOf(page); }};
    }
    static Shown downloadCompleted(ContentOverflowWidgetTest& t) {
        auto* page = t.fill(new DownloadPage({}, {}));
        page->setState(downloadState(
            40,
            [](const DownloadCandidatePtr& c, int) {
                // All packages name the same file path; the page is only given the state, and
                // nothing is downloaded here.
                return DownloadTask{c, DownloadCompleted{"/tmp/p.zip"}};
            },
            true));
        t.settle(200ms);
        return {page, [page] { return lowestRowOf(page); }};
    }

    // The developer's overview of the packages already in the download folder, opened.
    static Shown developerCacheOverview(ContentOverflowWidgetTest& t) {
        GlobalData::instance().general.setDevMenuEnabled(true);
        UpdatePageHooks hooks;
        // The hook is stored in a std::function, which may copy the lambda. Through the shared
        // counter all copies continue one sequence: true, false, true and so on, so the overview
        // gets packages of both kinds.
        auto asked = std::make_shared<int>(0);
        hooks.isFileDownloaded = [asked](const std::string&) { return (*asked)++ % 2 == 0; };
        auto* page = t.fill(new DownloadPage(hooks, {}));
        page->setState(downloadState(
            40,
            [](const DownloadCandidatePtr& c, int) {
                return DownloadTask{c, DownloadQueued{}};
            },
            false));
        t.settle(200ms);
        auto* section = page->findChild<DevExpandableSection*>(QStringLiteral("developer_cache_overview"));
        if (!section) return {};
        QTest::mouseClick(section->header(), Qt::LeftButton, {}, section->header()->rect().center());
        t.settle(200ms);
        // The section has a scroll area of its own inside the page. It is the surface to drag,
        // because a drag on the page around it need not move this list. The section must be open
        // for it to show.
        auto* list = section->findChild<QScrollArea*>();
        if (!list || !list->isVisibleTo(page)) return {};
        return {list, [list] { return lowestChildOf(list->widget()); }};
    }

    // The question of the shared preset page for a preset with a long name.
    static Shown sharedPresetLongName(ContentOverflowWidgetTest& t) {
        std::string name;
        // The phrase with its space has 48 characters, so the name is 7200 characters long, enough
        // to wrap over many lines on both windows.
        for (int i = 0; i < 150; ++i) name += "The Long Forgotten Forest of Whispering Shadows ";
        const std::filesystem::path file = std::filesystem::path(t.home) / "shared" / "Long.lwpreset";
        // The stream below does not create folders, so this has to come first.
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary and is closed at the end of the statement, so the file is
        // complete before the page reads it. The name goes into the JSON unescaped, which works
        // because it has no quotes or backslashes.
        std::ofstream(file) << R"({"preset": {"defaultDisplayName": ")" << name << R"(", "tags": []}})";
        SharedPresetPage::Context context;
        context.filePath = QString::fromStdString(file.string());
        context.temporaryFolder = std::filesystem::path(t.home) / "cache" / "shared";
        auto* page = t.fill(new SharedPresetPage(context));
        // Reading the file takes an unknown time, so the wait is for the page's own signal and not
        // for a fixed span.
        pumpUntil([page] { return page->isPrepared(); });
        t.settle(200ms);
        // Any other view means that the file was not accepted as a preset, and then there are no
        // question and no buttons to look for.
        if (page->view() != SharedPresetPage::View::question) return {};
        auto* body = page->findChild<QScrollArea*>(QStringLiteral("shared_preset_body"));
        if (!body) return {};
        return {body, [body]() -> Item {
                    // The buttons' row, the lowest of the column.
                    return body->widget() ? lowestChildOf(body->widget()) : nullptr;
                }};
    }

    // The tutorial from the main menu on a page longer than the window.
    static Shown tallTutorialPage(ContentOverflowWidgetTest& t) {
        std::string page = "## A long page\n";
        for (int i = 0; i < 40; ++i) {
            page += "Step " + std::to_string(i) +
                    ": hold a location to open its editor, then choose another one from the catalogue.\n\n";
        }
        t.assets.assets["assets/docs/Tutorial2.md"] = page + "The last line of the page.\n---\n## Next\nShort";
        TutorialScreen::show(t.window.get()).detach();
        t.settle(1s);
        auto* pager = childOf<TutorialWidget>(t.window.get());
        if (!pager) return {};
        return {pager->pagesView(), [pager = QPointer<TutorialWidget>(pager)]() -> Item {
                    if (!pager || pager->bodyTexts().empty()) return {};
                    // If the body is not a label the cast gives null, and lastLineOf() turns that
                    // into an empty item instead of failing.
                    return lastLineOf(qobject_cast<QLabel*>(pager->bodyTexts().back()));
                }};
    }
};

TEST_P(ContentOverflowWidgetTest, TheLastItemComesIntoSightByDragging) {
    // Shown before the row opens its screen, so that layouts get their real sizes and visibility
    // is decided.
    window->show();
    const Shown shown = std::get<0>(GetParam()).open(*this);
    ASSERT_NE(shown.surface, nullptr);
    ASSERT_NE(shown.last().widget, nullptr);
    // The row must start with its last item out of sight. Otherwise the loop would not run at all
    // and the test would pass without a single drag.
    ASSERT_FALSE(wholeInSight(shown.last(), window.get())) << "everything fits: nothing to drag";
    // Forty rounds bound the test when a screen does not scroll. The item is asked for again each
    // time, and the loop ends as soon as it shows in full.
    for (int round = 0; round < 40 && !wholeInSight(shown.last(), window.get()); ++round) {
        const QRect sight = sightOf(shown.surface, window.get());
        // With nothing of the surface in sight there is no point in the window where a press would
        // reach it.
        ASSERT_FALSE(sight.isEmpty());
        // The drag is centred on the visible part and stays inside it. For a list it spans half
        // the height, about 300 pixels of 600, upwards. For a page view it spans three quarters of
        // the width to the left: with 375 that is 140 each side, 280 in all, past the halfway
        // point of 187.
        const QPoint centre = sight.center();
        // A page view turns past the halfway point of its page; a list moves by the drag.
        const Drag drag =
            shown.sideways
                ? slowDrag(centre + QPoint(sight.width() * 3 / 8, 0), centre - QPoint(sight.width() * 3 / 8, 0))
                : slowDrag(centre + QPoint(0, sight.height() / 4), centre - QPoint(0, sight.height() / 4));
        dragOn(window.get(), drag);
        // The scrolling has to end before the next round, or the next press would land on a list
        // still in motion and the position read would be out of date.
        ASSERT_TRUE(settleScrollers());
        settle(400ms);
    }
    // Asked once more because the loop also ends when its rounds are used up.
    EXPECT_TRUE(wholeInSight(shown.last(), window.get()));
}

// A screen is added by a function in Rows and one line here; it then runs on both window sizes.
// With 35 screens that makes 70 tests.
const OverflowCase kScreens[] = {
    {"universe_chooser", Rows::universeChooser},
    {"skin_chooser", Rows::skinChooser},
    {"board_sound_list", Rows::soundList},
    {"slot_editor_locations", Rows::slotEditorLocations},
    {"slot_editor_sounds", Rows::slotEditorSounds},
    {"ambience_sheet", Rows::ambienceSheet},
    {"licence_list", Rows::licenceList},
    {"engine_licences", Rows::engineLicences},
    {"package_licence", Rows::packageLicence},
    {"terms_document", Rows::documentDialog},
    {"about_privacy_policy", Rows::aboutPrivacyPolicy},
    {"dialog_column", Rows::dialogColumn},
    {"developer_error_trace", Rows::developerErrorTrace},
    {"developer_key_values", Rows::developerKeyValues},
    {"developer_tree", Rows::developerTree},
    {"developer_tabs", Rows::developerTabs},
    {"developer_alias_audit", Rows::aliasAudit},
    {"developer_music_player", Rows::developerMusicPlayer},
    {"private_install_found", Rows::privateInstallFound},
    {"private_install_installed", Rows::privateInstallInstalled},
    {"private_install_failures", Rows::privateInstallFailures},
    {"preset_list", Rows::presetList},
    {"scene_list", Rows::sceneList},
    {"content_library", Rows::contentLibrary},
    {"shared_preset_long_name", Rows::sharedPresetLongName},
    {"tutorial_tall_page", Rows::tallTutorialPage},
    {"update_download_confirmation", Rows::downloadConfirmation},
    {"update_download_progress", Rows::downloadProgress},
    {"update_download_completed", Rows::downloadCompleted},
    {"update_download_failures", Rows::downloadFailures},
    {"developer_cache_overview", Rows::developerCacheOverview},
    {"update_install_queue", Rows::installQueue},
    {"update_install_failures", Rows::installFailures},
    {"install_summary", Rows::installSummary},
    {"settings_audio_devices", Rows::audioDevices},
};

// Combines each screen with each window size. The last argument names the tests, for example
// "skin_chooser_375x667", so a failure tells the screen and the window at once.
INSTANTIATE_TEST_SUITE_P(Screens, ContentOverflowWidgetTest,
                         ::testing::Combine(::testing::ValuesIn(kScreens), ::testing::ValuesIn(kWindowSizes)),
                         [](const ::testing::TestParamInfo<std::tuple<OverflowCase, QSize>>& info) {
                             const QSize size = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + "_" + std::to_string(size.width()) +
                                    "x" + std::to_string(size.height());
                         });

}  // namespace
}  // namespace lw::test::overflow
