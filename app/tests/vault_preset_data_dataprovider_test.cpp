#include "presets/vault_preset_data_dataprovider.h"

#include <gtest/gtest.h>

#include "database/vault_startup.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {
namespace {

const std::string kVaultPresetDataDataproviderDocument =
    R"({"meta":{"type":"preset","version":2},"preset":{"id":"0C6F1E2A-1F0B-11EF-9A3C-0242AC120002","aliasProductionCode":null,)"
    R"("vornAssetVariantHash":null,"vornAssetVariantProductionCode":null,"defaultLocal":3,"soundPanelName":"Effects",)"
    R"("locsitPanelName":"Places","defaultSituation":"mystical","defaultDisplayName":"Café Night",)"
    R"("skinAliasProductionCode":"SKIN-2","tags":["category=User","universe=Forest"],)"
    R"("locals":[{"aliasProductionCode":"LOC-1","buttonIndex":0,"displayName":"Inn"}],)"
    R"("globals":[{"aliasProductionCode":"GLO-1","displayName":null}],)"
    R"("sounds":[{"aliasProductionCode":"SND-1","buttonIndex":11,"displayName":"Bell"}],)"
    R"("scenes":[{"id":"5d1c4b3a-1f0b-11ef-9a3c-0242ac120002","name":"Ambush","listPosition":1,)"
    R"("parameters":{"buttonIndex":3,"situation":"combat","mood":"Dark","intensity":0.75,"globalsProductionCodes":["GLO-1"],)"
    R"("globalsIntensity":1.0,"trianglePosition":[0.25,1.5e-07,0.0],"musicAliasProductionCode":null},)"
    R"("updatedTime":"2025-03-04T05:06:07.089123Z"}],)"
    R"("special":[{"aliasProductionCode":"OTQU06-A1","type":"winCombat"},{"aliasProductionCode":"DPFP07-A1","type":"loseCombat"}],)"
    R"("situationMapping":[{"relaxed":"Calm","mystical":"Eerie","combat":"Fight"}]}})";

PresetData plain(std::string id, std::string name, std::optional<std::int64_t> assetVariantId = std::nullopt,
                 std::optional<std::string> productionCode = std::nullopt) {
    PresetData::Fields fields;
    fields.id = UuidValue(id);
    fields.defaultDisplayName = std::move(name);
    fields.assetVariantId = assetVariantId;
    fields.vornAssetVariantProductionCode = std::move(productionCode);
    fields.aliasProductionCode = "PRE-1";
    fields.locals = {LocalConfig("LOC-1", 0)};
    return PresetData(std::move(fields));
}

class PresetStoreTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger(true);
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/presets.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {1, 2, 3};
        vault = Vault::open(config);
        ServiceLocator::instance().registerSingleton<Vault>(vault);
        store = std::make_unique<VaultPresetDataDataprovider>();
    }
    void TearDown() override {
        store.reset();
        ServiceLocator::instance().reset();
        AppTest::TearDown();
    }

    template <class T>
    T done(Task<T> task) {
        EXPECT_TRUE(task.isDone()) << "the store completes its work when called";
        return task.result();
    }

    std::vector<std::string> storeLines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            const auto at = line.find("[C:VaultPresetDataDataprovider] ");
            if (at != std::string::npos) {
                found.push_back(line.substr(at + 32));
            }
        }
        return found;
    }

    std::shared_ptr<Vault> vault;
    std::unique_ptr<VaultPresetDataDataprovider> store;
};

TEST_F(PresetStoreTest, APresetReadsBackWithEveryValueButNotTheIdentityOfItsScenes) {
    const PresetData written = PresetDocument::read(kVaultPresetDataDataproviderDocument);
    done(store->create("ignored", written));
    EXPECT_EQ(storeLines(), std::vector<std::string>{"creating preset: AliasPC:null, AVId:null, PC:null"});

    EXPECT_FALSE(done(store->read("0C6F1E2A-1F0B-11EF-9A3C-0242AC120002")).has_value())
        << "keys are stored lower-cased";
    const std::optional<PresetData> read = done(store->read("0c6f1e2a-1f0b-11ef-9a3c-0242ac120002"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(PresetDocument::write(*read), PresetDocument::write(written));
    EXPECT_FALSE(*read == written) << "scenes and situation names compare by identity";

    done(store->create("x", plain("p-plain", "Plain", 7, "PC-7")));
    EXPECT_EQ(storeLines().back(), "creating preset: AliasPC:PRE-1, AVId:7, PC:PC-7");
    EXPECT_TRUE(*done(store->read("p-plain")) == plain("p-plain", "Plain", 7, "PC-7"));
}

TEST_F(PresetStoreTest, CreatingTheSameIdTwiceKeepsOneRecordWithTheSecondValuesInItsPlace) {
    done(store->create("", plain("a", "First")));
    done(store->create("", plain("b", "Other")));
    PresetData::Fields second;
    second.id = UuidValue("a");
    second.defaultDisplayName = "Second";
    second.sounds = {SoundConfig("SND-9", 4)};
    done(store->create("", PresetData(std::move(second))));

    const std::vector<PresetData> all = done(store->getAllPresets());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].defaultDisplayName(), "Second");
    EXPECT_TRUE(all[0].locals().empty());
    ASSERT_EQ(all[0].sounds().size(), 1u);
    EXPECT_EQ(all[0].sounds()[0].aliasProductionCode(), "SND-9");
    EXPECT_EQ(all[1].id().text(), "b");
}

