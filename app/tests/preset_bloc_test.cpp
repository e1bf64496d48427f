/*
 * Runs a PresetBloc on fake storage and checks what each event causes, using two logs: the emitted
 * states, shortened to strings in seen, and the calls recorded by the fake service and repository.
 * The fixture's build() wires the blocs, brings them to a chosen starting state, empties the call
 * logs and only then subscribes, so both logs hold just the effects of what a test sends
 * afterwards. Results are read only after time.flush() has let the queued events run. One table
 * covers the handlers from several starting states, and the remaining tests look at ignored
 * events, error wrapping, stored skins and repository publications.
 */
#include "presets/preset_bloc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "selection_fakes.h"
#include "services/lw_exceptions.h"
#include "test_support.h"

namespace lw::test {
namespace {

// The code travels as a tag, so "SKIN-A1" becomes "aliasProductionCode=SKIN-A1". With nullopt the
// skin has no tags at all, which is the case of a skin without a production code.
Skin skinWithCode(std::optional<std::string> code) {
    Skin::Fields fields;
    fields.id = "skin-1";
    fields.name = "Night";
    if (code) {
        fields.tags = {"aliasProductionCode=" + *code};
    }
    return Skin(std::move(fields));
}

// Turns a state into text that can be compared and printed in a failure. "Initial" is the fallback
// for whatever the three casts don't match, a null pointer included, so a new state type would
// show up as "Initial" until it gets its own branch.
std::string presetBlocDescribe(const PresetStatePtr& state) {
    if (const auto* selected = dynamic_cast<const PresetSelectedState*>(state.get())) {
        return "Selected:" + selected->preset.name();
    }
    if (const auto* loaded = dynamic_cast<const PresetLoadedState*>(state.get())) {
        return "Loaded(" + std::to_string(loaded->presets->size()) + ")";
    }
    if (dynamic_cast<const PresetChangedState*>(state.get()) != nullptr) {
        return "Changed";
    }
    return "Initial";
}

// The starting points that build() can produce; a new one needs a branch there and a label in
// startName().
enum class PresetBlocStart { initial, loadedWithoutPresets, selectedUser, selectedFactory, selectedOnlyPreset };

const char* startName(PresetBlocStart start) {
    switch (start) {
        case PresetBlocStart::initial: return "initial";
        case PresetBlocStart::loadedWithoutPresets: return "loaded without presets";
        case PresetBlocStart::selectedUser: return "user preset selected";
        case PresetBlocStart::selectedFactory: return "factory preset selected";
        case PresetBlocStart::selectedOnlyPreset: return "only preset selected";
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets the
    // compiler warn when a new enumerator isn't handled.
    return "?";
}

// The members are public because the table's senders reach them through a plain PresetBlocTest
// reference, which protected access would not allow even from a derived test class.
class PresetBlocTest : public AppTest {
public:
    // Universe "fantasy" holds Preset 1 (user), Preset 2 (factory) and Preset 3 (user);
    // "empty" holds none; "single" holds Preset 7 only.
    void build(PresetBlocStart start) {
        // Record order matters: selecting "fantasy" is expected to land on Preset 1, and deleting
        // that one moves the selection to Preset 2.
        store->records = {testPreset(1, "fantasy"), testPreset(2, "fantasy", "Factory"), testPreset(3, "fantasy"),
                          testPreset(7, "single")};
        universeRepository->all = {fantasy, empty, single};
        universeBloc = std::make_shared<UniverseBloc>(universeRepository);
        bloc = std::make_shared<PresetBloc>(repository, service, sceneRepository, universeBloc);
        time.flush();
        switch (start) {
            case PresetBlocStart::initial: break;
            case PresetBlocStart::loadedWithoutPresets: universeBloc->add(UniverseSelectEvent(empty)); break;
            case PresetBlocStart::selectedUser: universeBloc->add(UniverseSelectEvent(fantasy)); break;
            case PresetBlocStart::selectedFactory:
                universeBloc->add(UniverseSelectEvent(fantasy));
                // The universe has to be loaded, with Preset 1 selected, before the factory preset
                // is picked. A select event that is handled in the initial state has no effect, as
                // the table shows.
                time.flush();
                bloc->add(PresetSelectEvent(preset(2)));
                break;
            case PresetBlocStart::selectedOnlyPreset: universeBloc->add(UniverseSelectEvent(single)); break;
        }
        time.flush();
        // Reaching the starting state already makes calls such as loading presets, so these are
        // dropped to keep them out of the expected lists.
        repository->calls.clear();
        service->calls.clear();
        // Subscribing after the flush keeps the start-up states out of seen. The current state
        // isn't replayed to a new listener: cases without a reaction expect an empty list.
        m_subscription =
            bloc->stream().listen([this](const PresetStatePtr& s) { seen.push_back(presetBlocDescribe(s)); });
    }

    // Reads the store at the time of the call and dereferences the result, so the record must
    // exist: build() has to run first, and n must be 1, 2, 3 or 7 and not deleted since. The
    // preset is paired with "fantasy" whatever universe its record names.
    Preset preset(int n) { return Preset(*store->find(testUuid(n)), fantasy); }

    // Puts the service's calls before the repository's, whichever happened first. Order is
    // therefore checked within each log but not between the two.
    std::vector<std::string> calls() const {
        std::vector<std::string> all = service->calls;
        all.insert(all.end(), repository->calls.begin(), repository->calls.end());
        return all;
    }

    Universe fantasy = testUniverse(1, "fantasy");
    Universe empty = testUniverse(2, "empty");
    Universe single = testUniverse(3, "single");
    // The initializers below use the members above them, so store, repository and service must
    // stay declared in this order.
    std::shared_ptr<FakePresetStore> store = std::make_shared<FakePresetStore>();
    std::shared_ptr<FakePresetRepository> repository = std::make_shared<FakePresetRepository>(store);
    std::shared_ptr<FakePresetService> service = std::make_shared<FakePresetService>(repository, store);
    std::shared_ptr<SceneRepository> sceneRepository = std::make_shared<SceneRepository>(store);
    std::shared_ptr<FakeUniverseRepository> universeRepository = std::make_shared<FakeUniverseRepository>();
    std::shared_ptr<UniverseBloc> universeBloc;
    std::shared_ptr<PresetBloc> bloc;
    std::vector<std::string> seen;
    // Being declared last, it is destroyed first, before the seen vector that its callback writes
    // to.
    Subscription m_subscription;
};

// One table row: the event to send, the starting state, and the exact states and calls expected,
// in order.
struct HandlerCase {
    const char* name;
    PresetBlocStart start;
    std::function<void(PresetBlocTest&)> send;
    std::vector<std::string> states;
    std::vector<std::string> calls;
};

TEST_F(PresetBlocTest, EachEventAgainstEachStartingState) {
    auto id = [](int n) { return testUuid(n); };
    using T = PresetBlocTest;
    // Many rows end with the same state twice, because the handler emits it and the repository's
    // publication then adds a reload. "Changed" comes first when an existing preset is selected,
    // copied or used to overwrite another; renaming, deleting and the empty-preset events go
    // straight to the result. Senders call t.preset() inside their body because the store is
    // filled only once build() has run.
    const std::vector<HandlerCase> cases = {
        // A universe selection loads its presets and selects the first; the repository's
        // publication then adds one reload.
        {"universe select",
         PresetBlocStart::selectedUser,
         [](T& t) { t.bloc->add(PresetUniverseSelectEvent(t.fantasy)); },
         {"Loaded(3)", "Selected:Preset 1", "Selected:Preset 1"},
         {"loadPresets fantasy"}},
        {"universe select without presets",
         PresetBlocStart::initial,
         [](T& t) { t.bloc->add(PresetUniverseSelectEvent(t.empty)); },
         {"Loaded(0)"},
         {"loadPresets empty"}},
        {"select before any universe",
         PresetBlocStart::initial,
         [](T& t) { t.bloc->add(PresetSelectEvent(t.preset(3))); },
         {},
         {}},
        {"select in a universe without presets",
         PresetBlocStart::loadedWithoutPresets,
         [](T& t) { t.bloc->add(PresetSelectEvent(t.preset(3))); },
         {"Changed", "Selected:Preset 3"},
         {}},
        {"select",
         PresetBlocStart::selectedUser,
         [](T& t) { t.bloc->add(PresetSelectEvent(t.preset(3))); },
         {"Changed", "Selected:Preset 3"},
         {}},
        {"delete another preset keeps the selection",
         PresetBlocStart::selectedUser,
         [id](T& t) { t.bloc->add(PresetDeletedEvent(id(3))); },
         {"Selected:Preset 1", "Selected:Preset 1"},
         {"deletePreset " + id(3)}},
        {"delete the selected preset selects the first",
         PresetBlocStart::selectedUser,
         [id](T& t) { t.bloc->add(PresetDeletedEvent(id(1))); },
         {"Selected:Preset 2", "Selected:Preset 2"},
         {"deletePreset " + id(1)}},
        {"delete the last preset leaves the empty list",
         PresetBlocStart::selectedOnlyPreset,
         [id](T& t) { t.bloc->add(PresetDeletedEvent(id(7))); },
         {"Loaded(0)"},
         {"deletePreset " + id(7)}},
        {"delete with nothing selected",
         PresetBlocStart::loadedWithoutPresets,
         [id](T& t) { t.bloc->add(PresetDeletedEvent(id(1))); },
         {},
         {}},
        {"rename names the selected preset, not the event's",
         PresetBlocStart::selectedUser,
         [id](T& t) { t.bloc->add(PresetRenamedEvent(t.fantasy, id(3), "Renamed")); },
         {"Selected:Renamed", "Selected:Renamed"},
         {"editPreset Renamed"}},
        {"create a copy",
         PresetBlocStart::selectedUser,
         [](T& t) { t.bloc->add(PresetCreatedEvent(t.fantasy, "Copy")); },
         {"Changed", "Selected:Copy", "Selected:Copy"},
         {"tryCreatePreset Copy", "addPreset Copy"}},
        {"create an empty preset",
         PresetBlocStart::selectedUser,
         [](T& t) { t.bloc->add(PresetCreatedEmptyEvent(t.fantasy, "Blank")); },
         {"Selected:Blank", "Selected:Blank"},
         {"tryCreatePreset Blank", "addPreset Blank"}},
        {"overwrite with an empty preset",
         PresetBlocStart::selectedUser,
         [](T& t) { t.bloc->add(PresetOverwriteWithEmptyEvent(t.fantasy, "Blank", t.preset(3))); },
         {"Selected:Blank", "Selected:Blank"},
         {"overwrite Preset 3 with Blank", "editPreset Blank"}},
        {"overwrite",
         PresetBlocStart::selectedUser,
         [](T& t) { t.bloc->add(PresetOverwriteEvent(t.fantasy, "Over", t.preset(3))); },
         {"Changed", "Selected:Over", "Selected:Over"},
         {"overwrite Preset 3 with Over", "editPreset Over"}},
        {"overwrite a factory preset fails",
         PresetBlocStart::selectedUser,
         [](T& t) { t.bloc->add(PresetOverwriteEvent(t.fantasy, "Over", t.preset(2))); },
         {},
         {"overwrite Preset 2 with Over"}},
        {"copy the edited preset",
         PresetBlocStart::selectedFactory,
         [](T& t) { t.bloc->add(PresetCopySelectedEvent(t.preset(2), "Mine")); },
         {"Changed", "Selected:Mine", "Selected:Mine"},
         {"tryCreatePreset Mine", "addPreset Mine"}},
        {"override with the edited preset",
         PresetBlocStart::selectedUser,
         [](T& t) { t.bloc->add(PresetOverrideSelectedEvent(t.preset(1), "Saved", t.preset(3))); },
         {"Changed", "Selected:Saved", "Selected:Saved"},
         {"overwrite Preset 3 with Saved", "editPreset Saved"}},
        {"scene list edited",
         PresetBlocStart::selectedUser,
         [](T& t) { t.bloc->add(PresetSceneEditedEvent({})); },
         {"Selected:Preset 1"},
         {"editPresetScene Preset 1"}},
        {"skin of a user preset",
         PresetBlocStart::selectedUser,
         [](T& t) { t.bloc->add(PresetSkinSelectedEvent(skinWithCode("SKIN-A1"))); },
         {"Selected:Preset 1", "Selected:Preset 1"},
         {"editPreset Preset 1"}},
        {"skin of a factory preset",
         PresetBlocStart::selectedFactory,
         [](T& t) { t.bloc->add(PresetSkinSelectedEvent(skinWithCode("SKIN-A1"))); },
         {},
         {}},
        {"default skin of a user preset",
         PresetBlocStart::selectedUser,
         [](T& t) { t.bloc->add(PresetDefaultSkinSelectedEvent()); },
         {"Selected:Preset 1"},
         {"editPreset Preset 1"}},
        {"default skin of a factory preset",
         PresetBlocStart::selectedFactory,
         [](T& t) { t.bloc->add(PresetDefaultSkinSelectedEvent()); },
         {},
         {}},
        {"reload",
         PresetBlocStart::selectedUser,
         [](T& t) { t.bloc->add(PresetReloadEvent(t.repository->presets())); },
         {"Selected:Preset 1"},
         {}},
        {"reload with nothing selected",
         PresetBlocStart::loadedWithoutPresets,
         [](T& t) { t.bloc->add(PresetReloadEvent(t.repository->presets())); },
         {},
         {}},
    };

    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + startName(c.start));
        // Each case gets its own set of fakes, all sharing the new store. Mixing old and new ones
        // would let the service write to a store that preset() doesn't read.
        store = std::make_shared<FakePresetStore>();
        repository = std::make_shared<FakePresetRepository>(store);
        service = std::make_shared<FakePresetService>(repository, store);
        sceneRepository = std::make_shared<SceneRepository>(store);
        universeRepository = std::make_shared<FakeUniverseRepository>();
        // build() doesn't empty this list, so states from the previous case would otherwise be
        // counted in this one.
        seen.clear();
        build(c.start);
        c.send(*this);
        time.flush();
        EXPECT_EQ(seen, c.states);
        EXPECT_EQ(calls(), c.calls);
        // Released before the next round, since build() replaces universeBloc first and would do
        // so while the old PresetBloc was still held.
        bloc.reset();
        universeBloc.reset();
    }
}

// All eleven events are queued before one flush, so a failure tells that something reacted but not
// which event did. Select and reload are left to the table above.
TEST_F(PresetBlocTest, EventsOtherThanSelectAreIgnoredUntilAPresetIsSelected) {
    for (PresetBlocStart start : {PresetBlocStart::initial, PresetBlocStart::loadedWithoutPresets}) {
        SCOPED_TRACE(startName(start));
        build(start);
        const Preset other = Preset(testPreset(3, "fantasy"), fantasy);
        bloc->add(PresetDeletedEvent(other.id()));
        bloc->add(PresetRenamedEvent(fantasy, other.id(), "x"));
        bloc->add(PresetCreatedEvent(fantasy, "x"));
        bloc->add(PresetCreatedEmptyEvent(fantasy, "x"));
        bloc->add(PresetOverwriteWithEmptyEvent(fantasy, "x", other));
        bloc->add(PresetOverwriteEvent(fantasy, "x", other));
        bloc->add(PresetCopySelectedEvent(other, "x"));
        bloc->add(PresetOverrideSelectedEvent(other, "x", other));
        bloc->add(PresetSceneEditedEvent({}));
        bloc->add(PresetSkinSelectedEvent(skinWithCode("S")));
        bloc->add(PresetDefaultSkinSelectedEvent());
        time.flush();
        EXPECT_TRUE(seen.empty());
        EXPECT_TRUE(calls().empty());
        // Ignoring an event also means that its handler doesn't throw.
        EXPECT_TRUE(uncaught.empty());
    }
}

TEST_F(PresetBlocTest, OverwritingAFactoryPresetFailsWrappedAndWritesNothing) {
    build(PresetBlocStart::selectedUser);
    bloc->add(PresetOverwriteEvent(fantasy, "Over", preset(2)));
    time.flush();
    // A fatal check, because front() on an empty list is undefined behaviour.
    ASSERT_EQ(uncaught.size(), 1u);
    try {
        std::rethrow_exception(uncaught.front());
    } catch (const LWWrappedException& wrapped) {
        // The details name the new preset and the universe, but not the preset that was to be
        // overwritten. With value_or, missing details show up as a plain mismatch.
        EXPECT_EQ(wrapped.data().value_or(""), "\n   * New name : Over\n   * Universe : " + fantasy.toString() + "\n");
        // Checks the type of the wrapped error: only OverwriteFactoryPresetException is swallowed
        // inside, so another type escapes and fails the expectation.
        EXPECT_NO_THROW({
            try {
                std::rethrow_exception(wrapped.error().pointer());
            } catch (const OverwriteFactoryPresetException&) {
            }
        });
    }
    // Had the overwrite gone through, the record would now be named "Over"; the selection must not
    // have moved either.
    EXPECT_EQ(store->find(testUuid(2))->defaultDisplayName(), "Preset 2");
    EXPECT_EQ(presetBlocDescribe(bloc->state()), "Selected:Preset 1");
}

// The steps build on each other: a code is stored, a skin without one leaves it in place, and the
// default choice then replaces it.
TEST_F(PresetBlocTest, SkinChoicesAreStoredInTheUserPresetsRecord) {
    build(PresetBlocStart::selectedUser);
    bloc->add(PresetSkinSelectedEvent(skinWithCode("SKIN-A1")));
    time.flush();
    EXPECT_EQ(store->find(testUuid(1))->skinAliasProductionCode(), std::optional<std::string>("SKIN-A1"));
    // A skin without production code leaves the record's skin as it was.
    bloc->add(PresetSkinSelectedEvent(skinWithCode(std::nullopt)));
    time.flush();
    EXPECT_EQ(store->find(testUuid(1))->skinAliasProductionCode(), std::optional<std::string>("SKIN-A1"));
    bloc->add(PresetDefaultSkinSelectedEvent());
    time.flush();
    // The default choice leaves the optional holding a value, so comparing with nullopt would fail
    // here.
    EXPECT_EQ(store->find(testUuid(1))->skinAliasProductionCode(), std::optional<std::string>(""));
}

// The two publications happen without a flush between them, which shows that they aren't merged:
// two publications give two states, even though the preset is unchanged.
TEST_F(PresetBlocTest, EveryRepositoryPublicationWhileSelectedAddsOneSelectedState) {
    build(PresetBlocStart::selectedUser);
    repository->publish();
    repository->publish();
    time.flush();
    EXPECT_EQ(seen, (std::vector<std::string>{"Selected:Preset 1", "Selected:Preset 1"}));
}

}  // namespace
}  // namespace lw::test
