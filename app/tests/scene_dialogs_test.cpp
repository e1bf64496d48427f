/*
 * Checks the dialogs that name, rename, overwrite and delete scenes and those that save presets
 * under a new name. The tests open a dialog over a window through the overlay navigator, set or
 * type a name, and read the clash, the message and the button state; saving or confirming calls
 * back and closes the route. The preset tests add fake repositories and two blocs: the dialogs
 * show loading until a universe is selected, because that event loads the presets whose names they
 * compare. The suggested names come from plain functions, which are tested without a window.
 */
#include "screens/scene_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "screens/create_preset_dialog.h"
#include "screens/name_field.h"
#include "screens/save_new_preset_dialog.h"
#include "selection_fakes.h"
#include "test_support.h"
#include "uikit/app_theme.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"
#include "uikit/tabs.h"

namespace lw::test {
namespace {

// Typing goes into the dialog's name field once it has taken the focus, without a click
// first; then the dialog's route is closed.
template <class Dialog, class Time>
void typeIntoTheFocusedName(QWidget& window, Time& time, Dialog* dialog) {
    // A failed assertion returns from this helper only, not from the test that called it; a dialog
    // left open by that is closed in TearDown.
    ASSERT_TRUE(test::pumpUntil([&] { return dialog->nameField()->edit()->hasFocus(); }));
    // The field already holds a suggested or current name. Selecting it makes the typed text
    // replace it, so the result is "Hall" and not the old name with "Hall" added.
    dialog->nameField()->edit()->selectAll();
    // The keys go to whichever widget has the focus, not to the field by name, so the check fails
    // if the focus is elsewhere.
    QTest::keyClicks(QApplication::focusWidget(), "Hall");
    EXPECT_EQ(dialog->nameField()->text(), "Hall");
    while (OverlayNavigator::of(&window).top()) OverlayNavigator::of(&window).pop();
    time.flush();
}

// The id is made from n and not from the name, so two scenes can share a name and still be told
// apart. Scenes in one list need different values of n.
SceneConfigRef named(int n, const std::string& name) {
    return std::make_shared<const SceneConfig>(UuidValue(testUuid(300 + n)), name, n,
                                               Parameters(0, "relaxed", "dark", 0.5, {}, 1.0, {0, 0, 1}),
                                               DateTime::parse("2025-03-04T05:06:07.000Z"));
}

TEST(SceneDialogNames, TheDefaultNameIsTheFirstFreeNumberFromTheCountOn) {
    struct Case {
        const char* name;
        std::vector<std::string> scenes;
        QString expected;
    };
    // The search starts at the number of scenes plus one. Two scenes named #3 and #4 start it at
    // 3, which is taken, as is 4, so 5 is the answer. Three scenes start it at 4, taken again, so
    // 5. One scene "scene #2" starts it at 2, which is free because the comparison minds the case.
    const std::vector<Case> cases = {
        {"empty list", {}, "Scene #1"},
        {"3 and 4 taken", {"Scene #3", "Scene #4"}, "Scene #5"},
        {"three scenes, 4 taken", {"Scene #4", "A", "B"}, "Scene #5"},
        {"lower case does not count", {"scene #2"}, "Scene #2"},
    };
    for (const Case& c : cases) {
        std::vector<SceneConfigRef> scenes;
        for (std::size_t i = 0; i < c.scenes.size(); ++i) scenes.push_back(named(static_cast<int>(i), c.scenes[i]));
        EXPECT_EQ(generateDefaultSceneName(scenes), c.expected) << c.name;
    }
}

class SceneDialogsWidgetTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        window.resize(800, 900);
        window.show();
    }
    // Open routes are closed while the window still lives, then the clock is flushed so that work
    // waiting on their closing can run, and then the put-off deletions are made. The base class
    // comes last because the steps before it use its clock.
    void TearDown() override {
        while (OverlayNavigator::of(&window).top()) OverlayNavigator::of(&window).pop();
        time.flush();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppTest::TearDown();
    }
    template <class D>
    D* show(D* dialog) {
        // Detached because the tests don't wait for the dialog's result: they work the dialog
        // through the returned pointer and look at its callbacks.
        showKitDialog(&window, dialog, true).detach();
        return dialog;
    }
    QWidget window;
};

