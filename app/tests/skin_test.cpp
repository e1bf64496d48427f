/*
 * Follows skins from stored asset records to applied accent colours. The fixture's install writes
 * a record and its image files, offer publishes an alias for it, and the repository turns aliases
 * whose asset has a usable background into skins. SkinBloc then takes events, emits states, passes
 * colours to the recorder and stores the choice in the preferences. Its handlers run
 * asynchronously, so a test waits for a state with waitFor and calls settle before it reads
 * preferences or checks that nothing happened.
 */
#include "presets/skin.h"
#include "presets/skin_bloc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "fake_asset_file_manager.h"
#include "fake_secure_store.h"
#include "preset_test_support.h"
#include "services/lw_exception_handler.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"

namespace lw::test {
namespace {

// The accent colours as the kit would receive them, one text per call.
class RecordingAccentColors : public ISkinAccentColors {
public:
    void changeColor(const std::string& primary, const std::string& secondary,
                     const std::optional<std::string>& foreground) override {
        // A missing foreground is written as "none", so its absence can be compared as text.
        calls.push_back("changeColor " + primary + " " + secondary + " " + foreground.value_or("none"));
    }
    void updateGradientAccent() override { calls.push_back("updateGradientAccent"); }
    std::vector<std::string> calls;
};

// The defaults describe a usable skin with one colour set and no foreground, so a test spells out
// just what it is about. A spec without a variantId is a private asset, and its files go to
// another folder.
struct AssetSpec {
    std::string id;
    std::string name;
    std::string assetName;
    std::optional<std::int64_t> variantId;
    std::optional<std::string> backgroundImage = "back.png";
    std::optional<std::string> iconImage = "icon.png";
    std::vector<SkinColors> colors = {{"112233", "445566", std::nullopt}};
};

const std::string kOcean = "a1000000-1f0b-11ef-9a3c-0242ac120002";
const std::string kDefault = "a2000000-1f0b-11ef-9a3c-0242ac120002";
const std::string kPrivate = "a3000000-1f0b-11ef-9a3c-0242ac120002";

class SkinTest : public PresetStoreFixture {
protected:
    void SetUp() override {
        PresetStoreFixture::SetUp();
        preferences = std::make_unique<Preferences>();
        finish(preferences->load());
        content = std::filesystem::path(home) / "content";
        skinAssets = std::make_shared<VaultSkinAssetDataProvider>();
        repository = std::make_shared<SkinMetadataRepository>(
            aliasStore, skinAssets, std::make_shared<FolderAssetFileManager>(content.string()));
    }
    void TearDown() override {
        // The bloc goes first, while the preferences its handlers write to still exist.
        bloc.reset();
        Preferences::resetInstance();
        preferences.reset();
        PresetStoreFixture::TearDown();
    }

    // Stores the asset record, and creates the named files in its folder.
    void install(const AssetSpec& spec, const std::vector<std::string>& files) {
        SkinAssetFields fields;
        fields.id = UuidValue(spec.id);
        fields.vornAssetVariantId = spec.variantId;
        fields.assetName = spec.assetName;
        fields.defaultDisplayName = spec.name;
        fields.backgroundOpacity = 0.5;
        fields.backgroundImage = spec.backgroundImage;
        fields.iconImage = spec.iconImage;
        fields.colors = spec.colors;
        finish(skinAssets->create("", SkinAsset(fields)));
        // Assets with a variant id lie in content/<id>, those without one in content/private/<id>.
        const std::filesystem::path folder = spec.variantId ? content / spec.id : content / "private" / spec.id;
        std::filesystem::create_directories(folder);
        // Creates just the files listed here, which need not include the images the record names;
        // that is how tests make a named image missing.
        for (const std::string& file : files) {
            std::ofstream(folder / file) << "png";
        }
        // Kept so that offer() can attach the asset to an alias. The record stored above got its
        // own copy of fields, so they can be moved from here.
        installed[spec.id] = std::make_shared<SkinAsset>(std::move(fields));
    }
    // Publishes one alias for an asset; calling it again with another code gives the same asset a
    // second one. The asset must have been installed before, or at() throws.
    void offer(const std::string& assetId, const std::string& code, std::vector<std::string> tags = {}) {
        // The code travels as a tag, for example "aliasProductionCode=SKIN-OCEAN", and is put
        // before the tags of the caller.
        tags.insert(tags.begin(), "aliasProductionCode=" + code);
        finish(aliasStore->create(
            Alias(AliasModel("AV-" + code, "Alias " + code, std::nullopt, std::move(tags)), installed.at(assetId))));
    }
    // Two offered assets: "Ocean" and the default skin asset.
    void installOceanAndDefault() {
        // The record names icon.png too, but just back.png is created, so this skin loads without
        // an icon.
        install({kOcean, "Ocean", "ocean", 11, "back.png", "icon.png", {{"0000ff", "00ffff", "ffffff"}}}, {"back.png"});
        install({kDefault, "Default", "lwDefaultSkin", 12}, {"back.png"});
        offer(kOcean, "SKIN-OCEAN");
        offer(kDefault, "SKIN-DEFAULT");
    }

