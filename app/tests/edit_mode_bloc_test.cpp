/*
 * Drives the edit mode bloc with events and compares, as text, the states it publishes, the
 * dialogs it asks for and what the preset store then holds. The fixture writes two presets into
 * the store, builds the holders over it and normally selects a preset before the bloc is made; a
 * fake screen answers the dialogs from fields set beforehand. Events are handled asynchronously,
 * so a test adds them, calls settle and then looks at the result. A table covers the event
 * sequences, and the later tests cover catalogue lookups, reselection, failing saves and a screen
 * that is gone.
 */
#include "screens/edit_mode_bloc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "preset_test_support.h"
#include "presets/suspend_service.h"
#include "selection_fakes.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

// Preset slots name an alias by the bare code in its tag, not by the first argument with the
// prefix AV-. Ids are 500 + n here and 600 + n for sounds, so with n below 100 they meet neither
// each other nor the presets' 1 and 2.
Alias locationEntry(const std::string& code, const std::string& name, int n) {
    LocalAssetFields fields;
    fields.id = UuidValue(testUuid(500 + n));
    fields.assetName = name;
    fields.defaultDisplayName = name;
    return Alias(AliasModel("AV-" + code, name, std::nullopt, {"aliasProductionCode=" + code}),
                 std::make_shared<const LocalAsset>(std::move(fields)));
}

Alias soundEntry(const std::string& code, const std::string& name, int n) {
    SoundAssetFields fields;
    fields.id = UuidValue(testUuid(600 + n));
    fields.assetName = name;
    fields.defaultDisplayName = name;
    return Alias(AliasModel("AV-" + code, name, std::nullopt, {"aliasProductionCode=" + code}),
                 std::make_shared<const SoundAsset>(std::move(fields)));
}

Skin skinWithTags(std::vector<std::string> tags) {
    Skin::Fields fields;
    fields.id = "skin-1";
    fields.name = "Night";
    fields.tags = std::move(tags);
    return Skin(std::move(fields));
}

// "Tavern L[A@0,B@3,C@5] d0 S[SA@4] skin=SK-T": name, location slots, default location,
// sound slots, skin code and, when renamed, the sound panel's name.
std::string summary(const PresetData& data) {
    std::string text = data.defaultDisplayName() + " L[";
    for (std::size_t i = 0; i < data.locals().size(); ++i) {
        const LocalConfig& slot = data.locals()[i];
        text += (i ? "," : "") + slot.aliasProductionCode() + "@" + std::to_string(slot.buttonIndex());
    }
    text += "] d" + std::to_string(data.defaultLocalButtonInt()) + " S[";
    for (std::size_t i = 0; i < data.sounds().size(); ++i) {
        const SoundConfig& slot = data.sounds()[i];
        text += (i ? "," : "") + slot.aliasProductionCode() + "@" + std::to_string(slot.buttonIndex());
    }
    text += "]";
    // A set but empty code prints a bare " skin=" and an absent one prints nothing, so the
    // expected texts can tell the two apart.
    if (data.skinAliasProductionCode()) {
        text += " skin=" + *data.skinAliasProductionCode();
    }
    if (data.soundPanelName() != "Sounds") {
        text += " panel=" + data.soundPanelName();
    }
    return text;
}

// "on new=<summary>", with " old=<summary>" while the edited preset differs.
std::string editModeBlocDescribe(const EditModeState& state) {
    std::string text = state.isEditMode ? "on" : "off";
    if (state.errorMsg) {
        text += " error=" + *state.errorMsg;
    }
    text += " new=" + (state.newPreset ? summary(state.newPreset->data()) : std::string("none"));
    if (state.isDirty()) {
        text += " old=" + (state.oldPreset ? summary(state.oldPreset->data()) : std::string("none"));
    }
    return text;
}

