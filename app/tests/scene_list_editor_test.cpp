#include "screens/scene_list_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <set>
#include <typeindex>

#include "fake_secure_store.h"
#include "scene_list_test_support.h"
#include "screens/create_preset_dialog.h"
#include "screens/name_field.h"
#include "screens/save_new_preset_dialog.h"
#include "screens/scene_details_config.h"
#include "screens/scene_dialogs.h"
#include "selection_fakes.h"
#include "storage/persistent_storage.h"
#include "test_support.h"
#include "uikit/buttons.h"
#include "uikit/dialogs.h"
#include "uikit/popup.h"
#include "widget_queries.h"

namespace lw::test {
namespace {

// Stores copies after a delay, as the database and document writes of a real copy take
// time; `hang` keeps a copy from ever finishing.
class SlowPresetService : public FakePresetService {
public:
    using FakePresetService::FakePresetService;
    Task<Preset> tryCreatePreset(Preset preset, std::string name) override {
        co_await delay(hang ? std::chrono::milliseconds(24 * 3600 * 1000) : std::chrono::milliseconds(300));
        co_return co_await FakePresetService::tryCreatePreset(std::move(preset), std::move(name));
    }
    bool hang = false;
};

class SceneListEditorWidgetTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        universeRepository->all = {fantasy};
        window.resize(1280, 720);
        window.show();
        soundboard->situation = situations->situation(SituationId::relaxed);
    }
    void TearDown() override {
        while (navigator().top()) navigator().pop();
        time.flush();
        delete editor;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sceneBloc.reset();
        presetBloc.reset();
        universeBloc.reset();
        AppTest::TearDown();
    }

    void addPreset(int n, const std::string& name, const std::string& category, std::vector<SceneConfigRef> scenes) {
        PresetData::Fields fields;
        fields.id = UuidValue(testUuid(n));
        fields.defaultDisplayName = name;
        fields.scenes = std::move(scenes);
        fields.tags = {"category=" + category, "universe=fantasy"};
        store->records.push_back(PresetData(fields));
    }

    void start() {
        universeBloc = std::make_shared<UniverseBloc>(universeRepository);
        presetBloc = std::make_shared<PresetBloc>(repository, service, sceneRepository, universeBloc);
        sceneBloc = std::make_shared<SceneBloc>(presetBloc, sceneRepository);
        time.flush();
        universeBloc->add(UniverseSelectEvent(fantasy));
        time.flush();
        SceneListEditor::Context context;
        context.sceneBloc = sceneBloc;
        context.presetBloc = presetBloc;
        context.universeBloc = universeBloc;
        context.selectPreset = [this](const Universe&, const Preset& preset) { selected.push_back(preset.name()); };
        context.config = config;
        context.soundboard = soundboard;
        context.situations = situations;
        context.hasLocationAt = [](std::int64_t slot) { return slot != 7; };
        context.developer = true;
        editor = new SceneListEditor(context, &window);
        editor->resize(window.size());
        editor->show();
    }

