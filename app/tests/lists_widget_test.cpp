/*
 * Drives the list screens, the slot editor and the see-through list background as real widgets.
 * The fixture fills one alias store and selects a universe. A test then builds a widget over the
 * shared repository, calls settle() so that loads and events run, and reads the rows back. Taps
 * end in a slot target or music holder that records them and signals a stream, which the widgets
 * listen to, so a test can follow a choice out of the widget and back into its display. After a
 * change, settle() has to run before the display is read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "catalogue/alias_order.h"
#include "catalogue_alias_test_support.h"
#include "pointer_gestures.h"
#include "screens/catalogue_lists.h"
#include "screens/list_screens.h"
#include "screens/list_views.h"
#include "screens/slot_edit_screen.h"
#include "selection_fakes.h"
#include "soundboard_test_support.h"
#include "test_support.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/navigator.h"
#include "uikit/side_panel.h"

namespace lw::test {
namespace {

// Keeps only the asset side of the alias built by locationAlias and gives it a new model with the
// wanted name and tags. The code that rows report comes from the pushed tag, not from the model's
// first argument: "l-cave" is read back as "l-cave", not "PC-l-cave".
Alias taggedLocation(const std::string& code, const std::string& name, std::vector<std::string> tags) {
    Alias base = locationAlias({code, "aaaaaaaa-0000-4000-8000-00000000000a", code, {}});
    tags.push_back("aliasProductionCode=" + code);
    return Alias(AliasModel("PC-" + code, name, std::nullopt, std::move(tags)), base.av());
}

// Each music alias made here carries the same asset id, so tests must tell tracks apart by
// production code or name.
Alias taggedMusic(const std::string& code, const std::string& name, std::vector<std::string> tags) {
    MusicAssetFields fields;
    fields.id = UuidValue("bbbbbbbb-0000-4000-8000-00000000000b");
    fields.assetName = code;
    tags.push_back("aliasProductionCode=" + code);
    return Alias(AliasModel("PC-" + code, name, std::nullopt, std::move(tags)),
                 std::make_shared<const MusicAsset>(MusicAsset(fields)));
}

// The edit mode holder as the slot editor sees it: slots of the edited preset, and choices
// resolved against the repository's current catalogue, as the holder resolves them.
class RecordingSlotEditTarget : public ISlotEditTarget {
public:
    // The repository is shared with the widgets under test, so a reload done through it also
    // changes what a later choice is resolved against.
    explicit RecordingSlotEditTarget(std::shared_ptr<IAliasRepository> aliases) : m_aliases(std::move(aliases)) {}
    // An empty slot answers with a null pointer.
    LocalPtr getLocalAtPositionIndex(std::int64_t i) const override {
        auto it = locals.find(i);
        return it == locals.end() ? nullptr : it->second;
    }
    SoundPtr getSoundAtPositionIndex(std::int64_t i) const override {
        auto it = sounds.find(i);
        return it == sounds.end() ? nullptr : it->second;
    }
    // Resolves the choice on a freshly fetched and sorted catalogue, the same order in which rows
    // count their index. The slot is written before the stream fires, so a listener that reads the
    // slot from its callback already finds the new entry.
    void slotSelected(PanelType panel, std::int64_t button, int catalogIndex, const std::string& code) override {
        if (panel == PanelType::sound) {
            std::vector<SoundAlias> catalogue = m_aliases->soundAliases();
            sortByAliasName(catalogue);
            // Index and code both go in because the index may be stale. If Alarm was added after
            // the row was built, index 0 with code "s-bell" still yields Bell.
            const SoundAlias& chosen = catalogueChoice(catalogue, catalogIndex, code);
            sounds[button] = std::make_shared<Sound>(SoundConfig(chosen.model().aliasProductionCode(), button), chosen);
        } else {
            std::vector<LocalAlias> catalogue = m_aliases->localAliases();
            sortByAliasName(catalogue);
            const LocalAlias& chosen = catalogueChoice(catalogue, catalogIndex, code);
            locals[button] = std::make_shared<Local>(LocalConfig(chosen.model().aliasProductionCode(), button), chosen);
        }
        choices.push_back({catalogIndex, code});
        changes.add(0);
    }
    // Erasing a slot that holds nothing is harmless, but it still counts as a removal and still
    // notifies the listeners.
    void slotRemoved(PanelType panel, std::int64_t button) override {
        if (panel == PanelType::sound) {
            sounds.erase(button);
        } else {
            locals.erase(button);
        }
        ++removals;
        changes.add(0);
    }
    // The number in the stream carries no meaning. Listeners learn only that something changed and
    // have to read the slots again.
    Subscription listen(QObject* context, std::function<void()> onChange) override {
        return changes.listen(context, [onChange](const int&) { onChange(); });
    }

    // Both maps are keyed by the slot's button index. A missing key is an empty slot, so a null
    // entry is never stored.
    std::map<std::int64_t, LocalPtr> locals;
    std::map<std::int64_t, SoundPtr> sounds;
    // The raw index and code as the row sent them, kept apart from the resolved slot so that a
    // test can check both.
    std::vector<std::pair<int, std::string>> choices;
    int removals = 0;
    Stream<int> changes;

private:
    std::shared_ptr<IAliasRepository> m_aliases;
};

// Music state that a test sets by hand. Writing playing or next tells nobody; the test has to add
// to changes afterwards. A pick is only recorded and does not make the track the playing or next
// one.
class FakeMusicHolders : public IMusicListHolders {
public:
    std::optional<std::string> playingCode() const override { return playing; }
    std::optional<std::string> nextCode() const override { return next; }
    void pick(const std::string& code) override { picks.push_back(code); }
    // The interface allows several subscriptions, but one is enough here because playing and next
    // share a single stream.
    std::vector<Subscription> listen(QObject* context, std::function<void()> onChange) override {
        std::vector<Subscription> subscriptions;
        subscriptions.push_back(changes.listen(context, [onChange](const int&) { onChange(); }));
        return subscriptions;
    }
    // Uses a stream of its own, so a signal on changes does not reach playback listeners.
    Subscription listenPlayback(QObject* context, std::function<void()> onState) override {
        return playbackStates.listen(context, [onState](const int&) { onState(); });
    }
    std::optional<std::string> playing, next;
    Stream<int> playbackStates;
    std::vector<std::string> picks;
    Stream<int> changes;
};

// Holds the catalogue, the selected universe and the parent window for the tests. A test stores
// the widget it builds in screen, and TearDown deletes it.
class ListsWidgetTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The entries are chosen for their edge cases: lower-case "anvil" and "calm" show how an
        // order treats case, while Wind, Void and "Battle of the orcs" have no universe tag.
        for (const Alias& alias :
             {taggedSound("s-door", "Door", {"universe=fantasy"}),
              taggedSound("s-anvil", "anvil", {"universe=fantasy"}),
              taggedSound("s-bell", "Bell", {"universe=fantasy", "displayPriority=3"}),
              taggedSound("s-laser", "Laser", {"universe=scifi", "displayPriority=5"}),
              taggedSound("s-wind", "Wind", {}), taggedLocation("l-tavern", "Tavern", {"universe=fantasy"}),
              taggedLocation("l-cave", "Cave", {"universe=fantasy"}),
              taggedLocation("l-bridge", "Bridge", {"universe=scifi"}), taggedLocation("l-void", "Void", {}),
              taggedMusic("m-orc", "Orc Drums", {"universe=fantasy"}),
              taggedMusic("m-battle", "Battle of the orcs", {}),
              taggedMusic("m-space", "Space Orchestra", {"universe=scifi"}),
              taggedMusic("m-calm", "calm", {"universe=fantasy"})}) {
            store->aliases.insert_or_assign(alias.model().aliasProductionCode(), alias);
        }
        // The repository has to hold its universes before the bloc is built and time is flushed,
        // so that the list is there when the select event for fantasy arrives.
        universeRepository->all = {fantasy, testUniverse(2, "scifi")};
        universes = std::make_shared<UniverseBloc>(universeRepository);
        time.flush();
        universes->add(UniverseSelectEvent(fantasy));
        settle();
        window.resize(1280, 720);
        window.show();
    }
    // The order matters: the slot panel goes first and gets time to finish closing, then the
    // screen, then the bloc they use, and the base fixture last. Deleting screen also takes it out
    // of the window's children, so the window does not delete it again.
    void TearDown() override {
        SlotEditPanel::close();
        settle();
        delete screen;
        universes.reset();
        AppTest::TearDown();
    }
    // Runs several rounds because the three queues feed each other: a timer may post to the
    // dispatcher, whose work may post a Qt event, which may start the next timer. A single pass
    // could stop halfway through such a chain.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            time.flush();
            Dispatcher::instance().runPending();
            QCoreApplication::processEvents();
        }
    }
    // Works for a list of pointers to any row type whose name() gives a QString, and keeps the
    // display order.
    template <class Rows>
    static std::vector<std::string> names(const Rows& rows) {
        std::vector<std::string> result;
        for (const auto* row : rows) result.push_back(row->name().toStdString());
        return result;
    }
    // Editors built from this share the fixture's target, so a test can fill or clear a slot
    // behind the editor's back and watch it follow.
    SlotEditDependencies slotDependencies() { return SlotEditDependencies{aliases, universes, target, includeOthers}; }

    Universe fantasy = testUniverse(1, "fantasy");
    // Member initialisers run in declaration order: the repository needs the store and the target
    // needs the repository, so these must not be reordered.
    std::shared_ptr<LinkedKeyedAliasStore> store = std::make_shared<LinkedKeyedAliasStore>();
    std::shared_ptr<AliasRepository> aliases = std::make_shared<AliasRepository>(store);
    std::shared_ptr<FakeUniverseRepository> universeRepository = std::make_shared<FakeUniverseRepository>();
    std::shared_ptr<UniverseBloc> universes;
    std::shared_ptr<CurrentPlayingSoundListCubit> playing = std::make_shared<CurrentPlayingSoundListCubit>();
    std::shared_ptr<IncludeOtherUniversesCubit> includeOthers = std::make_shared<IncludeOtherUniversesCubit>();
    std::shared_ptr<RecordingSlotEditTarget> target = std::make_shared<RecordingSlotEditTarget>(aliases);
    SeeThroughOptionsSource options = [] { return SeeThroughOptions{false, true, 6}; };
    // A direct member that owns its child widgets. The raw screen pointer below refers to one of
    // these children and may stay null, which delete accepts.
    QWidget window;
    QWidget* screen = nullptr;
};

// With only fantasy shown, no row has a heading and the untagged Wind is hidden. With other
// universes included, the selected one comes first, then scifi, then the untagged entries under
// "Unknown".
TEST_F(ListsWidgetTest, SoundListFiltersSortsAndHeadsByUniverse) {
    auto* list = new SoundListScreen(nullptr, aliases, universes, playing, includeOthers, options, &window);
    screen = list;
    settle();
    EXPECT_FALSE(list->isLoading());
    EXPECT_EQ(names(list->rows()), (std::vector<std::string>{"Bell", "Door", "anvil"}));
    for (ListRow* row : list->rows()) EXPECT_FALSE(row->heading()) << row->name().toStdString();
    includeOthers->set(true);
    settle();
    EXPECT_EQ(names(list->rows()), (std::vector<std::string>{"Bell", "Door", "anvil", "Laser", "Wind"}));
    std::vector<std::string> headings;
    // "-" stands for a row without a heading. Only the first row of a group has one, so Door and
    // anvil under fantasy give "-".
    for (ListRow* row : list->rows()) headings.push_back(row->heading().value_or("-").toStdString());
    EXPECT_EQ(headings, (std::vector<std::string>{"fantasy", "-", "-", "scifi", "Unknown"}));
    // The search ignores case and matches inside the name: "N" finds anvil and Wind. It works on
    // the widened list, because Wind is shown only while other universes are included.
    list->setSearchText("N");
    settle();
    EXPECT_EQ(names(list->rows()), (std::vector<std::string>{"anvil", "Wind"}));
}

// The play mark has to be tied to the sound's code, not to the row's position, since filtering
// puts other sounds into the same positions.
TEST_F(ListsWidgetTest, SoundListMarksFollowTheSoundWhenTheRowsMove) {
    auto* list = new SoundListScreen(nullptr, aliases, universes, playing, includeOthers, options, &window);
    screen = list;
    settle();
    ASSERT_EQ(names(list->rows()), (std::vector<std::string>{"Bell", "Door", "anvil"}));
    list->rows()[0]->tap();
    settle();
    EXPECT_EQ(playing->state(), std::set<std::string>{"s-bell"});
    EXPECT_EQ(list->rows()[0]->icon(), QStringLiteral("pause_circle_outline"));
    // A search moves Door to the first row; the mark stays with Bell.
    list->setSearchText("o");
    settle();
    ASSERT_EQ(names(list->rows()), (std::vector<std::string>{"Door"}));
    EXPECT_EQ(list->rows()[0]->icon(), QStringLiteral("play_circle_outline"));
    // Clearing the search brings Bell back to the first row, still marked as playing, because the
    // state lives in the cubit and outlasts the filtered rows.
    list->setSearchText("");
    settle();
    EXPECT_EQ(list->rows()[0]->icon(), QStringLiteral("pause_circle_outline"));
    // The sound is ended in the cubit without touching the row, which shows that the icon follows
    // the shared state and not just the tap.
    playing->removePlaying("s-bell");
    settle();
    EXPECT_EQ(list->rows()[0]->icon(), QStringLiteral("play_circle_outline"));
}

// Unlike the sound list, the music list shows untagged entries while fantasy is selected; only the
// scifi track is left out. Its order ignores case, so "calm" stands between "Battle of the orcs"
// and "Orc Drums".
TEST_F(ListsWidgetTest, MusicListShowsUntaggedMusicAndMarksPlayingOverNext) {
    auto holders = std::make_shared<FakeMusicHolders>();
    auto* list = new MusicListScreen(aliases, universes, holders, options, &window);
    screen = list;
    settle();
    EXPECT_EQ(names(list->rows()), (std::vector<std::string>{"Battle of the orcs", "calm", "Orc Drums"}));
    list->setSearchText("ORC");
    settle();
    EXPECT_EQ(names(list->rows()), (std::vector<std::string>{"Battle of the orcs", "Orc Drums"}));
    // The same track is both playing and next. A row has one mark, and "Playing" wins.
    holders->playing = "m-orc";
    holders->next = "m-orc";
    holders->changes.add(0);
    settle();
    EXPECT_EQ(list->rows()[1]->mark(), QStringLiteral("Playing"));
    EXPECT_TRUE(list->rows()[1]->emphasis());
    // Now the two codes differ, so the first row, Battle of the orcs, gets the "Next" mark.
    holders->next = "m-battle";
    holders->changes.add(0);
    settle();
    EXPECT_EQ(list->rows()[0]->mark(), QStringLiteral("Next"));
    list->rows()[0]->tap();
    EXPECT_EQ(holders->picks, (std::vector<std::string>{"m-battle"}));
}

// A row sends its position in the complete sorted catalogue, not its position among the visible
// rows, together with its code. The position may be outdated by the time of the tap, so the code
// settles which entry is meant.
TEST_F(ListsWidgetTest, CatalogueRowsSendTheirFullListPositionAndTheCodeThatDecides) {
    // The list keeps its own reload; the repository's list changes before the tap.
    auto* list = new SoundCatalogList({aliases, universes, target, nullptr}, 4, "", false, &window);
    screen = list;
    settle();
    std::vector<std::string> codes;
    for (CatalogueRow* row : list->rows()) codes.push_back(row->aliasProductionCode());
    ASSERT_EQ(codes, (std::vector<std::string>{"s-bell", "s-door", "s-anvil"}));
    // Full list: Bell, Door, Laser, Wind, anvil.
    EXPECT_EQ(list->rows()[2]->catalogIndex(), 4);
    // "Alarm" sorts before "Bell", so once the repository has reloaded, position 0 belongs to a
    // different sound than the one the first row shows.
    Alias early = taggedSound("s-alarm", "Alarm", {"universe=fantasy"});
    store->aliases.insert_or_assign("s-alarm", early);
    Task<std::vector<SoundAlias>> reload = aliases->getAllSoundAliases();
    settle();
    list->rows()[0]->tap();
    settle();
    ASSERT_EQ(target->choices.size(), 1u);
    // The row still sends its old position 0, which is now Alarm's. Bell lands in slot 4 because
    // its code was sent along.
    EXPECT_EQ(target->choices[0], (std::pair<int, std::string>{0, "s-bell"}));
    ASSERT_TRUE(target->getSoundAtPositionIndex(4));
    EXPECT_EQ(target->getSoundAtPositionIndex(4)->aliasProductionCode(), "s-bell");
    EXPECT_TRUE(list->rows()[0]->isCurrent());
    EXPECT_FALSE(list->rows()[1]->isCurrent());
}

// The untagged entry stands between the selected universe and scifi here, while the sound list
// puts it last. Each string joins heading and code, so one comparison checks grouping, order and
// heading places.
TEST_F(ListsWidgetTest, CatalogueWithOtherUniversesHeadsUnknown) {
    auto* list = new LocalCatalogList({aliases, universes, target, nullptr}, 0, "", true, &window);
    screen = list;
    settle();
    std::vector<std::string> rows;
    for (CatalogueRow* row : list->rows()) {
        rows.push_back(row->heading().value_or("-").toStdString() + ":" + row->aliasProductionCode());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"fantasy:l-cave", "-:l-tavern", "Unknown:l-void", "scifi:l-bridge"}));
}

// With other universes included, a universe's heading stands above its first entry: a tap on
// the heading puts nothing into the slot, a tap on the entry below it does.
TEST_F(ListsWidgetTest, ATapOnAUniverseHeadingIsNoTapOnTheEntryBelowIt) {
    auto* list = new LocalCatalogList({aliases, universes, target, nullptr}, 0, "", true, &window);
    screen = list;
    list->setGeometry(window.rect());
    list->show();
    settle();
    ASSERT_FALSE(list->rows().empty());
    CatalogueRow* first = list->rows().front();
    ASSERT_TRUE(first->heading().has_value());
    // Heading and entry are parts of the same row widget. A top above 0 proves there is a heading
    // strip to tap; otherwise the first tap below would hit the entry.
    ASSERT_GT(first->entryRect().top(), 0);
    // A tap as the window system delivers it: to the deepest widget under the pointer.
    const auto tapAt = [&](QPoint inRow) {
        // Converted to window coordinates because the gesture goes to the window. Start and end
        // are the same point, which makes the drag a tap.
        const QPoint at = first->mapTo(&window, inRow);
        dragOn(&window, Drag{at, at, 1, 20, 0});
        settle();
    };
    // Halfway between the row's top and the entry's top, so inside the heading strip.
    tapAt(QPoint(first->width() / 2, first->entryRect().top() / 2));
    EXPECT_TRUE(target->choices.empty()) << "the heading put an entry into the slot";
    tapAt(QPoint(first->width() / 2, first->entryRect().center().y()));
    ASSERT_EQ(target->choices.size(), 1u);
    EXPECT_EQ(target->choices[0].second, first->aliasProductionCode());
}

// Follows one panel through three openings: a second location slot swaps the content and keeps the
// route, while a sound slot on the other side needs a new route. The edited slot has to match the
// latest opening each time and be empty after closing.
TEST_F(ListsWidgetTest, SlotEditorOpensReplacesAndClosesWithTheEditedSlotFollowing) {
    // Returns a factory, not a widget, so the panel decides when the editor is built. The index is
    // captured by value because the factory outlives this call.
    auto builder = [this](std::int64_t index) {
        return [this, index]() -> QWidget* { return SlotEditScreen::local(index, slotDependencies(), nullptr); };
    };
    SlotEditPanel::open(&window, builder(2), SidePanelSide::right, WheelSlot{PanelType::main, 2});
    settle();
    SidePanelRoute* route = SlotEditPanel::currentRoute();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(SlotEditPanel::editedSlot().state(), (WheelSlot{PanelType::main, 2}));
    auto* first = dynamic_cast<SlotEditScreen*>(SlotEditPanel::currentContent());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->buttonIndex(), 2);
    EXPECT_EQ(first->title(), QStringLiteral("Select Location"));
    // Taken while the first editor is open. The same count after the second opening shows that no
    // further route was stacked on top.
    const std::size_t routesBefore = OverlayNavigator::of(&window).routes().size();

    // Another location slot: same panel, new content.
    SlotEditPanel::open(&window, builder(7), SidePanelSide::right, WheelSlot{PanelType::main, 7});
    settle();
    EXPECT_EQ(SlotEditPanel::currentRoute(), route);
    EXPECT_EQ(OverlayNavigator::of(&window).routes().size(), routesBefore);
    EXPECT_EQ(SlotEditPanel::editedSlot().state(), (WheelSlot{PanelType::main, 7}));
    auto* second = dynamic_cast<SlotEditScreen*>(SlotEditPanel::currentContent());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->buttonIndex(), 7);
    // For locations the position equals the button index, here 7, which lies on the outer circle.
    EXPECT_EQ(second->positionIndex(), 7);
    EXPECT_EQ(second->circleType(), CircleType::outer);

    // A sound slot opens on the other side.
    SlotEditPanel::open(
        &window, [this] { return SlotEditScreen::sound(3, slotDependencies(), nullptr); }, SidePanelSide::left,
        WheelSlot{PanelType::sound, 3});
    settle();
    ASSERT_NE(SlotEditPanel::currentRoute(), nullptr);
    EXPECT_NE(SlotEditPanel::currentRoute(), route);
    EXPECT_EQ(SlotEditPanel::currentRoute()->side(), SidePanelSide::left);
    EXPECT_EQ(SlotEditPanel::editedSlot().state(), (WheelSlot{PanelType::sound, 3}));
    auto* sound = dynamic_cast<SlotEditScreen*>(SlotEditPanel::currentContent());
    ASSERT_NE(sound, nullptr);
    // Sound slots are counted per circle: button 3 is position 3 of the inner circle, while button
    // 4, used in a later test, starts again at position 0 of the outer one.
    EXPECT_EQ(sound->circleType(), CircleType::inner);
    EXPECT_EQ(sound->positionIndex(), 3);

    SlotEditPanel::close();
    settle();
    EXPECT_EQ(SlotEditPanel::currentRoute(), nullptr);
    EXPECT_EQ(SlotEditPanel::editedSlot().state(), std::nullopt);
}

// Here the route is closed directly, without SlotEditPanel::close(). The panel has to notice and
// clear the edited slot, or the slot would stay marked with no editor open.
TEST_F(ListsWidgetTest, ClosingTheSlotEditorByItsRouteClearsTheEditedSlot) {
    SlotEditPanel::open(
        &window, [this] { return SlotEditScreen::sound(5, slotDependencies(), nullptr); }, SidePanelSide::left,
        WheelSlot{PanelType::sound, 5});
    settle();
    ASSERT_NE(SlotEditPanel::currentRoute(), nullptr);
    EXPECT_EQ(SlotEditPanel::editedSlot().state(), (WheelSlot{PanelType::sound, 5}));
    // As the close button does.
    SidePanelRoute::close(SlotEditPanel::currentContent());
    // Closing takes time, so this pumps until the slot is empty or two seconds have passed. The
    // checks below then tell which of the two happened.
    pumpUntil([] { return !SlotEditPanel::editedSlot().state(); }, std::chrono::milliseconds(2000));
    settle();
    EXPECT_EQ(SlotEditPanel::editedSlot().state(), std::nullopt);
    EXPECT_EQ(SlotEditPanel::currentRoute(), nullptr);
}

// The editor stands directly in the window, without a side panel. It has to show what the target
// holds, whether the change came from its own row or from elsewhere.
TEST_F(ListsWidgetTest, SlotEditorRowFollowsTheSlotAndRemovesIt) {
    auto* editor = SlotEditScreen::sound(4, slotDependencies(), nullptr, &window);
    screen = editor;
    editor->resize(400, 700);
    settle();
    EXPECT_EQ(editor->positionIndex(), 0);
    EXPECT_EQ(editor->circleType(), CircleType::outer);
    EXPECT_TRUE(editor->slotTrack()->model().isEmpty);
    // An empty slot has nothing to play or remove, so both buttons are null and must not be
    // dereferenced in this state.
    EXPECT_EQ(editor->slotTrack()->playButton(), nullptr);
    EXPECT_EQ(editor->slotTrack()->removeButton(), nullptr);
    ASSERT_FALSE(editor->catalogueRows().empty());
    // Row 1 is Door, as the fantasy sounds are listed Bell, Door, anvil.
    editor->catalogueRows()[1]->tap();
    settle();
    EXPECT_EQ(editor->slotTrack()->model().title, "Door");
    ASSERT_NE(editor->slotTrack()->removeButton(), nullptr);
    EXPECT_EQ(editor->slotTrack()->removeButton()->objectName(), QStringLiteral("catalog_deselect_s-door"));
    EXPECT_EQ(editor->slotTrack()->playButton()->objectName(), QStringLiteral("catalog_play_preview_s-door"));
    EXPECT_TRUE(editor->catalogueRows()[1]->isCurrent());
    // Removed through the target and not through the editor's button, so the row can empty itself
    // only by listening to the target.
    target->slotRemoved(PanelType::sound, 4);
    settle();
    EXPECT_TRUE(editor->slotTrack()->model().isEmpty);
}

// The slot editor's search field is filled with middle1 (the lists' with middle2), read at
// paint so it follows the palette.
TEST_F(ListsWidgetTest, TheSlotEditorsSearchFieldIsFilledWithMiddle1) {
    auto* editor = SlotEditScreen::local(2, slotDependencies(), nullptr, &window);
    screen = editor;
    editor->resize(400, 700);
    editor->show();
    settle();
    ListSearchField* field = editor->searchField();
    ASSERT_NE(field, nullptr);
    // Makes sure that the sampled point, 8 pixels from the right edge, really lies in the field's
    // empty part.
    ASSERT_GT(field->width(), 40);
    const auto fillOf = [field] {
        QImage image(field->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels. White gives a known ground that the expected fill can
        // be told from.
        image.fill(Qt::white);
        field->render(&image);
        // Right of the text, inside the rounded corners.
        return QColor::fromRgba(image.pixel(field->width() - 8, field->height() / 2));
    };
    EXPECT_EQ(fillOf(), QColor::fromRgba(MainColors::middle1));
    // The palette colour is global, so it is put back for later tests. Only EXPECT checks stand in
    // between: they do not leave the function on failure, so the restore still runs.
    const QRgb saved = MainColors::middle1;
    MainColors::middle1 = 0xFF101820;
    EXPECT_EQ(fillOf(), QColor(0x10, 0x18, 0x20));
    MainColors::middle1 = saved;

    // A field built with default arguments, sampled at the same spot as before: 192 is 200 - 8 and
    // 24 is half of 48.
    ListSearchField plain({});
    plain.resize(200, 48);
    QImage image(plain.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    plain.render(&image);
    EXPECT_EQ(QColor::fromRgba(image.pixel(192, 24)), QColor::fromRgba(MainColors::middle2));
}

// A sound or music list longer than a phone-sized window: a drag that starts on a row scrolls
// the list and plays or picks nothing; the last row comes into sight and a tap on it still
// plays or picks it.
TEST_F(ListsWidgetTest, ADragOnARowScrollsTheListAndATapStillPlays) {
    // Numbering starts at 100 so that the numbers have three digits each and sort as text in the
    // same order as by value, 100 to 129.
    for (int i = 0; i < 30; ++i) {
        const std::string n = std::to_string(100 + i);
        for (const Alias& alias : {taggedSound("s-x" + n, "X sound " + n, {"universe=fantasy"}),
                                   taggedMusic("m-x" + n, "X music " + n, {"universe=fantasy"})}) {
            store->aliases.insert_or_assign(alias.model().aliasProductionCode(), alias);
        }
    }
    window.resize(375, 667);
    auto holders = std::make_shared<FakeMusicHolders>();
    struct Case {
        const char* name;
        bool music;
    };
    for (const Case c : {Case{"sounds", false}, Case{"music", true}}) {
        SCOPED_TRACE(c.name);
        // The screen of the previous case goes before the next is built. The playing set and the
        // picks start empty too, since fired() would otherwise report the earlier case's tap.
        delete screen;
        playing = std::make_shared<CurrentPlayingSoundListCubit>();
        holders->picks.clear();
        ListScreenFrame* frame = nullptr;
        // The two screens are of different types, so the frame and this function give the rest of
        // the loop one way to reach either.
        std::function<std::vector<ListRow*>()> rows;
        if (c.music) {
            auto* list = new MusicListScreen(aliases, universes, holders, options, &window);
            frame = list->frame();
            rows = [list] { return list->rows(); };
            screen = list;
        } else {
            auto* list = new SoundListScreen(nullptr, aliases, universes, playing, includeOthers, options, &window);
            frame = list->frame();
            rows = [list] { return list->rows(); };
            screen = list;
        }
        screen->setGeometry(window.rect());
        screen->show();
        settle();
        const auto fired = [&] { return !playing->state().empty() || !holders->picks.empty(); };
        QWidget* viewport = frame->body()->scrollArea()->viewport();
        ListRow* last = rows().back();
        // The row counts as in sight only when its whole rectangle, in viewport coordinates, lies
        // inside the viewport.
        const auto lastInSight = [&] {
            return viewport->rect().contains(QRect(last->mapTo(viewport, QPoint()), last->size()));
        };
        // If the last row were visible from the start, the drag loop would not run and the test
        // would prove nothing about scrolling.
        ASSERT_FALSE(lastInSight());
        // Each drag goes up by half the viewport's height. The limit of 20 keeps a list that does
        // not scroll from looping forever; the check after the loop then fails.
        for (int i = 0; i < 20 && !lastInSight(); ++i) {
            const QPoint from = viewport->mapTo(&window, QPoint(viewport->width() / 2, viewport->height() * 3 / 4));
            // childAt gives the deepest widget, which may be a label inside a row, so the parents
            // are walked up until a ListRow is found.
            QWidget* under = window.childAt(from);
            while (under && !dynamic_cast<ListRow*>(under)) under = under->parentWidget();
            ASSERT_NE(under, nullptr) << "the drag starts on a row";
            dragOn(&window, slowDrag(from, from - QPoint(0, viewport->height() / 2)));
            // Scrolling may go on after the finger is lifted. The next position is measured only
            // once the list has come to rest.
            ASSERT_TRUE(settleScrollers());
            settle();
            ASSERT_FALSE(fired()) << "a drag played or picked a row";
        }
        ASSERT_TRUE(lastInSight());
        QTest::mouseClick(last, Qt::LeftButton, {}, last->rect().center());
        settle();
        EXPECT_TRUE(fired());
    }
}

TEST_F(ListsWidgetTest, RowsKeepTheirHeightAndTheListScrolls) {
    // Ten rows of 60 in a list 200 high: none is squeezed, the list scrolls instead.
    class Row : public QWidget {
    public:
        QSize sizeHint() const override { return QSize(300, 60); }
    };
    auto* body = new ListBody(&window);
    screen = body;
    body->setGeometry(0, 0, 300, 200);
    std::vector<QWidget*> rows;
    for (int i = 0; i < 10; ++i) rows.push_back(new Row);
    // The rows need 10 * 60 = 600 pixels and the body has 200, so a layout that fitted them in
    // would have to shrink them.
    body->setRows(rows);
    window.show();
    body->show();
    settle();
    for (QWidget* row : body->rows()) EXPECT_EQ(row->height(), 60);
    // A maximum above 0 means there is content to scroll to, even though the bar itself stays
    // hidden.
    EXPECT_GT(body->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(body->scrollArea()->verticalScrollBar()->isVisible());
}

TEST_F(ListsWidgetTest, ABlurredListInASidePanelShowsTheWindowBehindItBlurredAndDimmed) {
    // White left half, black right half; the panel covers the right three quarters, so the
    // hard edge at the middle lies behind the list.
    class Halves : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.fillRect(QRect(0, 0, width() / 2, height()), Qt::white);
            // Taking the rest of the width, not a second half, leaves no unpainted column when the
            // width is odd.
            p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::black);
        }
    };
    Halves halves;
    halves.resize(400, 300);
    halves.show();
    settle();
    // Filled in by the builder below, which captures it by reference, so it can be used only after
    // the route has built its content.
    SeeThroughListBackground* background = nullptr;
    Task<RouteResult> shown = SidePanelRoute::open(
        &halves,
        [&background] {
            background = new SeeThroughListBackground(new QWidget, [] { return SeeThroughOptions{false, true, 3}; });
            return background;
        },
        SidePanelSide::right, [](const QWidget*) { return 300.0; });
    settle();
    // The slide in has ended.
    time.advance(SidePanelRoute::kTransition * 2);
    settle();
    ASSERT_NE(background, nullptr);
    OverlayRoute* route = OverlayNavigator::routeOf(background);
    ASSERT_NE(route, nullptr);
    const QImage image = background->grab().toImage();
    // The pixel of the list that lies over window column x.
    const auto at = [&](int x) {
        // The panel is 300 wide at the right of a 400 wide window, so it begins at column 100 and
        // window column 130 is about column 30 of the list.
        const QPoint local = background->mapFrom(route, QPoint(x, 150));
        return qGray(image.pixel(local));
    };
    // White under a black layer of opacity 138 out of 255 keeps 255 - 138 = 117 parts, so the
    // expected grey is 117.
    const int dimmedWhite = 255 * (255 - 138) / 255;
    // Columns 130 and 390 are far from the edge at 200, so blurring leaves them plain: dimmed
    // white on one side, black on the other.
    EXPECT_NEAR(at(130), dimmedWhite, 3);
    EXPECT_NEAR(at(390), 0, 3);
    // The edge is smeared over several pixels on both sides.
    EXPECT_LT(at(198), dimmedWhite - 10);
    EXPECT_GT(at(202), 10);
    // The panel is popped while the window it lies on still exists, since halves is destroyed at
    // the end of this test.
    OverlayNavigator::of(&halves).pop();
    settle();
}

}  // namespace
}  // namespace lw::test