// Answers from the fields below, which a test sets before its events, and logs the dialogs in
// order. With the fields left alone, the quit question is declined and the save dialogs are closed
// without a choice.
class FakeEditModeScreen : public IEditModeScreen {
public:
    bool isMounted() const override { return mounted; }
    Task<bool> quitWithoutSavingDialog() override {
        dialogs.push_back("quit");
        co_return quitAnswer;
    }
    Task<std::optional<SaveChoice>> saveOptionsDialog(std::string name, bool isFactory) override {
        dialogs.push_back("save options " + name + (isFactory ? " (factory)" : ""));
        // With the hold set, the save stays suspended until the test completes heldSaveOptions,
        // which leaves time to select another preset while the question is open.
        if (holdSaveOptions) {
            co_return co_await heldSaveOptions;
        }
        co_return saveAnswer;
    }
    void showSaveNewPresetDialog(EditModeBloc& bloc, std::string name) override {
        dialogs.push_back("save as " + name);
        // The dialog returns nothing, so a chosen name reaches the bloc as a further event. An
        // unset name adds none, like a dialog closed without saving.
        if (saveAsName) {
            bloc.add(EditModeNewPresetSaved(*saveAsName, saveAsTarget));
        }
    }

    bool mounted = true;
    bool quitAnswer = false;
    std::optional<SaveChoice> saveAnswer;
    bool holdSaveOptions = false;
    Completer<std::optional<SaveChoice>> heldSaveOptions;
    std::optional<std::string> saveAsName;
    std::optional<Preset> saveAsTarget;
    std::vector<std::string> dialogs;
};

// Edit mode over the real preset store (database file and preset documents in a temporary
// home), with the real universe, preset, scene and selection holders; only the engine's
// resource loader, the demo link and the skin holder are stand-ins.
class EditModeTest : public PresetStoreFixture {
protected:
    // The order follows the dependencies: the base fixture first, then the stores' contents, then
    // the holders that read them. The table calls this repeatedly on one object, so what a case
    // leaves behind has to be replaced or cleared here.
    void SetUp() override {
        PresetStoreFixture::SetUp();
        universes = std::make_shared<FakeUniverseRepository>();
        sceneRepository = std::make_shared<SceneRepository>(presetStore);
        recoverService = std::make_shared<RecoverService>(std::make_shared<MemorySnapshotPreference>());
        situations = std::make_shared<SituationRepository>();
        loader = std::make_shared<FakeResourceLoader>();
        demo = std::make_shared<FakeDeepLinkRecovery>();
        skins = std::make_shared<FakeSkinApplier>();
        aliasRepository = std::make_shared<AliasRepository>(aliasStore);
        screen = std::make_shared<FakeEditModeScreen>();
        states.clear();
        uncaught.clear();
        // This list is not in name order, while catalogue positions are: Harbour comes first here
        // but has position 3.
        aliasStore->aliases = {locationEntry("LA", "Harbour", 1), locationEntry("LB", "Forest", 2),
                               locationEntry("LC", "Crypt", 3),   locationEntry("LD", "Abbey", 4),
                               soundEntry("SA", "Bell", 1),       soundEntry("SB", "Wolf", 2)};
        // The default location is not set and shows as d0 in the summaries. The gaps between
        // buttons 0, 3 and 5 keep a button number distinct from an index into the list.
        PresetData::Fields tavern;
        tavern.id = UuidValue(testUuid(1));
        tavern.defaultDisplayName = "Tavern";
        tavern.locals = {LocalConfig("LA", 0, "Harbour"), LocalConfig("LB", 3, "Forest"),
                         LocalConfig("LC", 5, "Crypt")};
        tavern.sounds = {SoundConfig("SA", 4, "Bell")};
        tavern.skinAliasProductionCode = "SK-T";
        tavern.tags = {"category=User", "universe=fantasy"};
        PresetData::Fields shipped;
        shipped.id = UuidValue(testUuid(2));
        shipped.defaultDisplayName = "Shipped";
        shipped.locals = {LocalConfig("LA", 1, "Harbour")};
        shipped.defaultLocalButtonInt = 1;
        shipped.skinAliasProductionCode = "SK-F";
        shipped.tags = {"category=Factory", "universe=fantasy"};
        // Creating through the store itself writes records without documents, which is why an
        // untouched store counts 0 documents.
        finish(presetStore->create("", PresetData(tavern)));
        finish(presetStore->create("", PresetData(shipped)));
        universes->all = {fantasy};

        universeBloc = std::make_shared<UniverseBloc>(universes);
        presetBloc = std::make_shared<PresetBloc>(repository, service, sceneRepository, universeBloc);
        sceneBloc = std::make_shared<SceneBloc>(presetBloc, sceneRepository);
        manager = std::make_shared<SelectionManagerBloc>(loader, demo, presetBloc, recoverService, sceneBloc,
                                                         situations, skins, universeBloc);
        settle();
    }

