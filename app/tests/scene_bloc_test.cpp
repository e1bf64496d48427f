/*
 * Drives a SceneBloc joined to a PresetBloc, a UniverseBloc and a SceneRepository over a fake
 * store, and checks which states it emits and what is saved to the preset. Events are added,
 * time.flush() lets them take effect, and each emitted state lands in `seen` as a short text.
 * start() must run before a test uses the blocs, because SetUp() fills only the store and the
 * universe list. The table tests call TearDown() and SetUp() by hand between cases, while the
 * fakes and `seen` live on in the fixture.
 */
#include "presets/scene_bloc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection_fakes.h"
#include "test_support.h"

namespace lw::test {
namespace {

// Ids start from 100 + n, which keeps them apart from the preset's testUuid(1); n is also the list
// position. scene(4, "D") thus has the id testUuid(104) and position 4.
SceneConfigRef scene(int n, const std::string& name) {
    return std::make_shared<const SceneConfig>(UuidValue(testUuid(100 + n)), name, n,
                                               Parameters(1, "relaxed", "neutral", 0.5, {}, 1.0, {0.3, 0.3, 0.4}),
                                               DateTime::parse("2025-03-04T05:06:07.000Z"));
}

std::string sceneBlocDescribe(const SceneStatePtr& state) {
    const auto* loaded = dynamic_cast<const SceneLoadedState*>(state.get());
    if (loaded == nullptr) {
        return "Initial";
    }
    std::string names;
    for (const SceneConfigRef& s : loaded->scenes) {
        names += (names.empty() ? "" : ",") + s->name();
    }
    // Selected and changing states also pass the loaded cast above, so they must be told apart
    // before the fallback to "Loaded".
    if (const auto* selected = dynamic_cast<const SceneSelectedState*>(state.get())) {
        return "Selected[" + names + "]:" + selected->selectedScene->name() + (selected->isGoingToApply ? "!" : "");
    }
    if (dynamic_cast<const SceneChangingState*>(state.get()) != nullptr) {
        return "Changing[" + names + "]";
    }
    return "Loaded[" + names + "]";
}

class SceneBlocTest : public AppTest {
public:
    void SetUp() override {
        AppTest::SetUp();
        PresetData::Fields fields;
        fields.id = UuidValue(testUuid(1));
        fields.defaultDisplayName = "Preset 1";
        fields.scenes = {scene(1, "A"), scene(2, "B"), scene(3, "C")};
        fields.tags = {"category=User", "universe=fantasy"};
        // Replaces the whole record list, so a repeated SetUp() also removes what an earlier table
        // case saved.
        store->records = {PresetData(fields)};
        universeRepository->all = {fantasy};
    }
    void TearDown() override {
        bloc.reset();
        presetBloc.reset();
        universeBloc.reset();
        AppTest::TearDown();
    }

    // Creates the holders; with `selectPreset` the universe's first preset is selected and
    // its scenes loaded before the recording starts.
    void start(bool selectPreset = true) {
        universeBloc = std::make_shared<UniverseBloc>(universeRepository);
        presetBloc = std::make_shared<PresetBloc>(repository, service, sceneRepository, universeBloc);
        bloc = std::make_shared<SceneBloc>(presetBloc, sceneRepository);
        time.flush();
        if (selectPreset) {
            universeBloc->add(UniverseSelectEvent(fantasy));
            time.flush();
        }
        // Calls made while loading are dropped here, and the listener is attached last, so a test
        // sees only what its own events cause.
        repository->calls.clear();
        m_subscription =
            bloc->stream().listen([this](const SceneStatePtr& s) { seen.push_back(sceneBlocDescribe(s)); });
    }

    SceneConfigRef current(int index) const { return sceneRepository->scenes().at(static_cast<std::size_t>(index)); }

