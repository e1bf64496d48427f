/*
 * Checks how AliasFactory joins an alias record to an installed asset variant, either by backend
 * id or by production code. The fixture opens a vault, registers it in the ServiceLocator and
 * builds the stores that the factory searches. The tests put sounds and music maps into those
 * stores and then ask the factory. Its answers are Tasks, so time is flushed before a result is
 * read.
 */
#include "presets/alias_factory.h"

#include <gtest/gtest.h>

#include "catalogue/alias_repository.h"
#include "database/vault_startup.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {
namespace {

// An empty avid makes a sound without a backend id, which is what the production code test means
// by a private variant.
SoundAsset soundOf(const std::string& id, std::optional<std::int64_t> avid, std::string code) {
    return SoundAsset({UuidValue(id), avid, std::nullopt, std::move(code), "door", "Door", std::nullopt, {}});
}

class AliasFactoryTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/factory.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {3, 1, 4};
        vault = Vault::open(config);
        ServiceLocator::instance().reset();
        // The providers below are created without a vault argument, so the vault is placed in the
        // locator before them.
        ServiceLocator::instance().registerSingleton<Vault>(vault);
        auto aliasStore = std::make_shared<VaultAliasDataProvider>();
        stores.ambience = std::make_shared<VaultGlobalAssetDataProvider>();
        stores.location = std::make_shared<VaultLocalAssetDataProvider>();
        stores.sound = std::make_shared<VaultSoundAssetDataProvider>();
        stores.music = std::make_shared<VaultMusicAssetDataProvider>();
        stores.skin = std::make_shared<VaultSkinAssetDataProvider>();
        stores.preset = std::make_shared<VaultPresetDataDataprovider>();
        stores.configuration = std::make_shared<VaultConfigurationDataProvider>();
        maps = std::make_shared<LocSitMusicMapAssetDataProvider>(
            std::vector<LocSitMusicMapAsset>{}, std::make_shared<LocSitMapAliasStoreLinks>(aliasStore));
        // The same object is kept under its concrete type as well, because the tests add music
        // maps through it after the factory has been built.
        stores.musicMap = maps;
        stores.universe = std::make_shared<VaultUniverseDataProvider>();
        factory = std::make_shared<AliasFactory>(stores);
    }
    // Takes things down in the reverse order of SetUp: the factory before the stores it was given,
    // then the locator, and the base class last.
    void TearDown() override {
        factory.reset();
        stores = {};
        maps.reset();
        ServiceLocator::instance().reset();
        AppTest::TearDown();
    }

    // Flushes time so that the Task can finish and hands back its result. A Task that failed
    // throws from here, so a test that expects an exception reads its Task directly.
    template <class T>
    T done(Task<T> task) {
        time.flush();
        EXPECT_TRUE(task.isDone());
        return task.result();
    }

    static AliasModel record(std::optional<std::int64_t> avid, std::string productionCode,
                             std::optional<std::string> kindText = std::nullopt) {
        AliasModel::Named named;
        named.vornAssetVariantId = avid;
        named.assetTypeAsString = std::move(kindText);
        return AliasModel(std::move(productionCode), "Door", std::nullopt, {"aliasProductionCode=APC"}, named);
    }

    std::shared_ptr<Vault> vault;
    AliasFactoryStores stores;
    std::shared_ptr<LocSitMusicMapAssetDataProvider> maps;
    std::shared_ptr<AliasFactory> factory;
};

// Each record carries the sound's code "PC-S" and the kind "Music", so only the id can lead to the
// right variant. Id 8 gives the music map and changes the kind to "LWMap" despite that code. Id 9
// belongs to nothing, so the alias has no variant and keeps "Music".
TEST_F(AliasFactoryTest, ABackendVariantIdFindsTheInstalledVariantAndItsKind) {
    done(stores.sound->create("s-7", soundOf("s-7", 7, "PC-S")));
    maps->storeLocSitMusicMapAsset(
        LocSitMusicMapAsset(LocSitMusicMapAsset::Fields{8, std::string("h"), "PC-MAP", "Map", "Map"}));
    struct Case {
        const char* name;
        std::optional<std::int64_t> avid;
        std::optional<AssetVariantType> variantKind;
        std::optional<std::string> kindText;
    };
    const Case cases[] = {
        {"sound", 7, AssetVariantType::sound, "Sound"},
        {"music map", 8, AssetVariantType::lwmap, "LWMap"},
        {"not installed keeps the record's kind", 9, std::nullopt, "Music"},
        {"no backend id", std::nullopt, std::nullopt, "Music"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Alias alias = done(factory->fromVornAssetVariantId(record(c.avid, "PC-S", "Music")));
        // A missing variant becomes an empty optional, so the last two rows compare without
        // dereferencing a null av().
        EXPECT_EQ(alias.av() ? std::optional<AssetVariantType>(alias.av()->getAssetVariantType()) : std::nullopt,
                  c.variantKind);
        EXPECT_EQ(alias.model().assetTypeAsString(), c.kindText);
    }
}

TEST_F(AliasFactoryTest, AProductionCodePrefersThePrivateVariantAndFailsWhenNothingHasIt) {
    // Both sounds share the code "PC-S". The one without a backend id must win although it is
    // stored second.
    done(stores.sound->create("s-pub", soundOf("s-pub", 1, "PC-S")));
    done(stores.sound->create("s-priv", soundOf("s-priv", std::nullopt, "PC-S")));
    maps->storeLocSitMusicMapAsset(
        LocSitMusicMapAsset(LocSitMusicMapAsset::Fields{std::nullopt, std::nullopt, "PC-MAP", "Map", "Map"}));

    EXPECT_EQ(done(factory->fromVornAssetVariantProductionCode(record(std::nullopt, "PC-S"))).av()->uuid()->text(),
              "s-priv");
    EXPECT_EQ(
        done(factory->fromVornAssetVariantProductionCode(record(std::nullopt, "PC-MAP"))).av()->getAssetVariantType(),
        AssetVariantType::lwmap);

    // An unknown code is an error, whereas an unknown id gives an alias without a variant. The
    // Task is read inside EXPECT_THROW, so done() is not used here.
    Task<Alias> missing = factory->fromVornAssetVariantProductionCode(record(std::nullopt, "PC-NONE"));
    time.flush();
    EXPECT_THROW(missing.result(), NoAssetVariantByProductionCodeException);
}

}  // namespace
}  // namespace lw::test