    // Replaces an earlier bloc, while the repository, the preferences and the recorded colours
    // carry over.
    void makeBloc() { bloc = std::make_unique<SkinBloc>(repository, colors); }
    template <class S>
    const S* stateAs() const {
        // Null when the current state is of another type. The state object belongs to the bloc, so
        // the pointer should be used before another event is handled.
        return dynamic_cast<const S*>(bloc->state().get());
    }
    // Waits until the current state is an S that passes the test. A state that is already there
    // ends the wait at once, so waiting for the same type twice needs a test or a change of state
    // in between. The result is null if the state is of another type at the end, which callers
    // assert where it matters.
    template <class S>
    const S* waitFor(std::function<bool(const S&)> test = [](const S&) { return true; }) {
        pumpUntil([&] { return stateAs<S>() != nullptr && test(*stateAs<S>()); });
        return stateAs<S>();
    }
    std::vector<std::string> stateNames() const {
        std::vector<std::string> names;
        for (const SkinStatePtr& state : states) {
            names.push_back(typeName(typeid(*state)));
        }
        return names;
    }
    // Records from this call on. Tests call it after settle() when the states of an earlier load
    // must not be counted.
    void record() {
        subscription = bloc->stream().listen([this](const SkinStatePtr& state) { states.push_back(state); });
    }
    // Reads the raw file, to show that a key is gone from the disk and not just from the loaded
    // values.
    std::string preferencesFile() const {
        std::ifstream in(preferences->store().file(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Lets the handlers run to their end: their only waits are preference writes, which
    // one file queue runs in order, so a read queued behind them completes after them.
    void settle() {
        PreferencesFileStore queue(preferences->store().file());
        // A handler that resumes after one write may queue the next, so reading and running
        // repeat. Four rounds cover handlers with a few writes in a row.
        for (int round = 0; round < 4; ++round) {
            finish(queue.readAll());
            Dispatcher::instance().runPending();
        }
    }

    std::unique_ptr<Preferences> preferences;
    std::filesystem::path content;
    std::shared_ptr<VaultSkinAssetDataProvider> skinAssets;
    std::shared_ptr<SkinMetadataRepository> repository;
    std::map<std::string, std::shared_ptr<const SkinAsset>> installed;
    std::shared_ptr<RecordingAccentColors> colors = std::make_shared<RecordingAccentColors>();
    std::unique_ptr<SkinBloc> bloc;
    std::vector<SkinStatePtr> states;
    Subscription subscription;
};

TEST_F(SkinTest, TheBackgroundIsTheFirstFileFoundAndAnAssetWithoutOneIsSkipped) {
    // The search order for a background is the named file, then background.png, then
    // defaultBackground.png. The first case has two of them on disk and must take the named one.
    // An icon has no such fallback: without its named file the skin has none, yet it is still
    // offered. Without a background the skin is left out.
    const struct {
        const char* name;
        std::optional<std::string> named;
        std::vector<std::string> files;
        std::optional<std::string> background;
        std::optional<std::string> icon;
    } cases[] = {
        {"named file", "back.png", {"back.png", "background.png", "icon.png"}, "back.png", "icon.png"},
        {"named file missing", "back.png", {"background.png", "defaultBackground.png"}, "background.png", std::nullopt},
        {"last fallback", "back.png", {"defaultBackground.png", "icon.png"}, "defaultBackground.png", "icon.png"},
        {"no name", std::nullopt, {"background.png"}, "background.png", std::nullopt},
        {"nothing found", "back.png", {"icon.png"}, std::nullopt, std::nullopt},
    };
    int n = 0;
    // The cases share one store, so the loaded list grows from round to round and each skin is
    // looked up by its own id.
    for (const auto& c : cases) {
        const std::string id = "b" + std::to_string(++n) + "000000-1f0b-11ef-9a3c-0242ac120002";
        install({id, c.name, "asset" + std::to_string(n), n, c.named, "icon.png"}, c.files);
        offer(id, "SKIN-" + std::to_string(n));
        const SkinList skins = finish(repository->loadSkins());
        const auto found = std::find_if(skins->begin(), skins->end(), [&](const Skin& s) { return s.id() == id; });
        // An empty background means that the skin must be missing from the list, so there are no
        // images to compare.
        if (!c.background) {
            EXPECT_EQ(found, skins->end()) << c.name;
            continue;
        }
        ASSERT_NE(found, skins->end()) << c.name;
        EXPECT_EQ(found->backgroundImage(), (content / id / *c.background).string()) << c.name;
        EXPECT_EQ(found->iconImage(),
                  c.icon ? std::optional<std::string>((content / id / *c.icon).string()) : std::nullopt)
            << c.name;
    }
    // Exactly one line is expected because the skipped asset is the last case and has been through
    // a single load.
    EXPECT_EQ(linesWith("[Skin] Skin b5"),
              std::vector<std::string>{"[Skin] Skin b5000000-1f0b-11ef-9a3c-0242ac120002 (\"nothing found\") skipped: "
                                       "background image \"back.png\" not found in " +
                                       (content / "b5000000-1f0b-11ef-9a3c-0242ac120002").string()});
}

// A package names its images; a name that leads anywhere but to a file of the skin's own
// folder is passed over like a missing file: the screens would otherwise show (or block
// reading) any file of the disk.
TEST_F(SkinTest, AnImageNameLeadingOutOfTheSkinFolderOrToNoPlainFileIsPassedOver) {
    // Lies two levels above a skin's folder: from home/content/<id>, "../../secret.png" leads to
    // this file. It really exists, so the name has to be turned down for where it leads and not
    // because nothing is there.
    const std::filesystem::path outside = std::filesystem::path(home) / "secret.png";
    std::ofstream(outside) << "png";
    const struct {
        const char* name;
        std::string named;
        std::string prepare;  // "link": the named file links to `outside`; "fifo": it is a pipe
    } cases[] = {
        {"climbs out", "../../secret.png", ""},
        {"climbs into a sibling", "../c0000000-1f0b-11ef-9a3c-0242ac120002/back.png", ""},
        {"absolute", outside.string(), ""},
        {"the folder itself", ".", ""},
        {"a sub-folder", "sub", ""},
        {"a link leading out", "link.png", "link"},
        {"a pipe", "pipe.png", "fifo"},
    };
    // Gives the name that climbs into a sibling folder a real file to point at, for the same
    // reason.
    install({"c0000000-1f0b-11ef-9a3c-0242ac120002", "Sibling", "sibling", 99}, {"back.png"});
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "c" + std::to_string(++n) + "000000-1f0b-11ef-9a3c-0242ac120002";
        // The same name is used for the background and the icon. The background falls back to
        // background.png, which exists in each case, while the icon ends up absent, so one load
        // shows both outcomes.
        install({id, c.name, "asset" + std::to_string(n), n, c.named, c.named}, {"background.png"});
        const std::filesystem::path folder = content / id;
        std::filesystem::create_directories(folder / "sub");
        // The name itself stays inside the folder; it takes following the link to see that the
        // file lies elsewhere.
        if (c.prepare == "link") std::filesystem::create_symlink(outside, folder / c.named);
        if (c.prepare == "fifo") {
            // A pipe has a harmless name in the right folder, but it is no plain file, and opening
            // one for reading waits for a writer.
            ASSERT_EQ(::mkfifo((folder / c.named).c_str(), 0600), 0);
        }
        offer(id, "SKIN-C" + std::to_string(n));
        const SkinList skins = finish(repository->loadSkins());
        const auto found = std::find_if(skins->begin(), skins->end(), [&](const Skin& s) { return s.id() == id; });
        ASSERT_NE(found, skins->end()) << c.name;
        EXPECT_EQ(found->backgroundImage(), (folder / "background.png").string()) << c.name;
        EXPECT_EQ(found->iconImage(), std::nullopt) << c.name;
    }
}

TEST_F(SkinTest, EveryAliasOfAnAssetOffersOneSkinAndPrivateAssetsLieInThePrivateFolder) {
    install({kOcean, "Ocean", "ocean", 11}, {"back.png"});
    install({kPrivate, "Mine", "mine", std::nullopt}, {"back.png"});
    // Has a record and a background but no alias, so it must not appear among the skins.
    install({kDefault, "Unoffered", "unoffered", 12}, {"back.png"});
    offer(kOcean, "SKIN-A", {"universe=Forest"});
    offer(kPrivate, "SKIN-P");
    offer(kOcean, "SKIN-B", {"universe=Desert"});

    const SkinList skins = finish(repository->loadSkins());
    // Two aliases of the first asset and one of the private asset make three; the installed but
    // unoffered one adds nothing.
    ASSERT_EQ(skins->size(), 3u);
    EXPECT_EQ((*skins)[0].aliasProductionCode(), "SKIN-A");
    // The list does not follow the order of offering: A, P, B were offered, and A, B, P come back.
    EXPECT_EQ((*skins)[1].aliasProductionCode(), "SKIN-B");
    EXPECT_EQ((*skins)[1].id(), kOcean);
    // The universe comes from the alias, so two skins with the same asset id can differ in it.
    EXPECT_EQ((*skins)[1].universeTag(), std::optional<std::string>("Desert"));
    EXPECT_EQ((*skins)[1].assetVariantId(), std::optional<std::int64_t>(11));
    EXPECT_EQ((*skins)[1].backgroundOpacity(), 0.5);
    EXPECT_EQ((*skins)[2].backgroundImage(), (content / "private" / kPrivate / "back.png").string());
    EXPECT_FALSE((*skins)[2].assetVariantId().has_value());
    // The repository keeps the list of the last load and hands it out without loading again.
    EXPECT_EQ(repository->skins(), skins);
}

TEST_F(SkinTest, ALoadWithoutAStoredChoiceAppliesTheDefaultSkinAssetWithoutRememberingIt) {
    installOceanAndDefault();
    // An id that matches no installed skin, which therefore counts as no choice at all.
    finish(preferences->setSelectedSkin("stale"));
    makeBloc();
    record();
    bloc->add(SkinLoad());

    const auto* state = waitFor<NewDefaultSkinState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->skin.id(), kDefault);
    // The state can arrive before the handler has finished its preference write.
    settle();
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"SkinsLoadedState", "NewDefaultSkinState"}));
    EXPECT_EQ(colors->calls, (std::vector<std::string>{"changeColor 112233 445566 none", "updateGradientAccent"}));
    // The unusable id is cleared, and the default skin's id is not put in its place, so falling
    // back to the default does not turn into a choice of the user.
    EXPECT_EQ(preferences->selectedSkin(), std::optional<std::string>(""));
}

