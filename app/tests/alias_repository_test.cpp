/*
 * Exercises the alias repository and its store on a real vault file: saving, replacing, deleting,
 * listing by kind, and what happens when an alias loses its asset variant. A saved sound, music or
 * local variant gets a record of its own that aliases link to, while a music map is kept inside
 * its alias. Most calls return tasks, which must be finished before their result is used. The
 * repository also keeps lists between calls: the typed ones change on a new read, while the sorted
 * main list follows writes too. Reopening the file shows what was really stored.
 */
#include "catalogue/alias_repository.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "database/vault_startup.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {
namespace {

// The hash follows the backend id: with avid 5 it is "hs", and without an avid both are unset,
// which is how the tests build a private sound.
std::shared_ptr<const AssetVariant> sound(const std::string& id, std::optional<std::int64_t> avid) {
    return std::make_shared<const SoundAsset>(SoundAsset({UuidValue(id),
                                                          avid,
                                                          avid ? std::optional<std::string>("hs") : std::nullopt,
                                                          "PC-S",
                                                          "door",
                                                          "Door",
                                                          std::nullopt,
                                                          {}}));
}

std::shared_ptr<const AssetVariant> local(const std::string& id, std::optional<std::int64_t> avid) {
    return std::make_shared<const LocalAsset>(
        LocalAsset({UuidValue(id), avid, std::nullopt, "PC-L", "tavern", "Tavern", std::nullopt, {}}));
}

std::shared_ptr<const AssetVariant> music(const std::string& id, std::optional<std::int64_t> avid) {
    return std::make_shared<const MusicAsset>(
        MusicAsset({UuidValue(id), avid, std::nullopt, "PC-M", UuidValue("page-m"), "strings", std::nullopt, {}}));
}

std::shared_ptr<const AssetVariant> musicMap(std::optional<std::int64_t> avid) {
    return std::make_shared<const LocSitMusicMapAsset>(
        LocSitMusicMapAsset::Fields{avid, "hm", "PC-MAP", "Map", "mapAsset"});
}

// A null variant gives an unlinked alias with the production code PC-X. The code is read before
// the variant is moved into the alias, since the pointer is empty afterwards.
Alias aliasOf(const std::string& code, std::shared_ptr<const AssetVariant> variant, std::string name = "Alias",
              AliasModel::Named named = {}) {
    const std::string productionCode = variant ? variant->vornAssetVariantProductionCode().value_or("") : "PC-X";
    AliasModel model(productionCode, std::move(name), std::nullopt, {"aliasProductionCode=" + code, "universe=Forest"},
                     std::move(named));
    return Alias(std::move(model), std::move(variant));
}

std::vector<std::string> aliasRepositoryCodesOf(const std::vector<Alias>& aliases) {
    std::vector<std::string> codes;
    for (const Alias& alias : aliases) {
        codes.push_back(alias.model().aliasProductionCode());
    }
    return codes;
}

class AliasRepositoryTest : public AppTest {
protected:
    // The base class goes first because openVault builds its path from home. The logger is set up
    // because one test looks for a message in the log file.
    void SetUp() override {
        AppTest::SetUp();
        initLogger(true);
        openVault();
    }
    void TearDown() override {
        repository.reset();
        store.reset();
        ServiceLocator::instance().reset();
        AppTest::TearDown();
    }

    // Also called in the middle of a test to reopen the file. The old vault is closed first, and
    // path and key stay the same, so the new one finds the stored data. Store and repository are
    // new objects too, so later reads do not come from lists kept in the old ones.
    void openVault() {
        if (vault) {
            vault->close();
        }
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/aliases.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {4, 5, 6};
        vault = Vault::open(config);
        // On a second call the locator still holds the previous vault, so it is emptied before
        // registering. The store is created without being handed a vault, so the new one has to be
        // registered first.
        ServiceLocator::instance().reset();
        ServiceLocator::instance().registerSingleton<Vault>(vault);
        store = std::make_shared<VaultAliasDataProvider>();
        repository = std::make_shared<AliasRepository>(store);
    }

