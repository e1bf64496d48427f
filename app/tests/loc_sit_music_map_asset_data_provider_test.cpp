// The music-map assets of an install run, found before and after their aliases link them,
// and the rebuild mark of the public maps.

#include "catalogue/loc_sit_music_map_asset_data_provider.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"

namespace lw::test {
namespace {

// A public map has a variant id and a hash; the private one below has neither and can be found
// only by its production code.
LocSitMusicMapAsset publicMap(std::int64_t id, std::string hash, std::string code = "MAP") {
    return LocSitMusicMapAsset({id, std::move(hash), std::move(code), "Variant", "Variant"});
}

LocSitMusicMapAsset privateMap(std::string code, std::string name = "Mine") {
    return LocSitMusicMapAsset({std::nullopt, std::nullopt, std::move(code), name, name});
}

// The alias store as the music-map side sees it: the linked map aliases in store order.
class FakeAliasStore : public ILocSitMapAliasDataProvider {
public:
    // Returns the stored links whatever kind is asked for and only notes the kind, so a test has
    // to check askedKinds itself.
    Task<std::vector<LocSitMapAliasLink>> getAllLinkedAliases(AssetVariantType kind) override {
        askedKinds.push_back(kind);
        co_return aliases;
    }
    // Changes the stored link as well as recording the code, so tests can check which aliases were
    // written and what they hold afterwards.
    Task<void> update(std::string aliasProductionCode, LocSitMapAliasLink alias) override {
        updatedCodes.push_back(aliasProductionCode);
        link(std::move(alias));
        co_return;
    }
    // The alias install step: the alias's record now links the asset.
    void link(LocSitMapAliasLink alias) {
        // A known alias code is replaced in place, which keeps the store order that "first public
        // map" depends on. An unknown one is appended.
        for (LocSitMapAliasLink& stored : aliases) {
            if (stored.aliasProductionCode == alias.aliasProductionCode) {
                stored = std::move(alias);
                return;
            }
        }
        aliases.push_back(std::move(alias));
    }

    std::vector<LocSitMapAliasLink> aliases;
    std::vector<AssetVariantType> askedKinds;
    std::vector<std::string> updatedCodes;
};

// Saving only records the alias. The list handed out stays as it was, so the dirty mark shows up
// in saved and not in aliases.
class FakeAliasRepository : public ILocSitMapAliasRepository {
public:
    std::vector<LocSitMapAliasLink> getAllLocSitMapAliases() override { return aliases; }
    Task<void> saveAlias(LocSitMapAliasLink alias) override {
        saved.push_back(std::move(alias));
        co_return;
    }
    std::vector<LocSitMapAliasLink> aliases;
    std::vector<LocSitMapAliasLink> saved;
};

class LocSitMusicMapAssetStoreTest : public AppTest {
protected:
    // The logger has to be running before a test starts, because markerLines() reads the captured
    // log lines.
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
    }

    // Does not pump events: the fakes answer at once, so a task that is not finished here counts
    // as a failure.
    template <class T>
    T done(Task<T> task) {
        EXPECT_TRUE(task.isDone());
        return task.result();
    }

    // Separates two empty results: "(none)" means that no asset was found, while an empty optional
    // means an asset without a hash.
    std::optional<std::string> hashFound(LocSitMusicMapAssetDataProvider& store, std::int64_t id) {
        const auto found = done(store.getByVornAssetVariantId(id));
        return found ? found->vornAssetVariantHash() : std::optional<std::string>("(none)");
    }

    std::vector<std::string> markerLines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            if (line.find("[C:LWMapRebuildMarker] ") != std::string::npos) {
                // 23 is the length of the searched prefix including its trailing space, so only
                // the message itself is kept.
                found.push_back(line.substr(line.find("[C:LWMapRebuildMarker] ") + 23));
            }
        }
        return found;
    }

    std::shared_ptr<FakeAliasStore> aliasStore = std::make_shared<FakeAliasStore>();
};

// Between install and linking, only the provider's own record knows the asset. After a restart
// that record is gone and only the alias store can answer, so the lookup needs both sources.
TEST_F(LocSitMusicMapAssetStoreTest, FindsAnAssetOfThisRunBeforeItIsLinkedAndALinkedOneAfterARestart) {
    LocSitMusicMapAssetDataProvider store({}, aliasStore);
    EXPECT_EQ(hashFound(store, 5), "(none)");
    store.storeLocSitMusicMapAsset(publicMap(5, "h1"));
    EXPECT_EQ(hashFound(store, 5), "h1");
    aliasStore->link({"MAP-ALIAS", publicMap(5, "h1")});

    // A new process starts with an empty list: the linked alias answers.
    LocSitMusicMapAssetDataProvider restarted({}, aliasStore);
    EXPECT_EQ(hashFound(restarted, 5), "h1");
    EXPECT_EQ(hashFound(restarted, 6), "(none)");
    EXPECT_EQ(aliasStore->askedKinds.back(), AssetVariantType::lwmap);
}

