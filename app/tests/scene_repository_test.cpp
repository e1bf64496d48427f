/*
 * Checks how a scene repository loads the scenes of a preset, changes the list in memory,
 * publishes it and writes it back into the preset's record. Most tests run on an in-memory store
 * and virtual time: a change is made, time is flushed or advanced so that the pending write can
 * finish, and then the stored record, the published lists and the update count are compared. Lists
 * are compared as "name@position" strings, which shows order and numbering together. A last test
 * repeats the round trip on a real vault file.
 */
#include "presets/scene_repository.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "database/vault_startup.h"
#include "services/lw_exceptions.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

// Preset records in memory; reads of a preset may take virtual time.
class SceneFakePresetStore : public IPresetDataDataProvider {
public:
    // The record is filed under the preset's own id; the id argument is ignored.
    Task<void> create(std::string, PresetData preset) override {
        records.insert_or_assign(preset.id().text(), preset);
        co_return;
    }
    // The id is taken by value, so it lives in the coroutine frame and is still valid after the
    // delay.
    Task<std::optional<PresetData>> read(std::string id) override {
        if (auto delay = readDelays.find(id); delay != readDelays.end()) {
            co_await lw::delay(delay->second);
        }
        // The lookup comes after the delay, so a slow read returns the record as it stands when
        // the wait ends, not when the read began.
        auto it = records.find(id);
        co_return it == records.end() ? std::nullopt : std::optional<PresetData>(it->second);
    }
    Task<void> update(std::string id, PresetData preset) override {
        if (failUpdates) {
            throw std::runtime_error("database is locked");
        }
        // An update of an absent id neither adds a record nor counts, so updates tells how many
        // writes reached an existing record.
        if (records.contains(id)) {
            records.insert_or_assign(preset.id().text(), preset);
            ++updates;
        }
        co_return;
    }
    Task<void> remove(std::string id) override {
        records.erase(id);
        co_return;
    }
    Task<std::vector<PresetData>> getAllPresets() override { co_return std::vector<PresetData>{}; }
    Task<std::optional<PresetData>> getByVornAssetVariantId(std::int64_t) override { co_return std::nullopt; }
    Task<std::optional<PresetData>> getByVornAssetVariantProductionCode(std::string) override {
        co_return std::nullopt;
    }

    std::map<std::string, PresetData> records;
    // Keyed by preset id; a preset without an entry is read with no wait.
    std::map<std::string, Microseconds> readDelays;
    bool failUpdates = false;
    int updates = 0;
};

const std::string kSceneRepositoryPresetA = "0c6f1e2a-1f0b-11ef-9a3c-0242ac120002";
const std::string kSceneRepositoryPresetB = "1d7f2f3b-1f0b-11ef-9a3c-0242ac120002";

SceneConfig sceneRepositoryScene(std::string id, std::string name, std::int64_t position = 0) {
    return SceneConfig(UuidValue(id), std::move(name), position,
                       Parameters(1, "relaxed", "neutral", 0.5, {}, 1.0, {0.25, 0.25, 0.5}),
                       DateTime::parse("2025-03-04T05:06:07.000Z"));
}

// n must be a single digit: the prefix leaves room for one last character, so a larger n would
// make the id too long for a UUID.
std::string sceneId(int n) { return "5d1c4b3a-1f0b-11ef-9a3c-0242ac12000" + std::to_string(n); }

// Scenes are numbered from 1 in both id and position, so {"A", "B"} gives sceneId(1) at 1 and
// sceneId(2) at 2. Two presets built here therefore share scene ids, and a test that adds a scene
// has to pick a number beyond those in use.
PresetData preset(const std::string& id, std::vector<std::string> sceneNames) {
    PresetData::Fields fields;
    fields.id = UuidValue(id);
    // The first four characters of the id go into the name, so preset A becomes "Preset 0c6f",
    // which the failed write test looks for.
    fields.defaultDisplayName = "Preset " + id.substr(0, 4);
    int n = 0;
    for (const std::string& name : sceneNames) {
        ++n;
        fields.scenes.push_back(std::make_shared<const SceneConfig>(sceneRepositoryScene(sceneId(n), name, n)));
    }
    return PresetData(std::move(fields));
}

class SceneRepositoryTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        // Listening starts before any load, so published also holds the list that the first load
        // sends out.
        subscription = repository.dataStream().listen(
            [this](const std::vector<SceneConfigRef>& list) { published.push_back(names(list)); });
    }

    template <class T>
    T finish(Task<T> task) {
        // One virtual second lets a task with shorter waits finish. The check below is an EXPECT
        // because ASSERT cannot be used in a function that returns a value.
        time.advance(1s);
        EXPECT_TRUE(task.isDone());
        return task.result();
    }

    static std::vector<std::string> names(const std::vector<SceneConfigRef>& list) {
        std::vector<std::string> result;
        for (const SceneConfigRef& each : list) {
            result.push_back(each->name() + "@" + std::to_string(each->listPosition()));
        }
        return result;
    }
    std::vector<std::string> storedNames(const std::string& id) const { return names(store->records.at(id).scenes()); }
    // Puts A to D back into the record and reloads them, so it can be called repeatedly within a
    // test. The published lists are cleared, leaving just what later changes send, but the store's
    // update count is not reset.
    void loadFourScenes() {
        store->records.insert_or_assign(kSceneRepositoryPresetA, preset(kSceneRepositoryPresetA, {"A", "B", "C", "D"}));
        finish(repository.load(store->records.at(kSceneRepositoryPresetA)));
        published.clear();
    }

    // The order of these members matters: the repository is built from store, and subscription,
    // declared last, is destroyed first, before the list its listener fills.
    std::shared_ptr<SceneFakePresetStore> store = std::make_shared<SceneFakePresetStore>();
    SceneRepository repository{store};
    std::vector<std::vector<std::string>> published;
    Subscription subscription;
};

TEST_F(SceneRepositoryTest, LoadingGivesCopiesOfTheStoredScenesStampedWithTheLoadTime) {
    store->records.insert_or_assign(kSceneRepositoryPresetA, preset(kSceneRepositoryPresetA, {"Ambush", "Tavern"}));
    time.setWallTime(localWallTime(2026, 12, 1, 20, 0, 0));

    const std::vector<SceneConfigRef> loaded = finish(repository.load(store->records.at(kSceneRepositoryPresetA)));

    EXPECT_EQ(names(loaded), (std::vector<std::string>{"Ambush@1", "Tavern@2"}));
    EXPECT_EQ(names(repository.scenes()), names(loaded));
    // Compares the references, not the contents, so an equal scene in a separate object passes.
    EXPECT_NE(loaded.front(), store->records.at(kSceneRepositoryPresetA).scenes().front())
        << "copies, not the record's scenes";
    EXPECT_EQ(loaded.front()->updatedTime(), DateTime::fromWallTime(localWallTime(2026, 12, 1, 20, 0, 0)));
    EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"Ambush@1", "Tavern@2"}}));
}

TEST_F(SceneRepositoryTest, AnAbsentRecordGivesNoScenesAndLeavesTheListAsItWas) {
    loadFourScenes();
    // Preset B was not put into the store, so the read finds nothing; that, not its empty scene
    // list, is the case under test.
    const std::vector<SceneConfigRef> loaded = finish(repository.load(preset(kSceneRepositoryPresetB, {})));
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(names(repository.scenes()), (std::vector<std::string>{"A@1", "B@2", "C@3", "D@4"}));
    EXPECT_TRUE(published.empty());
    bool warned = false;
    for (const std::string& line : logLines()) {
        warned = warned || line.ends_with("W: [Scene] presetData == null");
    }
    EXPECT_TRUE(warned);
}

