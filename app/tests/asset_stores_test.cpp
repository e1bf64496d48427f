// The five asset stores and their mappers on a real encrypted database file.

#include "catalogue/asset_stores.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "catalogue/alias_schema.h"
#include "database/vault_startup.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {
namespace {

// Makes a repeatable UUID from a number: the last two digits of the first group hold n mod 256 and
// the last group holds n, both in hexadecimal. uuidText(90) is
// "abcdef5a-0000-4000-8000-00000000005a". The upper form is the same UUID in capitals. The text is
// 36 characters, so it fits the buffer with its terminator.
std::string uuidText(int n, bool upper = false) {
    char text[40];
    std::snprintf(text, sizeof text, upper ? "ABCDEF%02X-0000-4000-8000-%012X" : "abcdef%02x-0000-4000-8000-%012x",
                  n % 256, n);
    return text;
}

// Takes the index first, while the Layer constructor wants the volume first.
Layer assetStoresLayer(std::int64_t index, double volume) {
    return Layer(volume, index, Formula::defaults(), 0.5, {0.1, 0.2});
}

// The part of a variant that tests vary; the makers below fix the rest. A private variant is
// written with an id ending in "-p" and no avid. The name is the display name, not the asset name
// that becomes the model file name.
struct Identity {
    std::string id;
    std::optional<std::int64_t> avid;
    std::optional<std::string> pc;
    std::string name = "Name";
};

// The hash is present only together with a backend id. The layer indices 0 and 3 leave a gap, so
// an index cannot be mistaken for a position in the list.
GlobalAsset globalAsset(const Identity& identity) {
    return GlobalAsset({UuidValue(identity.id),
                        identity.avid,
                        identity.avid ? std::optional<std::string>("h") : std::nullopt,
                        identity.pc,
                        UuidValue(uuidText(90)),
                        "rain",
                        identity.name,
                        {assetStoresLayer(0, 0.5), assetStoresLayer(3, 0.25)}});
}

// Builds up to six situations, the length of the name table; a larger count would read past its
// end. The sixth repeats "relaxed", so six situations include a duplicate name. Situation i gets
// page uuidText(100 + i) and one layer with index i and volume 0.1 * i.
LocalAsset localAsset(const Identity& identity, int situations = 4) {
    const char* names[] = {"combat", "relaxed", "mystical", "sinister", "festive", "relaxed"};
    std::vector<LocalSituation> list;
    for (int i = 0; i < situations; ++i) {
        list.push_back(LocalSituation{names[i], UuidValue(uuidText(100 + i)), {assetStoresLayer(i, 0.1 * i)}});
    }
    return LocalAsset({UuidValue(identity.id), identity.avid, std::nullopt, identity.pc, "tavern", identity.name,
                       std::nullopt, std::move(list)});
}

MusicAsset musicAsset(const Identity& identity) {
    return MusicAsset({UuidValue(identity.id),
                       identity.avid,
                       std::nullopt,
                       identity.pc,
                       UuidValue(uuidText(91)),
                       "strings",
                       identity.name,
                       {assetStoresLayer(1, 1.0)}});
}

SoundAsset soundAsset(const Identity& identity) {
    return SoundAsset({UuidValue(identity.id),
                       identity.avid,
                       std::nullopt,
                       identity.pc,
                       "door",
                       identity.name,
                       "creaks",
                       {{SoundDensity::high, UuidValue(uuidText(92))}, {SoundDensity::low, UuidValue(uuidText(93))}}});
}

// The background differs from the "background.png" that the mapper fills in for a missing value,
// so the round trip shows that a given image is kept.
SkinAsset skinAsset(const Identity& identity) {
    return SkinAsset({UuidValue(identity.id),
                      identity.avid,
                      std::nullopt,
                      identity.pc,
                      "night",
                      identity.name,
                      0.75,
                      "bg.png",
                      "icon.png",
                      {SkinColors{"FF0000", "00FF00", "FFFFFF"}}});
}

// One kind: its store, its maker, its list operation and its link in an alias record.
template <class StoreT, class ModelT, class RecordT, class MapperT, auto Make, auto All, auto Link>
struct Kind {
    using Store = StoreT;
    using Model = ModelT;
    using Record = RecordT;
    using Mapper = MapperT;
    // Make is a function pointer or a lambda without captures. LocalKind needs the lambda because
    // a pointer to localAsset would lose the default for the number of situations and could not be
    // called with one argument.
    static Model make(const Identity& identity) { return Make(identity); }
    static Task<std::vector<Model>> all(Store& store) { return (store.*All)(); }
    static constexpr auto link = Link;
};

using GlobalKind = Kind<VaultGlobalAssetDataProvider, GlobalAsset, GlobalAssetSchema, GlobalAssetMapper, &globalAsset,
                        &VaultGlobalAssetDataProvider::getAllGlobalAssets, &AliasSchema::globalAssetVariant>;
using LocalKind = Kind<VaultLocalAssetDataProvider, LocalAsset, LocalAssetSchema, LocalAssetMapper,
                       [](const Identity& identity) { return localAsset(identity); },
                       &VaultLocalAssetDataProvider::getAllLocalAssets, &AliasSchema::localAssetVariant>;
using MusicKind = Kind<VaultMusicAssetDataProvider, MusicAsset, MusicAssetSchema, MusicAssetMapper, &musicAsset,
                       &VaultMusicAssetDataProvider::getAllMusicAssets, &AliasSchema::musicAssetVariant>;
using SoundKind = Kind<VaultSoundAssetDataProvider, SoundAsset, SoundAssetSchema, SoundAssetMapper, &soundAsset,
                       &VaultSoundAssetDataProvider::getAllSoundAssets, &AliasSchema::soundAssetVariant>;
using SkinKind = Kind<VaultSkinAssetDataProvider, SkinAsset, SkinAssetSchema, SkinAssetMapper, &skinAsset,
                      &VaultSkinAssetDataProvider::getAllSkinAssets, &AliasSchema::skinAssetVariant>;

// Gives each test a database under the test home directory. The stores are built without
// arguments, so the vault is handed to them through the service locator.
class AssetStoreTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger(true);
        openVault();
    }
    void TearDown() override {
        ServiceLocator::instance().reset();
        vault.reset();
        AppTest::TearDown();
    }

    // Opens the vault, or closes and reopens it on the same file with the same key, so a second
    // call reads back what was written. A store made earlier belongs to the closed vault; tests
    // therefore create a new one after each call.
    void openVault() {
        ServiceLocator::instance().reset();
        if (vault) {
            vault->close();
        }
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/assets.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {7, 7, 7};
        vault = Vault::open(config);
        ServiceLocator::instance().registerSingleton<Vault>(vault);
    }

    // Gives the value of a task that has finished by the time the call returns. An error held by
    // the task is thrown by result(), so tests of failing calls keep the task and look at it
    // directly.
    template <class T>
    T done(Task<T> task) {
        EXPECT_TRUE(task.isDone()) << "the store completes its work when called";
        return task.result();
    }

    // Collects the messages one class has logged, in log order. The text up to and including the
    // class mark is cut off: a line holding "[C:VaultSkinAssetDataProvider] creating skin: ..."
    // gives "creating skin: ...".
    std::vector<std::string> linesOf(const std::string& className) const {
        std::vector<std::string> found;
        const std::string prefix = "[C:" + className + "] ";
        for (const std::string& line : logLines()) {
            const auto at = line.find(prefix);
            if (at != std::string::npos) {
                found.push_back(line.substr(at + prefix.size()));
            }
        }
        return found;
    }

    std::shared_ptr<Vault> vault;
};