    OverlayNavigator& navigator() { return OverlayNavigator::of(&window); }
    QWidget* topContent() {
        auto* route = dynamic_cast<DialogRoute*>(navigator().top());
        return route ? route->content() : nullptr;
    }
    template <class T>
    T* top() {
        return dynamic_cast<T*>(topContent());
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const SceneConfigRef& s : sceneRepository->scenes()) found.push_back(s->name());
        return found;
    }
    std::vector<std::string> shownNames() const {
        std::vector<std::string> found;
        for (const SceneConfigRef& s : editor->shownScenes()) found.push_back(s->name());
        return found;
    }
    const PresetData* record(const std::string& name) const {
        for (const PresetData& r : store->records) {
            if (r.defaultDisplayName() == name) return &r;
        }
        return nullptr;
    }
    // A scene created in the factory preset Forest: the list first offers to copy the preset,
    // and the copy is named and saved as "Forest copy".
    void createASceneInTheFactoryForestThroughACopy() {
        addPreset(1, "Forest", "Factory", {sceneListEditorScene(1, "Dawn", "dark")});
        start();
        spawn(editor->lifetime(), [this] { return editor->handleCreateScene(); });
        ASSERT_NE(top<AttentionDialog>(), nullptr);
        navigator().pop(true);
        time.flush();
        // The preset manager's create-preset screen, under the tab title "Create preset".
        auto* copyDialog = top<CreatePresetScreen>();
        ASSERT_NE(copyDialog, nullptr);
        EXPECT_EQ(copyDialog->titleNames(), std::vector<QString>{QStringLiteral("Create preset")});
        copyDialog->panel()->setText("Forest copy");
        copyDialog->panel()->press();
    }

    QWidget window;
    Universe fantasy = testUniverse(1, "fantasy");
    std::shared_ptr<FakePresetStore> store = std::make_shared<FakePresetStore>();
    std::shared_ptr<FakePresetRepository> repository = std::make_shared<FakePresetRepository>(store);
    std::shared_ptr<SlowPresetService> service = std::make_shared<SlowPresetService>(repository, store);
    std::shared_ptr<SceneRepository> sceneRepository = std::make_shared<SceneRepository>(store);
    std::shared_ptr<FakeUniverseRepository> universeRepository = std::make_shared<FakeUniverseRepository>();
    std::shared_ptr<InMemorySecureStore> secureStore = std::make_shared<InMemorySecureStore>();
    PersistentStorage storage{secureStore};
    std::shared_ptr<SceneDetailsConfig> config = std::make_shared<SceneDetailsConfig>(&storage);
    std::shared_ptr<EditorSoundboard> soundboard = std::make_shared<EditorSoundboard>();
    std::shared_ptr<SituationRepository> situations = std::make_shared<SituationRepository>();
    std::shared_ptr<UniverseBloc> universeBloc;
    std::shared_ptr<PresetBloc> presetBloc;
    std::shared_ptr<SceneBloc> sceneBloc;
    SceneListEditor* editor = nullptr;
    std::vector<std::string> selected;
};

TEST_F(SceneListEditorWidgetTest, FiltersKeepMoodsAndScenesWithoutALocation) {
    addPreset(1, "Forest", "User",
              {sceneListEditorScene(1, "A", "dark"), sceneListEditorScene(2, "B", "neutral", 7),
               sceneListEditorScene(3, "C", "bright"), sceneListEditorScene(4, "D", "dark", 7)});
    start();
    struct Case {
        const char* name;
        bool broken, dark, neutral, bright;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"no filter shows every mood", false, false, false, false, {"A", "B", "C", "D"}},
        {"dark and bright hide neutral", false, true, false, true, {"A", "C", "D"}},
        {"neutral only", false, false, true, false, {"B"}},
        {"no location", true, false, false, false, {"B", "D"}},
        {"no location and dark", true, true, false, false, {"D"}},
    };
    for (const Case& c : cases) {
        if (config->filterBroken() != c.broken) config->setFilterBroken(c.broken);
        if (config->filterMoodDark() != c.dark) config->toggleMoodDark();
        if (config->filterMoodNeutral() != c.neutral) config->toggleMoodNeutral();
        if (config->filterMoodBright() != c.bright) config->toggleMoodBright();
        time.flush();
        EXPECT_EQ(shownNames(), c.shown) << c.name;
        EXPECT_EQ(editor->rows().size(), c.shown.size()) << c.name;
    }
}

