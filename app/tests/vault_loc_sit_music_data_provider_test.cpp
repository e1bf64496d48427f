#include "catalogue/loc_sit_music_map_data_provider.h"

#include <gtest/gtest.h>

#include "catalogue/loc_sit_music_repository.h"
#include "database/vault_startup.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {
namespace {

LocSitMusicMap vaultLocSitMusicDataProviderEntry(std::string location, std::string situation, std::string music,
                                                 double distance = 1.0) {
    LocSitMusicMap e;
    e.locationAliasProductionCode = std::move(location);
    e.situation = std::move(situation);
    e.musicAliasProductionCode = std::move(music);
    e.distance = distance;
    e.priority = 7;
    e.variantName = "Alpha";
    return e;
}

std::vector<std::string> vaultLocSitMusicDataProviderTexts(const std::vector<LocSitMusicMap>& entries) {
    std::vector<std::string> result;
    for (const LocSitMusicMap& e : entries) {
        result.push_back(e.keyText() + ":" + e.musicAliasProductionCode);
    }
    return result;
}

class LocSitMusicStoreTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        path = home + "/maps.vault";
        open();
    }
    void TearDown() override {
        repository.reset();
        store.reset();
        vault.reset();
        ServiceLocator::instance().reset();
        AppTest::TearDown();
    }

    void open() {
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = path;
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {9, 8, 7};
        vault = Vault::open(config);
        ServiceLocator::instance().registerSingleton<Vault>(vault);
        store = std::make_shared<VaultLocSitMusicDataProvider>();
        repository = std::make_unique<LocSitMusicRepository>(store);
    }
    void reopen() {
        repository.reset();
        store.reset();
        vault->close();
        vault.reset();
        open();
    }

    template <class T>
    T done(Task<T> task) {
        EXPECT_TRUE(task.isDone()) << "the store completes its work when called";
        return task.result();
    }

    std::string path;
    std::shared_ptr<Vault> vault;
    std::shared_ptr<VaultLocSitMusicDataProvider> store;
    std::unique_ptr<LocSitMusicRepository> repository;
};

TEST_F(LocSitMusicStoreTest, EntriesSurviveTheEncryptedFileWithoutPriorityOrVariantName) {
    LocSitMusicMap named = vaultLocSitMusicDataProviderEntry("LOC-1", "relaxed", "MUS-1", 0.25);
    named.locationAliasName = "Inn";
    named.musicAliasName = "Caf\xc3\xa9 Song";
    done(store->bulkCreate({named, vaultLocSitMusicDataProviderEntry("LOC-1", "relaxed", "MUS-2"),
                            vaultLocSitMusicDataProviderEntry("LOC-1", "combat", "MUS-3"),
                            vaultLocSitMusicDataProviderEntry("LOC-2", "relaxed", "MUS-1")}));
    reopen();

    const std::vector<LocSitMusicMap> list = done(repository->getMusicPlayList("LOC-1", "relaxed"));
    ASSERT_EQ(vaultLocSitMusicDataProviderTexts(list),
              (std::vector<std::string>{"LOC-1-relaxed:MUS-1", "LOC-1-relaxed:MUS-2"}));
    EXPECT_EQ(list[0].distance, 0.25);
    EXPECT_EQ(list[0].locationAliasName, "Inn");
    EXPECT_EQ(list[0].musicAliasName, "Caf\xc3\xa9 Song");
    EXPECT_EQ(list[1].locationAliasName, std::nullopt);
    for (const LocSitMusicMap& e : list) {
        EXPECT_EQ(e.priority, std::nullopt);
        EXPECT_EQ(e.variantName, std::nullopt);
    }
    EXPECT_EQ(done(repository->getAllMusicMappings()).size(), 4u);
    EXPECT_TRUE(done(repository->getMusicPlayList("LOC-9", "relaxed")).empty());
    EXPECT_TRUE(done(repository->getMusicPlayList("LOC-1", "Relaxed")).empty());
    done(repository->refresh());
}