    void TearDown() override {
        // There is no bloc yet when the table undoes the very first set-up. Otherwise it is
        // closed, and the listener that points at this fixture cancelled, before the holders are
        // released, dependents first.
        if (bloc) {
            bloc->close();
        }
        m_watch.cancel();
        bloc.reset();
        manager.reset();
        sceneBloc.reset();
        presetBloc.reset();
        universeBloc.reset();
        sceneRepository.reset();
        aliasRepository.reset();
        PresetStoreFixture::TearDown();
        // The table runs its cases one after another in this home: each starts without a
        // database file or preset documents.
        for (const auto& entry : std::filesystem::directory_iterator(home)) {
            std::filesystem::remove_all(entry.path());
        }
    }

    // Runs the event loop, Qt's worker pool and the virtual clock in small steps, so file
    // writes finish in real time and the engine stand-in answers in virtual time.
    void settle(Microseconds span = 3s) {
        // The default 3 s makes 150 steps of 20 ms virtual time, each with a 2 ms pump in real
        // time, so about 0.3 s. The predicate is never true, so a pump ends by its time limit.
        for (Microseconds run{0}; run < span; run += 20ms) {
            pumpUntil([] { return false; }, 2ms);
            time.advance(20ms);
        }
    }

    // Reads the record afresh, so a preset saved during the test comes back with its new contents.
    // n must belong to a stored preset: 1 is Tavern, 2 is Shipped.
    Preset stored(int n) { return Preset(*finish(presetStore->read(testUuid(n)))); }

    void select(int n) {
        manager->add(SelectionManagerSelectEvent(fantasy, stored(n), false));
        settle();
    }

    void startEditMode(int selected = 1) {
        select(selected);
        bloc = std::make_shared<EditModeBloc>(aliasRepository, EditModeContext{screen, presetBloc, manager, nullptr},
                                              sceneRepository, limits);
        settle();
        // Listening begins once the selection and the new bloc have settled, so states holds what
        // the test's own events publish and not the starting state.
        m_watch = bloc->stream().listen([this](const EditModeState& s) { states.push_back(editModeBlocDescribe(s)); });
    }

    // Every preset record in the database, and the count of preset documents (a new user
    // preset is also written as a document; writing over one changes only its record).
    std::vector<std::string> storeContents() {
        std::vector<std::string> contents;
        for (const PresetData& data : finish(presetStore->getAllPresets())) {
            contents.push_back(summary(data));
        }
        // Sorting makes the result independent of the store's order. "Tavern 2 L" comes before
        // "Tavern L", as '2' sorts before 'L', and expected lists must follow that. The count is
        // added afterwards and so stays last.
        std::sort(contents.begin(), contents.end());
        contents.push_back(std::to_string(documentNames().size()) + " documents");
        return contents;
    }

    Universe fantasy = testUniverse(1, "fantasy");
    std::shared_ptr<FakeUniverseRepository> universes;
    std::shared_ptr<SceneRepository> sceneRepository;
    std::shared_ptr<RecoverService> recoverService;
    std::shared_ptr<SituationRepository> situations;
    std::shared_ptr<FakeResourceLoader> loader;
    std::shared_ptr<FakeDeepLinkRecovery> demo;
    std::shared_ptr<FakeSkinApplier> skins;
    std::shared_ptr<AliasRepository> aliasRepository;
    std::shared_ptr<FakeEditModeScreen> screen;
    // SetUp leaves the limits alone. They reach the bloc through its constructor, so a test
    // changes them before startEditMode.
    EditModeWaitLimits limits;
    std::shared_ptr<UniverseBloc> universeBloc;
    std::shared_ptr<PresetBloc> presetBloc;
    std::shared_ptr<SceneBloc> sceneBloc;
    std::shared_ptr<SelectionManagerBloc> manager;
    std::shared_ptr<EditModeBloc> bloc;
    std::vector<std::string> states;

private:
    Subscription m_watch;
};

const std::string kEditModeBlocTavern = "Tavern L[LA@0,LB@3,LC@5] d0 S[SA@4] skin=SK-T";
const std::string kShipped = "Shipped L[LA@1] d1 S[] skin=SK-F";
const std::vector<std::string> kUntouchedStore = {kShipped, kEditModeBlocTavern, "0 documents"};

