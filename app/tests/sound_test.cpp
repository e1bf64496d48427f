/*
 * Plays sounds through a SoundSelectionBloc against a fake engine and checks which playback
 * instances are created, triggered, reused and destroyed. The fixture fills an alias store and an
 * asset store; loadSlots turns slot configurations into sounds and has their pages answered and
 * reported. Presses are added to the bloc as events, and settle runs before a result is checked.
 * Results are read from the engine calls recorded by the fake, from the selection and playing
 * cubits, and from a sound's pool of instances.
 */
#include "soundboard/sound.h"

#include <gtest/gtest.h>

#include "soundboard/load_asset_strategy.h"
#include "soundboard/sound_selection_bloc.h"
#include "soundboard_test_support.h"

namespace lw::test {
namespace {

// The two sounds have different page ids, so a page load or a stop report points to exactly one of
// them.
const SoundSpec kSoundDoor{"SND-D", "dddddddd-0000-4000-8000-00000000000d", "door", uuidOf(20)};
const SoundSpec kBell{"SND-B", "dddddddd-0000-4000-8000-00000000000e", "bell", uuidOf(21)};

class SoundTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        stack = makeStack(PlaybackStackNames::sounds);
        // The fake offers one parameter, so the number of VyxParameter_SetValue calls can be
        // compared directly with the number of triggers.
        fake.parameterNames = {"distance"};
        for (const SoundSpec* spec : {&kSoundDoor, &kBell}) {
            // A slot finds its alias by production code, but its pages are looked up by the
            // sound's id, so both stores are filled from the same spec under different keys.
            aliases->aliases.insert_or_assign(spec->code, soundAliasOf(*spec));
            assets->pageLocations[spec->id] = {VyxPageLocation{modelPathOf(*spec), spec->highPage}};
        }
    }
    void TearDown() override {
        // Members of this fixture outlive TearDown, so without the reset the bloc would still
        // exist after the base fixture has been torn down.
        bloc.reset();
        BridgeTest::TearDown();
    }
    // Loads the sounds' pages as the loader does.
    void loadSlots(std::vector<SoundConfig> slots) {
        Task<std::vector<SoundPtr>> loading = repository->loadSounds(std::move(slots));
        std::vector<std::string> ids;
        for (const SoundPtr& sound : finish(loading)) {
            ids.push_back(sound->id());
        }
        // The ids come from the sounds that were really made, so a slot that gave no sound asks
        // for no page.
        Task<std::vector<VyxPageLocation>> locations = repository->getPageLocations(ids);
        Task<std::vector<std::shared_ptr<VyxPage>>> pages = repository->loadPages(finish(locations));
        // Answering one load can lead to another request. The loop lets the waiting tasks go on
        // after each answer and ends when there is nothing new to answer.
        while (answerer.answerNew()) {
            settle();
        }
        settle();
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(pages.isDone());
        // The engine reports the pages of the loaded projects.
        fake.postPages(registryOf(stack), {{kSoundDoor.highPage, true, true, ""}, {kBell.highPage, true, true, ""}});
        settle();
    }
    // The bloc shares the fixture's cubits and repository, which is why tests can read the outcome
    // of a press from those objects.
    void makeBloc() { bloc = std::make_unique<SoundSelectionBloc>(selection, playing, repository); }
    // `times` quick presses on the slot, handled together.
    void press(std::int64_t slot, int times) {
        // No stop report comes between the presses, so the instances started by earlier ones still
        // count as playing when a later one is handled.
        for (int i = 0; i < times; ++i) {
            bloc->add(SoundSelectionSoundButtonPressed(slot));
        }
        settle();
    }
    // Gives the handles triggered on this stack, in call order and as text. With stack handle 7,
    // the call "VyxPlaybackStack_TriggerPlayback(7, 12)" gives "12": the prefix ends after the
    // comma and space, and the extra 1 in the length drops the closing bracket.
    std::vector<std::string> triggeredHandles() const {
        std::vector<std::string> handles;
        const std::string prefix = "VyxPlaybackStack_TriggerPlayback(" + std::to_string(stack->handle()) + ", ";
        for (const std::string& call : fake.callsOf(prefix)) {
            handles.push_back(call.substr(prefix.size(), call.size() - prefix.size() - 1));
        }
        return handles;
    }
    void reportStopped(const std::shared_ptr<VyxPagePlayback>& playback, const VyxUuid& page) {
        fake.postState(registryOf(stack), page, playback->handle(), false, 0);
        settle();
    }