// Runs the same tests once for each kind. The base class depends on K, so test bodies must reach
// inherited members through this->.
template <class K>
class AssetStoreRoundTrip : public AssetStoreTest {
protected:
    // The record form of a model: the kinds define no value equality.
    static OrderedJson form(const typename K::Model& model) { return typename K::Mapper().mapToB(model).toMap(); }
    // Keeps the order of the models, so comparing two results also checks database order.
    std::vector<OrderedJson> forms(const std::vector<typename K::Model>& models) {
        std::vector<OrderedJson> list;
        for (const auto& model : models) {
            list.push_back(form(model));
        }
        return list;
    }
};

using Kinds = ::testing::Types<GlobalKind, LocalKind, MusicKind, SoundKind, SkinKind>;
// Gives the typed tests readable names. The index is the position in Kinds, so both lists must
// have the same order and length; a kind without a name would read past the array.
struct KindNames {
    template <class K>
    static std::string GetName(int index) {
        static const char* const names[] = {"Global", "Local", "Music", "Sound", "Skin"};
        return names[index];
    }
};
TYPED_TEST_SUITE(AssetStoreRoundTrip, Kinds, KindNames);

TYPED_TEST(AssetStoreRoundTrip, AddReplaceInPlaceDeleteAndReadBackAfterReopening) {
    using K = TypeParam;
    const auto first = K::make({uuidText(1), 11, "PC-1", "First"});
    const auto second = K::make({uuidText(2) + "-p", std::nullopt, "PC-2", "Second"});
    const auto third = K::make({uuidText(3), 33, "PC-3", "Third"});
    {
        typename K::Store store;
        this->done(store.create(uuidText(1), first));
        this->done(store.create(uuidText(2) + "-p", second));
        this->done(store.create(uuidText(3), third));
    }
    // An alias links the first variant.
    {
        auto row = this->vault->template findRow<typename K::Record>(uuidText(1));
        ASSERT_TRUE(row.has_value());
        AliasSchema alias;
        alias.aliasProductionCode = "ALIAS-1";
        // A link is made from the row id together with the record. The row id is what lets it
        // follow the row when the content changes later.
        alias.*(K::link) = VaultLink<typename K::Record>::stored(row->rowId, row->record);
        this->vault->write([&] { this->vault->add(alias); });
    }
    // Replacing the first keeps its place and the alias's link, which now shows the new content.
    const auto replaced = K::make({uuidText(1), 12, "PC-1b", "Replaced"});
    {
        typename K::Store store;
        // The key argument does not decide where the value goes: the model's own id selects the
        // first row, so that row is overwritten and no fourth one is added.
        this->done(store.create("ignored", replaced));
        EXPECT_EQ(this->forms(this->done(K::all(store))),
                  (std::vector<OrderedJson>{this->form(replaced), this->form(second), this->form(third)}));
    }
    this->openVault();
    {
        typename K::Store store;
        EXPECT_EQ(this->forms(this->done(K::all(store))),
                  (std::vector<OrderedJson>{this->form(replaced), this->form(second), this->form(third)}));
        // Read back from the file, the link yields the replaced content although the alias itself
        // was not written again.
        const auto alias = this->vault->template find<AliasSchema>(std::string("ALIAS-1"));
        ASSERT_TRUE(alias.has_value());
        ASSERT_TRUE(static_cast<bool>((*alias).*(K::link)));
        EXPECT_EQ(((*alias).*(K::link))->toMap(), typename K::Mapper().mapToB(replaced).toMap());

        this->done(store.remove(uuidText(1)));
        // Removing an id a second time, or one that was never stored, completes without an error,
        // which done() would throw.
        this->done(store.remove(uuidText(1)));
        this->done(store.remove("never-stored"));
    }
    this->openVault();
    {
        typename K::Store store;
        EXPECT_EQ(this->forms(this->done(K::all(store))),
                  (std::vector<OrderedJson>{this->form(second), this->form(third)}));
        const auto alias = this->vault->template find<AliasSchema>(std::string("ALIAS-1"));
        ASSERT_TRUE(alias.has_value());
        EXPECT_FALSE(static_cast<bool>((*alias).*(K::link))) << "a link to a deleted variant reads as absent";
        // The lookups: the backend id finds only backend variants, the production code
        // finds the private one.
        EXPECT_EQ(this->done(store.getByVornAssetVariantId(33)).has_value(), true);
        // 11 was the first variant's number before it was replaced with 12, and the row has since
        // been deleted.
        EXPECT_EQ(this->done(store.getByVornAssetVariantId(11)).has_value(), false);
        const auto privateOne = this->done(store.getByVornAssetVariantProductionCode("PC-2"));
        ASSERT_TRUE(privateOne.has_value());
        EXPECT_EQ(privateOne->id().text(), uuidText(2) + "-p");
        EXPECT_FALSE(this->done(store.getByVornAssetVariantProductionCode("PC-9")).has_value());
    }
}