TEST_F(SkinTest, ApplyingByProductionCodeFallsBackToTheDefaultSkinAsset) {
    installOceanAndDefault();
    // A missing, empty, blank or unknown code is treated alike: the default skin asset is applied,
    // in a state of its own, and the remembered id becomes empty. Just the known code selects a
    // skin and stores its id.
    const struct {
        const char* name;
        std::optional<std::string> code;
        std::string skinId;
        bool selected;
        std::string remembered;
    } cases[] = {
        {"known code", "SKIN-OCEAN", kOcean, true, kOcean},
        {"absent", std::nullopt, kDefault, false, ""},
        {"empty", "", kDefault, false, ""},
        {"blanks", "  \t", kDefault, false, ""},
        {"unknown code", "SKIN-GONE", kDefault, false, ""},
    };
    for (const auto& c : cases) {
        makeBloc();
        bloc->add(SkinLoad());
        waitFor<NewDefaultSkinState>();
        // Drops the colours of the load, so that front() below belongs to the code being applied.
        colors->calls.clear();
        bloc->add(SkinApplyByProductionCode(c.code));
        settle();
        if (c.selected) {
            // The skin's record is read on a worker, which a loaded machine can hold past settle().
            waitFor<SkinSelectedState>();
            ASSERT_NE(stateAs<SkinSelectedState>(), nullptr) << c.name;
            EXPECT_EQ(stateAs<SkinSelectedState>()->skin.id(), c.skinId) << c.name;
            EXPECT_EQ(colors->calls.front(), "changeColor 0000ff 00ffff ffffff") << c.name;
        } else {
            ASSERT_NE(stateAs<NewDefaultSkinState>(), nullptr) << c.name;
            EXPECT_EQ(stateAs<NewDefaultSkinState>()->skin.id(), c.skinId) << c.name;
            EXPECT_EQ(colors->calls.front(), "changeColor 112233 445566 none") << c.name;
        }
        // The first case stores an id, so the empty text in the second shows that the fallback
        // clears an earlier choice and does not merely leave it alone.
        EXPECT_EQ(preferences->selectedSkin(), std::optional<std::string>(c.remembered)) << c.name;
    }
}