    Universe fantasy = testUniverse(1, "fantasy");
    // The repository, the service and the scene repository all work on this store. Initialisers
    // run in declaration order, so it has to stand before them.
    std::shared_ptr<FakePresetStore> store = std::make_shared<FakePresetStore>();
    std::shared_ptr<FakePresetRepository> repository = std::make_shared<FakePresetRepository>(store);
    std::shared_ptr<FakePresetService> service = std::make_shared<FakePresetService>(repository, store);
    std::shared_ptr<SceneRepository> sceneRepository = std::make_shared<SceneRepository>(store);
    std::shared_ptr<FakeUniverseRepository> universeRepository = std::make_shared<FakeUniverseRepository>();
    std::shared_ptr<UniverseBloc> universeBloc;
    std::shared_ptr<PresetBloc> presetBloc;
    std::shared_ptr<SceneBloc> bloc;
    std::vector<std::string> seen;
    Subscription m_subscription;
};

TEST_F(SceneBlocTest, FollowsTheSelectedPreset) {
    start(false);
    universeBloc->add(UniverseSelectEvent(fantasy));
    time.flush();
    // The preset holder's reload after loading its list selects the preset once more; each
    // selection loads the list again.
    ASSERT_FALSE(seen.empty());
    for (const std::string& state : seen) {
        EXPECT_EQ(state, "Loaded[A,B,C]");
    }
    const auto* loaded = dynamic_cast<const SceneLoadedState*>(bloc->state().get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->preset->id().text(), testUuid(1));
}

// Each change emits exactly its own state (the repository's publication of the changed
// list is ignored) and hands the new list to the preset holder.
TEST_F(SceneBlocTest, ChangesEmitTheirOwnStateAndUpdateThePreset) {
    struct Case {
        const char* name;
        bool selectFirst;
        std::function<void(SceneBlocTest&)> send;
        std::vector<std::string> states;
    };
    // SceneReordered takes the old index, then the new one. Moving B from 1 to 0 gives B,A,C;
    // moving A from 0 to 3, the length of the list, puts it last and gives B,C,A. Old index 2 does
    // not fit B, as C stands there, so the order stays A,B,C, yet a state and a save still follow.
    // The moved scene ends up selected in the cases that had a selection before.
    const std::vector<Case> cases = {
        {"create selects the new scene to apply",
         false,
         [](SceneBlocTest& t) { t.bloc->add(SceneCreated(scene(4, "D"))); },
         {"Selected[A,B,C,D]:D!"}},
        {"delete the selected scene",
         true,
         [](SceneBlocTest& t) { t.bloc->add(SceneDeleted(t.current(1))); },
         {"Loaded[A,C]"}},
        {"delete another scene drops the selection",
         true,
         [](SceneBlocTest& t) { t.bloc->add(SceneDeleted(t.current(0))); },
         {"Loaded[B,C]"}},
        {"rename selects without applying",
         false,
         [](SceneBlocTest& t) {
             t.bloc->add(SceneEdited(std::make_shared<const SceneConfig>(
                 t.current(2)->copyWith(SceneConfig::Changes{.name = std::string("Z")}))));
         },
         {"Selected[A,B,Z]:Z"}},
        {"reorder moves and selects the moved scene",
         true,
         [](SceneBlocTest& t) { t.bloc->add(SceneReordered(t.current(1), 1, 0)); },
         {"Selected[B,A,C]:B"}},
        {"reorder with a wrong old index changes nothing but still reports",
         true,
         [](SceneBlocTest& t) { t.bloc->add(SceneReordered(t.current(1), 2, 0)); },
         {"Selected[A,B,C]:B"}},
        {"reorder without selection",
         false,
         [](SceneBlocTest& t) { t.bloc->add(SceneReordered(t.current(0), 0, 3)); },
         {"Loaded[B,C,A]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp() once, so each case tears that down before starting
        // with a fresh record and fresh blocs. Neither call resets `seen`, hence the clear.
        TearDown();
        SetUp();
        seen.clear();
        start();
        if (c.selectFirst) {
            bloc->add(SceneSelected(current(1)));
            time.flush();
            seen.clear();
        }
        c.send(*this);
        time.flush();
        EXPECT_EQ(seen, c.states);
        EXPECT_EQ(repository->calls, (std::vector<std::string>{"editPresetScene Preset 1"}));
        // Later publications are taken again.
        seen.clear();
        // Publishes the unchanged list. One new state shows that the bloc ignored the repository
        // only for its own change and not for good.
        sceneRepository->notifyListeners(sceneRepository->scenes());
        time.flush();
        EXPECT_EQ(seen.size(), 1u);
    }
}

// The default skin reaches the scene holder only as a reload carrying the preset from
// before the change; a later scene change must not write that older preset back.
TEST_F(SceneBlocTest, ASceneChangeAfterTheDefaultSkinKeepsTheRecordsSkin) {
    struct Case {
        const char* name;
        std::function<void(SceneBlocTest&)> send;
        std::vector<std::string> scenes;
    };
    const std::vector<Case> cases = {
        {"create", [](SceneBlocTest& t) { t.bloc->add(SceneCreated(scene(4, "D"))); }, {"A", "B", "C", "D"}},
        {"rename",
         [](SceneBlocTest& t) {
             t.bloc->add(SceneEdited(std::make_shared<const SceneConfig>(
                 t.current(0)->copyWith(SceneConfig::Changes{.name = std::string("Z")}))));
         },
         {"Z", "B", "C"}},
        {"delete", [](SceneBlocTest& t) { t.bloc->add(SceneDeleted(t.current(1))); }, {"A", "C"}},
        {"reorder", [](SceneBlocTest& t) { t.bloc->add(SceneReordered(t.current(2), 2, 0)); }, {"C", "A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The skin goes into the record before start(), so the blocs load a preset whose older
        // skin could later be written back.
        PresetData::Changes skinned;
        skinned.skinAliasProductionCode = std::string("SKIN-A1");
        store->records[0] = store->records[0].copyWith(std::move(skinned));
        start();
        presetBloc->add(PresetDefaultSkinSelectedEvent());
        time.flush();
        // The new skin must be in the store before the scene changes, or the comparison further
        // down would prove nothing.
        ASSERT_EQ(store->find(testUuid(1))->skinAliasProductionCode(), std::optional<std::string>(""));
        c.send(*this);
        time.flush();
        const std::optional<PresetData> record = store->find(testUuid(1));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->skinAliasProductionCode(), std::optional<std::string>(""));
        std::vector<std::string> names;
        for (const SceneConfigRef& stored : record->scenes()) {
            names.push_back(stored->name());
        }
        EXPECT_EQ(names, c.scenes);
    }
}

// The holder's states as the board and the playback controls take them: each choice of a
// scene to apply is applied once, however many lists the change publishes afterwards.
TEST_F(SceneBlocTest, EachSceneToApplyReachesTheAppliersOnce) {
    start();
    // A republished list can repeat a state that still carries the apply mark, so one gate has to
    // follow the whole sequence. It gives null when there is nothing new to apply.
    SceneApplyGate gate;
    std::vector<std::string> applied;
    Subscription appliers = bloc->stream().listen([&](const SceneStatePtr& s) {
        if (const SceneConfigRef scene = gate.sceneToApply(s)) applied.push_back(scene->name());
    });
    bloc->add(SceneCreated(scene(4, "D")));
    time.flush();
    EXPECT_EQ(applied, (std::vector<std::string>{"D"}));
    // A change of the preset elsewhere publishes the list again.
    repository->publish();
    time.flush();
    EXPECT_EQ(applied, (std::vector<std::string>{"D"}));
    // Choosing the selected scene again applies it again; a rename applies nothing.
    bloc->add(SceneSelected(current(3), true));
    time.flush();
    bloc->add(SceneEdited(
        std::make_shared<const SceneConfig>(current(3)->copyWith(SceneConfig::Changes{.name = std::string("D2")}))));
    time.flush();
    bloc->add(SceneSelected(current(0), true));
    time.flush();
    // The first D comes from creating it, the second from choosing it again, and A from the last
    // choice.
    EXPECT_EQ(applied, (std::vector<std::string>{"D", "D", "A"}));
}

TEST_F(SceneBlocTest, SelectingAgainPassesThroughTheChangingState) {
    start();
    // Both events are added before the flush. The first finds no selection and goes straight to
    // the selected state; the second names the scene already selected, so a changing state
    // separates two otherwise equal ones.
    bloc->add(SceneSelected(current(0), true));
    bloc->add(SceneSelected(current(0), true));
    time.flush();
    EXPECT_EQ(seen, (std::vector<std::string>{"Selected[A,B,C]:A!", "Changing[A,B,C]", "Selected[A,B,C]:A!"}));
}

TEST_F(SceneBlocTest, ANewListKeepsTheSelectionWhileTheSceneSurvives) {
    start();
    bloc->add(SceneSelected(current(1), true));
    time.flush();
    seen.clear();
    // Goes to the repository directly, so the bloc learns of it from the published list. The id is
    // unchanged, so the scene stays selected under its new name and keeps the apply mark.
    sceneRepository->update(current(1)->copyWith(SceneConfig::Changes{.name = std::string("B2")}));
    time.flush();
    EXPECT_EQ(seen, (std::vector<std::string>{"Selected[A,B2,C]:B2!"}));
    sceneRepository->remove(*current(1));
    time.flush();
    EXPECT_EQ(seen.back(), "Loaded[A,C]");
}

TEST_F(SceneBlocTest, ChangesBeforeAnySceneListAreRefused) {
    // No preset is chosen, so the bloc has no list to change, even though the stored preset does
    // hold a scene with this id.
    start(false);
    bloc->add(SceneSelected(scene(1, "A")));
    bloc->add(SceneCreated(scene(1, "A")));
    bloc->add(SceneDeleted(scene(1, "A")));
    bloc->add(SceneEdited(scene(1, "A")));
    bloc->add(SceneReordered(scene(1, "A"), 0, 1));
    time.flush();
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(repository->calls.empty());
}

TEST_F(SceneBlocTest, EditingASceneNoLongerListedStillClearsTheModificationFlag) {
    start();
    // Scene 9 is in no list. The bloc ignores the publication caused by its own change, and an
    // edit that matches nothing must not leave it waiting, or the list published below would be
    // lost.
    bloc->add(SceneEdited(scene(9, "Gone")));
    time.flush();
    seen.clear();
    sceneRepository->notifyListeners(sceneRepository->scenes());
    time.flush();
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace lw::test