TYPED_TEST(AssetStoreRoundTrip, CreateWithoutAnAssetNameWritesNothing) {
    using K = TypeParam;
    typename K::Store store;
    const auto unnamed = K::make({uuidText(4), 44, "PC-4"});
    // No copyWith can clear a name, so the unnamed value is made from the fields.
    auto fields = unnamed.fields();
    fields.assetName.reset();
    // create reports the missing name through the task instead of throwing here, so the call
    // itself is outside EXPECT_THROW.
    Task<void> create = store.create(uuidText(4), typename K::Model(fields));
    ASSERT_TRUE(create.isDone());
    EXPECT_THROW(create.result(), AssetNameEmptyException);
    // The refused variant leaves no row behind.
    EXPECT_TRUE(this->done(K::all(store)).empty());
}

// Among the rows with the wanted code a private one wins, wherever it stands; otherwise the
// earliest stored row does. With b-1 stored before p-1-p the answer is p-1-p, with b-3 before b-4
// it is b-3.
TEST_F(AssetStoreTest, ProductionCodeLookupPrefersAPrivateVariantThenTheFirstInDatabaseOrder) {
    struct Case {
        const char* name;
        std::vector<Identity> stored;
        std::string expectedId;
    };
    const Case cases[] = {
        {"private stored after a backend one", {{"b-1", 1, "PC"}, {"p-1-p", std::nullopt, "PC"}}, "p-1-p"},
        {"private stored before a backend one", {{"p-2-p", std::nullopt, "PC"}, {"b-2", 2, "PC"}}, "p-2-p"},
        {"two backend variants", {{"b-3", 3, "PC"}, {"b-4", 4, "PC"}}, "b-3"},
        {"two private variants", {{"p-5-p", std::nullopt, "PC"}, {"p-6-p", std::nullopt, "PC"}}, "p-5-p"},
        {"other codes are not matched", {{"b-7", 7, "PC-X"}, {"b-8", 8, "PC"}}, "b-8"},
    };
    for (const Case& c : cases) {
        // The cases share one vault, and a row left from an earlier case would also match "PC".
        vault->write([&] { vault->removeAll<GlobalAssetSchema>(); });
        VaultGlobalAssetDataProvider store;
        for (const Identity& identity : c.stored) {
            done(store.create(identity.id, globalAsset(identity)));
        }
        const auto found = done(store.getByVornAssetVariantProductionCode("PC"));
        ASSERT_TRUE(found.has_value()) << c.name;
        EXPECT_EQ(found->id().text(), c.expectedId) << c.name;
    }
}

