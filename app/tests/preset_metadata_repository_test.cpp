#include "presets/preset_metadata_repository.h"

#include <gtest/gtest.h>

#include "preset_test_support.h"

namespace lw::test {
namespace {

const std::string kUserId = "0c6f1e2a-1f0b-11ef-9a3c-0242ac120002";
const std::string kFactoryId = "1d7f2f3b-1f0b-11ef-9a3c-0242ac120002";
const std::string kOtherId = "2e8f3f4c-1f0b-11ef-9a3c-0242ac120002";

// A whole preset document as the store writes it; scenes carry reals such as 1.0.
std::string document(
    const std::string& id, const std::string& name, const std::string& tags,
    const std::string& globals = R"([{"aliasProductionCode":"GLO-1","displayName":null}])",
    const std::string& specials =
        R"([{"aliasProductionCode":"OTQU06-A1","type":"winCombat"},{"aliasProductionCode":"DPFP07-A1","type":"loseCombat"}])") {
    return R"({"meta":{"type":"preset","version":2},"preset":{"id":")" + id +
           R"(","aliasProductionCode":null,"vornAssetVariantHash":null,"vornAssetVariantProductionCode":null,)"
           R"("defaultLocal":3,"soundPanelName":"Effects","locsitPanelName":"Places","defaultSituation":"mystical",)"
           R"("defaultDisplayName":")" +
           name + R"(","skinAliasProductionCode":"SKIN-2","tags":)" + tags +
           R"(,"locals":[{"aliasProductionCode":"LOC-1","buttonIndex":0,"displayName":"Inn"}],"globals":)" + globals +
           R"(,"sounds":[{"aliasProductionCode":"SND-1","buttonIndex":11,"displayName":"Bell"}],)"
           R"("scenes":[{"id":"5d1c4b3a-1f0b-11ef-9a3c-0242ac120002","name":"Ambush","listPosition":1,)"
           R"("parameters":{"buttonIndex":3,"situation":"combat","mood":"Dark","intensity":0.75,"globalsProductionCodes":["GLO-1"],)"
           R"("globalsIntensity":1.0,"trianglePosition":[0.25,1.5e-07,0.0],"musicAliasProductionCode":null},)"
           R"("updatedTime":"2025-03-04T05:06:07.089123Z"}],"special":)" +
           specials + R"(,"situationMapping":[{"relaxed":"Calm","mystical":"Eerie","combat":"Fight"}]}})";
}

const std::string kUserTags = R"(["category=User","universe=Forest"])";
const std::string kFactoryTags = R"(["category=Factory","universe=Forest","aliasProductionCode=PRE-7"])";

Preset presetOf(const std::string& text, std::optional<Universe> universe = std::nullopt) {
    return Preset(PresetDocument::read(text), std::move(universe));
}

Universe universeNamed(const std::string& tag) {
    Universe::Fields fields;
    fields.id = UuidValue("7e000000-1f0b-11ef-9a3c-0242ac120002");
    fields.tagsAsStrings = std::vector<std::string>{"universe=" + tag};
    fields.defaultDisplayName = tag;
    return Universe(std::move(fields));
}

class PresetRepositoryTest : public PresetStoreFixture {
protected:
    // Stores a preset directly (as content installation does: record only).
    void storeRecord(const std::string& text) { finish(presetStore->create("", PresetDocument::read(text))); }
    std::optional<std::string> storedDocument(const std::string& id) {
        std::optional<PresetData> record = finish(presetStore->read(id));
        return record ? std::optional<std::string>(PresetDocument::write(*record)) : std::nullopt;
    }
};