// One table row. The answers are set on the fresh screen before the bloc is made, and the events
// are added after it has settled. An empty states list claims that nothing was published.
struct EditCase {
    const char* name;
    int selected;  // 1 Tavern (user), 2 Shipped (factory)
    std::function<void(FakeEditModeScreen&)> answers;
    std::function<void(EditModeBloc&)> events;
    std::vector<std::string> states;
    std::vector<std::string> dialogs;
    std::vector<std::string> store;
};

TEST_F(EditModeTest, EventSequencesAgainstThePresetStore) {
    // Catalogue positions (sorted by name): locations Abbey LD 0, Crypt LC 1, Forest LB 2,
    // Harbour LA 3; sounds Bell SA 0, Wolf SB 1.
    auto none = [](FakeEditModeScreen&) {};
    const std::vector<EditCase> cases = {
        {"on and off without changes shows no dialog",
         1,
         none,
         [](EditModeBloc& b) {
             // EditModeSet is a toggle: on, then off. Without edits there is nothing to lose, so
             // the quit question is not asked.
             b.add(EditModeSet());
             b.add(EditModeSet());
         },
         {"on new=" + kEditModeBlocTavern, "off new=" + kEditModeBlocTavern},
         {},
         kUntouchedStore},
        {"a location into a taken slot goes to the end of the list",
         1,
         none,
         [](EditModeBloc& b) {
             b.add(EditModeSet());
             // The arguments are catalogue position, then button: position 0 is Abbey, so LD goes
             // to button 3. LB@3 is removed and LD@3 appended, so the list follows the order of
             // choice and not the button numbers.
             b.add(EditModeSlotSelected::main(0, 3));
         },
         {"on new=" + kEditModeBlocTavern,
          "on new=Tavern L[LA@0,LC@5,LD@3] d0 S[SA@4] skin=SK-T old=" + kEditModeBlocTavern},
         {},
         kUntouchedStore},
        {"choosing the first location again keeps the preset dirty by order",
         1,
         none,
         [](EditModeBloc& b) {
             b.add(EditModeSlotSelected::main(0, 3));
             // Position 2 is Forest, so button 3 holds LB again as at the start. But it now stands
             // after LC@5, and the comparison with the old preset respects order, so the state
             // still has old=.
             b.add(EditModeSlotSelected::main(2, 3));
         },
         {"off new=Tavern L[LA@0,LC@5,LD@3] d0 S[SA@4] skin=SK-T old=" + kEditModeBlocTavern,
          "off new=Tavern L[LA@0,LC@5,LB@3] d0 S[SA@4] skin=SK-T old=" + kEditModeBlocTavern},
         {},
         kUntouchedStore},
        {"a sound replaces the slot's sound",
         1,
         none,
         [](EditModeBloc& b) { b.add(EditModeSlotSelected::sound(1, 4)); },
         {"off new=Tavern L[LA@0,LB@3,LC@5] d0 S[SB@4] skin=SK-T old=" + kEditModeBlocTavern},
         {},
         kUntouchedStore},
        {"removing slot 3 makes the following slot 5 the default",
         1,
         none,
         [](EditModeBloc& b) { b.add(EditModeSlotRemoved(PanelType::main, 3)); },
         {"off new=Tavern L[LA@0,LC@5] d5 S[SA@4] skin=SK-T old=" + kEditModeBlocTavern},
         {},
         kUntouchedStore},
        {"removing the last entry wraps the default to the first",
         1,
         none,
         [](EditModeBloc& b) { b.add(EditModeSlotRemoved(PanelType::main, 5)); },
         {"off new=Tavern L[LA@0,LB@3] d0 S[SA@4] skin=SK-T old=" + kEditModeBlocTavern},
         {},
         kUntouchedStore},
        {"removing every location keeps the last default",
         1,
         none,
         [](EditModeBloc& b) {
             // A removal moves the default to the slot after the removed one: 0 to 3, then 3 to 5.
             // With no slot left the number 5 stays, naming a button without a location.
             b.add(EditModeSlotRemoved(PanelType::main, 0));
             b.add(EditModeSlotRemoved(PanelType::main, 3));
             b.add(EditModeSlotRemoved(PanelType::main, 5));
         },
         {"off new=Tavern L[LB@3,LC@5] d3 S[SA@4] skin=SK-T old=" + kEditModeBlocTavern,
          "off new=Tavern L[LC@5] d5 S[SA@4] skin=SK-T old=" + kEditModeBlocTavern,
          "off new=Tavern L[] d5 S[SA@4] skin=SK-T old=" + kEditModeBlocTavern},
         {},
         kUntouchedStore},
        {"removing empty slots publishes nothing",
         1,
         none,
         [](EditModeBloc& b) {
             // Neither button holds a slot, so nothing changes; the default does not move either,
             // as it would after a real removal.
             b.add(EditModeSlotRemoved(PanelType::main, 7));
             b.add(EditModeSlotRemoved(PanelType::sound, 9));
         },
         {},
         {},
         kUntouchedStore},
        {"renaming the sound panel",
         1,
         none,
         [](EditModeBloc& b) { b.add(EditModeSoundPanelRenamed("Noises")); },
         {"off new=" + kEditModeBlocTavern + " panel=Noises old=" + kEditModeBlocTavern},
         {},
         kUntouchedStore},
        {"the default skin on a user preset changes both presets",
         1,
         none,
         [](EditModeBloc& b) { b.add(EditModeSkinSelected(std::nullopt)); },
         {"off new=Tavern L[LA@0,LB@3,LC@5] d0 S[SA@4] skin="},
         {},
         kUntouchedStore},
        {"a skin on a factory preset is an edit",
         2,
         none,
         [](EditModeBloc& b) { b.add(EditModeSkinSelected(skinWithTags({"aliasProductionCode=SK-N"}))); },
         {"off new=Shipped L[LA@1] d1 S[] skin=SK-N old=" + kShipped},
         {},
         kUntouchedStore},
        {"a skin without the code tag sets the empty code; one without tags changes nothing",
         2,
         none,
         [](EditModeBloc& b) {
             // This skin has no tags and is ignored. The next has tags but none with a code, which
             // sets an empty code, so the two events give a single state.
             b.add(EditModeSkinSelected(skinWithTags({})));
             b.add(EditModeSkinSelected(skinWithTags({"universe=fantasy"})));
         },
         {"off new=Shipped L[LA@1] d1 S[] skin= old=" + kShipped},
         {},
         kUntouchedStore},
        {"a dismissed quit question keeps edit mode and the edits",
         1,
         [](FakeEditModeScreen& s) { s.quitAnswer = false; },
         [](EditModeBloc& b) {
             b.add(EditModeSet());
             b.add(EditModeSlotRemoved(PanelType::sound, 4));
             // This toggle would lose the sound edit, so it asks first. The answer no publishes
             // nothing, which is why just two states are expected.
             b.add(EditModeSet());
         },
         {"on new=" + kEditModeBlocTavern,
          "on new=Tavern L[LA@0,LB@3,LC@5] d0 S[] skin=SK-T old=" + kEditModeBlocTavern},
         {"quit"},
         kUntouchedStore},
        {"a confirmed quit drops the edits",
         1,
         [](FakeEditModeScreen& s) { s.quitAnswer = true; },
         [](EditModeBloc& b) {
             b.add(EditModeSet());
             b.add(EditModeSlotRemoved(PanelType::sound, 4));
             b.add(EditModeSet());
         },
         {"on new=" + kEditModeBlocTavern,
          "on new=Tavern L[LA@0,LB@3,LC@5] d0 S[] skin=SK-T old=" + kEditModeBlocTavern,
          "off new=" + kEditModeBlocTavern},
         {"quit"},
         kUntouchedStore},
        {"save writes over the user preset and selects it",
         1,
         [](FakeEditModeScreen& s) { s.saveAnswer = SaveChoice::save; },
         [](EditModeBloc& b) {
             b.add(EditModeSet());
             b.add(EditModeSlotSelected::main(0, 7));
             // Two states follow: edit mode goes off with the preset as it was before the edit,
             // then the saved one arrives with LD@7. Its record changes in place, without a new
             // document.
             b.add(EditModeSavePressed());
         },
         {"on new=" + kEditModeBlocTavern,
          "on new=Tavern L[LA@0,LB@3,LC@5,LD@7] d0 S[SA@4] skin=SK-T old=" + kEditModeBlocTavern,
          "off new=" + kEditModeBlocTavern, "off new=Tavern L[LA@0,LB@3,LC@5,LD@7] d0 S[SA@4] skin=SK-T"},
         {"save options Tavern"},
         {kShipped, "Tavern L[LA@0,LB@3,LC@5,LD@7] d0 S[SA@4] skin=SK-T", "0 documents"}},
        {"save as makes a new user preset and selects it",
         1,
         [](FakeEditModeScreen& s) {
             s.saveAnswer = SaveChoice::saveAs;
             s.saveAsName = "Tavern 2";
         },
         [](EditModeBloc& b) {
             b.add(EditModeSet());
             b.add(EditModeSlotRemoved(PanelType::main, 0));
             // Here the off state still carries the edits beside the old preset, until the new
             // preset is selected. Tavern keeps its own record, and the copy adds both a record
             // and a document.
             b.add(EditModeSavePressed());
         },
         {"on new=" + kEditModeBlocTavern, "on new=Tavern L[LB@3,LC@5] d3 S[SA@4] skin=SK-T old=" + kEditModeBlocTavern,
          "off new=Tavern L[LB@3,LC@5] d3 S[SA@4] skin=SK-T old=" + kEditModeBlocTavern,
          "off new=Tavern 2 L[LB@3,LC@5] d3 S[SA@4] skin=SK-T"},
         {"save options Tavern", "save as Tavern"},
         {kShipped, "Tavern 2 L[LB@3,LC@5] d3 S[SA@4] skin=SK-T", kEditModeBlocTavern, "1 documents"}},
        {"a factory preset is offered save as only; a closed dialog changes nothing",
         2,
         none,
         [](EditModeBloc& b) {
             b.add(EditModeSet());
             b.add(EditModeSlotRemoved(PanelType::main, 1));
             // saveAnswer is unset, so the dialog closes without a choice and edit mode stays on
             // with the edits.
             b.add(EditModeSavePressed());
         },
         {"on new=" + kShipped, "on new=Shipped L[] d1 S[] skin=SK-F old=" + kShipped},
         {"save options Shipped (factory)"},
         kUntouchedStore},
        {"a catalogue position outside the catalogue is an error",
         1,
         none,
         [](EditModeBloc& b) {
             // Four locations have positions 0 to 3, so 4 is the first past the end; the next
             // event tries the other side. Both publish an error and leave the preset unchanged.
             b.add(EditModeSlotSelected::main(4, 2));
             b.add(EditModeSlotSelected::sound(-1, 2));
         },
         {"off error=Catalogue index 4 is outside the location catalogue of 4 entries new=" + kEditModeBlocTavern,
          "off error=Catalogue index -1 is outside the sound catalogue of 2 entries new=" + kEditModeBlocTavern},
         {},
         kUntouchedStore},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp before the body, so each pass first undoes the
        // previous set-up. The last one is undone by the framework's own TearDown.
        TearDown();
        SetUp();
        c.answers(*screen);
        startEditMode(c.selected);
        c.events(*bloc);
        settle();
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(screen->dialogs, c.dialogs);
        EXPECT_EQ(storeContents(), c.store);
        EXPECT_TRUE(uncaught.empty());
    }
}

