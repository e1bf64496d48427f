/*
 * Drives the menu screens and dialogs as a user would, on a hand-stepped clock and mostly over
 * in-memory stores, and checks what they show and do. The fixtures fill the stores, build the
 * blocs from them and own the window. A test then shows a screen, which yields a Task that
 * finishes when the route closes, sends clicks, wheel turns or drags, and advances the clock
 * before it looks. Outcomes are read from the Task's result, from call logs and counters, and from
 * bloc, store or accent-colour state. The accent colours and the recovery flags are process-wide,
 * so the fixtures put them back.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "catalogue/alias_repository.h"
#include "menus/content_library.h"
#include "menus/expansion_list.h"
#include "menus/main_menu.h"
#include "menus/menu_parts.h"
#include "menus/menu_routes.h"
#include "menus/skin_screen.h"
#include "menus/universe_screen.h"
#include "menus_store_fixture.h"
#include "pointer_gestures.h"
#include "screens/create_preset_dialog.h"
#include "screens/name_field.h"
#include "services/lw_exception_handler.h"
#include "skin_test_support.h"
#include "storage/preferences.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

// Builds a record whose id follows from n, so a test can name the same preset later as
// testUuid(n). Universe and category travel only as tags, in the form "category=User" and
// "universe=fantasy".
PresetData namedPreset(int n, const std::string& name, const std::string& universe, const std::string& category) {
    PresetData::Fields fields;
    fields.id = UuidValue(testUuid(n));
    fields.defaultDisplayName = name;
    fields.tags = {"category=" + category, "universe=" + universe};
    return PresetData(std::move(fields));
}

// Alternates between pumping events and moving the clock, because work woken by one step may post
// more work that must run before the next. The default second takes 50 rounds of 20 ms and 300 ms
// takes 15; a span that is no multiple of 20 ms is rounded up.
void drain(VirtualTimeSource& time, Microseconds span = 1s) {
    for (Microseconds run{0}; run < span; run += 20ms) {
        // The predicate is false each time, so this pumps for its whole 1 ms limit instead of
        // stopping early.
        pumpUntil([] { return false; }, 1ms);
        time.advance(20ms);
    }
}

// The preset and universe holders over in-memory stores, for the widgets that only read
// them.
class MenuHoldersWidgetTest : public AppTest {
protected:
    // The base class sets up first. The window gets a fixed size before it is shown, so layouts
    // don't depend on the machine's default.
    void SetUp() override {
        AppTest::SetUp();
        window.resize(1280, 720);
        window.show();
    }
    void TearDown() override {
        // Widgets scheduled with deleteLater are destroyed here, while the blocs they may still
        // use are open. Closing the blocs first would leave such widgets alive over closed
        // holders.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Both blocs stay null until start() has run, so a test that never calls it still tears
        // down.
        if (presetBloc) presetBloc->close();
        if (universeBloc) universeBloc->close();
        AppTest::TearDown();
    }
    // Must run before anything reads the blocs. The store and the universe list are filled first,
    // the universe bloc comes next because the preset bloc takes it, and the select event is added
    // only after a drain has let the construction work run.
    void start(std::vector<PresetData> presets) {
        store->records = std::move(presets);
        // Only one universe to begin with. Tests that need others replace this list and add a
        // UniverseLoadEvent so that the bloc reads it again.
        universeRepository->all = {fantasy};
        universeBloc = std::make_shared<UniverseBloc>(universeRepository);
        presetBloc = std::make_shared<PresetBloc>(repository, service, sceneRepository, universeBloc);
        drain(time);
        universeBloc->add(UniverseSelectEvent(fantasy));
        drain(time);
    }
    Preset preset(int n) { return Preset(*store->find(testUuid(n)), fantasy); }

    Universe fantasy = testUniverse(1, "fantasy");
    // The declaration order of these members matters: the repository is built from the store and
    // the service from both, so each initialiser relies on the lines above it.
    std::shared_ptr<FakePresetStore> store = std::make_shared<FakePresetStore>();
    std::shared_ptr<FakePresetRepository> repository = std::make_shared<FakePresetRepository>(store);
    std::shared_ptr<FakePresetService> service = std::make_shared<FakePresetService>(repository, store);
    std::shared_ptr<SceneRepository> sceneRepository = std::make_shared<SceneRepository>(store);
    std::shared_ptr<FakeUniverseRepository> universeRepository = std::make_shared<FakeUniverseRepository>();
    std::shared_ptr<UniverseBloc> universeBloc;
    std::shared_ptr<PresetBloc> presetBloc;
    // Declared last in this class and therefore destroyed first among its members, so child
    // widgets go before the blocs and stores they were given.
    QWidget window;
};

// --- The create-preset dialog ---------------------------------------------------------

struct NameCase {
    const char* what;
    // Handed to the panel's constructor, which derives the proposed name from it.
    const char* seed;
    const char* typed;  // null: the proposal stays
    // From here down the fields are expectations: the text in the field, the button's label,
    // whether the button is disabled, and the warning.
    const char* text;
    const char* button;
    bool disabled;
    const char* warning;
};

class CreatePresetDialogWidgetTest : public MenuHoldersWidgetTest, public ::testing::WithParamInterface<NameCase> {};

// Runs once per NameCase. The seeded names cover a factory preset, a plain user preset and two
// numbered user presets with a gap at "#2", so both the proposal and the clash rules have
// something to meet.
TEST_P(CreatePresetDialogWidgetTest, NamesAreCheckedExactly) {
    const NameCase& c = GetParam();
    start({namedPreset(1, "Tavern", "fantasy", "Factory"), namedPreset(2, "Tavern #1", "fantasy", "User"),
           namedPreset(3, "Tavern #3", "fantasy", "User"), namedPreset(4, "Forest", "fantasy", "User")});
    CreatePresetTabPanel panel(presetBloc, universeBloc, QString::fromUtf8(c.seed), {}, {});
    // A null typed name leaves the constructor's proposal in place, which is how the seed cases
    // check the proposal itself.
    if (c.typed != nullptr) panel.setText(QString::fromUtf8(c.typed));
    // The case's label is streamed into each check, since the generated test names carry only an
    // index.
    EXPECT_EQ(panel.text(), QString::fromUtf8(c.text)) << c.what;
    EXPECT_EQ(panel.buttonText(), QString::fromUtf8(c.button)) << c.what;
    EXPECT_EQ(panel.isButtonDisabled(), c.disabled) << c.what;
    EXPECT_EQ(panel.warningText(), QString::fromUtf8(c.warning)) << c.what;
}

// The panel's warning is compared as a whole string, so a change of wording there has to be made
// here as well.
const char* kOverwrite = "This name is already in use, if you proceed, the preset will be overwritten.";
const char* kFactory = "The preset cannot have the same name as a Factory Preset.";

// The cases pin down exact comparison: "tavern" and "Tavern " count as free names although
// "Tavern" is taken. A clash with a user preset keeps the button enabled as "Overwrite", while a
// clash with a factory preset shows the same label but disables it. The seed "Forest" becomes
// "Forest #1", yet the seed "Tavern #3" comes out as itself, so a proposal is not guaranteed to be
// unused.
INSTANTIATE_TEST_SUITE_P(
    Names, CreatePresetDialogWidgetTest,
    ::testing::Values(NameCase{"empty seed", "", nullptr, "", "Save", true, ""},
                      NameCase{"seed counted", "Forest", nullptr, "Forest #1", "Save", false, ""},
                      NameCase{"seed lands on a used name", "Tavern #3", nullptr, "Tavern #3", "Overwrite", false,
                               kOverwrite},
                      NameCase{"user preset's name", "", "Forest", "Forest", "Overwrite", false, kOverwrite},
                      NameCase{"factory preset's name", "", "Tavern", "Tavern", "Overwrite", true, kFactory},
                      NameCase{"other case", "", "tavern", "tavern", "Save", false, ""},
                      NameCase{"trailing blank", "", "Tavern ", "Tavern ", "Save", false, ""},
                      NameCase{"only blanks", "", "   ", "   ", "Save", true, ""}));

// Typing the name of a user preset must route the press to the second callback, with the existing
// preset as its target, and finish the route with true. The second half checks that dismissal does
// neither.
TEST_F(MenuHoldersWidgetTest, TheDialogHandsOverTheTypedNameAndClosesWithTrue) {
    start({namedPreset(1, "Tavern", "fantasy", "Factory"), namedPreset(4, "Forest", "fantasy", "User")});
    // Both dialogs write into this one log, so the final size check also covers the second dialog.
    std::vector<std::string> calls;
    auto* screen = new CreatePresetScreen(
        QStringLiteral("Create EMPTY Preset"), QString(), presetBloc, universeBloc,
        [&](const Universe& u, const QString& name) {
            calls.push_back("create " + *u.tag() + " " + name.toStdString());
        },
        [&](const Universe& u, const QString& name, const Preset& target) {
            // The target's id is logged because the name alone would not show that the stored
            // preset was found. For "Forest" the entry must end in testUuid(4).
            calls.push_back("overwrite " + *u.tag() + " " + name.toStdString() + " " + target.id());
        });
    Task<RouteResult> shown = CreatePresetScreen::show(&window, screen);
    drain(time);
    EXPECT_TRUE(screen->panel()->nameField()->edit()->placeholderText() == "type here...");
    screen->panel()->setText(QStringLiteral("Forest"));
    QTest::mouseClick(screen->panel()->actionButton(), Qt::LeftButton);
    drain(time);
    // An ASSERT, since the next line reads the result and needs a finished task.
    ASSERT_TRUE(shown.isDone());
    EXPECT_EQ(shown.result(), RouteResult(QVariant(true)));
    EXPECT_EQ(calls, std::vector<std::string>{"overwrite fantasy Forest " + testUuid(4)});

    // Dismissed: no result, nothing called.
    auto* other =
        new CreatePresetScreen(QStringLiteral("Create COPY"), QStringLiteral("Forest"), presetBloc, universeBloc,
                               [&](const Universe&, const QString&) { calls.push_back("x"); }, {});
    Task<RouteResult> dismissed = CreatePresetScreen::show(&window, other);
    drain(time);
    // The point (3, 3) lies near the corner of the top overlay, away from the dialog's content, so
    // the click dismisses the route instead of reaching a control.
    QTest::mouseClick(OverlayNavigator::of(&window).top(), Qt::LeftButton, {}, QPoint(3, 3));
    drain(time);
    ASSERT_TRUE(dismissed.isDone());
    // A dismissed route ends without a value, which callers can tell apart from the true of a
    // completed one.
    EXPECT_EQ(dismissed.result(), std::nullopt);
    // The one entry is the overwrite from the first dialog.
    EXPECT_EQ(calls.size(), 1u);
}

// --- The expandable preset list -------------------------------------------------------

class ExpansionListWidgetTest : public MenuHoldersWidgetTest {
protected:
    void SetUp() override {
        MenuHoldersWidgetTest::SetUp();
        // "Harbour" is seeded as well so that renaming "Forest" to it meets a taken name.
        start({namedPreset(1, "Tavern", "fantasy", "Factory"), namedPreset(2, "Forest", "fantasy", "User"),
               namedPreset(3, "Harbour", "fantasy", "User")});
    }
    // Makes a row's model whose callbacks write to the event log. They capture the title as a bare
    // pointer, so it must outlive the model; the callers pass string literals. They also capture
    // the fixture, which must outlive every row built from it.
    SubExpansionListItemViewModel item(int j, const char* title, bool factory, bool selected) {
        SubExpansionListItemViewModel model;
        model.title = QString::fromUtf8(title);
        // The index j only feeds the row's key; the text and the callbacks depend on the title.
        model.key = getMenuPresetsCategoryPresetButtonKey(j);
        model.isFactory = factory;
        model.isSelected = selected;
        model.onRename = [this, title](const QString& name) {
            events.push_back(std::string("rename ") + title + " -> " + name.toStdString());
        };
        model.onDelete = [this, title] { events.push_back(std::string("delete ") + title); };
        model.onSelect = [this, title] { events.push_back(std::string("select ") + title); };
        model.onShare = [this, title] { events.push_back(std::string("share ") + title); };
        return model;
    }
    // One log for all rows of a test. It is never cleared, so later checks include the earlier
    // entries.
    std::vector<std::string> events;
};

// Checks three states: a factory row has no edit or delete icon at all, an unselected user row has
// icons that are invisible and dead, and a selected user row has icons that fade in and work.
TEST_F(ExpansionListWidgetTest, OnlyTheHighlightedUserPresetOffersItsIcons) {
    // The row is selected on purpose: being highlighted does not give a factory preset the icons.
    ExpansionSubtitle factory(item(0, "Tavern", true, true), presetBloc);
    EXPECT_EQ(factory.editIcon(), nullptr);
    EXPECT_EQ(factory.deleteIcon(), nullptr);
    factory.tapName();
    EXPECT_EQ(events, std::vector<std::string>{"select Tavern"});

    ExpansionSubtitle user(item(1, "Forest", false, false), presetBloc);
    drain(time, 300ms);
    EXPECT_EQ(user.editIcon()->objectName(), "menu_presets_edit_button_invisible_key");
    EXPECT_EQ(user.deleteIcon()->objectName(), "menu_presets_delete_button_invisible_key");
    EXPECT_EQ(user.deleteIcon()->opacity(), 0.0);
    // Opacity alone would not stop a tap, so the unselected row must ignore it. The log still
    // holds only "select Tavern" afterwards.
    user.deleteIcon()->tap();
    user.shareIcon()->tap();
    EXPECT_EQ(events.size(), 1u);

    // The same row object gets a new model with isSelected turned on. The object names switch at
    // once, while the opacity follows on the clock.
    user.setViewModel(item(1, "Forest", false, true));
    EXPECT_EQ(user.editIcon()->objectName(), "menu_presets_edit_button_visible_key");
    EXPECT_EQ(user.shareIcon()->objectName(), "share_button_Forest");
    // Five rounds of 20 ms catch the fade part of the way. The 200 ms below complete it, so the
    // fade takes more than 100 ms and at most 300 ms.
    drain(time, 100ms);
    EXPECT_GT(user.deleteIcon()->opacity(), 0.0);
    EXPECT_LT(user.deleteIcon()->opacity(), 1.0);
    drain(time, 200ms);
    EXPECT_EQ(user.deleteIcon()->opacity(), 1.0);
    user.deleteIcon()->tap();
    user.shareIcon()->tap();
    EXPECT_EQ(events, (std::vector<std::string>{"select Tavern", "delete Forest", "share Forest"}));
}

// The first toggleEdit opens the field and the next one submits it, as the keyboard does. A taken
// name keeps the row in editing, a blank one falls back to the old title, and any other is passed
// on unchanged.
TEST_F(ExpansionListWidgetTest, EditingRenamesRefusesATakenNameAndRestoresABlankOne) {
    ExpansionSubtitle row(item(1, "Forest", false, true), presetBloc);
    row.toggleEdit();
    ASSERT_TRUE(row.isEditing());
    row.field()->setText(QStringLiteral("Harbour"));
    // The error is already there after the text change, before anything is submitted.
    EXPECT_EQ(row.errorText(), "This name is already in use");
    // Both ways of submitting are tried, and neither may close the editor or fire the rename while
    // the name is taken.
    row.toggleEdit();
    row.submitFromKeyboard();
    EXPECT_TRUE(row.isEditing());
    EXPECT_TRUE(events.empty());

    row.field()->setText(QStringLiteral("  "));
    row.toggleEdit();
    EXPECT_FALSE(row.isEditing());
    EXPECT_EQ(row.shownText(), "Forest");
    // The blank entry still fires the rename callback, but with the old title in place of the
    // blanks.
    EXPECT_EQ(events, std::vector<std::string>{"rename Forest -> Forest"});

    row.toggleEdit();
    // The trailing blank must survive, in line with the exact comparison of names in the create
    // dialog.
    row.field()->setText(QStringLiteral("Deep Forest "));
    row.submitFromKeyboard();
    EXPECT_FALSE(row.isEditing());
    // The left-hand name is still "Forest" because the callback captured the title when the model
    // was made; the rename did not replace the model.
    EXPECT_EQ(events.back(), "rename Forest -> Deep Forest ");

    // Another row highlighted: editing ends without a rename.
    row.toggleEdit();
    const std::size_t before = events.size();
    // The new model is unselected, and that alone ends the editing. The event count taken before
    // shows that the open text was dropped, not submitted.
    row.setViewModel(item(1, "Forest", false, false));
    EXPECT_FALSE(row.isEditing());
    EXPECT_EQ(events.size(), before);
}

// Follows one category through closing and reopening. The child rows have to outlive the
// animation, as they are still in sight while the section folds.
TEST_F(ExpansionListWidgetTest, CollapsingTurnsTheIconBackAndDropsThePresetsAfterTheAnimation) {
    ExpansionListItemViewModel category;
    category.title = QStringLiteral("User");
    category.key = getMenuPresetsCategoryButtonKey(0);
    category.isExpanded = true;
    category.items = {item(0, "Forest", false, true), item(1, "Harbour", false, false)};
    ExpansionList list({category}, presetBloc);
    list.resize(400, 600);
    // The reference point for the animation: fully open means a height factor of 1 and an icon
    // that is not turned.
    ExpansionTitle* row = list.rows().at(0);
    EXPECT_EQ(row->heightFactor(), 1.0);
    EXPECT_EQ(row->iconTurns(), 0.0);
    EXPECT_EQ(row->rows().size(), 2u);
    // Takes no argument and flips the state: this call collapses the section, and the same call
    // further down opens it again.
    row->setExpanded();
    drain(time, 100ms);
    EXPECT_EQ(row->rows().size(), 2u);
    // Closing ends at -0.25, a quarter turn backwards, so a greater value after 100 ms means the
    // icon is still on its way.
    EXPECT_GT(row->iconTurns(), -0.25);
    drain(time, 200ms);
    EXPECT_EQ(row->iconTurns(), -0.25);
    EXPECT_TRUE(row->isClosed());
    // Once closed, the section holds no rows. They have to be built anew on opening, so pointers
    // to the old rows must not be kept across a collapse.
    EXPECT_TRUE(row->rows().empty());
    row->setExpanded();
    // Checked without a drain: the rows are back as soon as opening begins, not at the end of the
    // animation.
    EXPECT_EQ(row->rows().size(), 2u);
}

// --- The skin chooser over the real preset store --------------------------------------

// One notch of the wheel (or the trackpad's scroll) over `viewport`, `dy` in eighths of a degree.
void scrollUnderThePointer(QWidget* viewport, int dy) {
    const QPointF centre = QRectF(viewport->rect()).center();
    // The same dy serves as pixel delta and as angle delta. A notch is 120 eighths, that is 15
    // degrees, and a negative value scrolls towards the end. The local and the global position are
    // derived from one point so that they agree.
    QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(0, dy), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers directly, so the viewport has handled the wheel when this returns; any
    // animation it starts still needs clock time.
    QApplication::sendEvent(viewport, &wheel);
}

// Runs the skin chooser with a selected universe, a stored user preset and four skins. Applying a
// skin changes static accent colours, so the fixture saves them before the test and restores them
// after it.
class SkinScreenWidgetTest : public MenusStoreFixture {
protected:
    void SetUp() override {
        MenusStoreFixture::SetUp();
        preferences = std::make_unique<Preferences>();
        // Loading is finished before the holders start, so that nothing runs against half-loaded
        // preferences.
        finish(preferences->load());
        // Read before any skin is applied; later the values would already be those of a skin.
        savedPrimary = AccentColors::colorHexPri;
        savedSecondary = AccentColors::colorHexSec;
        // Seeded before the holders start, so the preset is in the store when they first read it.
        seed(2, "Forest", "fantasy", "User");
        startHolders({fantasy});
        universeBloc->add(UniverseSelectEvent(fantasy));
        settle();
        // The four skins differ in what the chooser looks at: two belong to fantasy, one to scifi
        // and one carries no tags. The colours come both with and without a leading "#".
        skinRepository->all = {
            memorySkin("s1", "Default", "DefaultSkin", {"aliasProductionCode=SK-D", "universe=fantasy"},
                       {"#2E4A78", "#121C2C", "#F2E8D5"}),
            memorySkin("s2", "Night", "NightSkin", {"aliasProductionCode=SK-N", "universe=fantasy"},
                       {"#0C0E28", "#020208", "#B8C4FF"}),
            memorySkin("s3", "Ocean", "OceanSkin", {"aliasProductionCode=SK-O", "universe=scifi"},
                       {"1C6E8C", "0B2A36", std::nullopt}),
            memorySkin("s4", "Plain", "PlainSkin", {}, {"444444", "222222", std::nullopt})};
        // Built after the list above is filled, and settled so that the skins are loaded before a
        // test opens the screen.
        skinBloc = std::make_shared<SkinBloc>(skinRepository, std::make_shared<KitSkinAccentColors>());
        settle();
    }
    void TearDown() override {
        // The colours are restored first, and the gradients are refreshed after them.
        AccentColors::changeColor(savedPrimary, savedSecondary);
        GradientColors::updateGradientAccent();
        if (skinBloc) skinBloc->close();
        skinBloc.reset();
        // The shared instance is given up while the Preferences object still exists; the next line
        // destroys it.
        Preferences::resetInstance();
        preferences.reset();
        MenusStoreFixture::TearDown();
    }
    Universe fantasy = testUniverse(1, "fantasy");
    std::shared_ptr<MemorySkinRepository> skinRepository = std::make_shared<MemorySkinRepository>();
    std::shared_ptr<SkinBloc> skinBloc;
    std::unique_ptr<Preferences> preferences;
    QString savedPrimary;
    QString savedSecondary;
};

// A choice has three effects at once: the accent colours change, the route and the menu close, and
// the skin's code is stored with the user preset.
TEST_F(SkinScreenWidgetTest, AChoiceIsAppliedAndKeptWithTheSelectedUserPreset) {
    // Counts the callback that closes the menu, which must fire exactly once per choice, for a
    // listed skin and for the default alike.
    int menuClosed = 0;
    auto* screen = new SkinScreen({skinBloc, presetBloc, universeBloc, nullptr}, [&] { ++menuClosed; });
    Task<RouteResult> shown = SkinScreen::show(window.get(), screen);
    settle(1s);
    // The other universe's skin is left out; the untagged one is offered; the default
    // skin is the "Default" button.
    EXPECT_EQ(screen->buttonLabels(), (std::vector<QString>{"Default", "Night", "Plain"}));
    // The buttons are found by object name, "skin_button_" followed by the skin's id.
    QTest::mouseClick(window->findChild<RoundTextButton*>(QStringLiteral("skin_button_s2")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(shown.isDone());
    EXPECT_EQ(menuClosed, 1);
    // "#0C0E28" becomes 0xFF0C0E28: the six digits give the colour and an opaque alpha is put in
    // front.
    EXPECT_EQ(AccentColors::color1, 0xFF0C0E28u);
    EXPECT_EQ(AccentColors::color2, 0xFF020208u);
    // "SK-N" comes from the skin's aliasProductionCode tag, so the preset keeps that code and not
    // the skin's id or title.
    EXPECT_EQ(record(2)->skinAliasProductionCode(), "SK-N");

    // The first screen's route has ended, so the second choice needs a new screen on the same
    // window.
    auto* again = new SkinScreen({skinBloc, presetBloc, universeBloc, nullptr}, [&] { ++menuClosed; });
    Task<RouteResult> second = SkinScreen::show(window.get(), again);
    settle(1s);
    again->chooseDefault();
    settle();
    // This is the first colour of the skin behind the "Default" button, "#2E4A78".
    EXPECT_EQ(AccentColors::color1, 0xFF2E4A78u);
    EXPECT_EQ(record(2)->skinAliasProductionCode(), "");
    EXPECT_EQ(menuClosed, 2);
}

TEST_F(SkinScreenWidgetTest, EveryNewBuildReloadsTheInstalledSkins) {
    auto* screen = new SkinScreen({skinBloc, presetBloc, universeBloc, nullptr}, [] {});
    // Nobody waits for this route's result, so the task is detached to run on by itself.
    SkinScreen::show(window.get(), screen).detach();
    settle(1s);
    ASSERT_EQ(screen->buttonLabels(), (std::vector<QString>{"Default", "Night", "Plain"}));
    // A skin installed while the screen is open shows once the screen is built again.
    skinRepository->all.push_back(memorySkin("s5", "Dawn", "DawnSkin", {"aliasProductionCode=SK-W", "universe=fantasy"},
                                             {"#AA5500", "#552200", std::nullopt}));
    // A change of width by 40 pixels is enough to have the screen built again, and that build is
    // what reads the repository anew.
    screen->resize(screen->width() - 40, screen->height());
    settle(1s);
    // The new skin comes last: after "Default" the buttons keep the repository's order.
    EXPECT_EQ(screen->buttonLabels(), (std::vector<QString>{"Default", "Night", "Plain", "Dawn"}));
}

// More skins than the window holds: the body scrolls to the last one by the wheel and by drags
// that start on a skin's button (which choose nothing), and a tap on the last one chooses it.
TEST_F(SkinScreenWidgetTest, TheBodyScrollsToTheLastSkinOnASmallWindow) {
    // With the fixture's skins this makes 17 buttons: "Default", "Night", "Plain" and these 14,
    // which end with id m13.
    for (int i = 0; i < 14; ++i) {
        skinRepository->all.push_back(memorySkin("m" + std::to_string(i), "Skin " + std::to_string(i),
                                                 "Skin" + std::to_string(i) + "Asset", {"universe=fantasy"},
                                                 {"335577", "112233", std::nullopt}));
    }
    struct Case {
        QSize window;
        bool drag;
    };
    for (const Case c : {Case{{375, 667}, false}, Case{{375, 667}, true}, Case{{800, 600}, true}}) {
        SCOPED_TRACE(testing::Message() << c.window.width() << (c.drag ? " by dragging" : " by the wheel"));
        window->resize(c.window);
        // Set to a colour that no skin here has, so the check after the tap cannot pass on what
        // the previous case left behind.
        AccentColors::color1 = 0xFF5B58DC;
        auto* screen = new SkinScreen({skinBloc, presetBloc, universeBloc, nullptr}, [] {});
        Task<RouteResult> shown = SkinScreen::show(window.get(), screen);
        settle(1s);
        ASSERT_EQ(screen->buttonLabels().back(), QStringLiteral("Skin 13"));
        QWidget* viewport = screen->body()->viewport();
        auto* last = screen->findChild<RoundTextButton*>(QStringLiteral("skin_button_m13"));
        ASSERT_NE(last, nullptr);
        // The button counts as in sight only when its whole rectangle, mapped into the viewport,
        // lies inside it; a partly cut-off button does not.
        const auto lastInSight = [&] {
            const QRect at(last->mapTo(viewport, QPoint()), last->size());
            return viewport->rect().contains(at);
        };
        // Shows that the window really is too small. Otherwise the loop would not run and the test
        // would prove nothing about scrolling.
        ASSERT_FALSE(lastInSight());
        // The limit of 40 turns a body that does not move into a failed check below instead of an
        // endless loop.
        for (int i = 0; i < 40 && !lastInSight(); ++i) {
            if (c.drag) {
                // From the middle of the button that stands lowest in sight.
                RoundTextButton* under = nullptr;
                // Looks for the fully visible button with the greatest top edge. Starting low
                // leaves room for an upward drag of half the viewport.
                for (auto* button : viewport->findChildren<RoundTextButton*>()) {
                    const QRect at(button->mapTo(viewport, QPoint()), button->size());
                    if (viewport->rect().contains(at) && (!under || at.top() > under->mapTo(viewport, QPoint()).y()))
                        under = button;
                }
                ASSERT_NE(under, nullptr);
                const QPoint from = under->mapTo(window.get(), under->rect().center());
                // The finger moves up, so the content moves up with it and later buttons come into
                // view.
                dragOn(window.get(), slowDrag(from, from - QPoint(0, viewport->height() / 2)));
                // The scroller may coast on after the release, so it has to come to rest before
                // the position is checked or the next drag starts.
                ASSERT_TRUE(settleScrollers());
                settle(100ms);
                // Any choice would have closed the route, so an open one shows that the press on
                // the button was taken over by the scroll.
                ASSERT_FALSE(shown.isDone()) << "a drag chose a skin";
            } else {
                scrollUnderThePointer(viewport, -120);
                settle(100ms);
            }
        }
        ASSERT_TRUE(lastInSight());
        QTest::mouseClick(last, Qt::LeftButton);
        settle();
        EXPECT_TRUE(shown.isDone());
        // "335577" is the first colour shared by the added skins, so this confirms that the tap
        // reached one of them.
        EXPECT_EQ(AccentColors::color1, 0xFF335577u);
        // Gives the closed screen time to finish before the next case opens another on the same
        // window.
        settle(1s);
    }
}

TEST(SkinScreenRules, HexColoursAndOfferedSkins) {
    EXPECT_EQ(SkinScreen::hexColor(std::string("5b58dc"))->rgba(), 0xFF5B58DCu);
    EXPECT_EQ(SkinScreen::hexColor(std::string("#5b58dc"))->rgba(), 0xFF5B58DCu);
    // With eight digits the expected alpha is FE. The value agrees with adding an opaque alpha on
    // top: 0xFF5B58DC + 0xFF000000 = 0x1FE5B58DC, and its low 32 bits are 0xFE5B58DC.
    EXPECT_EQ(SkinScreen::hexColor(std::string("FF5b58dc"))->rgba(), 0xFE5B58DCu);
    // A colour that is absent gives a fixed fallback, while text that cannot be read as a colour,
    // on the next line, gives no value at all.
    EXPECT_EQ(SkinScreen::hexColor(std::nullopt)->rgba(), MainColors::ultraLight);
    EXPECT_EQ(SkinScreen::hexColor(std::string("not a colour")), std::nullopt);

    const std::vector<Skin> skins = {
        memorySkin("a", "Other default", "Default other", {"universe=scifi"}, {"111111", "222222", std::nullopt}),
        memorySkin("b", "Mine", "MineSkin", {"universe=fantasy"}, {"333333", "444444", std::nullopt}),
        memorySkin("c", "Plain", "PlainSkin", {}, {"555555", "666666", std::nullopt})};
    // Without a universe there is nothing to filter by, so all three skins are offered.
    EXPECT_EQ(SkinScreen::offeredSkins(skins, std::nullopt).size(), 3u);
    // For fantasy, "b" matches by its tag and "c" passes because it names no universe; "a" belongs
    // to scifi and drops out. The order of the input is kept.
    const std::vector<Skin> offered = SkinScreen::offeredSkins(skins, std::string("fantasy"));
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].id(), "b");
    EXPECT_EQ(offered[1].id(), "c");
    // The only default skin belongs to another universe: the fixed colours then.
    EXPECT_FALSE(SkinScreen::defaultSkinOf(offered).has_value());
    // The same question over the unfiltered list finds "a", so it was the filter that removed the
    // default above.
    const std::optional<Skin> anyDefault = SkinScreen::defaultSkinOf(skins);
    ASSERT_TRUE(anyDefault.has_value());
    EXPECT_EQ(anyDefault->id(), "a");
}

// --- The universe chooser -------------------------------------------------------------

Universe menusScreensUniverseOf(int n, std::optional<std::string> tag, std::optional<int> priority) {
    Universe::Fields fields;
    fields.id = UuidValue(testUuid(900 + n));
    std::vector<std::string> tags;
    if (tag) tags.push_back("universe=" + *tag);
    if (priority) tags.push_back("displayPriority=" + std::to_string(*priority));
    fields.tagsAsStrings = tags;
    // An untagged universe is named after its number, for example "Untagged 5", so it can still be
    // recognised in the expected order.
    fields.defaultDisplayName = tag.value_or("Untagged " + std::to_string(n));
    return Universe(std::move(fields));
}

// Reads each display name without a check, so it is meant for universes that have one, as those
// from the helper above do.
std::vector<std::string> menusScreensNamesOf(const std::vector<Universe>& universes) {
    std::vector<std::string> names;
    for (const Universe& u : universes) names.push_back(*u.defaultDisplayName());
    return names;
}

// A universe is selectable only with a factory preset of its own: "userOnly" has just a user
// preset, and the untagged one matches no preset. Selectable ones come first, each group by
// falling priority, so 10, 5 and no priority stand ahead of 99 and 50.
TEST(UniverseChooserRules, SelectableUniversesComeFirstByPriority) {
    const std::vector<Preset> presets = {
        Preset(namedPreset(1, "A", "five", "Factory")), Preset(namedPreset(2, "B", "ten", "Factory")),
        Preset(namedPreset(3, "C", "none", "Factory")), Preset(namedPreset(4, "D", "userOnly", "User"))};
    const std::vector<Universe> universes = {
        menusScreensUniverseOf(1, "five", 5), menusScreensUniverseOf(2, "none", std::nullopt),
        menusScreensUniverseOf(3, "ten", 10), menusScreensUniverseOf(4, "userOnly", 50),
        menusScreensUniverseOf(5, std::nullopt, 99)};
    std::vector<bool> selectable;
    // The flags are pushed in the order of the universes, because order() gets the two lists side
    // by side and pairs them by position.
    for (const Universe& u : universes) selectable.push_back(UniverseScreen::isSelectable(u, presets));
    EXPECT_EQ(selectable, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(menusScreensNamesOf(UniverseScreen::order(universes, selectable)),
              (std::vector<std::string>{"ten", "five", "none", "Untagged 5", "userOnly"}));
}

TEST(UniverseChooserRules, GridAndGradient) {
    EXPECT_EQ(UniverseScreen::columnsFor(QSizeF(1280, 720)), 2);
    EXPECT_EQ(UniverseScreen::columnsFor(QSizeF(375, 667)), 1);
    // Both heights fit tiles three times as wide as they are high, with 10 pixels between columns:
    // (1210 - 10) / 2 = 600 and 600 / 3 = 200, while a single column gives 450 / 3 = 150.
    EXPECT_EQ(UniverseScreen::tileHeight(1210, 2), 200.0);
    EXPECT_EQ(UniverseScreen::tileHeight(450, 1), 150.0);
    // The seed is the sum of the character codes: 65 + 98 + 99 = 262. A universe without a tag has
    // the seed 0.
    EXPECT_EQ(UniverseImage::gradientSeed(std::string("Abc")), 262u);
    EXPECT_EQ(UniverseImage::gradientSeed(std::nullopt), 0u);
    const QColor a = UniverseImage::colorFor(262);
    // The same seed must give the same colour on each call, so that a universe keeps its look.
    EXPECT_EQ(a, UniverseImage::colorFor(262));
    EXPECT_NE(a, UniverseImage::colorFor(131));
    for (const QColor& c : {a, UniverseImage::colorFor(131), UniverseImage::colorFor(0)}) {
        // Each channel stays between 100 and 255, also for seed 0, so a gradient never gets very
        // dark.
        for (int channel : {c.red(), c.green(), c.blue()}) {
            EXPECT_GE(channel, 100);
            EXPECT_LE(channel, 255);
        }
        EXPECT_EQ(c.alpha(), 255);
    }
}

// Adds to the in-memory holders what the universe chooser needs, and replaces the pages it leads
// to by counters.
class UniverseScreenWidgetTest : public MenuHoldersWidgetTest {
protected:
    void TearDown() override {
        // These flags are static. Without the reset, a recovery attempted in one test would keep
        // the next test from attempting it.
        UniverseRecoveryFlags::reset();
        MenuHoldersWidgetTest::TearDown();
    }
    // Call it after start(): the universe bloc is copied here and is null until then. The
    // callbacks point into the fixture, so a screen must not call them once the test has ended.
    UniverseScreenServices services() {
        UniverseScreenServices s;
        s.universes = universeBloc;
        s.recover = recover;
        s.presetStore = store;
        s.update = update;
        s.contentFolder = home + "/content";
        // Only counts. The callback that the chooser passes along is dropped, so whatever it would
        // have closed stays open and the tests close it themselves.
        s.openPresetManager = [this](const QWidget*, std::function<void()>) { ++managerOpened; };
        s.screens.goToContentUpdate = [this] { ++wentToUpdate; };
        return s;
    }
    // Must stay above the recover service, whose initialiser uses it.
    std::shared_ptr<MemorySnapshotPreference> preference = std::make_shared<MemorySnapshotPreference>();
    std::shared_ptr<RecoverService> recover = std::make_shared<RecoverService>(preference);
    std::shared_ptr<IdleContentUpdate> update = std::make_shared<IdleContentUpdate>();
    int managerOpened = 0;
    int wentToUpdate = 0;
};

TEST_F(UniverseScreenWidgetTest, PicturesComeFromTheContentFolderElseAGradient) {
    const Universe u = menusScreensUniverseOf(1, "fantasy", std::nullopt);
    // The lookup goes by folder: content root, then the universe's id, then the picture in it.
    const std::filesystem::path folder = std::filesystem::path(home) / "content" / u.id().text();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "cover.jpg") << "jpg";
    // With only a .jpg in the folder nothing is found.
    EXPECT_EQ(UniverseImage::findImageFile(u, home + "/content"), std::nullopt);
    QImage picture(8, 4, QImage::Format_ARGB32);
    picture.fill(QColor(200, 10, 10));
    // The extension is in capitals on purpose, so the lookup has to ignore case. The format is
    // given explicitly, independent of the file's name.
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "cover.PNG").string()), "PNG"));
    EXPECT_EQ(UniverseImage::findImageFile(u, home + "/content"), (folder / "cover.PNG").string());
    UniverseImage image(u, true, home + "/content");
    EXPECT_EQ(image.source(), "content");
    // The true passed above asks for a grey picture. The file is filled with (200, 10, 10), so
    // equal channels can only come from the conversion.
    const QRgb grey = image.picture().pixel(0, 0);
    EXPECT_EQ(qRed(grey), qGreen(grey));
    EXPECT_EQ(qGreen(grey), qBlue(grey));
    // There is no folder for this universe's id, so the gradient takes over.
    UniverseImage fallback(menusScreensUniverseOf(2, "scifi", std::nullopt), false, home + "/content");
    EXPECT_EQ(fallback.source(), "gradient");
}

TEST_F(UniverseScreenWidgetTest, APickSelectsTheUniverseAndOpensThePresetManager) {
    start({namedPreset(1, "Tavern", "fantasy", "Factory")});
    // "scifi" has no preset, so its tile is grey, while "fantasy" has the factory preset "Tavern".
    universeRepository->all = {fantasy, testUniverse(2, "scifi")};
    universeBloc->add(UniverseLoadEvent());
    drain(time);
    auto* screen = new UniverseScreen(true, true, services());
    Task<RouteResult> shown = UniverseScreen::show(&window, screen);
    drain(time);
    ASSERT_EQ(screen->areaState(), "grid");
    ASSERT_EQ(screen->tiles().size(), 2u);
    EXPECT_FALSE(screen->tiles()[0]->isGreyscale());
    EXPECT_TRUE(screen->tiles()[1]->isGreyscale());
    // No snapshot stored: no restore button.
    EXPECT_FALSE(screen->showsRestoreButton());
    // Picks the grey tile deliberately: on this screen a universe without factory presets looks
    // different but can still be chosen.
    screen->tiles()[1]->tap();
    drain(time);
    // The cast gives null for any other kind of state, so the assertion covers the state and the
    // lines after it can read the selection.
    const auto* selected = dynamic_cast<const UniverseSelectedState*>(universeBloc->state().get());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->selected.tag(), "scifi");
    EXPECT_EQ(managerOpened, 1);
    // The preset manager is a stand-in here: close what is still open so the wait ends.
    while (OverlayNavigator::of(&window).top() != nullptr) {
        OverlayNavigator::of(&window).pop();
        drain(time);
    }
}

// The start-up chooser stays through quiet phases and closes itself once a content update
// starts: the update's own pages take over.
TEST_F(UniverseScreenWidgetTest, TheStartUpChooserClosesItselfOnceAContentUpdateStarts) {
    using Phase = IMenuContentUpdate::Phase;
    start({namedPreset(1, "Tavern", "fantasy", "Factory")});
    universeRepository->all = {fantasy};
    universeBloc->add(UniverseLoadEvent());
    drain(time);
    Task<RouteResult> shown = UniverseScreen::show(&window, new UniverseScreenStartupScreen(services()));
    drain(time);
    ASSERT_FALSE(shown.isDone());
    // The two phases follow each other without a drain, and neither may close the chooser.
    update->setPhase(Phase::backgroundDownload);
    update->setPhase(Phase::completed);
    drain(time);
    EXPECT_FALSE(shown.isDone()) << "quiet phases leave it open";
    update->setPhase(Phase::checkingPlan);
    drain(time);
    EXPECT_TRUE(shown.isDone());
    // Not only has the task finished: nothing is left on the window, so the update's pages find it
    // free.
    EXPECT_EQ(OverlayNavigator::of(&window).top(), nullptr);
}

TEST_F(UniverseScreenWidgetTest, TilesLogUnderTheGuiPrefixAndALookupThatItselfFailsShowsItsError) {
    // Comes before the screen is built, so that the lines its tiles write are captured.
    initLogger();
    start({namedPreset(1, "Tavern", "fantasy", "Factory")});
    universeRepository->all = {fantasy};
    universeBloc->add(UniverseLoadEvent());
    drain(time);
    // Pops one overlay at a time and drains in between, so each closing has run before the next
    // top is read.
    const auto closeAll = [&] {
        while (OverlayNavigator::of(&window).top() != nullptr) {
            OverlayNavigator::of(&window).pop();
            drain(time);
        }
    };
    auto* screen = new UniverseScreen(true, false, services());
    Task<RouteResult> shown = UniverseScreen::show(&window, screen);
    drain(time);
    ASSERT_EQ(screen->areaState(), "grid");
    const std::vector<std::string> lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Gui: Showing universe ") != std::string::npos;
    }));
    closeAll();
    ASSERT_TRUE(shown.isDone());

    // A store failure of its own kind only greys the tiles; anything else ends the lookup.
    class TornStore : public FakePresetStore {
    public:
        Task<std::vector<PresetData>> getAllPresets() override {
            // Throws a std::string, which is not derived from std::exception, to show that the
            // lookup handles that too. The co_return after it is never reached but makes the
            // function a coroutine, so the exception arrives when the task is awaited and not at
            // the call.
            throw std::string("torn");
            co_return std::vector<PresetData>{};
        }
    };
    // A copy of the usual services with only the preset store exchanged, so the failure can come
    // from nowhere else.
    UniverseScreenServices torn = services();
    torn.presetStore = std::make_shared<TornStore>();
    // The handler is shared by the whole process and may already hold reports, so the test
    // compares with the earlier size instead of expecting exactly one.
    const std::size_t reportedBefore = LWExceptionHandler::instance().presentation().queue().size();
    auto* failing = new UniverseScreen(true, false, torn);
    Task<RouteResult> failingShown = UniverseScreen::show(&window, failing);
    drain(time);
    EXPECT_EQ(failing->areaState(), "error");
    const auto& queue = LWExceptionHandler::instance().presentation().queue();
    ASSERT_GT(queue.size(), reportedBefore);
    EXPECT_EQ(queue.back()->message, "Universe screen preset lookup failed");
    bool errorShown = false;
    // The text is searched for among the labels because its end carries the error's details.
    // isVisibleTo leaves out labels that are hidden within the screen.
    for (QLabel* label : failing->findChildren<QLabel*>()) {
        errorShown |=
            label->isVisibleTo(failing) && label->text().startsWith(QStringLiteral("Failed to load universes: "));
    }
    EXPECT_TRUE(errorShown);
    closeAll();
    EXPECT_TRUE(failingShown.isDone());
}

// Follows the path without universes: one recovery attempt, then the dialog, then the update. The
// flags show how far it got and keep each step from running twice.
TEST_F(UniverseScreenWidgetTest, WithoutUniversesItRecoversOnceThenOffersTheUpdateOnce) {
    start({});
    universeRepository->all = {};
    universeBloc->add(UniverseLoadEvent());
    drain(time);
    auto* screen = new UniverseScreen(true, false, services());
    Task<RouteResult> shown = UniverseScreen::show(&window, screen);
    drain(time);
    EXPECT_TRUE(UniverseRecoveryFlags::universeRecoveryAttempted);
    EXPECT_FALSE(UniverseRecoveryFlags::universeRecoveryRunning);
    EXPECT_TRUE(UniverseRecoveryFlags::noUniverseDialogOpen);
    // A second empty load arrives while the dialog is open. The count below must stay at one, so
    // dialogs do not pile up.
    universeBloc->add(UniverseLoadEvent());
    drain(time);
    EXPECT_EQ(window.findChildren<QWidget*>(QStringLiteral("no_universe_dialog")).size(), 1u);
    QTest::mouseClick(window.findChild<GradientElevatedButton*>(QStringLiteral("no_universe_update_button")),
                      Qt::LeftButton);
    drain(time);
    EXPECT_EQ(update->starts, 1);
    // The flag is cleared once the dialog has closed; if it stayed set, a later empty load could
    // not show the dialog again.
    EXPECT_FALSE(UniverseRecoveryFlags::noUniverseDialogOpen);

    // While an update downloads, the chooser hands over to its page instead.
    update->setPhase(IMenuContentUpdate::Phase::download);
    // Adding the event again makes the chooser react to the still empty list, this time with a
    // download under way.
    universeBloc->add(UniverseLoadEvent());
    drain(time);
    EXPECT_EQ(wentToUpdate, 1);
}

// More universes than rows in sight, with the restore button below the grid: the grid scrolls
// to its last tile by drags that start on a tile (and pick none) and by the wheel, and a tap on
// the last tile then picks it.
TEST_F(UniverseScreenWidgetTest, TheGridScrollsToItsLastTileByDragAndWheel) {
    start({namedPreset(1, "Tavern", "fantasy", "Factory")});
    std::vector<Universe> universes;
    // Twelve tiles overflow both window sizes, with one column at 375 pixels and with two at 1280.
    for (int i = 0; i < 12; ++i) universes.push_back(testUniverse(40 + i, "world" + std::to_string(i)));
    universeRepository->all = universes;
    universeBloc->add(UniverseLoadEvent());
    // A stored snapshot is what makes the restore button appear. It names the seeded preset.
    RecoverSnapshot snapshot;
    snapshot.presetId = testUuid(1);
    recover->store(snapshot).detach();
    drain(time);
    struct Case {
        QSize window;
        bool drag;
    };
    for (const Case c :
         {Case{{375, 667}, true}, Case{{375, 667}, false}, Case{{1280, 720}, true}, Case{{1280, 720}, false}}) {
        SCOPED_TRACE(testing::Message() << c.window.width() << (c.drag ? " by dragging" : " by the wheel"));
        window.resize(c.window);
        // Each case ends with one pick, so the counter has to start from zero again.
        managerOpened = 0;
        auto* screen = new UniverseScreen(false, true, services());
        Task<RouteResult> shown = UniverseScreen::show(&window, screen);
        drain(time);
        ASSERT_EQ(screen->tiles().size(), 12u);
        ASSERT_TRUE(screen->showsRestoreButton());
        QWidget* viewport = screen->gridArea()->viewport();
        UniverseTile* last = screen->tiles().back();
        const auto lastInSight = [&] {
            return viewport->rect().contains(QRect(last->mapTo(viewport, QPoint()), last->size()));
        };
        ASSERT_FALSE(lastInSight());
        // At most 30 steps, so a grid that does not move fails at the check below instead of
        // looping on.
        for (int i = 0; i < 30 && !lastInSight(); ++i) {
            // The pointer rests on the middle of the lowest tile whose middle is in sight.
            QPoint from;
            // There is no break: the tiles come in grid order, so the last one that qualifies is
            // also the lowest.
            for (UniverseTile* tile : screen->tiles()) {
                const QPoint middle = tile->mapTo(viewport, tile->rect().center());
                if (viewport->rect().contains(middle)) from = tile->mapTo(&window, tile->rect().center());
            }
            // Confirms that the point hits a tile itself. If something lay on top, the drag or the
            // wheel would not test the tile's handling at all.
            ASSERT_NE(dynamic_cast<UniverseTile*>(window.childAt(from)), nullptr) << "the pointer is on a tile";
            if (c.drag) {
                dragOn(&window, slowDrag(from, from - QPoint(0, viewport->height() / 2)));
                ASSERT_TRUE(settleScrollers());
                drain(time, 100ms);
                ASSERT_EQ(managerOpened, 0) << "a drag picked a universe";
            } else {
                // The tile gets the wheel first, as under a real pointer.
                wheelAt(&window, from, -120);
                drain(time, 100ms);
            }
        }
        ASSERT_TRUE(lastInSight());
        // The restore button stays below the grid, not over its last tile.
        const QRect restore(
            screen->findChild<QWidget*>(QStringLiteral("restore_last_settings_button"))->mapTo(&window, QPoint()),
            QSize(1, 1));
        // Both points are mapped to the window before they are compared, since the button and the
        // tile have different parents. Only the top edge counts, so the size of 1 by 1 given above
        // is enough.
        EXPECT_GT(restore.top(), last->mapTo(&window, QPoint(0, last->height())).y());
        QTest::mouseClick(last, Qt::LeftButton, {}, last->rect().center());
        drain(time);
        EXPECT_EQ(managerOpened, 1);
        // Opening the preset manager only counted, so whatever is still open has to be closed
        // before the next case uses the window.
        while (OverlayNavigator::of(&window).top() != nullptr) {
            OverlayNavigator::of(&window).pop();
            drain(time);
        }
    }
}

// A grid that fits has nothing to scroll, so the drag stays the tile's: it is still no tap.
TEST_F(UniverseScreenWidgetTest, ADragOnATileOfAGridThatFitsPicksNothing) {
    start({namedPreset(1, "Tavern", "fantasy", "Factory")});
    universeRepository->all = {testUniverse(40, "world")};
    universeBloc->add(UniverseLoadEvent());
    drain(time);
    window.resize(1280, 720);
    managerOpened = 0;
    auto* screen = new UniverseScreen(false, true, services());
    Task<RouteResult> shown = UniverseScreen::show(&window, screen);
    drain(time);
    ASSERT_EQ(screen->tiles().size(), 1u);
    UniverseTile* tile = screen->tiles().front();
    const QPoint from = tile->mapTo(&window, tile->rect().center());
    // Starts in the middle and moves up a third of the height, less than the half that separates
    // it from the edge. The release therefore still falls on the tile, and only the distance moved
    // tells it from a tap.
    dragOn(&window, slowDrag(from, from - QPoint(0, tile->height() / 3)));
    drain(time, 100ms);
    EXPECT_EQ(managerOpened, 0) << "a drag picked a universe";
    // A plain click afterwards must still pick the universe, so the drag has not left the tile
    // stuck in a pressed state.
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    drain(time);
    EXPECT_EQ(managerOpened, 1);
    while (OverlayNavigator::of(&window).top() != nullptr) {
        OverlayNavigator::of(&window).pop();
        drain(time);
    }
}

// --- The main menu --------------------------------------------------------------------

class MainMenuWidgetTest : public MenusStoreFixture {
protected:
    // Starts with "fantasy" selected and its factory preset playing, so the menu has both names to
    // show once it is unlocked.
    void SetUp() override {
        MenusStoreFixture::SetUp();
        seed(1, "Tavern", "fantasy", "Factory");
        startHolders({fantasy});
        play(fantasy, 1);
        ASSERT_NE(playing(), nullptr);
    }
    // Collects what the menu needs, with the openers replaced by entries in a list, so a test sees
    // which page was asked for and in what order.
    MainMenuDependencies dependencies() {
        MainMenuDependencies d;
        d.update = update;
        d.universes = universeBloc;
        d.selection = manager;
        // Reads the member when the menu asks, not when the dependencies are built.
        d.demoEnabled = [this] { return demo; };
        d.openUniverse = [this](const QWidget*) { opened.push_back("universe"); };
        d.openPresets = [this](const QWidget*, std::function<void()>) { opened.push_back("presets"); };
        d.openSkins = [this](const QWidget*, std::function<void()>) { opened.push_back("skins"); };
        d.screens.quitDemoButton = [] { return new QWidget; };
        return d;
    }
    // Opens the drawer at the given window size and returns its menu. The task is kept in the
    // fixture because it outlives this call; a second open() replaces it, and then only the newer
    // drawer can be followed.
    MainMenuScreen* open(QSize size) {
        window->resize(size);
        auto* drawer = new DrawerScreen(dependencies());
        route = DrawerScreen::open(window.get(), drawer);
        settle(100ms);
        return drawer->menu();
    }
    // Clicks the middle of the widget with that object name. A failed ASSERT leaves only this
    // helper, not the test that called it, so later lines of the test still run.
    void click(const QString& key) {
        QWidget* target = window->findChild<QWidget*>(key);
        ASSERT_NE(target, nullptr) << key.toStdString();
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
        settle(100ms);
    }
    Universe fantasy = testUniverse(1, "fantasy");
    std::shared_ptr<IdleContentUpdate> update = std::make_shared<IdleContentUpdate>(IMenuContentUpdate::Phase::idle);
    Task<RouteResult> route;
    bool demo = false;
    std::vector<std::string> opened;
};

// While the update is idle, before its check has ended, both labels show a placeholder and clicks
// lead nowhere. The same three clicks work after the phase becomes completed, with the menu open
// all the time.
TEST_F(MainMenuWidgetTest, TheSelectionIsLockedUntilTheStartUpCheckHasEnded) {
    MainMenuScreen* menu = open(QSize(375, 667));
    EXPECT_EQ(menu->universeLabel(), "updating...");
    EXPECT_EQ(menu->presetLabel(), "updating...");
    click(QStringLiteral("menu_universe_button_key"));
    click(QStringLiteral("menu_presets_button_key"));
    click(QStringLiteral("menu_skins_button_key"));
    EXPECT_TRUE(opened.empty());

    // The open menu has to follow the change by itself; it is not opened again.
    update->setPhase(IMenuContentUpdate::Phase::completed);
    settle(100ms);
    EXPECT_EQ(menu->universeLabel(), "fantasy");
    EXPECT_EQ(menu->presetLabel(), "Tavern");
    click(QStringLiteral("menu_universe_button_key"));
    click(QStringLiteral("menu_presets_button_key"));
    click(QStringLiteral("menu_skins_button_key"));
    EXPECT_EQ(opened, (std::vector<std::string>{"universe", "presets", "skins"}));
}

TEST_F(MainMenuWidgetTest, ABackgroundDownloadLeavesTheSelectionFreeAndOffersItsPage) {
    // Set before opening, so the menu is built in this phase from the start.
    update->setPhase(IMenuContentUpdate::Phase::backgroundDownload);
    MainMenuScreen* menu = open(QSize(375, 667));
    EXPECT_FALSE(menu->isSelectionLocked());
    EXPECT_EQ(menu->universeLabel(), "fantasy");
    EXPECT_EQ(window->findChild<RoundTextButtonV2*>(QStringLiteral("menu_content_update_button_key")) != nullptr, true);
    click(QStringLiteral("menu_content_update_button_key"));
    // During the download the entry resumes the running update and must not start a second one.
    // After completion the same entry starts a new update, as the last check shows.
    EXPECT_EQ(update->resumes, 1);
    EXPECT_EQ(update->starts, 0);
    update->setPhase(IMenuContentUpdate::Phase::completed);
    settle(100ms);
    click(QStringLiteral("menu_content_update_button_key"));
    EXPECT_EQ(update->starts, 1);
}

TEST_F(MainMenuWidgetTest, DemoModeHidesLoginAndPutsQuitDemoSecond) {
    // Set before open(), since the entries are laid out when the menu is built.
    demo = true;
    MainMenuScreen* menu = open(QSize(375, 667));
    const std::vector<QString> keys = menu->entryKeys();
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[1], "demo_mode_quit_button_key");
    EXPECT_EQ(std::count(keys.begin(), keys.end(), QStringLiteral("login_button_key")), 0);
    // The label keeps its text although the login entry is no longer in the list.
    EXPECT_EQ(menu->accountLabel(), "Login");
}

// The column width is worked out anew as the window changes, and the landscape layout itself can
// be left again by a resize.
TEST_F(MainMenuWidgetTest, LandscapeColumnsFollowTheWindow) {
    MainMenuScreen* menu = open(QSize(800, 600));
    EXPECT_TRUE(menu->isLandscape());
    EXPECT_EQ(menu->buttonWidth(), 346.0);
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("menu_presets_button_key"))->width(), 346);
    window->resize(2000, 1000);
    settle(100ms);
    // The width does not simply scale: a window 2.5 times as wide as 800 would give 865 by
    // proportion, but the column stays at 440.
    EXPECT_EQ(menu->buttonWidth(), 440.0);
    window->resize(1000, 400);
    settle(100ms);
    // This window is far wider than it is high and still does not count as landscape, so the
    // proportions alone do not decide. Outside landscape there is no column width.
    EXPECT_FALSE(menu->isLandscape());
    EXPECT_EQ(menu->buttonWidth(), std::nullopt);
}

TEST_F(MainMenuWidgetTest, EdgeGradientsShowOnlyWhereTheListContinues) {
    update->setPhase(IMenuContentUpdate::Phase::completed);
    MainMenuScreen* menu = open(QSize(375, 667));
    EXPECT_TRUE(menu->atTop());
    EXPECT_FALSE(menu->atEnd());
    menu->scrollTo(100);
    EXPECT_FALSE(menu->atTop());
    EXPECT_FALSE(menu->atEnd());
    // Far beyond the end of the list, so it stands for "to the end" without knowing the list's
    // length.
    menu->scrollTo(100000);
    EXPECT_TRUE(menu->atEnd());
    // A window high enough for the whole list: it is at the top and at the end together, so
    // neither edge gets a gradient.
    MainMenuScreen* tall = open(QSize(1920, 1400));
    EXPECT_TRUE(tall->atTop());
    EXPECT_TRUE(tall->atEnd());
}

// Grown from a small window, the menu kept its small-window offset: its top stayed cut off
// with nothing left to scroll.
TEST_F(MainMenuWidgetTest, AfterTheWindowGrowsTheMenuIsScrolledBackWithinItsList) {
    update->setPhase(IMenuContentUpdate::Phase::completed);
    MainMenuScreen* menu = open(QSize(375, 667));
    menu->scrollTo(100000);
    // Makes sure that there is an offset to take back; from zero the check after the resize would
    // pass without any work.
    ASSERT_GT(menu->scrollOffset(), 0);
    window->resize(1920, 1400);
    settle(100ms);
    EXPECT_EQ(menu->scrollOffset(), 0);
    EXPECT_TRUE(menu->atTop());
    QWidget* first = window->findChild<QWidget*>(QStringLiteral("menu_universe_button_key"));
    ASSERT_NE(first, nullptr);
    // Measured in the menu's own coordinates, so this would fail for an entry pushed up beyond the
    // top edge.
    EXPECT_GE(first->mapTo(menu, QPoint()).y(), 56);
}

// The store entry showed a painted stand-in: the program handed no picture in.
TEST_F(MainMenuWidgetTest, TheStoreEntryShowsTheBundledPicture) {
    open(QSize(1280, 720));
    // The cast gives null both when no such widget exists and when it is of another type, so the
    // one assertion covers both.
    auto* store = dynamic_cast<PictureButton*>(window->findChild<QWidget*>(QStringLiteral("visit_store")));
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->picture().isNull());
    EXPECT_GT(store->picture().width(), store->picture().height());
}

TEST_F(MainMenuWidgetTest, TheCloseButtonClosesTheDrawer) {
    open(QSize(1280, 720));
    click(QStringLiteral("menu_exit_button_key"));
    EXPECT_TRUE(route.isDone());
}

TEST_F(MainMenuWidgetTest, TheContentLibraryEntryOpensTheOverviewOverTheMenu) {
    // Does not use open(), because the content library entry has to be put into the dependencies
    // before the drawer is built.
    window->resize(QSize(1280, 720));
    auto aliases = std::make_shared<MemoryAliasStore>();
    aliases->aliases = {ambienceAlias("RAIN01", "Rain", "fantasy")};
    MainMenuDependencies d = dependencies();
    d.screens.contentLibrary = contentLibraryMenuEntry(
        {std::make_shared<AliasRepository>(aliases), universeBloc, std::filesystem::path(home) / "content"});
    auto* drawer = new DrawerScreen(d);
    route = DrawerScreen::open(window.get(), drawer);
    settle(100ms);
    click(QStringLiteral("menu_content_library_key"));
    // Exactly one overview may be found under the window, so the click neither failed nor opened
    // it twice.
    const std::vector<ContentLibraryScreen*> shown = lw::descendantsOf<ContentLibraryScreen>(window.get());
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_FALSE(shown[0]->isLoading());
    EXPECT_EQ(shown[0]->tiles().front()->category(), ContentLibraryCategory::global);
    // The only alias is tagged for fantasy and still counts here, so the first tile covers the
    // assets of the universes as well.
    EXPECT_EQ(shown[0]->tiles().front()->countText(), "1 Asset");
    // The drawer's route is still running, so closing the overview leads back to the menu.
    EXPECT_FALSE(route.isDone());
}

}  // namespace
}  // namespace lw::test

namespace lw::test {
namespace {

class MenuSnackBarWidgetTest : public AppTest {};

// A notice and a menu message are one snack bar: the later replaces the earlier, and it is
// painted in the theme's snack-bar colour at the foot of the window.
TEST_F(MenuSnackBarWidgetTest, NoticesAndMessagesShareTheThemesSnackBar) {
    QWidget window;
    window.resize(640, 480);
    // Lets the window count as shown, with layout and painting, without appearing on a screen.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    // Goes in through the notice sink and is read back through the menu's own function, which
    // shows that both use the same bar.
    noticeSink().showNotice(&window, QStringLiteral("Logged out."), kLongNoticeMs);
    EXPECT_EQ(shownMenuMessage(&window), QStringLiteral("Logged out."));
    showMenuMessage(&window, QStringLiteral("Could not delete last preset"));
    EXPECT_EQ(shownMenuSnackBar(&window), QStringLiteral("Could not delete last preset"));
    int shown = 0;
    QWidget* bar = nullptr;
    // Only direct children are searched, and hidden ones are skipped, because a replaced bar may
    // still exist for a while.
    for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->objectName() == QStringLiteral("menu_snack_bar") && !child->isHidden()) {
            ++shown;
            bar = child;
        }
    }
    ASSERT_EQ(shown, 1);
    // The window is 480 high, so the bar's lower edge has to lie below 440.
    EXPECT_GT(bar->geometry().bottom(), window.height() - 40);
    const QImage picture = window.grab().toImage();
    // A point 20 pixels in from the left edge at mid-height, which keeps clear of the bar's outer
    // edge.
    const QPoint inside = bar->geometry().center() + QPoint(-bar->width() / 2 + 20, 0);
    // The grabbed image is in device pixels, so the point is scaled by the ratio first. The alpha
    // byte is masked off on both sides, as only the colour is compared.
    EXPECT_EQ(picture.pixelColor(inside * picture.devicePixelRatio()).rgb() & 0xFFFFFF, MainColors::middle2 & 0xFFFFFF);
}

}  // namespace
}  // namespace lw::test

namespace lw::test {
namespace {

using namespace std::chrono_literals;

class PressablePictureWidgetTest : public AppTest {
protected:
    // Moves the clock a frame at a time, running what each frame wakes.
    void advance(std::chrono::milliseconds span) {
        // Spans are rounded up to whole frames of 16 ms: 48 ms are 3 frames and 80 ms are 5.
        // Together they make 128 ms, past the 110 ms that the animation takes.
        for (std::chrono::milliseconds run{0}; run < span; run += 16ms) {
            // The clock moves first and the woken work runs after it, so each frame sees its new
            // time.
            time.advance(16ms);
            Dispatcher::instance().runPending();
        }
    }
};

// A hover and a press move the veil, the shadow and the scale part of the way over the
// first half of their 110 ms, and reach the new look only at its end.
TEST_F(PressablePictureWidgetTest, TheVeilTheShadowAndTheScaleRunOverTheirTimeFromTheLookShown) {
    int taps = 0;
    PressablePicture picture([](QPainter& p, const QRectF& box) { p.fillRect(box, Qt::red); }, [&taps] { ++taps; }, 10,
                             true);
    picture.resize(200, 120);
    picture.show();
    EXPECT_EQ(picture.veil().alpha(), 0);
    EXPECT_DOUBLE_EQ(picture.shadowOffset(), 5);

    QEnterEvent enter(QPointF(100, 60), QPointF(100, 60), QPointF(100, 60));
    QApplication::sendEvent(&picture, &enter);
    EXPECT_EQ(picture.veil().alpha(), 0) << "nothing jumps";
    advance(48ms);
    // After 48 of 110 ms the veil is on its way from 0 to 31. The bounds are wide, so the test
    // does not fix the exact easing curve.
    EXPECT_GT(picture.veil().alpha(), 5);
    EXPECT_LT(picture.veil().alpha(), 26);
    advance(80ms);
    EXPECT_EQ(picture.veil(), QColor(255, 255, 255, 31));

    QTest::mousePress(&picture, Qt::LeftButton, {}, QPoint(100, 60));
    EXPECT_EQ(picture.veil(), QColor(255, 255, 255, 31)) << "the press starts from the hover's look";
    advance(48ms);
    const QColor veil = picture.veil();
    // The veil goes from white to black, so a red value strictly between 0 and 255 shows that the
    // colour itself is blended and not only its alpha.
    EXPECT_GT(veil.red(), 0);
    EXPECT_LT(veil.red(), 255);
    // Scale, shadow offset and blur must all be between their ends at the same moment, so they run
    // together with the veil.
    EXPECT_GT(picture.scale(), 0.985);
    EXPECT_LT(picture.scale(), 1.0);
    EXPECT_GT(picture.shadowOffset(), 1);
    EXPECT_LT(picture.shadowOffset(), 5);
    EXPECT_GT(picture.shadowBlur(), 4);
    EXPECT_LT(picture.shadowBlur(), 12);
    advance(80ms);
    EXPECT_EQ(picture.veil(), QColor(0, 0, 0, 64));
    EXPECT_DOUBLE_EQ(picture.scale(), 0.985);
    EXPECT_DOUBLE_EQ(picture.shadowOffset(), 1);
    EXPECT_DOUBLE_EQ(picture.shadowBlur(), 4);

    QTest::mouseRelease(&picture, Qt::LeftButton, {}, QPoint(100, 60));
    // The tap counts on release, without waiting for the way back to finish.
    EXPECT_EQ(taps, 1);
    advance(48ms);
    // The picture grows back gradually as well, from the pressed 0.985 to 1.
    EXPECT_GT(picture.scale(), 0.985);
    EXPECT_LT(picture.scale(), 1.0);
    advance(80ms);
    EXPECT_DOUBLE_EQ(picture.scale(), 1.0);
    EXPECT_EQ(picture.veil(), QColor(255, 255, 255, 31)) << "still hovered";
}

}  // namespace
}  // namespace lw::test