TEST_F(SceneRepositoryTest, OnlyTheNewestOfOverlappingLoadsIsTaken) {
    store->records.insert_or_assign(kSceneRepositoryPresetA, preset(kSceneRepositoryPresetA, {"First"}));
    store->records.insert_or_assign(kSceneRepositoryPresetB, preset(kSceneRepositoryPresetB, {"Second", "Third"}));
    // The first load is the slower one: B's read ends at 10 ms and A's at 50 ms, so the outdated
    // answer arrives last and must not replace the newer list.
    store->readDelays[kSceneRepositoryPresetA] = 50ms;
    store->readDelays[kSceneRepositoryPresetB] = 10ms;

    Task<std::vector<SceneConfigRef>> first = repository.load(store->records.at(kSceneRepositoryPresetA));
    Task<std::vector<SceneConfigRef>> second = repository.load(store->records.at(kSceneRepositoryPresetB));
    time.advance(100ms);

    ASSERT_TRUE(first.isDone());
    ASSERT_TRUE(second.isDone());
    EXPECT_EQ(names(second.result()), (std::vector<std::string>{"Second@1", "Third@2"}));
    // The overtaken load still completes, and gives the list of the newer load rather than its own
    // scene.
    EXPECT_EQ(names(first.result()), (std::vector<std::string>{"Second@1", "Third@2"}));
    EXPECT_EQ(names(repository.scenes()), (std::vector<std::string>{"Second@1", "Third@2"}));
    EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"Second@1", "Third@2"}}));

    // A later change must go to the preset of the newest load, so B gains the scene and A's record
    // stays as it was.
    repository.create(sceneRepositoryScene(sceneId(7), "New"));
    // The write-back reads the record first, which takes this store's read time.
    time.advance(50ms);
    EXPECT_EQ(storedNames(kSceneRepositoryPresetB), (std::vector<std::string>{"Second@1", "Third@2", "New@3"}));
    EXPECT_EQ(storedNames(kSceneRepositoryPresetA), (std::vector<std::string>{"First@1"}));
}

TEST_F(SceneRepositoryTest, ChangesRenumberPublishAndWriteTheListIntoThePresetRecord) {
    loadFourScenes();
    time.setWallTime(localWallTime(2026, 12, 1, 21, 30, 0));

    // The position 0 passed in is not kept: the new scene goes to the end of four and comes back
    // with position 5.
    const SceneConfigRef created = repository.create(sceneRepositoryScene(sceneId(9), "E", 0));
    EXPECT_EQ(created->listPosition(), 5);
    EXPECT_EQ(created->name(), "E");
    time.flush();
    EXPECT_EQ(storedNames(kSceneRepositoryPresetA), (std::vector<std::string>{"A@1", "B@2", "C@3", "D@4", "E@5"}));
    // Writing stamps the whole list with the time of the change, including the four scenes that
    // were not touched.
    for (const SceneConfigRef& each : store->records.at(kSceneRepositoryPresetA).scenes()) {
        EXPECT_EQ(each->updatedTime(), DateTime::fromWallTime(localWallTime(2026, 12, 1, 21, 30, 0)));
    }

    repository.update(sceneRepositoryScene(sceneId(2), "B2", 0));
    // The scene to remove is found by its id, so the wrong name does not matter: C goes, and D and
    // E move up to 3 and 4.
    repository.remove(sceneRepositoryScene(sceneId(3), "whatever"));
    time.flush();
    EXPECT_EQ(storedNames(kSceneRepositoryPresetA), (std::vector<std::string>{"A@1", "B2@2", "D@3", "E@4"}));
    // Two changes made before one flush still publish a list each, so the middle one has B2 while
    // C is still there.
    EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"A@1", "B@2", "C@3", "D@4", "E@5"},
                                                                {"A@1", "B2@2", "C@3", "D@4", "E@5"},
                                                                {"A@1", "B2@2", "D@3", "E@4"}}));
    // One write per change: the create, the update and the removal.
    EXPECT_EQ(store->updates, 3);
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(SceneRepositoryTest, UpdatingASceneNoLongerInTheListChangesNothing) {
    loadFourScenes();
    repository.update(sceneRepositoryScene(sceneId(8), "Gone"));
    time.flush();
    EXPECT_EQ(names(repository.scenes()), (std::vector<std::string>{"A@1", "B@2", "C@3", "D@4"}));
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(store->updates, 0);
}

