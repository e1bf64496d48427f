/*
 * Drives the preset manager screen against stored presets and checks the screen, the store, the
 * preset files and the soundboard together. Actions such as onRename, onDelete and share return a
 * task; the tests start one, let the fixture settle and then look at the result. Highlighting a
 * preset, which selects it in the preset holder, is kept apart from loading it, which changes what
 * the soundboard plays, and many checks rest on that difference. The last part tests on its own
 * the function that copies a preset file under a file name derived from the preset's name.
 */
#include "menus/preset_manager.h"

#include <QTest>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "menus/expansion_list.h"
#include "menus_store_fixture.h"
#include "pointer_gestures.h"
#include "screens/create_preset_dialog.h"
#include "screens/name_field.h"
#include "uikit/buttons.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

// The preset manager over the real preset store: universe "fantasy" holds the factory
// preset Tavern (1) and the user presets Forest (2) and Harbour (3); "single" holds only
// the user preset Lonely (4). The soundboard plays Forest.
class PresetManagerWidgetTest : public MenusStoreFixture {
protected:
    // The presets are seeded before the holders start, so the holders find them there. Forest is
    // played last and asserted, because the tests take it for granted as the loaded preset.
    void SetUp() override {
        MenusStoreFixture::SetUp();
        seed(1, "Tavern", "fantasy", "Factory");
        seed(2, "Forest", "fantasy", "User");
        seed(3, "Harbour", "fantasy", "User");
        seed(4, "Lonely", "single", "User");
        startHolders({fantasy, single});
        play(fantasy, 2);
        ASSERT_NE(playing(), nullptr);
        ASSERT_EQ(playing()->preset.name(), "Forest");
    }
    void TearDown() override {
        screen = nullptr;
        MenusStoreFixture::TearDown();
    }

    // Opens the screen on the universe that is selected at the moment, so a test that needs
    // another one must select it first. Options have to be complete before the call, since they
    // are moved into the screen.
    void open(PresetManagerOptions options = {}) {
        screen = new ScenePresetScreen(
            {universeBloc, categoryBloc, presetBloc, manager, std::make_shared<UserPresetFileManager>(folder)},
            [this] { ++loadedCalls; }, std::move(options));
        route = ScenePresetScreen::show(window.get(), screen);
        settle(1s);
    }
    // Looks the preset up in "fantasy" only, so the numbers 1 to 3 are the ones that fit.
    void highlight(int n) {
        screen->onSelect(stored(n, fantasy));
        settle(1s);
    }
    bool routeClosed() const { return route.isDone(); }

    Universe fantasy = testUniverse(1, "fantasy");
    Universe single = testUniverse(2, "single");
    // A QPointer becomes null by itself when the screen is destroyed, for instance after its route
    // has closed.
    QPointer<ScenePresetScreen> screen;
    Task<RouteResult> route;
    // Counts the calls of the callback given to the screen. It tells a Load, which calls it, from
    // a plain close, which does not.
    int loadedCalls = 0;
};

TEST_F(PresetManagerWidgetTest, RenamingTheLoadedPresetStoresItAndKeepsTheSoundboardOnIt) {
    open();
    ASSERT_EQ(screen->highlightedPreset()->name(), "Forest");
    ASSERT_EQ(screen->loadLabel(), "Reload");
    Task<void> rename = screen->onRename(fantasy, stored(2, fantasy), QStringLiteral("Forest at Night"));
    settle();
    ASSERT_TRUE(rename.isDone());
    // result() throws if the rename failed, so this line is a check although it has no EXPECT.
    rename.result();
    EXPECT_EQ(record(2)->defaultDisplayName(), "Forest at Night");
    // The document of the user preset carries the new name too.
    EXPECT_NE(readDocument(testUuid(2)).find("Forest at Night"), std::string::npos);
    ASSERT_NE(playing(), nullptr);
    // Same id with a new name: the soundboard keeps its preset and takes over the changed name.
    EXPECT_EQ(playing()->preset.id(), testUuid(2));
    EXPECT_EQ(playing()->preset.name(), "Forest at Night");
    EXPECT_EQ(screen->loadedPreset()->name(), "Forest at Night");
    EXPECT_EQ(shownMenuMessage(window.get()), std::nullopt);
}