// A slot refers to its alias by production code, which the query looks up in the catalogue. Null
// can thus mean an empty button or a code the catalogue lacks, and both are tried.
TEST_F(EditModeTest, TheSlotQueriesPairTheEditedSlotWithItsCatalogueEntry) {
    startEditMode();
    bloc->add(EditModeSlotSelected::sound(1, 9));
    settle();
    const std::shared_ptr<Local> local = bloc->getLocalAtPositionIndex(3);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->alias().model().name(), "Forest");
    EXPECT_TRUE(local->playbacks().empty());
    EXPECT_EQ(bloc->getLocalAtPositionIndex(1), nullptr) << "no slot";
    const std::shared_ptr<Sound> sound = bloc->getSoundAtPositionIndex(9);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->alias().model().name(), "Wolf");
    aliasStore->aliases.erase(aliasStore->aliases.begin());  // Harbour, LA
    // The preset still has LA@0 after this reload, so the null below comes from the lookup and not
    // from a missing slot.
    finish(aliasRepository->getAllLocalAliases());
    EXPECT_EQ(bloc->getLocalAtPositionIndex(0), nullptr) << "no catalogue entry";
}

// A position holds only for the list it was computed from. The event can therefore carry the
// production code too, and the code wins when the two disagree.
TEST_F(EditModeTest, AChoiceWithItsProductionCodeSurvivesAReloadOfTheCatalogue) {
    startEditMode();
    // The list computed position 0 (Abbey) before the repository's list gained "Aaron".
    aliasStore->aliases.push_back(locationEntry("L0", "Aaron", 9));
    finish(aliasRepository->getAllLocalAliases());
    // The constructor takes the button before the position, the reverse of main and sound.
    // Position 0 is Aaron after the reload, but LD still names Abbey.
    bloc->add(EditModeSlotSelected(PanelType::main, 5, 0, "LD"));
    settle();
    const std::shared_ptr<Local> local = bloc->getLocalAtPositionIndex(5);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->alias().model().name(), "Abbey");
    // A code no longer in the catalogue is an error, not another alias.
    bloc->add(EditModeSlotSelected(PanelType::main, 6, 0, "GONE"));
    settle();
    EXPECT_EQ(bloc->getLocalAtPositionIndex(6), nullptr);
    EXPECT_TRUE(bloc->state().errorMsg.has_value());
}