// The drag reports positions in the shown list; the scene that moves is the dragged one
// and it lands beside the shown row it was dropped at.
TEST_F(SceneListEditorWidgetTest, AReorderWithAFilterOnMovesTheDraggedScene) {
    addPreset(1, "Forest", "User",
              {sceneListEditorScene(1, "A", "dark"), sceneListEditorScene(2, "B", "neutral"),
               sceneListEditorScene(3, "C", "dark"), sceneListEditorScene(4, "D", "neutral"),
               sceneListEditorScene(5, "E", "dark")});
    start();
    config->toggleMoodDark();
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"A", "C", "E"}));
    editor->handleSceneReorder(2, 0);
    time.flush();
    EXPECT_EQ(names(), (std::vector<std::string>{"E", "A", "B", "C", "D"}));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"E", "A", "C"}));
    // Below the last shown row: right after that row.
    editor->handleSceneReorder(0, 3);
    time.flush();
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C", "E", "D"}));
    editor->handleSceneReorder(0, 2);  // A below C
    time.flush();
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "A", "E", "D"}));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"C", "A", "E"}));
}

// Counts the reorder events the scene holder receives.
class ReorderCounter : public BlocObserver {
public:
    void onEvent(const BlocBase&, const ObservedValue& event) override {
        if (event.type == std::type_index(typeid(SceneReordered))) ++reorders;
    }
    int reorders = 0;
};