TEST_F(AssetStoreTest, BackendIdLookupGivesTheFirstInDatabaseOrderEvenAfterAReplacement) {
    VaultMusicAssetDataProvider store;
    done(store.create("", musicAsset({"m-1", 5, "A"})));
    // Sharing backend id 5 is allowed: this adds a second row instead of replacing the first,
    // because the variant ids differ.
    done(store.create("", musicAsset({"m-2", 5, "B"})));
    // Replacing the first keeps its row, so it is still the first.
    done(store.create("", musicAsset({"m-1", 5, "A2"})));
    const auto found = done(store.getByVornAssetVariantId(5));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id().text(), "m-1");
    EXPECT_EQ(found->vornAssetVariantProductionCode(), "A2");
}

TEST_F(AssetStoreTest, PageLocationsLieInTheVariantsFolderPrivateOrNot) {
    VaultGlobalAssetDataProvider globals;
    done(globals.create("", globalAsset({uuidText(5), 50, "G"})));
    done(globals.create("", globalAsset({uuidText(6) + "-p", std::nullopt, "G"})));
    // The path is the variant's folder, the asset name and the extension; the page is the one
    // globalAsset fixes, number 90.
    EXPECT_EQ(done(globals.getPageLocation(uuidText(5))),
              (VyxPageLocation{uuidText(5) + "/rain.vyxmodel", *VyxUuid::parse(uuidText(90))}));
    EXPECT_EQ(done(globals.getPageLocation(uuidText(6) + "-p")).path, "private/" + uuidText(6) + "-p/rain.vyxmodel");
    Task<VyxPageLocation> missing = globals.getPageLocation("nope");
    ASSERT_TRUE(missing.hasError());
    EXPECT_EQ(Error(missing.error()).text(), "find no global nope");

    VaultLocalAssetDataProvider locals;
    // Six situations include "relaxed" twice; both keep their own page, so the result has six
    // entries with one path and pages 100 to 105.
    done(locals.create("", localAsset({uuidText(7), 70, "L"}, 6)));
    const std::vector<VyxPageLocation> pages = done(locals.getPageLocations(uuidText(7)));
    ASSERT_EQ(pages.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pages[i], (VyxPageLocation{uuidText(7) + "/tavern.vyxmodel", *VyxUuid::parse(uuidText(100 + i))}));
    }
    EXPECT_TRUE(locals.getPageLocations("nope").hasError());

    VaultSoundAssetDataProvider sounds;
    done(sounds.create("", soundAsset({uuidText(8) + "-p", std::nullopt, "S"})));
    const std::vector<VyxPageLocation> levels = done(sounds.getPageLocations(uuidText(8) + "-p"));
    EXPECT_EQ(levels, (std::vector<VyxPageLocation>{
                          {"private/" + uuidText(8) + "-p/door.vyxmodel", *VyxUuid::parse(uuidText(92))},
                          {"private/" + uuidText(8) + "-p/door.vyxmodel", *VyxUuid::parse(uuidText(93))}}));
    Task<std::vector<VyxPageLocation>> missingSound = sounds.getPageLocations("nope");
    ASSERT_TRUE(missingSound.hasError());
    EXPECT_NE(Error(missingSound.error()).as<AssetVariantNotStoredException>(), nullptr);
}