TEST_F(SceneDialogsWidgetTest, TheNameCheckComparesTrimmedTextExactly) {
    const std::vector<SceneConfigRef> scenes = {named(1, "Scene #1"), named(2, "Cave")};
    std::vector<QString> saved;
    auto* dialog = show(new CreateSceneDialog(
        "CREATE SCENE", "Name of the new scene", [&](const QString& name) { saved.push_back(name); }, scenes));
    EXPECT_EQ(dialog->nameField()->objectName(), "create_scene_textfield_key");
    // Two scenes start the search at 3, and no scene has that name.
    EXPECT_EQ(dialog->nameField()->text(), "Scene #3");
    struct Case {
        QString typed;
        bool clash;
        bool enabled;
    };
    // Outer spaces are ignored and case counts, so " Scene #1 " clashes and "scene #1" does not.
    // Blank text is no clash and shows no message, but it can't be saved either.
    const std::vector<Case> cases = {
        {" Scene #1 ", true, false}, {"scene #1", false, true}, {"   ", false, false},
        {"Cave", true, false},       {"Hall", false, true},
    };
    for (const Case& c : cases) {
        dialog->nameField()->setText(c.typed);
        EXPECT_EQ(dialog->isClash(), c.clash) << c.typed.toStdString();
        EXPECT_EQ(dialog->errorText(), c.clash ? "This name is already in use." : "") << c.typed.toStdString();
        EXPECT_EQ(dialog->isSaveEnabled(), c.enabled) << c.typed.toStdString();
    }
    dialog->nameField()->setText("Cave");
    // Called directly, past the disabled button: save itself must refuse a clashing name, and the
    // dialog stays open for the next try.
    dialog->save();
    EXPECT_TRUE(saved.empty());
    dialog->nameField()->setText("  Hall ");
    dialog->save();
    // The callback gets the trimmed name, and gets it once; the refused "Cave" never reached it.
    EXPECT_EQ(saved, (std::vector<QString>{"Hall"}));
    time.flush();
    EXPECT_EQ(OverlayNavigator::of(&window).top(), nullptr);
}

TEST_F(SceneDialogsWidgetTest, RenamingKeepsItsOwnNameButNotAnotherScenes) {
    const std::vector<SceneConfigRef> scenes = {named(1, "A"), named(2, "B")};
    // The last argument is the scene being renamed. Its own name is left out of the comparison, so
    // the dialog opens with "A" and can be saved at once.
    auto* dialog = show(new SceneRenameDialog("RENAME SCENE", "Rename", {}, scenes, scenes[0]));
    EXPECT_EQ(dialog->nameField()->objectName(), "rename_scene_textformfield_key");
    EXPECT_EQ(dialog->nameField()->text(), "A");
    EXPECT_TRUE(dialog->isSaveEnabled());
    dialog->nameField()->setText("B");
    EXPECT_EQ(dialog->errorText(), "This name is already in use by another scene.");
    EXPECT_FALSE(dialog->isSaveEnabled());
}

TEST_F(SceneDialogsWidgetTest, TwoScenesOfOneNameClashAtOnceWhenOneIsEdited) {
    const std::vector<SceneConfigRef> scenes = {named(1, "Twin"), named(2, "Twin")};
    // The edited scene is left out as a scene, not by its name: the other "Twin" still counts, so
    // the clash shows before a key is pressed.
    auto* dialog = show(new EditOverrideDialog("OVERWRITE SCENE", "Overwrite", {}, scenes, scenes[1]));
    EXPECT_TRUE(dialog->isClash());
    EXPECT_EQ(dialog->errorText(), "This name is already in use.");
}

// Each name dialog opens with its name field focused: typing goes straight into it, without a
// click first.
TEST_F(SceneDialogsWidgetTest, TheNameFieldHasTheFocusWhenTheDialogOpens) {
    const std::vector<SceneConfigRef> scenes = {named(1, "A"), named(2, "B")};
    // Functions instead of finished dialogs, so that each dialog is made only when its turn comes
    // and the one before it is closed.
    const std::vector<std::pair<const char*, std::function<SceneDialog*()>>> cases = {
        {"CREATE SCENE", [&] { return new CreateSceneDialog("CREATE SCENE", "New", {}, scenes); }},
        {"RENAME SCENE", [&] { return new SceneRenameDialog("RENAME SCENE", "Rename", {}, scenes, scenes[0]); }},
        {"OVERWRITE SCENE",
         [&] { return new EditOverrideDialog("OVERWRITE SCENE", "Overwrite", {}, scenes, scenes[1]); }},
    };
    // A widget has the keyboard focus only in the active window, so without this the wait for the
    // focus would time out.
    QApplication::setActiveWindow(&window);
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        typeIntoTheFocusedName(window, time, show(make()));
    }
}