// The selected row dragged with the mouse: its picture follows the pointer, the slot where
// it lands moves among the rows, the list scrolls while the pointer holds near an edge, and
// the scene lands where it was dropped (a drop where it started is reported as well).
TEST_F(SceneListEditorWidgetTest, ADraggedRowFollowsThePointerScrollsTheListAndLandsWhereDropped) {
    window.resize(375, 667);
    std::vector<SceneConfigRef> scenes;
    for (int i = 0; i < 24; ++i) scenes.push_back(sceneListEditorScene(i + 1, "S" + std::to_string(i), "dark"));
    addPreset(1, "Forest", "User", scenes);
    auto counter = std::make_shared<ReorderCounter>();
    BlocBase::setObserver(counter);
    start();
    auto* list = editor->findChild<QScrollArea*>(QStringLiteral("reorderable_list_view"));
    ASSERT_NE(list, nullptr);
    QWidget* viewport = list->viewport();
    const int viewportHeight = viewport->height();
    const int rowHeight = editor->rows().front()->height();
    ASSERT_GT(24 * rowHeight, viewportHeight + 4 * rowHeight);
    const int visibleRows = viewportHeight / rowHeight;

    struct Case {
        const char* name;
        int from;
        bool startAtTheBottom;  // the list first scrolled to its end
        double dropAt;          // where the pointer goes, as a fraction of the list's height
        int holdMs;             // how long it holds there before the drop
    };
    const Case cases[] = {
        {"down past the visible rows", 1, false, 0.97, 1200},
        {"up from the end of the list", 22, true, 0.03, 1200},
        {"a short way down without holding", 2, false, -1, 0},
        {"back where it started", 3, false, -2, 0},
    };
    for (const Case& c : cases) {
        editor->rows()[static_cast<std::size_t>(c.from)]->tap();
        time.flush();
        // A new state builds a new list; the old one goes at the next deferred delete.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        list = editor->findChild<QScrollArea*>(QStringLiteral("reorderable_list_view"));
        ASSERT_NE(list, nullptr) << c.name;
        viewport = list->viewport();
        if (c.startAtTheBottom) {
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        }
        SceneRow* row = editor->rows()[static_cast<std::size_t>(c.from)];
        ASSERT_TRUE(row->isSelected()) << c.name;
        const std::string name = row->scene()->name();
        const int offsetBefore = editor->scrollOffset();
        const auto at = [&](double viewportY) {
            return row->mapFromGlobal(viewport->mapToGlobal(QPoint(120, static_cast<int>(viewportY))));
        };
        const double start = row->mapTo(viewport, QPoint(0, row->height() / 2)).y();
        const int reordersBefore = counter->reorders;
        QTest::mousePress(row, Qt::LeftButton, {}, at(start));
        EXPECT_EQ(editor->dragProxy(), nullptr) << c.name;  // a press alone lifts nothing
        double target = c.dropAt * viewportHeight;
        if (c.dropAt == -1) target = start + 1.6 * rowHeight;
        if (c.dropAt == -2) target = start;
        // Through the rows in small steps, as a hand moves; the picture stays under the pointer.
        const double step = (target - start) / 8;
        QTest::mouseMove(row, at(start + (step == 0 ? 20 : step)));
        for (int i = 1; i <= 8; ++i) {
            QTest::mouseMove(row, at(start + step * i));
            ASSERT_NE(editor->dragProxy(), nullptr) << c.name;
            const double proxyTop = editor->dragProxy()->geometry().top();
            // The selected row, with its action buttons, is taller than the others.
            const double wanted =
                std::clamp(start + step * i - row->height() / 2.0, 0.0, double(viewportHeight - row->height()));
            EXPECT_NEAR(proxyTop, wanted, 1.5) << c.name << " step " << i;
        }
        time.advance(std::chrono::milliseconds(c.holdMs));
        const int landing = editor->dropIndex();
        ASSERT_GE(landing, 0) << c.name;
        // The slot shows where the row will land: under the picture.
        const QRect slot(row->mapTo(viewport, QPoint(0, 0)), row->size());
        EXPECT_LE(std::abs(slot.center().y() - editor->dragProxy()->geometry().center().y()), rowHeight / 2 + 1)
            << c.name;
        if (c.holdMs > 0 && !c.startAtTheBottom) {
            EXPECT_GT(editor->scrollOffset(), offsetBefore) << c.name;
            EXPECT_GE(landing, visibleRows + 2) << c.name;
        } else if (c.holdMs > 0) {
            EXPECT_LT(editor->scrollOffset(), offsetBefore) << c.name;
            EXPECT_LE(landing, c.from - visibleRows - 2) << c.name;
        } else {
            EXPECT_EQ(editor->scrollOffset(), offsetBefore) << c.name;
        }
        if (c.dropAt == -1) {
            EXPECT_EQ(landing, c.from + 2) << c.name;
        }
        if (c.dropAt == -2) {
            EXPECT_EQ(landing, c.from) << c.name;
        }
        QTest::mouseRelease(row, Qt::LeftButton, {}, at(target));
        time.flush();
        EXPECT_EQ(editor->dragProxy(), nullptr) << c.name;
        EXPECT_EQ(counter->reorders, reordersBefore + 1) << c.name;
        ASSERT_EQ(names().at(static_cast<std::size_t>(landing)), name) << c.name;
        EXPECT_EQ(shownNames().at(static_cast<std::size_t>(landing)), name) << c.name;
        // A drag re-applies nothing, and the list stays where it was scrolled to.
        const auto* state = dynamic_cast<const SceneSelectedState*>(sceneBloc->state().get());
        ASSERT_NE(state, nullptr) << c.name;
        EXPECT_FALSE(state->isGoingToApply) << c.name;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        viewport = editor->findChild<QScrollArea*>(QStringLiteral("reorderable_list_view"))->viewport();
        SceneRow* landed = editor->rows()[static_cast<std::size_t>(landing)];
        EXPECT_TRUE(viewport->rect().intersects(QRect(landed->mapTo(viewport, QPoint(0, 0)), landed->size())))
            << c.name;
    }
    BlocBase::setObserver(nullptr);
}

TEST_F(SceneListEditorWidgetTest, AReorderWithoutFilterAndOutOfRangeIndices) {
    addPreset(1, "Forest", "User",
              {sceneListEditorScene(1, "A", "dark"), sceneListEditorScene(2, "B", "dark"),
               sceneListEditorScene(3, "C", "dark")});
    start();
    editor->handleSceneReorder(0, 3);
    time.flush();
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "A"}));
    std::vector<std::string> seen;
    Subscription s = sceneBloc->stream().listen([&](const SceneStatePtr&) { seen.push_back("state"); });
    editor->handleSceneReorder(3, 0);
    editor->handleSceneReorder(-1, 0);
    time.flush();
    EXPECT_TRUE(seen.empty());
}

