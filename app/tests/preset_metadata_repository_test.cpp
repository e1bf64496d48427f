/*
 * Exercises PresetMetadataRepository through adding, editing, deleting, loading and migrating
 * presets, with and without failures. A preset can live in three places: its record in
 * presetStore, its .lwpreset document and the repository's current list. Tests feed JSON text in
 * through PresetDocument::read and compare the record and the document with that same text
 * afterwards. A record stored directly reaches neither the documents nor the list, which is how a
 * test sets up a preset the repository does not list yet. Notifications of list changes arrive
 * later, so a test has to let pending work run before it counts them. Two tests replace the store
 * with one that throws.
 */
#include "presets/preset_metadata_repository.h"

#include <gtest/gtest.h>

#include "preset_test_support.h"

namespace lw::test {
namespace {

// Whether a preset counts as user or factory follows from the tags put into its document, not from
// which of these ids it has.
const std::string kMetadataUserId = "0c6f1e2a-1f0b-11ef-9a3c-0242ac120002";
const std::string kMetadataFactoryId = "1d7f2f3b-1f0b-11ef-9a3c-0242ac120002";
const std::string kMetadataOtherId = "2e8f3f4c-1f0b-11ef-9a3c-0242ac120002";

// A whole preset metadataDocument as the store writes it; scenes carry reals such as 1.0.
std::string metadataDocument(
    const std::string& id, const std::string& name, const std::string& tags,
    const std::string& globals = R"([{"aliasProductionCode":"GLO-1","displayName":null}])",
    const std::string& specials =
        R"([{"aliasProductionCode":"OTQU06-A1","type":"winCombat"},{"aliasProductionCode":"DPFP07-A1","type":"loseCombat"}])") {
    // This text is compared byte for byte with what PresetDocument::write returns, so key order,
    // spacing and number forms such as 1.5e-07 are part of the expectation. The arguments are
    // pasted in without escaping: name must hold no quote or backslash, and tags, globals and
    // specials must already be JSON arrays. The default specials are the same win and lose pair
    // that the migration test expects as its result.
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

// The universe tag must match the name given to universeNamed, or loadPresets leaves the preset
// out.
const std::string kUserTags = R"(["category=User","universe=Forest"])";
const std::string kFactoryTags = R"(["category=Factory","universe=Forest","aliasProductionCode=PRE-7"])";

// Building the preset through the document reader means it holds what the text says and nothing
// set by hand.
Preset presetOf(const std::string& text, std::optional<Universe> universe = std::nullopt) {
    return Preset(PresetDocument::read(text), std::move(universe));
}

// The id is the same for whatever tag is passed, so two universes made here differ by tag and
// display name alone. That is enough for loading, because a preset document names its universe by
// tag and holds no universe id.
Universe universeNamed(const std::string& tag) {
    Universe::Fields fields;
    fields.id = UuidValue("7e000000-1f0b-11ef-9a3c-0242ac120002");
    fields.tagsAsStrings = std::vector<std::string>{"universe=" + tag};
    fields.defaultDisplayName = tag;
    return Universe(std::move(fields));
}

// Adds two shortcuts that go straight to presetStore, so a test can prepare and inspect records
// without the repository taking part.
class PresetRepositoryTest : public PresetStoreFixture {
protected:
    // Stores a preset directly (as content installation does: record only).
    void storeRecord(const std::string& text) { finish(presetStore->create("", PresetDocument::read(text))); }
    // Gives the record back as document text, so one expected string can be checked against both
    // the record and the file. A missing record gives nullopt, which compares unequal to an
    // expected text instead of failing on access.
    std::optional<std::string> storedDocument(const std::string& id) {
        std::optional<PresetData> record = finish(presetStore->read(id));
        return record ? std::optional<std::string>(PresetDocument::write(*record)) : std::nullopt;
    }
};

TEST_F(PresetRepositoryTest, AddingStoresTheRecordWritesTheDocumentBytesAndListsThePresetFirst) {
    // The older preset is stored and then loaded, so the list already has one entry and the add
    // can be seen to go in front of it.
    storeRecord(metadataDocument(kMetadataOtherId, "Older", kUserTags));
    finish(repository->loadPresets(universeNamed("Forest")));
    std::vector<std::vector<std::string>> published;
    // The ids are copied out at the moment of the notification, so the later check sees the list
    // as it was published.
    Subscription subscription = repository->dataStream().listen([&](const PresetListView& list) {
        std::vector<std::string> ids;
        for (const Preset& p : *list) {
            ids.push_back(p.id());
        }
        published.push_back(ids);
    });

    // The accented letter makes sure that text outside ASCII goes through the record, the file and
    // the log unchanged.
    const std::string text = metadataDocument(kMetadataUserId, "Café Night", kUserTags);
    finish(repository->addPreset(presetOf(text)));

    // The older preset has no file, as it was stored as a record only.
    EXPECT_EQ(documentNames(), std::vector<std::string>{kMetadataUserId + ".lwpreset"});
    EXPECT_EQ(readDocument(kMetadataUserId), text);
    EXPECT_EQ(storedDocument(kMetadataUserId), text);
    EXPECT_EQ(PresetDocument::write(PresetDocument::read(readDocument(kMetadataUserId))), text);
    EXPECT_EQ(listedIds(), (std::vector<std::string>{kMetadataUserId, kMetadataOtherId}));
    // The notification does not have to be there when the add finishes, so the test waits for it.
    // ASSERT stops the test here, because back() on an empty vector would be undefined.
    ASSERT_TRUE(pumpUntil([&] { return !published.empty(); }));
    EXPECT_EQ(published.back(), (std::vector<std::string>{kMetadataUserId, kMetadataOtherId}));
    EXPECT_EQ(linesWith("[Preset] Added preset."),
              std::vector<std::string>{"[Preset] Added preset. AliasPC:null, AVId:null, AliasName:null, "
                                       "DisplayName:Café Night, AV:" +
                                       kMetadataUserId});
}

TEST_F(PresetRepositoryTest, AFailedAddIsWrappedWithTheAliasAndNameAndKeepsTheRecord) {
    // A file where the folder should be makes the metadataDocument write fail after the record.
    std::filesystem::create_directories(folder.parent_path());
    // The temporary stream is closed at the end of this statement, so the plain file is in place
    // before the add begins.
    std::ofstream(folder) << "not a folder";

    try {
        finish(repository->addPreset(presetOf(metadataDocument(kMetadataUserId, "Broken", kUserTags))));
        // FAIL returns from the test and does not throw, so the handler below cannot swallow it.
        // An exception of another type also gets past the handler and fails the test.
        FAIL() << "the add should fail";
    } catch (const LWWrappedException& e) {
        // The document has a null alias, which shows up as empty brackets.
        EXPECT_EQ(e.data(), std::optional<std::string>("Alias=[], DisplayName=[Broken]"));
    }
    EXPECT_TRUE(storedDocument(kMetadataUserId).has_value()) << "nothing written before the failure is undone";
    // The failed document write leaves the preset stored but not listed.
    EXPECT_TRUE(repository->presets()->empty());
}

TEST_F(PresetRepositoryTest, EditingRewritesAUserDocumentFromTheRecordAndNeverCreatesOneForAFactoryPreset) {
    finish(repository->addPreset(presetOf(metadataDocument(kMetadataUserId, "Mine", kUserTags))));
    // Stored directly, the factory preset starts with no document and no list entry, so whatever
    // the edit adds for it can be told apart.
    storeRecord(metadataDocument(kMetadataFactoryId, "Shipped", kFactoryTags));

    const std::string renamed = metadataDocument(kMetadataUserId, "Mine again", kUserTags);
    finish(repository->editPreset(presetOf(renamed)));
    const std::string reskinned = metadataDocument(kMetadataFactoryId, "Shipped 2", kFactoryTags);
    // Editing does not need the preset to be listed before: a stored record is enough, and the
    // edit also brings it into the list.
    finish(repository->editPreset(presetOf(reskinned)));

    EXPECT_EQ(readDocument(kMetadataUserId), renamed);
    EXPECT_EQ(storedDocument(kMetadataUserId), renamed);
    EXPECT_EQ(storedDocument(kMetadataFactoryId), reskinned);
    EXPECT_EQ(documentNames(), std::vector<std::string>{kMetadataUserId + ".lwpreset"});
    // The last edited preset comes first, so the factory preset stands ahead of the user preset
    // edited before it.
    EXPECT_EQ(listedIds(), (std::vector<std::string>{kMetadataFactoryId, kMetadataUserId}));
}

TEST_F(PresetRepositoryTest, EditingAPresetThatIsNotStoredFailsAndLogsItsContext) {
    // Nothing was stored under this id, and an edit does not fall back to creating the preset.
    EXPECT_ANY_THROW(finish(repository->editPreset(presetOf(metadataDocument(kMetadataUserId, "Ghost", kUserTags)))));
    EXPECT_FALSE(hasDocument(kMetadataUserId));
    const auto lines = linesWith("[F:editedPreset] ");
    // Must stop the test when no line was logged, since lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("; Alias=[], DisplayName=[Ghost]"), std::string::npos) << lines[0];
}

TEST_F(PresetRepositoryTest, DeletingRemovesRecordDocumentAndListEntryButNothingForAPresetNotListed) {
    finish(repository->addPreset(presetOf(metadataDocument(kMetadataUserId, "Mine", kUserTags))));
    // This preset gets a record and a document behind the repository's back, so it exists in both
    // places and is still missing from the list. The refusal below therefore comes from the list,
    // not from missing data.
    storeRecord(metadataDocument(kMetadataOtherId, "Elsewhere", R"(["category=User","universe=Desert"])"));
    finish(documents->create(kMetadataOtherId,
                             PresetDocument::read(metadataDocument(kMetadataOtherId, "Elsewhere", kUserTags))));

    // The refused delete must leave record and document alone and log a single line.
    EXPECT_ANY_THROW(finish(repository->deletePreset(kMetadataOtherId)));
    EXPECT_TRUE(storedDocument(kMetadataOtherId).has_value());
    EXPECT_TRUE(hasDocument(kMetadataOtherId));
    EXPECT_EQ(linesWith("[SelectionManager] deletePreset ").size(), 1u);

    // The listed preset goes from all three places in one call.
    finish(repository->deletePreset(kMetadataUserId));
    EXPECT_FALSE(storedDocument(kMetadataUserId).has_value());
    EXPECT_FALSE(hasDocument(kMetadataUserId));
    EXPECT_TRUE(repository->presets()->empty());
}

TEST_F(PresetRepositoryTest, LoadingListsOnlyThePresetsOfTheUniverseAndExistsRefillsWithAllWithoutPublishing) {
    // One preset of the wanted universe, one of another and one with no universe tag at all;
    // loading for Forest must drop the last two.
    storeRecord(metadataDocument(kMetadataUserId, "Forest one", kUserTags));
    storeRecord(metadataDocument(kMetadataFactoryId, "Desert one", R"(["category=Factory","universe=Desert"])"));
    storeRecord(metadataDocument(kMetadataOtherId, "Nowhere", R"(["category=User"])"));

    const PresetListView forest = finish(repository->loadPresets(universeNamed("Forest")));
    ASSERT_EQ(forest->size(), 1u);
    EXPECT_EQ(forest->front().id(), kMetadataUserId);
    EXPECT_EQ(forest->front().universe().tag(), std::optional<std::string>("Forest"));
    EXPECT_EQ(forest, repository->presets()) << "the answer is the current list itself";

    int published = 0;
    Subscription subscription = repository->dataStream().listen([&](const PresetListView&) { ++published; });
    // The current list holds just the Forest preset, so this id is not in it. The check then
    // refills the list from the store without a universe filter, which is why the size is 3
    // afterwards and no longer 1.
    EXPECT_TRUE(finish(repository->exists(kMetadataOtherId)));
    EXPECT_FALSE(finish(repository->exists("ffffffff-1f0b-11ef-9a3c-0242ac120002")));
    // Lets queued notifications run first; without this a count of 0 would prove nothing.
    Dispatcher::instance().runPending();
    EXPECT_EQ(published, 0);
    EXPECT_EQ(repository->presets()->size(), 3u);
    // Presets that come in through the refill have no universe attached, unlike a lookup by tag
    // after loading for a universe.
    EXPECT_FALSE(repository->presets()->front().storedUniverse().has_value());
    EXPECT_TRUE(finish(repository->find(kMetadataOtherId)).has_value());
    // The check ran twice, so front() picks the line of the first call, the one for the id that
    // was found.
    EXPECT_EQ(linesWith("[Preset] exists check").front(),
              "[Preset] exists check id:" + kMetadataOtherId + " (refresh:true)");
}

TEST_F(PresetRepositoryTest, MigrationGivesOnlyPresetsWithoutSpecialsTheDefaultCombatMusic) {
    const std::string noSpecials = metadataDocument(kMetadataUserId, "Old", kUserTags, R"([])", R"([])");
    // A single special is enough to count as already set, even though loseCombat is missing. This
    // preset is also stored without a document, to show that migrating does not create one.
    const std::string winOnly = metadataDocument(kMetadataFactoryId, "Half", kFactoryTags, R"([])",
                                                 R"([{"aliasProductionCode":"WIN-9","type":"winCombat"}])");
    storeRecord(noSpecials);
    finish(documents->create(kMetadataUserId, PresetDocument::read(noSpecials)));
    storeRecord(winOnly);

    finish(repository->migrateWinLoseMusic());

    // Globals are passed and specials left out, so the expected text has the default winCombat and
    // loseCombat entries where the old one had an empty array.
    const std::string migrated = metadataDocument(kMetadataUserId, "Old", kUserTags, R"([])");
    EXPECT_EQ(storedDocument(kMetadataUserId), migrated);
    EXPECT_EQ(readDocument(kMetadataUserId), migrated);
    EXPECT_EQ(storedDocument(kMetadataFactoryId), winOnly);
    EXPECT_FALSE(hasDocument(kMetadataFactoryId));
    // The preset that already had a special is neither migrated nor failed, so it appears in no
    // count.
    EXPECT_EQ(linesWith("[Preset] migrateWinLoseMusic"),
              std::vector<std::string>{"[Preset] migrateWinLoseMusic finished (migrated=1, failed=0)"});
    // Migration works on the stored records and does not fill the current list.
    EXPECT_TRUE(repository->presets()->empty());
}

TEST_F(PresetRepositoryTest, AnEditedSceneListRewritesTheDocumentAndMovesThePresetFirstWithoutPublishing) {
    finish(repository->addPreset(presetOf(metadataDocument(kMetadataUserId, "Mine", kUserTags))));
    // Added second, this preset is now first, so the edit below has a visible move to make.
    finish(repository->addPreset(presetOf(metadataDocument(kMetadataOtherId, "Other", kUserTags))));
    int published = 0;
    Subscription subscription = repository->dataStream().listen([&](const PresetListView&) { ++published; });

    // Name and tags repeat the stored ones; the empty vector is a value of its own and replaces
    // the scene list with no scenes.
    const Preset withoutScenes = presetOf(metadataDocument(kMetadataUserId, "Mine", kUserTags))
                                     .copyWith(Preset::Changes{.scenes = std::vector<SceneConfigRef>{}});
    finish(repository->editPresetScene(withoutScenes));
    Dispatcher::instance().runPending();

    EXPECT_EQ(readDocument(kMetadataUserId), PresetDocument::write(withoutScenes.data()));
    // The comparison above would also pass if copyWith had kept the scenes, as both sides come
    // from the same preset. Looking for the scene's name proves that they are gone.
    EXPECT_EQ(readDocument(kMetadataUserId).find("Ambush"), std::string::npos);
    EXPECT_EQ(listedIds(), (std::vector<std::string>{kMetadataUserId, kMetadataOtherId}));
    EXPECT_EQ(published, 0);
}

TEST_F(PresetRepositoryTest, AMigrationFailureOfOnePresetLeavesTheOthersMigrated) {
    // Fails the update of one preset and passes everything else to the real store.
    class FailingOne : public IPresetDataDataProvider {
    public:
        // Shares ownership of the real store, so records written through this wrapper can be read
        // back through presetStore.
        FailingOne(std::shared_ptr<IPresetDataDataProvider> real, std::string failing)
            : m_real(std::move(real)), m_failing(std::move(failing)) {}
        Task<void> create(std::string id, PresetData p) override { return m_real->create(std::move(id), std::move(p)); }
        Task<std::optional<PresetData>> read(std::string id) override { return m_real->read(std::move(id)); }
        Task<void> update(std::string id, PresetData p) override {
            // This function is not a coroutine, so the exception leaves the call itself, before a
            // Task exists to be awaited. The id is compared first because it is moved away below.
            if (id == m_failing) {
                throw std::runtime_error("disk full");
            }
            return m_real->update(std::move(id), std::move(p));
        }
        Task<void> remove(std::string id) override { return m_real->remove(std::move(id)); }
        Task<std::vector<PresetData>> getAllPresets() override { return m_real->getAllPresets(); }
        Task<std::optional<PresetData>> getByVornAssetVariantId(std::int64_t id) override {
            return m_real->getByVornAssetVariantId(id);
        }
        Task<std::optional<PresetData>> getByVornAssetVariantProductionCode(std::string code) override {
            return m_real->getByVornAssetVariantProductionCode(std::move(code));
        }

    private:
        std::shared_ptr<IPresetDataDataProvider> m_real;
        std::string m_failing;
    };
    storeRecord(metadataDocument(kMetadataUserId, "First", kUserTags, R"([])", R"([])"));
    storeRecord(metadataDocument(kMetadataOtherId, "Second", kUserTags, R"([])", R"([])"));
    // A second repository over the same records and documents; the fixture's own repository takes
    // no part in this test.
    PresetMetadataRepository migrating(std::make_shared<FailingOne>(presetStore, kMetadataUserId), documents);

    finish(migrating.migrateWinLoseMusic());

    EXPECT_EQ(storedDocument(kMetadataUserId), metadataDocument(kMetadataUserId, "First", kUserTags, R"([])", R"([])"));
    // The second preset has the default specials although the first one failed, so one error does
    // not end the run.
    EXPECT_EQ(storedDocument(kMetadataOtherId), metadataDocument(kMetadataOtherId, "Second", kUserTags, R"([])"));
    EXPECT_EQ(linesWith("[Preset] Migration failed"),
              std::vector<std::string>{"[Preset] Migration failed for presetId=[" + kMetadataUserId +
                                       ", First] -> disk full"});
    // Both presets needed migrating, so the one that threw counts as failed and the other as
    // migrated.
    EXPECT_EQ(linesWith("[Preset] migrateWinLoseMusic"),
              std::vector<std::string>{"[Preset] migrateWinLoseMusic finished (migrated=1, failed=1)"});
}

TEST_F(PresetRepositoryTest, AStoreFailureWhenReadingARecordAnswersNone) {
    class BrokenStore : public IPresetDataDataProvider {
    public:
        Task<void> create(std::string, PresetData) override { co_return; }
        // Throws at the call, as the body has no co_return; the other members are coroutines that
        // finish with an empty result.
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
    // The caller gets the same empty answer as for a preset that does not exist; the log line is
    // what tells the two apart.
    EXPECT_FALSE(finish(broken.getPresetData(kMetadataUserId)).has_value());
    EXPECT_EQ(
        linesWith("[SelectionManager] getPresetData"),
        std::vector<std::string>{"[SelectionManager] getPresetData disk gone PresetId=[" + kMetadataUserId + "]"});
}

}  // namespace
}  // namespace lw::test