TEST_F(SkinTest, WithoutADefaultSkinAssetTheFallbackChangesNothing) {
    install({kOcean, "Ocean", "ocean", 11}, {"back.png"});
    offer(kOcean, "SKIN-OCEAN");
    makeBloc();
    bloc->add(SkinLoad());
    waitFor<SkinsLoadedState>();
    settle();
    // Starts after the load has come to rest, so an empty list of states means that the unknown
    // code caused none.
    record();
    bloc->add(SkinApplyByProductionCode("SKIN-GONE"));
    settle();
    // With no default asset to fall back to, the bloc keeps its state and does not switch to the
    // built-in colours, as it does for a missing id.
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(colors->calls.empty());
}

TEST_F(SkinTest, AMissingSkinIdAppliesTheBuiltInColours) {
    installOceanAndDefault();
    makeBloc();
    bloc->add(SkinLoad());
    waitFor<NewDefaultSkinState>();
    colors->calls.clear();

    // A default skin asset is installed here, yet an unknown id does not lead to it. This differs
    // from an unknown production code: the bloc goes to SkinDefaultState with colours that come
    // from no asset.
    bloc->add(SkinApplyById("ffffffff-1f0b-11ef-9a3c-0242ac120002"));
    const auto* state = waitFor<SkinDefaultState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->skins, bloc->skins());
    // The two built-in colours are compared as text, so their mixed upper and lower case matters.
    EXPECT_EQ(colors->calls, (std::vector<std::string>{"changeColor 5b58dc DC5897 none", "updateGradientAccent"}));
    EXPECT_EQ(linesWith("[Skin] Apply skin by id."), std::vector<std::string>{"[Skin] Apply skin by id. Skin: null"});
}