    // Runs a task to its end: the flush lets pending work finish, and only then is the result
    // read. A task that is still open is recorded as a failure, but result() is called all the
    // same.
    template <class T>
    T done(Task<T> task) {
        time.flush();
        EXPECT_TRUE(task.isDone());
        return task.result();
    }

    std::string logText() const {
        std::ifstream in(Logger::logPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::shared_ptr<Vault> vault;
    std::shared_ptr<VaultAliasDataProvider> store;
    std::shared_ptr<AliasRepository> repository;
};

TEST_F(AliasRepositoryTest, AddReplaceInPlaceDeleteAndReadBackAfterReopening) {
    // Ids and comment are given on this first save only. The later save of S1 comes without them,
    // and the model read back has neither id; the 5 found after reopening belongs to the variant.
    AliasModel::Named fromBackend;
    fromBackend.vornAliasId = 17;
    fromBackend.vornAssetVariantId = 5;
    fromBackend.comment = "first";
    done(repository->saveAlias(aliasOf("S1", sound("s-1", 5), "Door", fromBackend)));
    done(repository->saveAlias(aliasOf("L1", local("l-1", 6), "Tavern")));
    done(repository->saveAlias(aliasOf("S2", sound("s-1", 5), "Door again")));
    // Row numbers are noted before S1 is saved again. Equal numbers afterwards show that alias and
    // variant were updated in place, not removed and inserted anew.
    const std::int64_t firstRow = vault->findRow<AliasSchema>(std::string("S1"))->rowId;
    const std::int64_t variantRow = vault->findRow<SoundAssetSchema>(std::string("s-1"))->rowId;

    done(repository->saveAlias(aliasOf("S1", sound("s-1", 5), "Door renamed")));
    EXPECT_EQ(vault->findRow<AliasSchema>(std::string("S1"))->rowId, firstRow);
    EXPECT_EQ(vault->findRow<SoundAssetSchema>(std::string("s-1"))->rowId, variantRow);
    EXPECT_EQ(vault->count<SoundAssetSchema>(), 1) << "the shared variant is stored once";

    openVault();
    const std::optional<Alias> read = done(repository->getAlias("S1"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->model().name(), "Door renamed");
    EXPECT_EQ(read->model().vornAliasId(), std::nullopt);
    EXPECT_EQ(read->model().vornAssetVariantId(), std::nullopt);
    // No save set a kind text, so this one comes from the linked sound.
    EXPECT_EQ(read->model().assetTypeAsString(), "Sound");
    EXPECT_EQ(read->model().getAssetType(), AssetVariantType::sound);
    EXPECT_EQ(read->model().tags(), (std::vector<std::string>{"aliasProductionCode=S1", "universe=Forest"}));
    ASSERT_TRUE(read->av());
    EXPECT_EQ(read->av()->vornAssetVariantId(), 5);
    EXPECT_EQ(read->av()->uuid()->text(), "s-1");
    // The other alias of the same variant still links it.
    const std::optional<Alias> other = done(repository->getAlias("S2"));
    ASSERT_TRUE(other && other->av());
    EXPECT_EQ(other->av()->uuid()->text(), "s-1");
    EXPECT_EQ(aliasRepositoryCodesOf(done(store->getAllLinkedAliases(AssetVariantType::meta))),
              (std::vector<std::string>{"S1", "L1", "S2"}))
        << "database order: the replaced record kept its place";

    done(repository->deleteAlias("S1"));
    done(repository->deleteAlias("missing"));
    openVault();
    EXPECT_EQ(done(repository->getAlias("S1")), std::nullopt);
    EXPECT_EQ(aliasRepositoryCodesOf(done(repository->getAllAliases())), (std::vector<std::string>{"L1", "S2"}));
    EXPECT_EQ(vault->count<SoundAssetSchema>(), 1) << "deleting an alias leaves its variant";
}

TEST_F(AliasRepositoryTest, PrivacyOfTheVariantFollowsItsBackendIdNotTheModel) {
    // The flag on the model has no effect: PUB says private but its variant has backend id 7, so
    // it reads back as public, while PRIV says nothing and reads back as private for want of a
    // backend id. Without a variant the answer is false, whatever the model said.
    AliasModel::Named saysPrivate;
    saysPrivate.assetVariantIsPrivate = true;
    done(repository->saveAlias(aliasOf("PUB", sound("s-pub", 7), "Public", saysPrivate)));
    done(repository->saveAlias(aliasOf("PRIV", sound("s-priv-p", std::nullopt), "Private")));
    done(repository->saveAlias(aliasOf("NONE", nullptr, "Unlinked", saysPrivate)));
    EXPECT_FALSE(done(repository->getAlias("PUB"))->model().assetVariantIsPrivate());
    EXPECT_TRUE(done(repository->getAlias("PRIV"))->model().assetVariantIsPrivate());
    EXPECT_FALSE(done(repository->getAlias("NONE"))->model().assetVariantIsPrivate());
    EXPECT_EQ(vault->find<AliasSchema>(std::string("PUB"))->packageIds, std::vector<std::int64_t>{});
}

TEST_F(AliasRepositoryTest, ListAllSortsByCodeBytesAndNamesTheAliasesWithoutVariant) {
    const std::vector<std::string> codes = {"b", "B", "#2", "a", "A10", "A2", "#10", "Z"};
    // Each code gets its own variant with backend id 40 plus its index, so b has 40 and #10, at
    // index 6, has 46. All share the production code PC-M, so a lookup by that code has eight
    // candidates and the list order decides.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const auto n = static_cast<std::int64_t>(i);
        done(repository->saveAlias(aliasOf(codes[i], music("m-" + std::to_string(n), 40 + n))));
    }
    done(repository->saveAlias(aliasOf("gone", sound("s-gone", 3), "Gone")));
    // Removing the sound straight from the vault leaves the alias "gone" without its variant,
    // whereas "never" had none from the start. Both drop out of the sorted list and are named in
    // the log.
    vault->write([&] { vault->remove<SoundAssetSchema>(std::string("s-gone")); });
    done(repository->saveAlias(aliasOf("never", nullptr, "Never")));

    // Bytes are compared, not numbers: # comes before capitals, capitals before small letters, and
    // #10 before #2 because 1 sorts before 2.
    EXPECT_EQ(aliasRepositoryCodesOf(done(repository->getAllAliases())),
              (std::vector<std::string>{"#10", "#2", "A10", "A2", "B", "Z", "a", "b"}));
    EXPECT_NE(logText().find("Asset variant(s) is/are null: \n   Alias: gone, Gone\n   Alias: never, Never"),
              std::string::npos);
    EXPECT_EQ(aliasRepositoryCodesOf(repository->getUnlinkedAliases()), (std::vector<std::string>{"gone", "never"}));
    EXPECT_EQ(done(repository->getAliasModelByAssetVariantId(40))->aliasProductionCode(), "b");
    EXPECT_EQ(done(repository->getAssetVariantId("PC-M")), 46) << "the first of the sorted list: #10";
    EXPECT_EQ(done(repository->getAliasModelByAssetVariantId(99)), std::nullopt);
    // The alias "never" does carry PC-X, but with no variant linked there is no id to return.
    EXPECT_EQ(done(repository->getAssetVariantId("PC-X")), std::nullopt);
}

TEST_F(AliasRepositoryTest, SelectionsByKindAndTheMusicCodes) {
    done(repository->saveAlias(aliasOf("m1", music("m-1", 1))));
    done(repository->saveAlias(aliasOf("l1", local("l-1", 2))));
    done(repository->saveAlias(aliasOf("map1", musicMap(3))));
    done(repository->saveAlias(aliasOf("m2", music("m-1", 1))));
    done(repository->saveAlias(aliasOf("u0", nullptr)));

    struct Case {
        AssetVariantType type;
        std::vector<std::string> codes;
    };
    // The first four kinds select by the linked variant, and m2 appears beside m1 although both
    // share one music. The last three rows return everything in saved order, including u0 without
    // a variant.
    const Case cases[] = {
        {AssetVariantType::music, {"m1", "m2"}},
        {AssetVariantType::local, {"l1"}},
        {AssetVariantType::lwmap, {"map1"}},
        {AssetVariantType::sound, {}},
        {AssetVariantType::meta, {"m1", "l1", "map1", "m2", "u0"}},
        {AssetVariantType::unknown, {"m1", "l1", "map1", "m2", "u0"}},
        {AssetVariantType::END_META_SUB_TYPES, {"m1", "l1", "map1", "m2", "u0"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(aliasRepositoryCodesOf(done(store->getAllLinkedAliases(c.type))), c.codes)
            << AssetVariantTypes::name(c.type);
    }
    EXPECT_EQ(done(store->getInstalledMusicAliasProductionCodes()), (std::vector<std::string>{"m1", "m2"}));
    // Filters the given list and keeps its order and repeats: m1 stays twice, x is unknown, and l1
    // exists but is not music.
    EXPECT_EQ(done(repository->filterOutNotExistMusicAliasProductionCodes({"m1", "x", "m1", "l1"})),
              (std::vector<std::string>{"m1", "m1"}));

    const std::vector<MusicAlias> musics = done(repository->getAllMusicAliases());
    ASSERT_EQ(musics.size(), 2U);
    EXPECT_EQ(musics[0].music().assetName(), "strings");
    EXPECT_EQ(LocSitMapAlias::fromAlias(*done(repository->getAlias("map1"))).map().productionCode(), "PC-MAP");
    // The music map lives inside its alias record and goes with it.
    done(repository->bulkDelete({"map1", "missing"}));
    EXPECT_EQ(aliasRepositoryCodesOf(done(store->getAllLinkedAliases(AssetVariantType::lwmap))),
              std::vector<std::string>{});
}

TEST_F(AliasRepositoryTest, AliasesOfADeletedVariantAreUnlinkedAndNeverTakeTheOthersWithThem) {
    // The variants are deleted through their own providers and not through the repository, so the
    // alias reads must cope with links that were lost elsewhere.
    VaultSoundAssetDataProvider sounds;
    VaultMusicAssetDataProvider musics;
    VaultLocalAssetDataProvider locations;
    done(repository->saveAlias(aliasOf("s1", sound("s-1", 5))));
    done(repository->saveAlias(aliasOf("s2", sound("s-1", 5))));
    done(repository->saveAlias(aliasOf("s3", sound("s-3", 6))));
    done(repository->saveAlias(aliasOf("m1", music("m-1", 7))));
    done(repository->saveAlias(aliasOf("m2", music("m-2", 8))));
    done(repository->saveAlias(aliasOf("l1", local("l-1", 9))));
    done(repository->saveAlias(aliasOf("l2", local("l-2", 10))));

    done(sounds.remove("s-1"));
    done(musics.remove("m-1"));
    done(locations.remove("l-1"));
    // Runs twice with the same expectations, after the deletion and after s-1 has come back. Both
    // s1 and s2 lose s-1, so s3, m2 and l2 are the only linked aliases left. getAllSoundAliases
    // comes before soundAliases(), because the read is what refreshes that kept list.
    auto check = [&](const char* when) {
        std::vector<std::string> soundCodes;
        for (const SoundAlias& alias : done(repository->getAllSoundAliases())) {
            soundCodes.push_back(alias.model().aliasProductionCode());
        }
        EXPECT_EQ(soundCodes, std::vector<std::string>{"s3"}) << when;
        EXPECT_EQ(repository->soundAliases().size(), 1U) << when;
        EXPECT_EQ(done(repository->getAllLocalAliases()).size(), 1U) << when;
        const std::vector<MusicAlias> musicAliases = done(repository->getAllMusicAliases());
        ASSERT_EQ(musicAliases.size(), 1U) << when;
        EXPECT_EQ(musicAliases[0].music().id().text(), "m-2") << when;
        EXPECT_EQ(done(store->getInstalledMusicAliasProductionCodes()), std::vector<std::string>{"m2"}) << when;
        EXPECT_EQ(done(repository->filterOutNotExistMusicAliasProductionCodes({"m1", "m2"})),
                  std::vector<std::string>{"m2"})
            << when;
        EXPECT_EQ(aliasRepositoryCodesOf(repository->getUnlinkedAliases()),
                  (std::vector<std::string>{"s1", "s2", "m1", "l1"}))
            << when;
        EXPECT_EQ(aliasRepositoryCodesOf(done(repository->getAllAliases())),
                  (std::vector<std::string>{"l2", "m2", "s3"}))
            << when;
    };
    check("after the deletion");

    // A variant created again under the same id is a new record: its old aliases stay unlinked.
    done(sounds.create("s-1", *std::static_pointer_cast<const SoundAsset>(sound("s-1", 5))));
    check("after the variant came back");
    // These are s-3, which was not deleted, and the new s-1: the variant is back although no alias
    // links to it.
    EXPECT_EQ(done(sounds.getAllSoundAssets()).size(), 2U);
}

TEST_F(AliasRepositoryTest, ALinkAnOlderFileLeftPointingNowhereCountsAsUnlinked) {
    done(repository->saveAlias(aliasOf("s1", sound("s-1", 5))));
    done(repository->saveAlias(aliasOf("s2", sound("s-2", 6))));
    done(repository->saveAlias(aliasOf("m1", music("m-1", 7))));
    const std::int64_t missingRow = vault->findRow<SoundAssetSchema>(std::string("s-2"))->rowId + 1000;
    // Writes the links as raw properties, because an Alias carries the variant itself and cannot
    // express a link to a row that is not there. Only s1 and m1 are changed; s2 keeps its link and
    // shows that one bad link does not hide the others.
    vault->write([&] {
        OrderedJson dangling = OrderedJson::object();
        dangling["soundAssetVariant"] = missingRow;
        vault->updateProperties("AliasSchema", vault->findRow<AliasSchema>(std::string("s1"))->rowId, dangling);
        OrderedJson danglingMusic = OrderedJson::object();
        danglingMusic["musicAssetVariant"] = missingRow;
        vault->updateProperties("AliasSchema", vault->findRow<AliasSchema>(std::string("m1"))->rowId, danglingMusic);
    });

    const std::vector<SoundAlias> sounds = done(repository->getAllSoundAliases());
    ASSERT_EQ(sounds.size(), 1U);
    EXPECT_EQ(sounds[0].sound().id().text(), "s-2");
    EXPECT_TRUE(done(repository->getAllMusicAliases()).empty());
    EXPECT_TRUE(done(store->getInstalledMusicAliasProductionCodes()).empty());
    EXPECT_EQ(aliasRepositoryCodesOf(repository->getUnlinkedAliases()), (std::vector<std::string>{"s1", "m1"}));
}

TEST_F(AliasRepositoryTest, CachesAreReplacedInPlace) {
    done(repository->saveAlias(aliasOf("l1", local("l-1", 2))));
    // The reference is held across the reads below and follows them only because a read refills
    // the same vector. Saves alone do not show in it: it has 0 entries after the first save and
    // still 1 after the second, until the next read.
    const std::vector<LocalAlias>& view = repository->localAliases();
    EXPECT_TRUE(view.empty());
    EXPECT_EQ(done(repository->getAllLocalAliases()).size(), 1U);
    done(repository->saveAlias(aliasOf("l2", local("l-2", 3))));
    EXPECT_EQ(view.size(), 1U) << "only a new read refreshes the cache";
    done(repository->getAllLocalAliases());
    ASSERT_EQ(view.size(), 2U);
    EXPECT_EQ(view[1].local().id().text(), "l-2");
    EXPECT_EQ(done(store->resolveAlias("")), std::nullopt);
}

TEST_F(AliasRepositoryTest, TheKeptListFollowsEveryWriteInSortedOrderAndIsPublished) {
    done(repository->saveAlias(aliasOf("m", music("m-1", 1))));
    EXPECT_EQ(aliasRepositoryCodesOf(*repository->aliases()), (std::vector<std::string>{"m"}));
    done(repository->saveAlias(aliasOf("B", music("m-2", 2))));
    done(repository->saveAlias(aliasOf("unlinked", nullptr)));
    done(repository->getAllAliases());

    // Declared before the subscription, whose callback writes to it by reference, so that it is
    // destroyed later.
    std::vector<std::vector<std::string>> published;
    Subscription subscription = repository->dataStream().listen(
        [&](const AliasList& list) { published.push_back(aliasRepositoryCodesOf(*list)); });
    // From B, m the list goes to B, a, m and then #, B, a, m; the rename keeps the order, deleting
    // B gives #, a, m, and the bulk delete leaves a, m. Five writes make five deliveries, and the
    // unknown code in the bulk delete adds none.
    done(repository->saveAlias(aliasOf("a", music("m-3", 3))));
    done(repository->saveAlias(aliasOf("#", music("m-4", 4))));
    done(repository->saveAlias(aliasOf("m", music("m-1", 1), "Renamed")));
    done(repository->deleteAlias("B"));
    done(repository->bulkDelete({"#", "missing"}));
    // Deliveries show the one list object as it is when they run.
    EXPECT_EQ(published.size(), 5U);
    EXPECT_EQ(published.back(), (std::vector<std::string>{"a", "m"}));
    // The list kept up write by write must equal one read afresh from the store; a difference
    // would mean that a write missed the kept copy.
    EXPECT_EQ(aliasRepositoryCodesOf(*repository->aliases()), aliasRepositoryCodesOf(done(store->listAll())));
    EXPECT_EQ(repository->aliases()->back().model().name(), "Renamed");
}

TEST_F(AliasRepositoryTest, TheMusicMapSideSeesMapAliasesAndReplacesTheirAsset) {
    done(repository->saveAlias(aliasOf("map1", musicMap(3))));
    done(repository->saveAlias(aliasOf("m1", music("m-1", 1))));
    done(repository->saveAlias(aliasOf("map2", musicMap(4))));
    // Shows the same store as pairs of alias code and map asset; m1 is music and so does not
    // appear.
    LocSitMapAliasStoreLinks links(store);
    std::vector<LocSitMapAliasLink> linked = done(links.getAllLinkedAliases(AssetVariantType::lwmap));
    ASSERT_EQ(linked.size(), 2U);
    EXPECT_EQ(linked[1].aliasProductionCode, "map2");
    EXPECT_EQ(linked[1].asset.vornAssetVariantId(), 4);

    // Replaces the asset inside an existing alias. An update for an unknown code completes too
    // but, as checked below, creates no alias.
    done(links.update("map1", LocSitMapAliasLink{"map1", linked[0].asset.copyWith("dirty")}));
    done(links.update("missing", LocSitMapAliasLink{"missing", linked[0].asset}));
    EXPECT_EQ(done(repository->getAlias("map1"))->av()->vornAssetVariantHash(), "dirty");
    EXPECT_EQ(done(repository->getAlias("missing")), std::nullopt);

    // getAllLocSitMapAliases answers at once and not through a task, so the aliases are loaded
    // first.
    done(repository->getAllAliases());
    ASSERT_EQ(repository->getAllLocSitMapAliases().size(), 2U);
    // Only a code and an asset are passed in, so the repository has to put the asset into the
    // stored alias. Saving the link as a whole new alias would lose the universe tag checked
    // below.
    done(repository->saveAlias(LocSitMapAliasLink{"map2", linked[1].asset.copyWith("new")}));
    EXPECT_EQ(repository->getAllLocSitMapAliases()[1].asset.vornAssetVariantHash(), "new");
    EXPECT_EQ(done(repository->getAlias("map2"))->av()->vornAssetVariantHash(), "new");
    EXPECT_EQ(done(repository->getAlias("map2"))->model().tags(),
              (std::vector<std::string>{"aliasProductionCode=map2", "universe=Forest"}));
}

TEST_F(AliasRepositoryTest, TypedViewsRefuseAnotherKindAndLocateTheirFolders) {
    // The folder is the variant's id followed by its asset name; the sound without a backend id is
    // placed under private/.
    const Alias publicSound = aliasOf("s1", sound("s-1", 5));
    const Alias privateSound = aliasOf("s2", sound("s-2-p", std::nullopt));
    EXPECT_EQ(SoundAlias::fromAlias(publicSound).assetLocation(), "s-1/door");
    EXPECT_EQ(SoundAlias::fromAlias(privateSound).assetLocation(), "private/s-2-p/door");
    // A view accepts only its own kind: a sound asked for as a map and an alias with no variant
    // both end in std::bad_cast.
    EXPECT_THROW((void)LocSitMapAlias::fromAlias(publicSound), std::bad_cast);
    EXPECT_THROW((void)LocalAlias::fromAlias(aliasOf("u", nullptr)), std::bad_cast);
}

}  // namespace
}  // namespace lw::test