// The new index counts gaps in the list while the moved scene is still in it, so a move down lands
// one lower once the scene is taken out. Moving B from 1 to 3 puts it before D, at index 2, giving
// A, C, B, D. An index past the end, such as 9, means the end.
TEST_F(SceneRepositoryTest, ReorderingMovesTheSceneAsADragDoes) {
    struct Row {
        const char* name;
        // Counted from 1, like list positions, while the two indexes count from 0; so scene 2 goes
        // with oldIndex 1.
        int scene;
        std::int64_t oldIndex;
        std::int64_t newIndex;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"down past one", 2, 1, 3, {"A@1", "C@2", "B@3", "D@4"}},
        {"to the top", 2, 1, 0, {"B@1", "A@2", "C@3", "D@4"}},
        {"far past the end", 2, 1, 9, {"A@1", "C@2", "D@3", "B@4"}},
        {"to the end", 1, 0, 4, {"B@1", "C@2", "D@3", "A@4"}},
        {"onto itself", 3, 2, 2, {"A@1", "B@2", "C@3", "D@4"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        loadFourScenes();
        repository.reOrder(*repository.scenes()[static_cast<std::size_t>(row.scene - 1)], row.oldIndex, row.newIndex);
        time.flush();
        EXPECT_EQ(storedNames(kSceneRepositoryPresetA), row.expected);
        EXPECT_EQ(names(repository.scenes()), row.expected);
    }
}

TEST_F(SceneRepositoryTest, AReorderFromAnotherPlaceThanTheScenesDoesNothing) {
    loadFourScenes();
    const int updatesBefore = store->updates;
    // B sits at index 1 but the call says 2. The mismatch leaves the list alone, with nothing
    // published or written.
    repository.reOrder(sceneRepositoryScene(sceneId(2), "B"), 2, 0);
    time.flush();
    EXPECT_EQ(names(repository.scenes()), (std::vector<std::string>{"A@1", "B@2", "C@3", "D@4"}));
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(store->updates, updatesBefore);
}

TEST_F(SceneRepositoryTest, AFailedWriteBackReachesTheExceptionHandlerWithThePreset) {
    loadFourScenes();
    store->failUpdates = true;
    repository.remove(sceneRepositoryScene(sceneId(1), "A"));
    // Checked before the flush: the list in memory changes at once and does not wait for the
    // write.
    EXPECT_EQ(names(repository.scenes()), (std::vector<std::string>{"B@1", "C@2", "D@3"}));
    time.flush();

    // An ASSERT, since front() on an empty container is undefined.
    ASSERT_EQ(uncaught.size(), 1u);
    try {
        // Rethrowing is the way to look inside a stored exception. One of another type would leave
        // the test body and be reported by GoogleTest as a failure.
        std::rethrow_exception(uncaught.front());
    } catch (const LWWrappedException& error) {
        EXPECT_EQ(error.error().text(), "database is locked");
        ASSERT_TRUE(error.data().has_value());
        EXPECT_NE(error.data()->find("\"defaultDisplayName\":\"Preset 0c6f\""), std::string::npos) << *error.data();
    }
}

class SceneRepositoryOnTheDatabaseTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/scenes.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {1, 2, 3};
        // The vault is registered before the provider is made, as the provider gets no vault
        // through its constructor.
        ServiceLocator::instance().registerSingleton<Vault>(Vault::open(config));
        store = std::make_shared<VaultPresetDataDataprovider>();
    }
    // Takes things down in reverse order: the provider, then the registered vault, then the base
    // fixture.
    void TearDown() override {
        store.reset();
        ServiceLocator::instance().reset();
        AppTest::TearDown();
    }

    std::shared_ptr<VaultPresetDataDataprovider> store;
};

TEST_F(SceneRepositoryOnTheDatabaseTest, TheSceneListIsWrittenIntoTheStoredPresetRecord) {
    const PresetData stored = preset(kSceneRepositoryPresetA, {"Ambush", "Tavern", "Crypt"});
    store->create(kSceneRepositoryPresetA, stored).result();
    SceneRepository repository(store);
    Task<std::vector<SceneConfigRef>> load = repository.load(stored);
    time.flush();
    // Guards the next step, which indexes the third scene and needs the list to be loaded.
    ASSERT_TRUE(load.isDone());

    // Both changes are made before a single flush, so the record must end up with the two
    // together: Crypt moves from index 2 to the top, and Harbour is added as number 4.
    repository.reOrder(*repository.scenes()[2], 2, 0);
    repository.create(sceneRepositoryScene(sceneId(8), "Harbour"));
    time.flush();

    Task<std::optional<PresetData>> read = store->read(kSceneRepositoryPresetA);
    ASSERT_TRUE(read.isDone());
    const std::optional<PresetData> record = read.result();
    ASSERT_TRUE(record.has_value());
    std::vector<std::string> names;
    for (const SceneConfigRef& each : record->scenes()) {
        names.push_back(each->name() + "@" + std::to_string(each->listPosition()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Crypt@1", "Ambush@2", "Tavern@3", "Harbour@4"}));
    // The write-back replaces the scenes while the preset's name stays as stored.
    EXPECT_EQ(record->defaultDisplayName(), stored.defaultDisplayName());
    EXPECT_TRUE(uncaught.empty());
}

}  // namespace
}  // namespace lw::test