// A drag of the selected row with real pointer events: dropped where it started it is still
// a finished drag, which the holder gets and which leaves the order as it was; dropped below
// the next row it moves the scene there.
TEST_F(SceneListEditorWidgetTest, ADragDroppedWhereItStartedIsReportedAndKeepsTheOrder) {
    window.resize(375, 667);  // the dragged row's picture stays inside the list's viewport
    addPreset(1, "Forest", "User",
              {sceneListEditorScene(1, "A", "dark"), sceneListEditorScene(2, "B", "dark"),
               sceneListEditorScene(3, "C", "dark")});
    start();
    ASSERT_EQ(editor->rows().size(), 3u);
    const auto rowNamed = [&](const std::string& name) -> SceneRow* {
        for (SceneRow* row : editor->rows()) {
            if (row->scene()->name() == name) return row;
        }
        return nullptr;
    };
    QTest::mouseClick(rowNamed("A"), Qt::LeftButton, {}, QPoint(40, 10));
    time.flush();
    std::vector<std::string> seen;
    Subscription s = sceneBloc->stream().listen([&](const SceneStatePtr&) { seen.push_back("state"); });
    // The dragged row moves in the layout under the pointer, so every point is aimed in the
    // screen's coordinates fixed before the drag.
    const auto drag = [&](QWidget* row, QPoint globalTo) {
        const QPoint from(40, 10);
        QTest::mousePress(row, Qt::LeftButton, {}, from);
        QTest::mouseMove(row, from + QPoint(0, 8));  // past the lift threshold
        // Then on in small steps, as a hand moves.
        const QPoint start = row->mapToGlobal(from + QPoint(0, 8));
        for (int i = 1; i <= 8; ++i) {
            QTest::mouseMove(row, row->mapFromGlobal(start + (globalTo - start) * i / 8));
        }
        QTest::mouseRelease(row, Qt::LeftButton, {}, row->mapFromGlobal(globalTo));
        time.flush();
    };
    SceneRow* a = rowNamed("A");
    ASSERT_NE(a, nullptr);
    drag(a, a->mapToGlobal(QPoint(40, 12)));
    EXPECT_EQ(seen.size(), 1u) << "the drop where it started reaches the holder";
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
}

// A scene row is selected, and its scene applied, by the primary button only.
TEST_F(SceneListEditorWidgetTest, ARightOrMiddleClickOnASceneRowSelectsNothing) {
    addPreset(1, "Forest", "User", {sceneListEditorScene(1, "A", "dark"), sceneListEditorScene(2, "B", "dark")});
    start();
    ASSERT_EQ(editor->rows().size(), 2u);
    std::vector<std::string> seen;
    Subscription s = sceneBloc->stream().listen([&](const SceneStatePtr&) { seen.push_back("state"); });
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseClick(editor->rows().back(), button, {}, QPoint(40, 10));
        time.flush();
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(editor->rows().back()->isSelected());
    QTest::mouseClick(editor->rows().back(), Qt::LeftButton, {}, QPoint(40, 10));
    time.flush();
    EXPECT_FALSE(seen.empty());
    EXPECT_TRUE(editor->rows().back()->isSelected());
}