TEST_F(AssetStoreTest, CreatingLogsTheStoredIdentity) {
    VaultSoundAssetDataProvider sounds;
    done(sounds.create("", soundAsset({"s-1", 9, "SND"})));
    done(sounds.create("", soundAsset({"s-2-p", std::nullopt, std::nullopt})));
    VaultSkinAssetDataProvider skins;
    done(skins.create("", skinAsset({"k-1", 3, "SK", "Night"})));
    EXPECT_EQ(linesOf("VaultSoundAssetDataProvider"),
              (std::vector<std::string>{"creating sound: AVId:9, PC:SND, Key:s-1",
                                        "creating sound: AVId:null, PC:null, Key:s-2-p"}));
    EXPECT_EQ(linesOf("VaultSkinAssetDataProvider"),
              (std::vector<std::string>{"creating skin: AVId:3, Name:Night, Key:k-1"}));
}

// Ids and page uuids are lower-cased on the way in, so a variant given in capitals is found by the
// lower-case key. The asset name is left alone: "Keep" still has its capital in the file path.
TEST_F(AssetStoreTest, UpperCaseUuidsOfADescriptorAreStoredAndFoundInLowerCase) {
    OrderedJson situations = OrderedJson::array();
    for (const char* name : {"combat", "relaxed", "mystical", "sinister"}) {
        // All four situations share one page, given as "ABCDEFC8-..." and expected back as
        // "abcdefc8-...".
        situations.push_back(
            {{"situation", name}, {"pageUuid", uuidText(200, true)}, {"layers", OrderedJson::array()}});
    }
    const OrderedJson descriptor = {
        {"meta", {{"documentType", "asset"}, {"assetType", "local"}, {"productionCode", "LOC-PC"}}},
        {"local", {{"id", uuidText(9, true)}, {"defaultDisplayName", "Keep"}, {"situations", situations}}}};
    VaultLocalAssetDataProvider store;
    done(store.create(uuidText(9, true),
                      LocalAsset::fromJson(descriptor)
                          .copyWith({.assetName = "Keep", .vornAssetVariantHash = "h", .vornAssetVariantId = 90})));
    ASSERT_TRUE(vault->find<LocalAssetSchema>(uuidText(9)).has_value());
    const std::vector<VyxPageLocation> pages = done(store.getPageLocations(uuidText(9)));
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0].path, uuidText(9) + "/Keep.vyxmodel");
    EXPECT_EQ(pages[0].uuid.toString(), uuidText(200));
    EXPECT_EQ(done(store.getByVornAssetVariantProductionCode("LOC-PC"))->situations()[3].pageUuid.text(),
              uuidText(200));
}