TEST_F(SceneDialogsWidgetTest, DeleteConfirmsAndCloses) {
    int confirmed = 0;
    auto* dialog = show(new SceneDeleteDialog("Delete?", [&] { ++confirmed; }));
    // A real click in the middle of the button, so the test covers the path from the button to the
    // callback and the closing of the route.
    QTest::mouseClick(dialog->yesButton(), Qt::LeftButton, {}, dialog->yesButton()->rect().center());
    time.flush();
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(OverlayNavigator::of(&window).top(), nullptr);
}

// Adds the preset side: a factory preset "Forest" and a user preset "Forest #1" in one universe,
// told apart by their category tag. The blocs are built but no universe is selected yet, so a test
// that needs the presets must add the select event and flush the clock.
class SaveNewPresetDialogWidgetTest : public SceneDialogsWidgetTest {
protected:
    void SetUp() override {
        SceneDialogsWidgetTest::SetUp();
        PresetData::Fields factory;
        factory.id = UuidValue(testUuid(1));
        factory.defaultDisplayName = "Forest";
        factory.tags = {"category=Factory", "universe=fantasy"};
        PresetData::Fields user;
        user.id = UuidValue(testUuid(2));
        user.defaultDisplayName = "Forest #1";
        user.tags = {"category=User", "universe=fantasy"};
        store->records = {PresetData(factory), PresetData(user)};
        universeRepository->all = {fantasy};
        universeBloc = std::make_shared<UniverseBloc>(universeRepository);
        presetBloc = std::make_shared<PresetBloc>(repository, service, sceneRepository, universeBloc);
    }
    // The dialogs go first, as they were given the preset bloc. That bloc was in turn built on the
    // universe bloc, so it is released before it.
    void TearDown() override {
        SceneDialogsWidgetTest::TearDown();
        presetBloc.reset();
        universeBloc.reset();
    }
    Universe fantasy = testUniverse(1, "fantasy");
    // Members are initialised in the order they are declared: the repository is built from the
    // store and the service from both, so this order must stay.
    std::shared_ptr<FakePresetStore> store = std::make_shared<FakePresetStore>();
    std::shared_ptr<FakePresetRepository> repository = std::make_shared<FakePresetRepository>(store);
    std::shared_ptr<FakePresetService> service = std::make_shared<FakePresetService>(repository, store);
    std::shared_ptr<SceneRepository> sceneRepository = std::make_shared<SceneRepository>(store);
    std::shared_ptr<FakeUniverseRepository> universeRepository = std::make_shared<FakeUniverseRepository>();
    std::shared_ptr<UniverseBloc> universeBloc;
    std::shared_ptr<PresetBloc> presetBloc;
};

TEST_F(SaveNewPresetDialogWidgetTest, SuggestsAFreeNameRefusesFactoryNamesAndOffersToOverwrite) {
    universeBloc->add(UniverseSelectEvent(fantasy));
    time.flush();
    std::vector<std::pair<QString, std::string>> saved;
    auto* dialog = show(
        new SaveNewPresetDialog("Forest", presetBloc, [&](const QString& name, const std::optional<Preset>& target) {
            // A missing target is recorded as "-", which keeps a save under a new name apart from
            // one that overwrites a preset.
            saved.emplace_back(name, target ? target->name() : "-");
        }));
    EXPECT_FALSE(dialog->showsLoading());
    // Two presets start with "Forest", so the number suggested is 2.
    EXPECT_EQ(dialog->nameField()->text(), "Forest #2");
    struct Case {
        QString typed;
        QString warning;
        QString button;
        bool disabled;
    };
    // A factory name is refused, though the button reads "Overwrite"; a user preset's name is
    // allowed with a warning. Blank text disables the button without a message.
    const std::vector<Case> cases = {
        {"Forest #2", "", "Save", false},
        {"Forest", "The preset cannot have the same name as a Factory Preset.", "Overwrite", true},
        {"Forest #1", "This preset name is already in use, if you proceed, the preset will be overwritten.",
         "Overwrite", false},
        {"  ", "", "Save", true},
    };
    for (const Case& c : cases) {
        dialog->nameField()->setText(c.typed);
        EXPECT_EQ(dialog->warningText(), c.warning) << c.typed.toStdString();
        EXPECT_EQ(dialog->buttonText(), c.button) << c.typed.toStdString();
        EXPECT_EQ(dialog->actionButton()->text(), c.button) << c.typed.toStdString();
        EXPECT_EQ(dialog->isButtonDisabled(), c.disabled) << c.typed.toStdString();
    }
    dialog->nameField()->setText("Forest");
    // Pressing with a factory name must do nothing, even when called past the disabled button.
    dialog->press();
    EXPECT_TRUE(saved.empty());
    dialog->nameField()->setText("Forest #1");
    dialog->press();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first, "Forest #1");
    // The target handed over is the existing user preset, so the caller knows which one to
    // overwrite.
    EXPECT_EQ(saved[0].second, "Forest #1");
}