TEST_F(PresetStoreTest, UpdateWritesThePresetsOwnIdOnlyWhenTheGivenKeyExists) {
    done(store->create("", plain("a", "A")));
    done(store->update("a", plain("b", "B")));
    EXPECT_EQ(done(store->read("a"))->defaultDisplayName(), "A");
    EXPECT_EQ(done(store->read("b"))->defaultDisplayName(), "B");

    done(store->update("missing", plain("c", "C")));
    EXPECT_EQ(storeLines().back(), "No existing data found with key: missing");
    EXPECT_FALSE(done(store->read("c")).has_value());
    EXPECT_EQ(vault->count<PresetDataSchema>(), 2);
}

TEST_F(PresetStoreTest, DeletingRemovesTheRecordWithItsEmbeddedRecordsAndIgnoresUnknownKeys) {
    done(store->create("", PresetDocument::read(kVaultPresetDataDataproviderDocument)));
    done(store->create("", plain("b", "B")));
    done(store->remove("unknown"));
    EXPECT_EQ(vault->count<PresetDataSchema>(), 2);
    done(store->remove("0c6f1e2a-1f0b-11ef-9a3c-0242ac120002"));
    const std::vector<PresetData> all = done(store->getAllPresets());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id().text(), "b");
}

TEST_F(PresetStoreTest, SearchesFindTheFirstMatchingPreset) {
    done(store->create("", plain("a", "A", 10, "PC-' OR 1=1")));
    done(store->create("", plain("b", "B", 11, "SHARED")));
    done(store->create("", plain("c", "C", 11, "SHARED")));

    EXPECT_EQ(done(store->getByVornAssetVariantId(11))->id().text(), "b");
    EXPECT_FALSE(done(store->getByVornAssetVariantId(12)).has_value());
    const auto shared = done(store->getByVornAssetVariantProductionCode("SHARED"));
    ASSERT_TRUE(shared.has_value());
    EXPECT_TRUE(shared->id().text() == "b" || shared->id().text() == "c");
    EXPECT_EQ(done(store->getByVornAssetVariantProductionCode("PC-' OR 1=1"))->id().text(), "a");
    EXPECT_FALSE(done(store->getByVornAssetVariantProductionCode("PC-")).has_value());
}

TEST_F(PresetStoreTest, ARecordThatCannotBeMappedFailsTheReadThatMeetsIt) {
    done(store->create("", plain("a", "A")));
    PresetDataSchema broken;
    broken.id = "broken";
    broken.scenes = {SceneConfigSchema{"s1", "No parameters", 1, std::nullopt, DateTime()}};
    vault->write([&] { vault->add(broken); });

    EXPECT_THROW(done(store->getAllPresets()), std::exception);
    EXPECT_THROW(done(store->read("broken")), std::exception);
    EXPECT_EQ(done(store->read("a"))->defaultDisplayName(), "A");
}

TEST_F(PresetStoreTest, TheRecordViewsShowEveryPropertyAndTheShortFormOnlyTheId) {
    PresetDataMapper mapper;
    const PresetDataSchema record = mapper.mapToB(PresetDocument::read(kVaultPresetDataDataproviderDocument));
    const OrderedJson map = record.toMap();
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) {
        keys.push_back(it.key());
    }
    std::vector<std::string> expected;
    for (const lw::RecordProperty& property : PresetDataSchema::schema().properties) {
        expected.push_back(property.name);
    }
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(map["tags"], OrderedJson({"category=User", "universe=Forest"}));
    EXPECT_EQ(map["scenes"][0]["name"], "Ambush");
    EXPECT_EQ(record.toShortMap(), (OrderedJson{{"id", "0c6f1e2a-1f0b-11ef-9a3c-0242ac120002"}}));
    EXPECT_EQ(record.defaultLocal, 3);
    EXPECT_EQ(record.special.size(), 2u);
}

}  // namespace
}  // namespace lw::test