TEST_F(PresetRepositoryTest, AddingStoresTheRecordWritesTheDocumentBytesAndListsThePresetFirst) {
    storeRecord(document(kOtherId, "Older", kUserTags));
    finish(repository->loadPresets(universeNamed("Forest")));
    std::vector<std::vector<std::string>> published;
    Subscription subscription = repository->dataStream().listen([&](const PresetListView& list) {
        std::vector<std::string> ids;
        for (const Preset& p : *list) {
            ids.push_back(p.id());
        }
        published.push_back(ids);
    });

    const std::string text = document(kUserId, "Café Night", kUserTags);
    finish(repository->addPreset(presetOf(text)));

    EXPECT_EQ(documentNames(), std::vector<std::string>{kUserId + ".lwpreset"});
    EXPECT_EQ(readDocument(kUserId), text);
    EXPECT_EQ(storedDocument(kUserId), text);
    EXPECT_EQ(PresetDocument::write(PresetDocument::read(readDocument(kUserId))), text);
    EXPECT_EQ(listedIds(), (std::vector<std::string>{kUserId, kOtherId}));
    ASSERT_TRUE(pumpUntil([&] { return !published.empty(); }));
    EXPECT_EQ(published.back(), (std::vector<std::string>{kUserId, kOtherId}));
    EXPECT_EQ(linesWith("[Preset] Added preset."),
              std::vector<std::string>{"[Preset] Added preset. AliasPC:null, AVId:null, AliasName:null, "
                                       "DisplayName:Café Night, AV:" +
                                       kUserId});
}

TEST_F(PresetRepositoryTest, AFailedAddIsWrappedWithTheAliasAndNameAndKeepsTheRecord) {
    // A file where the folder should be makes the document write fail after the record.
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder) << "not a folder";

    try {
        finish(repository->addPreset(presetOf(document(kUserId, "Broken", kUserTags))));
        FAIL() << "the add should fail";
    } catch (const LWWrappedException& e) {
        EXPECT_EQ(e.data(), std::optional<std::string>("Alias=[], DisplayName=[Broken]"));
    }
    EXPECT_TRUE(storedDocument(kUserId).has_value()) << "nothing written before the failure is undone";
    EXPECT_TRUE(repository->presets()->empty());
}

TEST_F(PresetRepositoryTest, EditingRewritesAUserDocumentFromTheRecordAndNeverCreatesOneForAFactoryPreset) {
    finish(repository->addPreset(presetOf(document(kUserId, "Mine", kUserTags))));
    storeRecord(document(kFactoryId, "Shipped", kFactoryTags));

    const std::string renamed = document(kUserId, "Mine again", kUserTags);
    finish(repository->editPreset(presetOf(renamed)));
    const std::string reskinned = document(kFactoryId, "Shipped 2", kFactoryTags);
    finish(repository->editPreset(presetOf(reskinned)));

    EXPECT_EQ(readDocument(kUserId), renamed);
    EXPECT_EQ(storedDocument(kUserId), renamed);
    EXPECT_EQ(storedDocument(kFactoryId), reskinned);
    EXPECT_EQ(documentNames(), std::vector<std::string>{kUserId + ".lwpreset"});
    EXPECT_EQ(listedIds(), (std::vector<std::string>{kFactoryId, kUserId}));
}