TEST_F(SaveNewPresetDialogWidgetTest, ShowsLoadingUntilThePresetsAreLoaded) {
    auto* dialog = show(new SaveNewPresetDialog("Forest", presetBloc, {}));
    // The presets exist in the store from the start, but nothing loads them before a universe is
    // selected.
    EXPECT_TRUE(dialog->showsLoading());
    universeBloc->add(UniverseSelectEvent(fantasy));
    time.flush();
    EXPECT_FALSE(dialog->showsLoading());
    EXPECT_EQ(dialog->nameField()->text(), "Forest #2");
}

// The name field has the focus once the dialog shows its content, whether the presets are
// loaded while it is open or were before it opened: typing goes straight into it.
TEST_F(SaveNewPresetDialogWidgetTest, TheNameFieldHasTheFocusOnceTheDialogShowsItsContent) {
    QApplication::setActiveWindow(&window);
    const auto typeIntoTheFocus = [&](SaveNewPresetDialog* dialog) { typeIntoTheFocusedName(window, time, dialog); };
    {
        SCOPED_TRACE("loaded while it is open");
        auto* dialog = show(new SaveNewPresetDialog("Forest", presetBloc, {}));
        ASSERT_TRUE(dialog->showsLoading());
        universeBloc->add(UniverseSelectEvent(fantasy));
        time.flush();
        typeIntoTheFocus(dialog);
    }
    {
        // Relies on the block above: the universe selected there stays selected in the shared
        // bloc, so this dialog opens with its presets loaded. The two blocks can't be swapped.
        SCOPED_TRACE("loaded before it opened");
        auto* dialog = show(new SaveNewPresetDialog("Forest", presetBloc, {}));
        ASSERT_FALSE(dialog->showsLoading());
        typeIntoTheFocus(dialog);
    }
}