TEST_F(SkinTest, ASelectedSkinIsRememberedAndTheNextLoadKeepsItWithoutApplyingAgain) {
    installOceanAndDefault();
    makeBloc();
    bloc->add(SkinLoad());
    waitFor<NewDefaultSkinState>();
    // A copy, because the list it comes from may be replaced by the next load. Ocean comes first
    // since it was offered first.
    const Skin ocean = bloc->skins()->front();
    ASSERT_EQ(ocean.id(), kOcean);

    bloc->add(SkinSelect(ocean));
    waitFor<SkinSelectedState>();
    settle();
    EXPECT_EQ(preferences->selectedSkin(), std::optional<std::string>(kOcean));
    colors->calls.clear();
    record();

    bloc->add(SkinLoad());
    settle();
    // The second load finds the stored id, so it ends in SkinSelectedState and not in the default.
    // No colour call follows, since this skin's colours are already in use.
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"SkinsLoadedState", "SkinSelectedState"}));
    EXPECT_EQ(stateAs<SkinSelectedState>()->skin.id(), kOcean);
    EXPECT_TRUE(colors->calls.empty());
}

TEST_F(SkinTest, ASkinWithoutColourSetsIsRefusedBySelection) {
    // The empty braces at the end replace the default colour set with none. The skin still loads,
    // because its background exists.
    install({kOcean, "Bare", "bare", 11, "back.png", "icon.png", {}}, {"back.png"});
    offer(kOcean, "SKIN-BARE");
    makeBloc();
    bloc->add(SkinLoad());
    waitFor<SkinsLoadedState>();
    settle();
    record();
    // The list holds this one skin, so front() is the one without colours.
    bloc->add(SkinSelect(bloc->skins()->front()));
    settle();
    // The refusal is seen in what does not happen, no state and no colour call, and in the single
    // log line.
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(colors->calls.empty());
    EXPECT_EQ(linesWith("[Skin] Not enough colors for skin ").size(), 1u);
}