// The sound edit is dropped, as a selection replaces the new and the old preset together; the text
// without old= shows that. Edit mode is a separate flag and stays on.
TEST_F(EditModeTest, SelectingAnotherPresetKeepsEditModeOnAndReplacesBothPresets) {
    startEditMode();
    bloc->add(EditModeSet());
    bloc->add(EditModeSlotRemoved(PanelType::sound, 4));
    settle();
    select(2);
    EXPECT_EQ(editModeBlocDescribe(bloc->state()), "on new=" + kShipped);
}

// The skin screen's choice, then the same preset selected again, as the player's resume
// after a content update selects it, then an edit and Save as: the copy takes the chosen
// skin, for a factory preset (whose skin lives only in the edits) as for a user preset
// (whose skin the preset holder stored).
TEST_F(EditModeTest, ASkinChosenBeforeTheResumeOfAContentUpdateGoesIntoSaveAs) {
    const struct {
        int selected;
        const char* copy;
    } cases[] = {{2, "Shipped 2 L[] d1 S[] skin=SK-N"}, {1, "Tavern 2 L[LA@0,LB@3,LC@5] d0 S[] skin=SK-N"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        TearDown();
        SetUp();
        screen->saveAnswer = SaveChoice::saveAs;
        screen->saveAsName = c.selected == 2 ? "Shipped 2" : "Tavern 2";
        startEditMode(c.selected);
        const Skin night = skinWithTags({"aliasProductionCode=SK-N"});
        presetBloc->add(PresetSkinSelectedEvent(night));
        bloc->add(EditModeSkinSelected(night));
        settle();

        // The unload and the load again are answered by the engine stand-in in virtual time.
        const auto settled = [this](Task<bool> task) {
            // Waits in slices of 100 ms of virtual time, at most 100 of them or 10 s. An
            // unfinished task gives false without its result being read, so a hang shows as a
            // failed expectation.
            for (int step = 0; step < 100 && !task.isDone(); ++step) settle(100ms);
            return task.isDone() && task.result();
        };
        SuspendService player(manager, service);
        EXPECT_TRUE(settled(player.suspend()));
        EXPECT_TRUE(settled(player.resume()));
        settle();
        const auto* resumed = dynamic_cast<const SelectionManagerSelectedState*>(manager->state().get());
        ASSERT_NE(resumed, nullptr);
        ASSERT_EQ(resumed->preset.id(), stored(c.selected).id());
        ASSERT_TRUE(bloc->state().newPreset.has_value());
        EXPECT_EQ(bloc->state().newPreset->data().skinAliasProductionCode(), std::optional<std::string>("SK-N"));

        bloc->add(EditModeSet());
        // Each preset loses the entry its expected copy lacks: Shipped its location on button 1,
        // Tavern its sound on button 4.
        bloc->add(c.selected == 2 ? EditModeSlotRemoved(PanelType::main, 1) : EditModeSlotRemoved(PanelType::sound, 4));
        bloc->add(EditModeSavePressed());
        settle();
        const std::vector<std::string> contents = storeContents();
        EXPECT_NE(std::find(contents.begin(), contents.end(), c.copy), contents.end())
            << testing::PrintToString(contents);
        // Calling back() on an empty list is undefined, so this check has to stop the test first.
        ASSERT_FALSE(skins->applied.empty());
        EXPECT_EQ(skins->applied.back(), "SK-N") << "the copy's selection applies its skin";
        EXPECT_TRUE(uncaught.empty());
    }
}

// The write is refused inside the preset holder, and the bloc notices only that no answer comes.
// It waits out its limit, then reports the error and leaves edit mode on.
TEST_F(EditModeTest, AFailedSaveEndsWithAnErrorAndKeepsTheEdits) {
    limits.presetSaved = 30s;
    screen->saveAnswer = SaveChoice::saveAs;
    screen->saveAsName = "Overwrite";
    screen->saveAsTarget = stored(2);  // the factory preset, which the store refuses to write over
    startEditMode();
    bloc->add(EditModeSet());
    bloc->add(EditModeSlotRemoved(PanelType::sound, 4));
    bloc->add(EditModeSavePressed());
    settle();
    ASSERT_EQ(uncaught.size(), 1u) << "the preset holder's own failure";
    uncaught.clear();
    const std::string edited = "on new=Tavern L[LA@0,LB@3,LC@5] d0 S[] skin=SK-T old=" + kEditModeBlocTavern;
    EXPECT_EQ(editModeBlocDescribe(bloc->state()), edited);
    // With the 3 s already settled this makes 28 s, still inside the 30 s limit, so no error is
    // shown yet. The next 3 s reach 31 s and pass it.
    settle(25s);
    EXPECT_EQ(editModeBlocDescribe(bloc->state()), edited);
    settle(3s);
    EXPECT_EQ(editModeBlocDescribe(bloc->state()),
              "on error=The preset \"Overwrite\" was not saved: no answer within 30 seconds. new=Tavern "
              "L[LA@0,LB@3,LC@5] d0 S[] skin=SK-T old=" +
                  kEditModeBlocTavern);
    EXPECT_EQ(storeContents(), kUntouchedStore);
}

// The save is caught in the middle: it hangs on its question, another preset is selected, and then
// the answer comes.
TEST_F(EditModeTest, SaveEndsFromTheCurrentStateWhenAnotherPresetWasSelectedMeanwhile) {
    screen->holdSaveOptions = true;
    startEditMode();
    bloc->add(EditModeSet());
    bloc->add(EditModeSlotRemoved(PanelType::sound, 4));
    bloc->add(EditModeSavePressed());
    settle();
    select(2);  // while the save question is open
    ASSERT_EQ(editModeBlocDescribe(bloc->state()), "on new=" + kShipped);
    states.clear();
    screen->heldSaveOptions.complete(SaveChoice::save);
    settle();
    // The save is of the preset the dialog named; no state goes back to the unedited
    // Tavern, which nobody selected after Shipped.
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), "off new=" + kShipped);
    for (const std::string& s : states) {
        // The text searched for has the sound, S[SA@4]. The saved Tavern has S[] and does not
        // match, so a state showing it is allowed.
        EXPECT_EQ(s.find(kEditModeBlocTavern), std::string::npos) << s;
    }
    EXPECT_EQ(storeContents(),
              (std::vector<std::string>{kShipped, "Tavern L[LA@0,LB@3,LC@5] d0 S[] skin=SK-T", "0 documents"}));
}

TEST_F(EditModeTest, SaveWithoutASelectedPresetIsAnError) {
    // Made directly, because startEditMode would select a preset first.
    bloc = std::make_shared<EditModeBloc>(aliasRepository, EditModeContext{screen, presetBloc, manager, nullptr},
                                          sceneRepository);
    bloc->add(EditModeSavePressed());
    settle();
    EXPECT_EQ(bloc->state().errorMsg, std::optional<std::string>("There is no selected preset to save."));
    EXPECT_TRUE(screen->dialogs.empty());
}

// A screen that is gone cannot agree to anything: the second toggle neither leaves edit mode nor
// drops the edit, and the save stops before its question. The removal matters, since an unchanged
// preset would let the toggle go off unasked.
TEST_F(EditModeTest, AnUnmountedScreenShowsNoDialogs) {
    startEditMode();
    screen->mounted = false;
    bloc->add(EditModeSet());
    bloc->add(EditModeSlotRemoved(PanelType::sound, 4));
    bloc->add(EditModeSet());
    bloc->add(EditModeSavePressed());
    settle();
    EXPECT_TRUE(bloc->state().isEditMode);
    EXPECT_TRUE(screen->dialogs.empty());
}

}  // namespace
}  // namespace lw::test