// While dragged, the lifted row is the row on the list's dark face: its name stands light on
// dark and can be read, not white on a white bar.
TEST_F(SceneListEditorWidgetTest, TheLiftedRowShowsItsNameLightOnDark) {
    window.resize(375, 667);
    addPreset(1, "Forest", "User",
              {sceneListEditorScene(1, "Dungeon Depths", "dark"), sceneListEditorScene(2, "B", "dark")});
    start();
    SceneRow* row = editor->rows().front();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, 10));
    time.flush();
    row = editor->rows().front();
    ASSERT_TRUE(row->isSelected());
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(40, 10));
    QTest::mouseMove(row, QPoint(40, 30));
    ASSERT_NE(editor->dragProxy(), nullptr);
    const QImage shot = const_cast<QWidget*>(editor->dragProxy())->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The name's line, at the row's left inset, holds light strokes...
    const QRect name(30, 12, 120, std::max(1, shot.height() - 24));
    EXPECT_GT(test::brightPixelsIn(shot, name, 180), 20);
    // ...on a face that is dark across the row: the band above the name, inside the row's
    // top margin, from edge to edge.
    const QRect face(0, 3, shot.width(), 9);
    EXPECT_EQ(test::brightPixelsIn(shot, face, 120), 0);
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(40, 30));
    time.flush();
}

TEST_F(SceneListEditorWidgetTest, CreateInAUserPresetAppendsTheSceneSelectedToApply) {
    addPreset(1, "Forest", "User",
              {sceneListEditorScene(1, "Scene #3", "dark"), sceneListEditorScene(2, "Scene #4", "dark")});
    start();
    spawn(editor->lifetime(), [this] { return editor->handleCreateScene(); });
    auto* dialog = top<CreateSceneDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameField()->text(), "Scene #5");
    dialog->save();
    time.flush();
    EXPECT_EQ(names(), (std::vector<std::string>{"Scene #3", "Scene #4", "Scene #5"}));
    const auto* state = dynamic_cast<const SceneSelectedState*>(sceneBloc->state().get());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->selectedScene->name(), "Scene #5");
    EXPECT_TRUE(state->isGoingToApply);
    EXPECT_EQ(state->selectedScene->parameters().buttonIndex(), 3);
    EXPECT_EQ(state->selectedScene->parameters().mood(), "bright");
    EXPECT_EQ(navigator().top(), nullptr);
}

// The copy of a factory preset is stored and selected in the background; the create scene
// dialog opens only once the scene holder holds the copy, so the new scene lands there.
TEST_F(SceneListEditorWidgetTest, TheFactoryCreateFlowWaitsForTheCopyBeforeNamingTheScene) {
    ASSERT_NO_FATAL_FAILURE(createASceneInTheFactoryForestThroughACopy());
    time.flush();
    EXPECT_EQ(top<CreateSceneDialog>(), nullptr) << "the copy is still being stored";
    time.advance(std::chrono::seconds(1));
    auto* sceneDialog = top<CreateSceneDialog>();
    ASSERT_NE(sceneDialog, nullptr);
    sceneDialog->save();
    time.flush();
    ASSERT_NE(record("Forest copy"), nullptr);
    EXPECT_EQ(record("Forest copy")->scenes().size(), 2u);
    EXPECT_EQ(record("Forest")->scenes().size(), 1u);
    EXPECT_EQ(selected, (std::vector<std::string>{"Forest copy"}));
}

// Selecting the copy makes the board, and the list with it, anew, often while the name
// dialog still shows: the scene named there is saved all the same.
TEST_F(SceneListEditorWidgetTest, ASceneNamedAfterTheListWentWithTheCopysSelectionIsSaved) {
    ASSERT_NO_FATAL_FAILURE(createASceneInTheFactoryForestThroughACopy());
    time.advance(std::chrono::seconds(1));
    QPointer<CreateSceneDialog> sceneDialog = top<CreateSceneDialog>();
    ASSERT_FALSE(sceneDialog.isNull());

    delete editor;
    editor = nullptr;
    time.flush();
    ASSERT_FALSE(sceneDialog.isNull()) << "the dialog outlives the list";
    sceneDialog->save();
    time.flush();
    ASSERT_NE(record("Forest copy"), nullptr);
    EXPECT_EQ(record("Forest copy")->scenes().size(), 2u);
    EXPECT_EQ(record("Forest")->scenes().size(), 1u);
}