// The theme's text fields are underlined while they have the focus and transparent
// otherwise; the preset name fields of the save-as and create-preset dialogs bring their
// own decoration, an `ultraLight` underline focused and unfocused alike.
TEST_F(SaveNewPresetDialogWidgetTest, ANameFieldIsUnderlinedOnlyWhileItHasTheFocusUnlessItsDialogAlwaysUnderlinesIt) {
    universeBloc->add(UniverseSelectEvent(fantasy));
    time.flush();
    NameField::Style themedStyle;
    themedStyle.underline = NameField::Style::Underline::themed;
    NameField::Style noneStyle;
    struct Case {
        const char* name;
        // Makes the field when its case runs; for the dialogs this also opens the dialog around
        // it.
        std::function<NameField*()> field;
        // The colour to look for in the bottom line. For the field without underline it names a
        // colour that must not appear.
        QRgb colour;
        bool focused;
        bool unfocused;
    };
    const std::vector<Case> cases = {
        {"a field of the theme", [&] { return new NameField(themedStyle, {}); }, appTheme().textFieldFocusedUnderline,
         true, false},
        {"a field without underline", [&] { return new NameField(noneStyle, {}); }, MainColors::ultraLight, false,
         false},
        {"the save-as dialog's name",
         [&] { return show(new SaveNewPresetDialog("Forest", presetBloc, {}))->nameField(); }, MainColors::ultraLight,
         true, true},
        {"the create-preset dialog's name",
         [&] {
             return show(new CreatePresetScreen(QStringLiteral("Create COPY"), QStringLiteral("Forest"), presetBloc,
                                                universeBloc, {}, {}))
                 ->panel()
                 ->nameField();
         },
         MainColors::ultraLight, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NameField* field = c.field();
        // Remembered before the field is given a parent below, since afterwards the two kinds
        // could no longer be told apart. A field of a dialog goes with its dialog, so only a field
        // made alone is placed and deleted here.
        const bool alone = field->parentWidget() == nullptr;
        if (alone) {
            field->setParent(&window);
            field->setGeometry(10, 10, 280, 48);
            field->show();
        }
        // A second field in the same window, there to take the focus away from the one under test.
        auto* other = new QLineEdit(&window);
        other->setGeometry(10, 800, 280, 30);
        other->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Reads the middle pixel of the lowest row, where the underline lies. rgb() leaves the
        // alpha out of the comparison, so a fully transparent line is ruled out by the separate
        // alpha check.
        const auto underlineSeen = [&] {
            const QImage picture = field->grab().toImage();
            const QColor line = picture.pixelColor(picture.width() / 2, picture.height() - 1);
            return line.alpha() > 0 && line.rgb() == QColor::fromRgba(c.colour).rgb();
        };
        window.activateWindow();
        field->edit()->setFocus();
        ASSERT_TRUE(test::pumpUntil([&] { return field->edit()->hasFocus(); }));
        EXPECT_EQ(underlineSeen(), c.focused) << "focused";
        other->setFocus();
        ASSERT_TRUE(test::pumpUntil([&] { return !field->edit()->hasFocus(); }));
        EXPECT_EQ(underlineSeen(), c.unfocused) << "unfocused";
        while (OverlayNavigator::of(&window).top()) OverlayNavigator::of(&window).pop();
        time.flush();
        delete other;
        if (alone) delete field;
    }
}

// The create-preset screen's one tab: its strip is laid out in the dialog's whole width, so
// the title's slot and the pill under it are centred in the dialog.
TEST_F(SaveNewPresetDialogWidgetTest, TheCreatePresetScreensTitleStripSpansTheDialog) {
    universeBloc->add(UniverseSelectEvent(fantasy));
    time.flush();
    // Resized before the dialog is made, because the popup width passed to it is worked out from
    // the window.
    window.resize(1280, 720);
    auto* dialog = show(new CreatePresetScreen(QStringLiteral("Create COPY"), QStringLiteral("Forest"), presetBloc,
                                               universeBloc, {}, {}, PopupWidth::of(&window)));
    ASSERT_TRUE(test::pumpUntil([&] { return dialog->isVisible() && dialog->width() > 0; }));
    MyTabBar* bar = nullptr;
    // Goes through the plain widgets with dynamic_cast, which finds the bar whether or not its
    // class has its own Q_OBJECT macro.
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<MyTabBar*>(child)) bar = found;
    }
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->width(), dialog->width());
    // The bar's middle is carried into the dialog's coordinates, so an offset of the bar would
    // show. Halving odd widths drops half a pixel, hence the tolerance of 1.
    const int barCentre = bar->mapTo(dialog, QPoint(bar->width() / 2, 0)).x();
    EXPECT_NEAR(barCentre, dialog->width() / 2, 1);
    ASSERT_EQ(bar->dots().size(), 1u);
    EXPECT_NEAR(bar->dots()[0]->geometry().center().x(), bar->width() / 2, 1);
}

TEST(SaveNewPresetNames, GenerateNameCountsPresetsStartingWithTheBase) {
    std::vector<Preset> presets;
    for (const char* name : {"Forest", "Forest #1", "Cave"}) {
        PresetData::Fields fields;
        // The list's size grows with each preset added, which gives them the different numbers 10,
        // 11 and 12.
        fields.id = UuidValue(testUuid(static_cast<int>(presets.size()) + 10));
        fields.defaultDisplayName = name;
        presets.emplace_back(PresetData(fields));
    }
    // "Forest" and "Forest #1" start with the base, so the number is 2. For " Forest #7 " the
    // spaces and the number are cut off first, which leaves the same base and the same answer. No
    // preset starts with "Hall", so its number is 0.
    EXPECT_EQ(generateName(presets, "Forest"), "Forest #2");
    EXPECT_EQ(generateName(presets, " Forest #7 "), "Forest #2");
    EXPECT_EQ(generateName(presets, "Hall"), "Hall #0");
}

}  // namespace
}  // namespace lw::test