    VyxPlaybackStackPtr stack;
    std::shared_ptr<KeyedAliasStore> aliases = std::make_shared<KeyedAliasStore>();
    std::shared_ptr<MemorySoundAssetStore> assets = std::make_shared<MemorySoundAssetStore>();
    // Takes both stores in its initialiser, so it has to be declared after them.
    std::shared_ptr<SoundAssetMetadataRepository> repository =
        std::make_shared<SoundAssetMetadataRepository>(assets, aliases);
    std::shared_ptr<SoundPlaybackSelectionCubit> selection = std::make_shared<SoundPlaybackSelectionCubit>();
    std::shared_ptr<CurrentPlayingSoundListCubit> playing = std::make_shared<CurrentPlayingSoundListCubit>();
    FakeEngineLoadAnswerer answerer{fake};
    std::unique_ptr<SoundSelectionBloc> bloc;
};

TEST_F(SoundTest, ASixthPressWhileFivePlayRestartsTheOldest) {
    loadSlots({SoundConfig(kSoundDoor.code, 3)});
    makeBloc();
    press(3, 6);
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_CreatePlayback").size(), Sound::kMaxInstances);
    const std::vector<std::string> triggered = triggeredHandles();
    ASSERT_EQ(triggered.size(), 6u);
    // With handles a to e for the five instances, the expected order is a, b, c, d, e, a.
    EXPECT_EQ(triggered[5], triggered[0]);
    EXPECT_EQ(repository->soundAtButtonLocation(3)->pool(SoundDensity::high).size(), Sound::kMaxInstances);
    // "distance" is set before every trigger.
    EXPECT_EQ(fake.callsOf("VyxParameter_SetValue").size(), 6u);
    // The slot's selection follows the last trigger, also when that trigger reused an instance.
    EXPECT_EQ(selection->state().playbacks[3]->handle(), std::stoull(triggered[5]));
}

// The engine refuses to start the oldest of five playing instances: that press fails, and
// the same instance is still the one the next press starts over.
TEST_F(SoundTest, ARefusedTriggerLeavesTheOldestInstanceFirstInLine) {
    loadSlots({SoundConfig(kSoundDoor.code, 3)});
    makeBloc();
    press(3, 5);
    // Set after five accepted presses, so the single refusal meets the sixth trigger and the
    // seventh goes through.
    fake.resultSequence["VyxPlaybackStack_TriggerPlayback"] = {3};
    bloc->add(SoundSelectionSoundButtonPressed(3));
    settle();
    EXPECT_EQ(bloc->state()->kind, SoundSelectionState::Kind::error);
    bloc->add(SoundSelectionSoundButtonPressed(3));
    settle();
    const std::vector<std::string> triggered = triggeredHandles();
    // A refused call is recorded too, so seven presses give seven handles.
    ASSERT_EQ(triggered.size(), 7u);
    EXPECT_EQ(triggered[5], triggered[0]) << "the refused one";
    EXPECT_EQ(triggered[6], triggered[0]) << "tried again";
    const std::vector<std::shared_ptr<VyxPagePlayback>> pool =
        repository->soundAtButtonLocation(3)->pool(SoundDensity::high);
    ASSERT_EQ(pool.size(), Sound::kMaxInstances);
    // Only the accepted restart moves the instance to the back of the pool. Had the refused press
    // moved it, the seventh trigger would have gone to triggered[1].
    EXPECT_EQ(pool.back()->handle(), std::stoull(triggered[0]));
}

TEST_F(SoundTest, AStoppedInstanceIsDestroyedAndTheNextPressMakesANewOne) {
    loadSlots({SoundConfig(kSoundDoor.code, 0)});
    makeBloc();
    bloc->add(SoundSelectionSoundButtonPressed(0));
    settle();
    const std::shared_ptr<VyxPagePlayback> first = selection->state().playbacks[0];
    // reportStopped reads the playback's handle, so a null selection must end the test here.
    ASSERT_TRUE(first);
    reportStopped(first, kSoundDoor.highPage);
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_DestroyPlayback").size(), 1u);
    EXPECT_TRUE(repository->soundAtButtonLocation(0)->pool(SoundDensity::high).empty());

    bloc->add(SoundSelectionSoundButtonPressed(0));
    settle();
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_CreatePlayback").size(), 2u);
    // first still holds the old playback, so the new one cannot have the same address by chance.
    EXPECT_NE(selection->state().playbacks[0], first);
    // A press on an empty slot does nothing.
    bloc->add(SoundSelectionSoundButtonPressed(7));
    settle();
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_CreatePlayback").size(), 2u);
}