TEST_F(SkinTest, ADemoLinkAppliesItsSkinOnceFoundAndStaysUntilThen) {
    installOceanAndDefault();
    finish(preferences->setDeeplinkSkin("link"));
    // No alias carries this code yet, so the first load cannot find the linked skin and applies
    // the default instead.
    finish(preferences->setDeeplinkSkinProductionCode("SKIN-LATER"));
    makeBloc();
    bloc->add(SkinLoad());
    waitFor<NewDefaultSkinState>();
    settle();
    // The link is kept after a failed search, so that a later load can try again.
    EXPECT_EQ(preferences->deeplinkSkinProductionCode(), std::optional<std::string>("SKIN-LATER"));
    // Looks for the whole quoted key. The search after the second load leaves out the quotes, so
    // it also finds longer keys that begin the same way and shows that no key of this kind is
    // left.
    EXPECT_NE(preferencesFile().find("\"deeplinkSkin\""), std::string::npos);
    EXPECT_FALSE(linesWith("No skin found with production code: SKIN-LATER").empty());

    install({kPrivate, "Later", "later", 13}, {"back.png"});
    offer(kPrivate, "SKIN-LATER");
    colors->calls.clear();
    // The same bloc loads again, now that the code can be found, and the link wins over the
    // default.
    bloc->add(SkinLoad());
    const auto* state = waitFor<SkinSelectedState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->skin.id(), kPrivate);
    settle();
    EXPECT_FALSE(preferences->deeplinkSkinProductionCode().has_value());
    EXPECT_EQ(preferencesFile().find("deeplinkSkin"), std::string::npos);
    // A skin applied through a link is not stored as the user's choice.
    EXPECT_EQ(preferences->selectedSkin(), std::optional<std::string>(""));
}

// The first two aliases share the asset id and have no universe, so they count as one skin: SKIN-2
// replaces SKIN-1 but keeps its place at the front. SKIN-3 has a universe and stays separate. The
// repository's own list is not reduced and still holds three.
TEST_F(SkinTest, TheOwnListKeepsOneSkinPerIdAndUniverseInFirstSeenOrder) {
    install({kOcean, "Ocean", "ocean", 11}, {"back.png"});
    offer(kOcean, "SKIN-1");
    offer(kOcean, "SKIN-2");
    offer(kOcean, "SKIN-3", {"universe=Forest"});
    makeBloc();
    bloc->add(SkinLoad());
    waitFor<SkinsLoadedState>();
    settle();
    ASSERT_EQ(bloc->skins()->size(), 2u);
    EXPECT_EQ((*bloc->skins())[0].aliasProductionCode(), "SKIN-2") << "the last of the same key wins";
    EXPECT_EQ((*bloc->skins())[1].aliasProductionCode(), "SKIN-3");
    EXPECT_EQ(repository->skins()->size(), 3u);
}

TEST_F(SkinTest, SkinChoiceGivesTheSameAccentColoursUnderEitherColourPalette) {
    installOceanAndDefault();
    std::vector<std::vector<std::string>> byPalette;
    for (const bool legacy : {false, true}) {
        // A new in-memory store per round, so the palette flag of one round cannot reach the next.
        PersistentStorage::resetInstance(std::make_shared<InMemorySecureStore>());
        finish(PersistentStorage::instance().saveUseOldColorPalette(legacy));
        // Confirms that the flag really was stored; otherwise both rounds could run under the same
        // palette and agree for the wrong reason.
        ASSERT_EQ(finish(PersistentStorage::instance().loadUseOldColorPalette()), legacy);
        colors->calls.clear();
        makeBloc();
        bloc->add(SkinLoad());
        waitFor<NewDefaultSkinState>();
        bloc->add(SkinApplyByProductionCode("SKIN-OCEAN"));
        waitFor<SkinSelectedState>();
        bloc->add(SkinApplyById("ffffffff-1f0b-11ef-9a3c-0242ac120002"));
        waitFor<SkinDefaultState>();
        // Lets the last handler finish, so that its gradient call is included in the copy taken
        // next.
        settle();
        byPalette.push_back(colors->calls);
    }
    // Puts an empty store in place, so the legacy flag of the second round does not stay behind in
    // the shared instance.
    PersistentStorage::resetInstance(std::make_shared<InMemorySecureStore>());
    // Three pairs of calls, one per step: the default asset on loading, Ocean by its code, and the
    // built-in colours for the unknown id. Ocean's pair is the one with a foreground.
    const std::vector<std::string> expected = {"changeColor 112233 445566 none",   "updateGradientAccent",
                                               "changeColor 0000ff 00ffff ffffff", "updateGradientAccent",
                                               "changeColor 5b58dc DC5897 none",   "updateGradientAccent"};
    EXPECT_EQ(byPalette[0], expected) << "default palette";
    EXPECT_EQ(byPalette[1], expected) << "legacy palette";
}

}  // namespace
}  // namespace lw::test