TEST_F(LocSitMusicStoreTest, KeysAreBoundValuesNotQueryText) {
    done(store->bulkCreate({vaultLocSitMusicDataProviderEntry("L' OR '1'='1", "relaxed", "quoted"),
                            vaultLocSitMusicDataProviderEntry("L", "relaxed", "plain")}));
    EXPECT_EQ(vaultLocSitMusicDataProviderTexts(done(store->read({"L' OR '1'='1", "relaxed"}))),
              std::vector<std::string>{"L' OR '1'='1-relaxed:quoted"});
    done(store->deleteAllEntriesForIndexes({{"L' OR '1'='1", "relaxed"}}));
    EXPECT_EQ(vaultLocSitMusicDataProviderTexts(done(store->getAll())), std::vector<std::string>{"L-relaxed:plain"});
}

TEST_F(LocSitMusicStoreTest, DeletingByKeysTakesOnlyThoseKeys) {
    std::vector<LocSitMusicMap> entries;
    std::vector<LocSitIndex> doomed;
    for (int i = 0; i < 1000; ++i) {
        entries.push_back(
            vaultLocSitMusicDataProviderEntry("L" + std::to_string(i), i % 2 ? "combat" : "relaxed", "M"));
        // More keys than one statement binds: the deletion goes in chunks.
        if (i % 2 == 0) {
            doomed.push_back({"L" + std::to_string(i), i % 2 ? "combat" : "relaxed"});
        }
    }
    // A key's location with another situation stays.
    entries.push_back(vaultLocSitMusicDataProviderEntry("L0", "combat", "other-situation"));
    done(store->bulkCreate(entries));
    done(store->deleteAllEntriesForIndexes({}));
    EXPECT_EQ(vault->count<LocSitMusicMapSchema>(), 1001);

    done(store->deleteAllEntriesForIndexes(doomed));
    const std::vector<LocSitMusicMap> left = done(store->getAll());
    EXPECT_EQ(left.size(), 1001u - doomed.size());
    for (const LocSitMusicMap& e : left) {
        const bool gone = std::any_of(doomed.begin(), doomed.end(), [&](const LocSitIndex& index) {
            return index.locationAliasProductionCode == e.locationAliasProductionCode && index.situation == e.situation;
        });
        EXPECT_FALSE(gone) << e.keyText();
    }
    done(store->deleteAll());
    EXPECT_TRUE(done(store->getAll()).empty());
}

TEST_F(LocSitMusicStoreTest, ReplacingSwapsTheWholeTableOrTheGivenKeys) {
    done(store->bulkCreate({vaultLocSitMusicDataProviderEntry("OLD", "relaxed", "M")}));
    done(store->replaceAll({vaultLocSitMusicDataProviderEntry("NEW", "relaxed", "M1"),
                            vaultLocSitMusicDataProviderEntry("NEW", "combat", "M2")}));
    EXPECT_EQ(vaultLocSitMusicDataProviderTexts(done(store->getAll())),
              (std::vector<std::string>{"NEW-relaxed:M1", "NEW-combat:M2"}));

    done(store->replaceEntriesForIndexes({{"NEW", "combat"}},
                                         {vaultLocSitMusicDataProviderEntry("NEW", "combat", "M3")}));
    EXPECT_EQ(vaultLocSitMusicDataProviderTexts(done(store->getAll())),
              (std::vector<std::string>{"NEW-relaxed:M1", "NEW-combat:M3"}));
}

TEST(LocSitIndexText, PrintsItsKey) {
    EXPECT_EQ((LocSitIndex{"LOC-1", "relaxed"}).toString(),
              "LocSitIndex{locationAliasProductionCode: LOC-1, situation: relaxed}");
    EXPECT_EQ((LocSitIndex{"LOC-1", "relaxed"}).keyText(), "LOC-1-relaxed");
}

}  // namespace
}  // namespace lw::test