TEST_F(SoundTest, AListSoundLoadsItsPageFirstAndLeavesThePlayingSetWhenItStops) {
    makeBloc();
    SoundPtr sound = Sound::fromAlias(SoundAlias::fromAlias(soundAliasOf(kBell)));
    EXPECT_EQ(sound->buttonIndex(), Sound::kListButtonIndex);
    // The engine holds no page of the sound yet: it refuses the first instance.
    fake.resultSequence["VyxPlaybackStack_CreatePlayback"] = {3};
    // The code is put into the playing set by hand, so that the end of the test can show the stop
    // taking it out.
    playing->addPlaying(kBell.code);
    bloc->add(SoundSelectionSoundListPressed(sound));
    settle();
    ASSERT_EQ(fake.pageLoads.size(), 1u);
    EXPECT_EQ(fake.pageLoads[0], (std::vector<std::pair<std::string, VyxUuid>>{{modelPathOf(kBell), kBell.highPage}}));
    // The press is still waiting for its page here. This report lets it create the instance a
    // second time, now accepted, and trigger it.
    fake.postPages(registryOf(stack), {{kBell.highPage, true, true, ""}});
    settle();
    const std::vector<std::shared_ptr<VyxPagePlayback>> pool = sound->pool(SoundDensity::high);
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(triggeredHandles().size(), 1u);
    EXPECT_EQ(playing->state(), std::set<std::string>{kBell.code});
    // The local vector keeps the playback alive while the sound drops it from its own pool.
    reportStopped(pool[0], kBell.highPage);
    EXPECT_TRUE(playing->state().empty());
    EXPECT_TRUE(sound->pool(SoundDensity::high).empty());
}

// A page loader that loads nothing.
class NoPages : public Sound::PageLoader {
public:
    // Notes the request and finishes normally with an empty list, so the press has to detect the
    // missing page from the result and not from an exception.
    Task<std::vector<std::shared_ptr<VyxPage>>> load(std::vector<VyxPageLocation> locations) override {
        requested.push_back(std::move(locations));
        co_return std::vector<std::shared_ptr<VyxPage>>{};
    }
    std::vector<std::vector<VyxPageLocation>> requested;
};

// A load that gives no page is a failed press, not a silent one.
TEST_F(SoundTest, AListSoundWhosePageLoadGivesNoPageFailsThePress) {
    makeBloc();
    auto loader = std::make_shared<NoPages>();
    SoundPtr sound = Sound::fromAlias(SoundAlias::fromAlias(soundAliasOf(kBell)), loader);
    fake.resultSequence["VyxPlaybackStack_CreatePlayback"] = {3};
    bloc->add(SoundSelectionSoundListPressed(sound));
    settle();
    // One request only: the empty result is not followed by another load.
    ASSERT_EQ(loader->requested.size(), 1u);
    EXPECT_EQ(bloc->state()->kind, SoundSelectionState::Kind::error);
    EXPECT_TRUE(sound->pool(SoundDensity::high).empty());
    EXPECT_TRUE(triggeredHandles().empty());
}

TEST_F(SoundTest, SlotsThatDoNotResolveAreSkipped) {
    aliases->aliases.insert_or_assign(
        "NO-VARIANT", Alias(AliasModel("PC", "Empty", std::nullopt, {"aliasProductionCode=NO-VARIANT"}), nullptr));
    aliases->aliases.insert_or_assign(
        "A-LOCATION",
        locationAlias({"A-LOCATION", "aaaaaaaa-0000-4000-8000-00000000000a", "tavern", {{"relaxed", uuidOf(1)}}}));
    Task<std::vector<SoundPtr>> loading = repository->loadSounds(
        {SoundConfig("MISSING", 0), SoundConfig(kSoundDoor.code, 1), SoundConfig("NO-VARIANT", 2),
         SoundConfig("A-LOCATION", 3), SoundConfig(kBell.code, 4)});
    std::vector<SoundPtr> sounds = finish(loading);
    // Of the five slots only 1 and 4 give sounds. The result has no gaps, so sounds[1] belongs to
    // slot 4.
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(repository->soundAtButtonLocation(0), nullptr);
    EXPECT_EQ(repository->soundAtButtonLocation(4), sounds[1]);
    // Only the location alias is reported as an error; the missing alias and the one without a
    // variant are passed over without an entry.
    ASSERT_EQ(repository->errors().size(), 1u);
    EXPECT_NE(repository->errors()[0].toString().find("; Alias=[A-LOCATION]"), std::string::npos);
    // Without its page loaded, a slot press gives no instance.
    fake.results["VyxPlaybackStack_CreatePlayback"] = 3;
    makeBloc();
    bloc->add(SoundSelectionSoundButtonPressed(1));
    settle();
    EXPECT_EQ(selection->state().playbacks[1], nullptr);
    EXPECT_TRUE(triggeredHandles().empty());
}

}  // namespace
}  // namespace lw::test