TEST_F(SceneListEditorWidgetTest, ACopyThatIsNeverSelectedEndsTheFlowWithAMessage) {
    service->hang = true;
    createASceneInTheFactoryForestThroughACopy();
    time.advance(std::chrono::seconds(21));
    auto* failure = top<AttentionDialog>();
    ASSERT_NE(failure, nullptr);
    bool found = false;
    for (QLabel* label : failure->findChildren<QLabel*>()) {
        found = found || label->text() == "The copy of the preset could not be created. Please try again.";
    }
    EXPECT_TRUE(found);
    navigator().pop(true);
    time.flush();
    EXPECT_EQ(navigator().top(), nullptr);
    EXPECT_TRUE(selected.empty());
}

TEST_F(SceneListEditorWidgetTest, AnswersOtherThanYesEndTheFactoryFlow) {
    addPreset(1, "Forest", "Factory", {sceneListEditorScene(1, "Dawn", "dark")});
    start();
    for (bool closeCopyDialog : {false, true}) {
        spawn(editor->lifetime(), [this] { return editor->handleCreateScene(); });
        ASSERT_NE(top<AttentionDialog>(), nullptr);
        navigator().pop(closeCopyDialog ? RouteResult(true) : RouteResult(false));
        time.flush();
        if (closeCopyDialog) {
            ASSERT_NE(top<CreatePresetScreen>(), nullptr);
            navigator().pop();
            time.flush();
        }
        EXPECT_EQ(navigator().top(), nullptr) << closeCopyDialog;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"Dawn"}));
}

TEST_F(SceneListEditorWidgetTest, RenameAndDeleteSendTheirEvents) {
    addPreset(1, "Forest", "User", {sceneListEditorScene(1, "A", "dark"), sceneListEditorScene(2, "B", "dark")});
    start();
    const SceneConfigRef first = sceneRepository->scenes().at(0);
    spawn(editor->lifetime(), [this, first] { return editor->handleRenameScene(first); });
    auto* rename = top<SceneRenameDialog>();
    ASSERT_NE(rename, nullptr);
    rename->nameField()->setText("B");
    EXPECT_FALSE(rename->isSaveEnabled());
    rename->nameField()->setText("  Cave ");
    rename->save();
    time.flush();
    EXPECT_EQ(names(), (std::vector<std::string>{"Cave", "B"}));
    EXPECT_EQ(sceneRepository->scenes().at(0)->id(), first->id());
    spawn(editor->lifetime(), [this] { return editor->handleDeleteScene(sceneRepository->scenes().at(1)); });
    auto* remove = top<SceneDeleteDialog>();
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove->yesButton(), Qt::LeftButton, {}, remove->yesButton()->rect().center());
    time.flush();
    EXPECT_EQ(names(), (std::vector<std::string>{"Cave"}));
}

TEST_F(SceneListEditorWidgetTest, TheSelectedRowOfAUserPresetCarriesTheActions) {
    addPreset(1, "Forest", "User", {sceneListEditorScene(1, "A", "dark"), sceneListEditorScene(2, "B", "dark")});
    start();
    EXPECT_EQ(editor->findChild<QWidget*>("edit_scene_button_key"), nullptr);
    editor->rows().at(1)->tap();
    time.flush();
    ASSERT_TRUE(editor->rows().at(1)->isSelected());
    EXPECT_NE(editor->findChild<QWidget*>("edit_scene_button_key"), nullptr);
    EXPECT_NE(editor->findChild<QWidget*>("delete_scene_button_key"), nullptr);
    const std::string id = testUuid(102);
    EXPECT_NE(editor->findChild<QWidget*>(QString::fromStdString("override_scene_button_key_" + id + "_B")), nullptr);
    EXPECT_NE(editor->findChild<QWidget*>(QString::fromStdString(id + "_B")), nullptr);
    const auto* state = dynamic_cast<const SceneSelectedState*>(sceneBloc->state().get());
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->isGoingToApply);
}

}  // namespace
}  // namespace lw::test