TEST_F(PresetRepositoryTest, EditingAPresetThatIsNotStoredFailsAndLogsItsContext) {
    EXPECT_ANY_THROW(finish(repository->editPreset(presetOf(document(kUserId, "Ghost", kUserTags)))));
    EXPECT_FALSE(hasDocument(kUserId));
    const auto lines = linesWith("[F:editedPreset] ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("; Alias=[], DisplayName=[Ghost]"), std::string::npos) << lines[0];
}

TEST_F(PresetRepositoryTest, DeletingRemovesRecordDocumentAndListEntryButNothingForAPresetNotListed) {
    finish(repository->addPreset(presetOf(document(kUserId, "Mine", kUserTags))));
    storeRecord(document(kOtherId, "Elsewhere", R"(["category=User","universe=Desert"])"));
    finish(documents->create(kOtherId, PresetDocument::read(document(kOtherId, "Elsewhere", kUserTags))));

    EXPECT_ANY_THROW(finish(repository->deletePreset(kOtherId)));
    EXPECT_TRUE(storedDocument(kOtherId).has_value());
    EXPECT_TRUE(hasDocument(kOtherId));
    EXPECT_EQ(linesWith("[SelectionManager] deletePreset ").size(), 1u);

    finish(repository->deletePreset(kUserId));
    EXPECT_FALSE(storedDocument(kUserId).has_value());
    EXPECT_FALSE(hasDocument(kUserId));
    EXPECT_TRUE(repository->presets()->empty());
}

TEST_F(PresetRepositoryTest, LoadingListsOnlyThePresetsOfTheUniverseAndExistsRefillsWithAllWithoutPublishing) {
    storeRecord(document(kUserId, "Forest one", kUserTags));
    storeRecord(document(kFactoryId, "Desert one", R"(["category=Factory","universe=Desert"])"));
    storeRecord(document(kOtherId, "Nowhere", R"(["category=User"])"));

    const PresetListView forest = finish(repository->loadPresets(universeNamed("Forest")));
    ASSERT_EQ(forest->size(), 1u);
    EXPECT_EQ(forest->front().id(), kUserId);
    EXPECT_EQ(forest->front().universe().tag(), std::optional<std::string>("Forest"));
    EXPECT_EQ(forest, repository->presets()) << "the answer is the current list itself";

    int published = 0;
    Subscription subscription = repository->dataStream().listen([&](const PresetListView&) { ++published; });
    EXPECT_TRUE(finish(repository->exists(kOtherId)));
    EXPECT_FALSE(finish(repository->exists("ffffffff-1f0b-11ef-9a3c-0242ac120002")));
    Dispatcher::instance().runPending();
    EXPECT_EQ(published, 0);
    EXPECT_EQ(repository->presets()->size(), 3u);
    EXPECT_FALSE(repository->presets()->front().storedUniverse().has_value());
    EXPECT_TRUE(finish(repository->find(kOtherId)).has_value());
    EXPECT_EQ(linesWith("[Preset] exists check").front(), "[Preset] exists check id:" + kOtherId + " (refresh:true)");
}

TEST_F(PresetRepositoryTest, MigrationGivesOnlyPresetsWithoutSpecialsTheDefaultCombatMusic) {
    const std::string noSpecials = document(kUserId, "Old", kUserTags, R"([])", R"([])");
    const std::string winOnly =
        document(kFactoryId, "Half", kFactoryTags, R"([])", R"([{"aliasProductionCode":"WIN-9","type":"winCombat"}])");
    storeRecord(noSpecials);
    finish(documents->create(kUserId, PresetDocument::read(noSpecials)));
    storeRecord(winOnly);

    finish(repository->migrateWinLoseMusic());

    const std::string migrated = document(kUserId, "Old", kUserTags, R"([])");
    EXPECT_EQ(storedDocument(kUserId), migrated);
    EXPECT_EQ(readDocument(kUserId), migrated);
    EXPECT_EQ(storedDocument(kFactoryId), winOnly);
    EXPECT_FALSE(hasDocument(kFactoryId));
    EXPECT_EQ(linesWith("[Preset] migrateWinLoseMusic"),
              std::vector<std::string>{"[Preset] migrateWinLoseMusic finished (migrated=1, failed=0)"});
    EXPECT_TRUE(repository->presets()->empty());
}

TEST_F(PresetRepositoryTest, AStoreFailureWhenReadingARecordAnswersNone) {
    class BrokenStore : public IPresetDataDataProvider {
    public:
        Task<void> create(std::string, PresetData) override { co_return; }
        Task<std::optional<PresetData>> read(std::string) override { throw std::runtime_error("disk gone"); }
        Task<void> update(std::string, PresetData) override { co_return; }
        Task<void> remove(std::string) override { co_return; }
        Task<std::vector<PresetData>> getAllPresets() override { co_return std::vector<PresetData>{}; }
        Task<std::optional<PresetData>> getByVornAssetVariantId(std::int64_t) override { co_return std::nullopt; }
        Task<std::optional<PresetData>> getByVornAssetVariantProductionCode(std::string) override {
            co_return std::nullopt;
        }
    };
    PresetMetadataRepository broken(std::make_shared<BrokenStore>(), documents);
    EXPECT_FALSE(finish(broken.getPresetData(kUserId)).has_value());
    EXPECT_EQ(linesWith("[SelectionManager] getPresetData"),
              std::vector<std::string>{"[SelectionManager] getPresetData disk gone PresetId=[" + kUserId + "]"});
}

}  // namespace
}  // namespace lw::test