TEST(PrivateAssets, PrivateIdsAreIdempotentAndLiveInThePrivateFolder) {
    EXPECT_EQ(PrivateAssets::privateAssetUuid(UuidValue("ABC")).text(), "abc-p");
    EXPECT_EQ(PrivateAssets::privateAssetUuid(PrivateAssets::privateAssetUuid(UuidValue("abc"))).text(), "abc-p");
    // What counts is the ending "-p", not the letter alone, so the id "p" still gets one.
    EXPECT_EQ(PrivateAssets::privateAssetUuid(UuidValue("p")).text(), "p-p");
    EXPECT_EQ(PrivateAssets::assetDirectory("abc-p", true), "private/abc-p");
    EXPECT_EQ(PrivateAssets::assetDirectory("abc", false), "abc");
}

TEST(AssetMappers, ReadStoredRecordsBackWithLowerCasedUuidsAndDefaults) {
    GlobalAssetSchema global{"AB-CD", 1, "h", "PC", "PAGE-X", "rain", "Rain", {}};
    EXPECT_EQ(GlobalAssetMapper().mapToA(global).id().text(), "ab-cd");
    EXPECT_EQ(GlobalAssetMapper().mapToA(global).pageUuid().text(), "page-x");

    LocalAssetSchema local{"L-ID",
                           std::nullopt,
                           std::nullopt,
                           std::nullopt,
                           "tavern",
                           "Tavern",
                           std::nullopt,
                           {{"combat", "PAGE-C", {}}},
                           {{"relaxed", {"MUS-1"}}}};
    const LocalAsset readLocal = LocalAssetMapper().mapToA(local);
    EXPECT_EQ(readLocal.situations()[0].pageUuid.text(), "page-c");
    // The stored situation music is the migration's; writing never carries it over.
    EXPECT_TRUE(LocalAssetMapper().mapToB(readLocal).musicAliasIds.empty());

    // Both images are missing here, so the model gets the default file names. A missing third
    // colour gets no default and stays missing.
    SkinAssetSchema skin{"k",     std::nullopt, std::nullopt, std::nullopt, "night",
                         "Night", 0.5,          std::nullopt, std::nullopt, {{"1", "2", std::nullopt}}};
    const SkinAsset readSkin = SkinAssetMapper().mapToA(skin);
    EXPECT_EQ(readSkin.backgroundImage(), "background.png");
    EXPECT_EQ(readSkin.iconImage(), "icon.png");
    EXPECT_EQ(readSkin.colors(), (std::vector<SkinColors>{{"1", "2", std::nullopt}}));

    // Density names are read without regard to case and written in one spelling: "HIGH" comes back
    // as "high", and page "P1" as "p1".
    SoundAssetSchema sound{"s",    std::nullopt, std::nullopt, std::nullopt,
                           "door", "Door",       std::nullopt, {{"HIGH", "P1"}, {"low", "P2"}}};
    const SoundAsset readSound = SoundAssetMapper().mapToA(sound);
    ASSERT_EQ(readSound.densityLevels().size(), 2u);
    EXPECT_EQ(readSound.densityLevels()[0].density, SoundDensity::high);
    EXPECT_EQ(SoundAssetMapper().mapToB(readSound).densityLevels,
              (std::vector<SoundDensityLevelSchema>{{"high", "p1"}, {"low", "p2"}}));
    // An unknown density makes the whole record unreadable instead of dropping the level.
    sound.densityLevels[1].density = "loud";
    EXPECT_THROW(SoundAssetMapper().mapToA(sound), std::invalid_argument);
}

// Six situations bring in the repeated "relaxed", so a mapper that keyed situations by name would
// lose one.
TEST(AssetMappers, ALocationWrittenAndReadBackKeepsSituationsAndLayersInOrder) {
    const LocalAsset local = localAsset({"l-1", 4, "PC"}, 6);
    const LocalAsset back = LocalAssetMapper().mapToA(LocalAssetMapper().mapToB(local));
    EXPECT_EQ(back.situations(), local.situations());
    EXPECT_EQ(back.vornAssetVariantId(), 4);
    EXPECT_EQ(back.assetName(), "tavern");
}

}  // namespace
}  // namespace lw::test