TEST_F(PresetManagerWidgetTest, CopyingTheHighlightedPresetMakesANewUserPresetThroughTheDialog) {
    open();
    Task<RouteResult> dialog = screen->showCreatePresetDialog(false);
    settle(1s);
    auto* created = find<CreatePresetScreen>(QStringLiteral("create_preset_screen"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->titleNames(), std::vector<QString>{QStringLiteral("Create COPY")});
    // "Forest" is taken once: the proposal counts it.
    EXPECT_EQ(created->panel()->text(), "Forest #1");
    EXPECT_EQ(created->panel()->buttonText(), "Save");
    QTest::mouseClick(created->panel()->actionButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(dialog.isDone());
    // The dialog closes with true once the preset is saved, which sets a finished copy apart from
    // a dismissed dialog.
    EXPECT_EQ(dialog.result(), RouteResult(QVariant(true)));
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Forest", "Forest #1", "Harbour", "Lonely", "Tavern"}));
    ASSERT_NE(presetSelected(), nullptr);
    // The copy becomes the selection of the preset holder, while the soundboard stays on Forest,
    // as the last check of this test shows.
    EXPECT_EQ(presetSelected()->preset.name(), "Forest #1");
    EXPECT_FALSE(presetSelected()->preset.isFactory());
    EXPECT_TRUE(hasDocument(presetSelected()->preset.id()));
    // The highlight follows; nothing is loaded.
    EXPECT_EQ(screen->highlightedPreset()->name(), "Forest #1");
    EXPECT_EQ(screen->loadLabel(), "Load");
    EXPECT_EQ(playing()->preset.name(), "Forest");
}

TEST_F(PresetManagerWidgetTest, DeletingTheLoadedPresetMovesTheSoundboardToTheFirstRemainingPreset) {
    open();
    Task<void> removal = screen->onDelete(stored(2, fantasy));
    settle();
    ASSERT_TRUE(removal.isDone());
    removal.result();
    EXPECT_FALSE(record(2).has_value());
    EXPECT_FALSE(hasDocument(testUuid(2)));
    ASSERT_NE(presetSelected(), nullptr);
    // The successor is read from the holder instead of being named here. The checks then require
    // that the holder, the soundboard and the screen agree on one preset other than the deleted
    // one.
    const std::string next = presetSelected()->preset.id();
    EXPECT_NE(next, testUuid(2));
    ASSERT_NE(playing(), nullptr);
    EXPECT_EQ(playing()->preset.id(), next);
    EXPECT_EQ(screen->loadedPreset()->id(), next);
}

TEST_F(PresetManagerWidgetTest, DeletingAnotherPresetLeavesTheSoundboardAlone) {
    open();
    // Harbour is highlighted and deleted while Forest is loaded, so a deletion that mixed up the
    // two would show in the soundboard.
    highlight(3);
    Task<void> removal = screen->onDelete(stored(3, fantasy));
    settle();
    ASSERT_TRUE(removal.isDone());
    EXPECT_FALSE(record(3).has_value());
    EXPECT_FALSE(hasDocument(testUuid(3)));
    EXPECT_EQ(playing()->preset.id(), testUuid(2));
    EXPECT_EQ(screen->loadedPreset()->id(), testUuid(2));
}

TEST_F(PresetManagerWidgetTest, TheLastPresetOfAUniverseIsNotDeleted) {
    // Selected before the screen opens, so that its list holds just Lonely. The soundboard is
    // still on Forest.
    universeBloc->add(UniverseSelectEvent(single));
    settle();
    open();
    ASSERT_EQ(screen->highlightedPreset()->name(), "Lonely");
    Task<RouteResult> dialog = screen->showDeletePresetDialog(stored(4, single));
    settle(1s);
    auto* confirm = find<GradientElevatedButton>(QStringLiteral("delete_preset_confirm_key"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), "Delete");
    QTest::mouseClick(confirm, Qt::LeftButton);
    settle();
    // The dialog closes even though the deletion is refused. The refusal reaches the user as a
    // message, and both the record and the document stay.
    EXPECT_TRUE(dialog.isDone());
    EXPECT_TRUE(record(4).has_value());
    EXPECT_TRUE(hasDocument(testUuid(4)));
    EXPECT_EQ(shownMenuMessage(window.get()), QStringLiteral("Could not delete last preset"));
}

TEST_F(PresetManagerWidgetTest, DeleteAllRemovesEveryUserPresetOfTheListAndKeepsTheFactoryOnes) {
    open();
    Task<RouteResult> dialog = screen->showDeleteAllPresetsDialog();
    settle(1s);
    auto* confirm = find<GradientElevatedButton>(QStringLiteral("delete_all_presets_confirm_key"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), "Delete All");
    QTest::mouseClick(confirm, Qt::LeftButton);
    settle(1s);
    EXPECT_TRUE(dialog.isDone());
    EXPECT_FALSE(record(2).has_value());
    EXPECT_FALSE(record(3).has_value());
    EXPECT_FALSE(hasDocument(testUuid(2)));
    EXPECT_FALSE(hasDocument(testUuid(3)));
    EXPECT_TRUE(record(1).has_value()) << "factory presets stay";
    EXPECT_TRUE(record(4).has_value()) << "another universe's list is not this one";
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Lonely", "Tavern"}));
}

TEST_F(PresetManagerWidgetTest, ClosingAfterBrowsingPutsTheLoadedPresetBackAndClosesOnce) {
    open();
    highlight(3);
    ASSERT_EQ(screen->loadLabel(), "Load");
    // Two closes in a row, as from a double tap. The second returns at once because the first is
    // still under way; the first then finishes after the settling and closes the route.
    Task<void> first = screen->onExit();
    Task<void> second = screen->onExit();
    EXPECT_TRUE(second.isDone());
    settle();
    ASSERT_TRUE(first.isDone());
    EXPECT_TRUE(routeClosed());
    ASSERT_NE(presetSelected(), nullptr);
    // Browsing had moved the holder's selection to Harbour. Closing puts it back on the loaded
    // Forest, without counting as a load.
    EXPECT_EQ(presetSelected()->preset.id(), testUuid(2));
    EXPECT_EQ(loadedCalls, 0);
}

// A sideways drag that starts on a preset's name, as a hand that slips makes it, highlights
// nothing, in a dialog and on a page of its own; a tap there highlights the preset.
TEST_F(PresetManagerWidgetTest, ASidewaysDragOnAPresetIsNoTap) {
    for (const QSize size : {QSize(1280, 720), QSize(375, 667)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        window->resize(size);
        open();
        ASSERT_EQ(screen->highlightedPreset()->name(), "Forest");
        ExpansionSubtitle* harbour = nullptr;
        for (QWidget* widget : screen->findChildren<QWidget*>()) {
            // Rows are picked by type, visibility and title, so a hidden row called "Harbour" is
            // not taken by mistake.
            auto* row = dynamic_cast<ExpansionSubtitle*>(widget);
            if (row && row->isVisible() && row->viewModel().title == "Harbour") harbour = row;
        }
        ASSERT_NE(harbour, nullptr);
        // Starts 90 to the left of the row's centre, so the drag of 180 ends 90 to the right of it
        // and stays at the same height.
        const QPoint from = harbour->mapTo(window.get(), harbour->rect().center() - QPoint(90, 0));
        // Makes sure that a press at this point reaches the row itself. If another widget took it,
        // the drag would prove nothing.
        ASSERT_EQ(pressTarget(window.get(), from), harbour);
        // 180 to the right in 270 ms, released on the name while still moving.
        dragOn(window.get(), Drag{from, from + QPoint(180, 0), 10, 27, 0});
        settle(1s);
        EXPECT_EQ(screen->highlightedPreset()->name(), "Forest");
        QTest::mouseClick(harbour, Qt::LeftButton, {}, harbour->mapFrom(window.get(), from));
        settle(1s);
        EXPECT_EQ(screen->highlightedPreset()->name(), "Harbour");
        // Closing also puts the highlight back from Harbour to Forest, which the next round
        // asserts right after it opens the screen again at the other size.
        Task<void> exit = screen->onExit();
        settle();
        ASSERT_TRUE(routeClosed());
    }
}

TEST_F(PresetManagerWidgetTest, LoadHandsTheHighlightedPresetToTheSoundboardAndCloses) {
    open();
    highlight(3);
    QTest::mouseClick(find<GradientElevatedButton>(QStringLiteral("menu_presets_load_button_key")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(routeClosed());
    EXPECT_EQ(loadedCalls, 1);
    ASSERT_NE(playing(), nullptr);
    EXPECT_EQ(playing()->preset.id(), testUuid(3));
}

// A universe without presets leaves the preset holder at its loaded state, where nothing is
// ever selected: the screen shows the universe's list, each category closed and without a
// preset, instead of waiting for good, and Load only closes it; the soundboard plays on.
TEST_F(PresetManagerWidgetTest, AUniverseWithoutPresetsShowsItsEmptyListAndLoadOnlyCloses) {
    const Universe empty = testUniverse(3, "empty");
    // The universe has to be in the repository before the load event, and the list loaded before
    // the universe is selected, so the holder is left to settle after each step.
    universeRepository->all.push_back(empty);
    universeBloc->add(UniverseLoadEvent());
    settle();
    universeBloc->add(UniverseSelectEvent(empty));
    settle();
    // Confirms the starting point of this test: the holder has finished loading and yet has no
    // selection.
    ASSERT_NE(dynamic_cast<const PresetLoadedState*>(presetBloc->state().get()), nullptr);
    ASSERT_EQ(presetSelected(), nullptr);
    open();
    EXPECT_TRUE(screen->universeWithoutPresets());
    EXPECT_EQ(screen->listRegionState(), "list");
    ASSERT_FALSE(screen->list()->rows().empty()) << "the categories of the presets there are";
    for (ExpansionTitle* row : screen->list()->rows()) {
        SCOPED_TRACE(row->viewModel().title.toStdString());
        EXPECT_FALSE(row->isExpanded());
        EXPECT_TRUE(row->viewModel().items.empty());
    }
    auto* load = find<GradientElevatedButton>(QStringLiteral("menu_presets_load_button_key"));
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->text(), "Load");
    QTest::mouseClick(load, Qt::LeftButton);
    settle();
    EXPECT_TRUE(routeClosed());
    // The callback runs here too, although no preset was handed over, so one call does not prove
    // that the soundboard changed.
    EXPECT_EQ(loadedCalls, 1);
    ASSERT_NE(playing(), nullptr);
    EXPECT_EQ(playing()->preset.name(), "Forest");
}

// The holder renames its own selection: with Harbour highlighted, renaming the loaded
// Forest never produces the awaited state. The wait ends and says so.
TEST_F(PresetManagerWidgetTest, AFollowUpWhoseAnswerNeverComesEndsAndShowsTheFailure) {
    PresetManagerOptions options;
    options.holderAnswer = 5s;
    open(options);
    highlight(3);
    Task<void> rename = screen->onRename(fantasy, stored(2, fantasy), QStringLiteral("Renamed"));
    // 4 s is short of the 5 s limit, so the task must still be waiting. The further 2 s make 6 s
    // and pass it.
    settle(4s);
    EXPECT_FALSE(rename.isDone());
    settle(2s);
    ASSERT_TRUE(rename.isDone());
    // The timeout does not come out as an exception: the task ends normally and the failure is
    // shown as a message.
    rename.result();
    EXPECT_EQ(shownMenuMessage(window.get()), QStringLiteral("Renaming the preset did not finish in time."));
    EXPECT_EQ(playing()->preset.name(), "Forest");
    EXPECT_EQ(screen->loadedPreset()->name(), "Forest");
}

TEST_F(PresetManagerWidgetTest, SharingCopiesTheDocumentIntoTheChosenFolderUnderItsName) {
    const std::filesystem::path shared = std::filesystem::path(home) / "shared";
    std::filesystem::create_directories(shared);
    PresetManagerOptions options;
    // Answers in place of the folder prompt, so the test needs no user and the copy lands in a
    // known folder.
    options.chooseShareFolder = [shared](QWidget*) { return std::optional<std::filesystem::path>(shared); };
    open(options);
    Task<void> sharing = screen->share(stored(2, fantasy));
    settle(1s);
    ASSERT_TRUE(sharing.isDone());
    sharing.result();
    std::ifstream copy(shared / "Forest.lwpreset", std::ios::binary);
    // The parentheses around the first argument are needed: without them the line would declare a
    // function instead of a string. The stream is opened in binary mode so that the comparison is
    // byte for byte.
    const std::string text((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, readDocument(testUuid(2)));
}

TEST_F(PresetManagerWidgetTest, APresetWithoutDocumentIsNotShared) {
    int asked = 0;
    PresetManagerOptions options;
    options.chooseShareFolder = [&asked](QWidget*) {
        ++asked;
        return std::optional<std::filesystem::path>();
    };
    open(options);
    Task<void> sharing = screen->share(stored(1, fantasy));
    settle(1s);
    ASSERT_TRUE(sharing.isDone());
    // Tavern has no document, and that is noticed before the folder prompt, so the user is not
    // asked for a folder that would stay unused.
    EXPECT_EQ(asked, 0);
}

// A preset name as a user could type it, and the file name expected for its copy.
struct UnsafeName {
    const char* name;
    const char* fileName;
};

class SharedPresetNameTest : public AppTest, public ::testing::WithParamInterface<UnsafeName> {};

TEST_P(SharedPresetNameTest, TheCopyStaysInTheChosenFolder) {
    // The folder lies three levels below home, so even "../../x", taken literally, would end in
    // home/a/x. That is still inside the tree scanned below, so a stray copy would be found.
    const std::filesystem::path folder = std::filesystem::path(home) / "a" / "b" / "chosen";
    std::filesystem::create_directories(folder);
    const std::filesystem::path source = std::filesystem::path(home) / "source.lwpreset";
    std::ofstream(source) << "{\"preset\":1}";
    // fromUtf8 matters for "Späte Wache-2_b", whose umlaut takes two bytes in the source text.
    const std::filesystem::path written = writeSharedPresetCopy(source, folder, QString::fromUtf8(GetParam().name));
    EXPECT_EQ(written.parent_path(), folder);
    EXPECT_EQ(written.filename().string(), GetParam().fileName);
    EXPECT_TRUE(std::filesystem::exists(written));
    // Nothing landed beside or above the folder.
    std::vector<std::string> outside;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        if (entry.is_regular_file() && entry.path() != source && entry.path() != written) {
            outside.push_back(entry.path().string());
        }
    }
    // Comparing lists instead of a count makes a failure print the paths of the stray files.
    EXPECT_EQ(outside, std::vector<std::string>{});
}

// Letters including the umlaut, digits, spaces, hyphens and underscores stay. Any '.', '/' or '#'
// here turns into one underscore, so the six characters of "../../" give six underscores. An empty
// name falls back to "preset", which keeps the file from consisting of its extension alone.
INSTANTIATE_TEST_SUITE_P(Names, SharedPresetNameTest,
                         ::testing::Values(UnsafeName{"../../x", "______x.lwpreset"}, UnsafeName{"a/b", "a_b.lwpreset"},
                                           UnsafeName{"Tavern #1", "Tavern _1.lwpreset"},
                                           UnsafeName{"Späte Wache-2_b", "Späte Wache-2_b.lwpreset"},
                                           UnsafeName{"..", "__.lwpreset"}, UnsafeName{"", "preset.lwpreset"}));

TEST(SharedPresetNameRule, AMissingFolderIsAnErrorAndWritesNothing) {
    EXPECT_THROW(writeSharedPresetCopy("/nonexistent/source.lwpreset", "/nonexistent/folder", QStringLiteral("x")),
                 std::runtime_error);
}

}  // namespace
}  // namespace lw::test