TEST_F(LocSitMusicMapAssetStoreTest, ASecondRunInOneProcessLinksTheMapItReinstalled) {
    LocSitMusicMapAssetDataProvider store({}, aliasStore);
    // First run: the map is installed and its alias linked.
    store.storeLocSitMusicMapAsset(publicMap(5, "old"));
    aliasStore->link({"MAP-ALIAS", *done(store.getByVornAssetVariantId(5))});
    // Second run in the same process: the backend has a new package of the same variant.
    store.storeLocSitMusicMapAsset(publicMap(5, "new"));
    const auto linked = done(store.getByVornAssetVariantId(5));
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(linked->vornAssetVariantHash(), "new");
    aliasStore->link({"MAP-ALIAS", *linked});
    EXPECT_EQ(aliasStore->aliases.front().asset.vornAssetVariantHash(), "new");

    // A private map re-imported in a later run is found with its new values too.
    store.storeLocSitMusicMapAsset(privateMap("PRIV", "First"));
    store.storeLocSitMusicMapAsset(privateMap("PRIV", "Second"));
    EXPECT_EQ(done(store.getByProductionCode("PRIV"))->variantName(), "Second");
    // Four assets were stored but two remain, one public and one private: a repeated asset
    // replaces its earlier record.
    EXPECT_EQ(store.recorded().size(), 2u);
}

// Maps 5 and 7 share the hash "h" yet both stay, so the hash alone does not make two assets the
// same. Recording 5 again leaves it in first place.
TEST_F(LocSitMusicMapAssetStoreTest, TheSamePackageRecordedTwiceInOneRunIsKeptOnce) {
    LocSitMusicMapAssetDataProvider store({}, aliasStore);
    store.storeLocSitMusicMapAsset(publicMap(5, "h", "A"));
    store.storeLocSitMusicMapAsset(publicMap(7, "h", "B"));
    store.storeLocSitMusicMapAsset(publicMap(5, "h", "A"));
    ASSERT_EQ(store.recorded().size(), 2u);
    EXPECT_EQ(store.recorded()[0].productionCode(), "A");
    EXPECT_EQ(store.recorded()[1].productionCode(), "B");
}

TEST_F(LocSitMusicMapAssetStoreTest, ProductionCodeLookupSearchesTheRunThenTheLinkedAliases) {
    aliasStore->link({"A-1", privateMap("LINKED")});
    LocSitMusicMapAssetDataProvider store({}, aliasStore);
    store.storeLocSitMusicMapAsset(privateMap("RUN"));
    EXPECT_EQ(done(store.getByProductionCode("RUN"))->productionCode(), "RUN");
    EXPECT_EQ(done(store.getByProductionCode("LINKED"))->productionCode(), "LINKED");
    EXPECT_FALSE(done(store.getByProductionCode("OTHER")).has_value());
    // An asset with an empty code is recorded on purpose: the lookup has to refuse the empty code
    // before it searches the run or asks the alias store.
    const std::size_t asked = aliasStore->askedKinds.size();
    store.storeLocSitMusicMapAsset(privateMap(""));
    EXPECT_FALSE(done(store.getByProductionCode("")).has_value());
    EXPECT_EQ(aliasStore->askedKinds.size(), asked) << "an empty code asks nobody";
}

// Runs each case through both ways of marking, by the alias store and by the repository. One dirty
// public map is enough, so M-2 keeps its hash, and private maps are passed over.
TEST_F(LocSitMusicMapAssetStoreTest, MarkingDirtyChangesTheFirstPublicMapOnly) {
    struct Case {
        const char* name;
        std::vector<LocSitMapAliasLink> aliases;
        std::vector<std::string> updated;
    };
    const Case cases[] = {
        {"only private maps", {{"P-1", privateMap("P1")}, {"P-2", privateMap("P2")}}, {}},
        {"no maps", {}, {}},
        {"first public after a private one",
         {{"P-1", privateMap("P1")}, {"M-1", publicMap(1, "h1")}, {"M-2", publicMap(2, "h2")}},
         {"M-1"}},
    };
    for (const Case& c : cases) {
        auto store = std::make_shared<FakeAliasStore>();
        store->aliases = c.aliases;
        done(LWMapRebuildMarker::markPublicLWMapsDirty(*store));
        EXPECT_EQ(store->updatedCodes, c.updated) << c.name;
        for (const LocSitMapAliasLink& alias : store->aliases) {
            // Checked for each alias in both directions: the expected one must be dirty and the
            // others must not be.
            const bool marked =
                std::find(c.updated.begin(), c.updated.end(), alias.aliasProductionCode) != c.updated.end();
            EXPECT_EQ(alias.asset.vornAssetVariantHash() == std::optional<std::string>("dirty"), marked) << c.name;
        }
        FakeAliasRepository repository;
        repository.aliases = c.aliases;
        done(LWMapRebuildMarker::markPublicLWMapsDirtyViaRepository(repository));
        std::vector<std::string> saved;
        for (const LocSitMapAliasLink& alias : repository.saved) {
            saved.push_back(alias.aliasProductionCode);
            EXPECT_EQ(alias.asset.vornAssetVariantHash(), "dirty") << c.name;
            // The id stays 1 while the hash changes, so the alias still points to the same
            // variant.
            EXPECT_EQ(alias.asset.vornAssetVariantId(), 1) << c.name;
        }
        EXPECT_EQ(saved, c.updated) << c.name;
    }
    // Only the third case has a public map. It logs once for each of the two ways, which gives two
    // lines; the other cases log nothing.
    EXPECT_EQ(markerLines(), (std::vector<std::string>{
                                 "Marked public lwmap dirty to force a table rebuild on the next content sync",
                                 "Marked public lwmap dirty to force a table rebuild on the next content sync"}));
}

}  // namespace
}  // namespace lw::test
