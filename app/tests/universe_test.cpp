/*
 * Tests universes from the vault rows up to the selection state shown to the user. The first
 * fixture opens a real vault under the test's home folder, registers it with the service locator
 * and only then makes the store; the service and bloc fixtures build on that store. Asynchronous
 * calls are driven by flushing the fixture's virtual clock, so results are there when the next
 * line runs. Besides the stored rows, the tests compare log lines word for word, so the wording
 * and order of those lines are part of what is fixed here.
 */
#include <gtest/gtest.h>

#include "catalogue/universe_bloc.h"
#include "catalogue/universe_repository.h"
#include "database/vault_startup.h"
#include "presets/universe_service.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "services/lw_exception_handler.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {
namespace {

// The tag is derived from the name, so "Forest" carries "universe=Forest" and tag() agrees with
// defaultDisplayName(). The production code stays unset, which is why it prints as null in the
// deletion line checked further down.
Universe universeUniverseOf(const std::string& id, const std::string& name,
                            std::optional<std::string> hash = std::nullopt,
                            std::optional<std::int64_t> variantId = std::nullopt) {
    Universe::Fields fields;
    fields.id = UuidValue(id);
    fields.defaultDisplayName = name;
    fields.tagsAsStrings = std::vector<std::string>{"universe=" + name};
    fields.vornAssetVariantHash = std::move(hash);
    fields.vornAssetVariantId = variantId;
    return Universe(std::move(fields));
}

std::vector<std::string> universeNamesOf(const std::vector<Universe>& universes) {
    std::vector<std::string> names;
    for (const Universe& universe : universes) {
        // A universe without a name becomes the text "null" instead of being skipped, so positions
        // in this list match those in the universes.
        names.push_back(universe.defaultDisplayName().value_or("null"));
    }
    return names;
}

class UniverseStoreTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger(true);
        openVault();
    }
    void TearDown() override {
        // The locator is shared by the whole process, so the vault registered here must be dropped
        // before the next test registers its own.
        ServiceLocator::instance().reset();
        AppTest::TearDown();
    }

    // Also called in the middle of a test to reopen the vault: path, schema version and key are
    // the same each time, so the second call reads what the first one stored. The caller closes
    // the old vault first.
    void openVault() {
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/universes.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {7, 8, 9};
        vault = Vault::open(config);
        // The reset makes room for a second registration when a test reopens the vault. The store
        // is given no vault as an argument, so the registration has to be in place before it is
        // made.
        ServiceLocator::instance().reset();
        ServiceLocator::instance().registerSingleton<Vault>(vault);
        store = std::make_shared<VaultUniverseDataProvider>();
    }

    // One flush must be enough, because no virtual time is advanced: a task that waits on a delay
    // fails the check here.
    template <class T>
    T done(Task<T> task) {
        time.flush();
        EXPECT_TRUE(task.isDone());
        return task.result();
    }

    std::vector<std::string> universeLines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            if (const auto at = line.find("[Universe] "); at != std::string::npos) {
                // 11 is the length of "[Universe] ", so whatever the logger puts in front of the
                // marker falls away with it.
                found.push_back(line.substr(at + 11));
            }
        }
        return found;
    }

    std::shared_ptr<Vault> vault;
    std::shared_ptr<VaultUniverseDataProvider> store;
};

TEST_F(UniverseStoreTest, ReplacingKeepsTheRowAndEverythingReadsBackAfterReopening) {
    done(store->create("a1", universeUniverseOf("a1", "Forest")));
    done(store->create("b2", universeUniverseOf("b2", "Desert", "hash-1", 41)));
    // The row id is taken before the replacement and compared after it, which tells an update in
    // place from a delete followed by an insert.
    const std::int64_t forestRow = vault->findRow<UniverseSchema>(std::string("a1"))->rowId;

    done(store->create("a1", universeUniverseOf("a1", "Woods")));
    EXPECT_EQ(vault->findRow<UniverseSchema>(std::string("a1"))->rowId, forestRow);

    // Closing and reopening makes the checks below read from the vault file instead of from
    // objects still in memory.
    vault->close();
    openVault();
    const std::vector<Universe> all = done(store->listAll());
    EXPECT_EQ(universeNamesOf(all), (std::vector<std::string>{"Woods", "Desert"}));
    EXPECT_EQ(all[1].vornAssetVariantHash(), "hash-1");
    EXPECT_EQ(all[1].tag(), "Desert");

    const std::optional<Universe> byVariant = done(store->getByVornAssetVariantId(41));
    ASSERT_TRUE(byVariant);
    EXPECT_EQ(byVariant->id().text(), "b2");
    EXPECT_FALSE(done(store->getByVornAssetVariantId(42)));

    done(store->remove("a1"));
    // Removing an id that is not stored must finish without an error and leave the other rows
    // alone.
    done(store->remove("missing"));
    EXPECT_EQ(universeNamesOf(done(store->listAll())), (std::vector<std::string>{"Desert"}));
    const std::vector<std::string> lines = universeLines();
    // SetUp starts the logger before it opens the vault, so the store's own creation is the first
    // universe line.
    EXPECT_EQ(lines.front(), "create VaultUniverseDataProvider");
    // The raw literals join into one line of JSON, so field order and the explicit nulls count.
    // The name is "Woods", not "Forest": the line shows the row as it stood when it was deleted.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        R"(deleting {"id":"a1","vornAssetVariantId":null,"vornAssetVariantHash":null,)"
                        R"("productionCode":null,"tags":["universe=Woods"],"defaultDisplayName":"Woods"})"),
              lines.end());
}

TEST_F(UniverseStoreTest, StoredIdsAreReadInLowerCaseAndAMissingTagIsReported) {
    // The exception handler is a process-wide instance and may hold reports of earlier tests, so
    // only the increase is checked.
    const std::size_t reportsBefore = LWExceptionHandler::instance().presentation().queue().size();
    // The row is written past the store, so the upper-case id and the tags without a universe
    // reach the vault unchanged.
    vault->write([&] {
        vault->add(
            UniverseSchema{"0C6F1E2A-1F0B-11EF-9A3C-0242AC120002", 5, std::nullopt, "PC-U", {"colour=red"}, "Plain"});
    });
    const std::vector<Universe> all = done(store->listAll());
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0].id().text(), "0c6f1e2a-1f0b-11ef-9a3c-0242ac120002");
    EXPECT_EQ(all[0].tag(), std::nullopt);
    const auto& queue = LWExceptionHandler::instance().presentation().queue();
    // Listing and the tag() call above together leave exactly one report for the untagged
    // universe.
    ASSERT_EQ(queue.size(), reportsBefore + 1);
    EXPECT_EQ(queue.back()->error.text(),
              "LWAliasTagHandler: Tag not found: universe DiagnosticData:  AvId:5 Data:Plain");

    // Id and tag are set but the name is not; the tag is not used in its place, and creating
    // fails.
    Universe::Fields noName;
    noName.id = UuidValue("c3");
    noName.tagsAsStrings = std::vector<std::string>{"universe=X"};
    EXPECT_THROW(done(store->create("c3", Universe(noName))), std::invalid_argument);
}

TEST(UniverseJsonTest, TheUniverseBlockGivesIdAndNameWithoutTags) {
    const Universe universe = Universe::fromJson(
        OrderedJson::parse(R"({"id":"0C6F1E2A-1F0B-11EF-9A3C-0242AC120002","defaultDisplayName":"Sea"})"));
    EXPECT_EQ(universe.id().text(), "0c6f1e2a-1f0b-11ef-9a3c-0242ac120002");
    EXPECT_EQ(universe.defaultDisplayName(), "Sea");
    EXPECT_FALSE(universe.tagItemList());
    // The arguments are production code, tags, hash and variant id; id and name are carried over
    // from the source.
    const Universe tagged = universe.copyWith("PC-SEA", std::vector<std::string>{"universe=Sea"}, "h", 9);
    EXPECT_EQ(tagged.tag(), "Sea");
    EXPECT_EQ(tagged.id(), universe.id());
    EXPECT_EQ(tagged.productionCode(), "PC-SEA");
    EXPECT_EQ(tagged.copyWith().productionCode(), "PC-SEA");
    EXPECT_EQ(tagged.getAssetVariantType(), AssetVariantType::universe);
    // Here the id is absent while the name is present, and parsing fails instead of making up an
    // id.
    EXPECT_THROW(Universe::fromJson(OrderedJson::parse(R"({"defaultDisplayName":"Sea"})")), JsonFormatException);
}

class UniverseServiceTest : public UniverseStoreTest {
protected:
    void addPreset(const std::string& id, const std::string& code, std::vector<std::string> tags) {
        PresetData::Fields fields;
        fields.id = UuidValue(id);
        fields.aliasProductionCode = code;
        fields.tags = std::move(tags);
        // Made on first use, because a member initializer would run before SetUp has registered
        // the vault.
        if (!presets) {
            presets = std::make_shared<VaultPresetDataDataprovider>();
        }
        done(presets->create(id, PresetData(std::move(fields))));
    }

    std::shared_ptr<VaultPresetDataDataprovider> presets;
};

// The call names presets 1, 2, 3 and 5, which need Forest and Desert; Swamp belongs to the preset
// left out. Of the stored universes Desert is needed, the plain Ice is unused and goes, and the
// Ice with a package hash stays although it is unused too. Forest is the one that has to be
// created.
TEST_F(UniverseServiceTest, MakesTheMissingUniversesAndDeletesOnlyUnusedPlainOnes) {
    addPreset("p1", "PRE-1", {"universe=Forest"});
    addPreset("p2", "PRE-2", {"universe=Desert"});
    addPreset("p3", "PRE-3", {"universe=Forest", "category=User"});
    addPreset("p4", "PRE-4", {"universe=Swamp"});  // not installed
    addPreset("p5", "PRE-5", {"category=User"});
    done(store->create("ice-plain", universeUniverseOf("ice-plain", "Ice")));
    done(store->create("ice-package", universeUniverseOf("ice-package", "Ice", "hash-ice", 3)));
    done(store->create("desert", universeUniverseOf("desert", "Desert")));

    auto repository = std::make_shared<UniverseRepository>(store);
    std::vector<std::vector<std::string>> published;
    Subscription subscription =
        repository->dataStream().listen([&](const UniverseList& list) { published.push_back(universeNamesOf(*list)); });
    UniverseService service(presets, store, repository);
    done(service.createAllUniverses({"PRE-1", "PRE-2", "PRE-3", "PRE-5"}));

    const std::vector<Universe> all = *repository->universes();
    EXPECT_EQ(universeNamesOf(all), (std::vector<std::string>{"Ice", "Desert", "Forest"}));
    EXPECT_EQ(all[2].tagsAsStrings(), (std::vector<std::string>{"universe=Forest"}));
    EXPECT_EQ(all[2].tag(), "Forest");
    EXPECT_EQ(all[2].id().text().size(), 36U);
    // In the text form of a UUID the version digit follows 8 + 1 + 4 + 1 characters, so it stands
    // at index 14.
    EXPECT_EQ(all[2].id().text()[14], '1') << "a time-based id";
    // The deletion and the creation reach listeners as one list; the states in between are not
    // published.
    EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"Ice", "Desert", "Forest"}}));

    std::vector<std::string> lines = universeLines();
    // The creates at the start of the test log universe lines as well, so the comparison begins at
    // the first line of the sync.
    const auto from = std::find(lines.begin(), lines.end(), "Repositoy: Found 3 existing universes");
    ASSERT_NE(from, lines.end());
    const std::vector<std::string> expected = {
        "Repositoy: Found 3 existing universes",
        "Repositoy:    - Ice",
        "Repositoy:    - Ice",
        "Repositoy:    - Desert",
        "Repositoy: Found 2 required universes from presets",
        "Repositoy:    - Forest",
        "Repositoy:    - Desert",
        "Repositoy: Deleting unused " + universeUniverseOf("ice-plain", "Ice").toString(),
    };
    EXPECT_EQ(std::vector<std::string>(from, from + static_cast<std::ptrdiff_t>(expected.size())), expected);
    EXPECT_EQ(lines.back(), "Repositoy: Universe sync completed");
}

class UniverseBlocTest : public UniverseStoreTest {
protected:
    void SetUp() override {
        UniverseStoreTest::SetUp();
        done(store->create("u1", universeUniverseOf("u1", "Forest")));
        done(store->create("u2", universeUniverseOf("u2", "Desert")));
        repository = std::make_shared<UniverseRepository>(store);
    }

    std::shared_ptr<UniverseRepository> repository;
};

// The state's kind and its universes' names, plus the selected name.
std::string describeState(const UniverseStatePtr& state) {
    // The selected state is tried first, so a state that also counts as loaded is still described
    // by its selection.
    if (const auto* selected = dynamic_cast<const UniverseSelectedState*>(state.get())) {
        return "selected " + selected->selected.defaultDisplayName().value_or("") + " of " +
               std::to_string(selected->universes->size());
    }
    if (const auto* loaded = dynamic_cast<const UniverseLoadedState*>(state.get())) {
        return "loaded " + std::to_string(loaded->universes->size());
    }
    return "initial";
}

TEST_F(UniverseBlocTest, LoadsSelectsAndFallsBackWhenTheSelectedUniverseGoes) {
    UniverseBloc bloc(repository);
    std::vector<std::string> states;
    Subscription subscription =
        bloc.stream().listen([&](const UniverseStatePtr& s) { states.push_back(describeState(s)); });
    // The store answers at once, so the load has emitted before anyone could listen; the
    // load announces the list, so a reload follows it.
    EXPECT_EQ(describeState(bloc.state()), "loaded 2");
    time.flush();
    EXPECT_EQ(states, (std::vector<std::string>{"loaded 2"}));

    // The event's universe shares only the id with the stored one. The bloc looks the id up in its
    // own list, so the name in the state is "Desert" and not "a copy".
    bloc.add(UniverseSelectEvent(universeUniverseOf("u2", "a copy")));
    time.flush();
    const auto* selected = dynamic_cast<const UniverseSelectedState*>(bloc.state().get());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->selected.defaultDisplayName(), "Desert") << "the repository's instance";

    // An id outside the list leaves the selection as it was and emits nothing, as the total of
    // four states at the end confirms.
    bloc.add(UniverseSelectEvent(universeUniverseOf("nowhere", "Nowhere")));
    time.flush();
    EXPECT_EQ(states.back(), "selected Desert of 2");

    // Removing the selected universe makes the repository announce a new list; the bloc then
    // selects the one that is left and logs a warning.
    Task<void> removal = repository->remove("u2");
    time.flush();
    ASSERT_TRUE(removal.isDone());
    EXPECT_EQ(states.back(), "selected Forest of 1");
    bool warned = false;
    for (const std::string& line : logLines()) {
        warned |= line.find("_handleReload re-selecting universe fallback " +
                            universeUniverseOf("u1", "Forest").toString()) != std::string::npos;
    }
    EXPECT_TRUE(warned);

    Task<void> last = repository->remove("u1");
    time.flush();
    EXPECT_EQ(states.back(), "loaded 0");
    // The four are: loaded 2, selected Desert of 2, selected Forest of 1, loaded 0.
    EXPECT_EQ(states.size(), 4U);
}

// Holds every listAll until released, so a test can act while a load waits.
class GatedUniverseStore : public IUniverseDataProvider {
public:
    explicit GatedUniverseStore(std::shared_ptr<IUniverseDataProvider> inner) : m_inner(std::move(inner)) {}
    Task<void> create(std::string id, Universe universe) override { return m_inner->create(id, universe); }
    Task<void> remove(std::string id) override { return m_inner->remove(id); }
    Task<std::vector<Universe>> listAll() override {
        // The wait comes before the inner call, so the list is read after the release and not when
        // the load was asked for.
        co_await gate;
        co_return co_await m_inner->listAll();
    }
    Task<std::optional<Universe>> getByVornAssetVariantId(std::int64_t id) override {
        return m_inner->getByVornAssetVariantId(id);
    }
    Completer<bool> gate;

private:
    std::shared_ptr<IUniverseDataProvider> m_inner;
};

TEST_F(UniverseBlocTest, SelectingBeforeTheFirstLoadChangesNothingAndSelectionReportsUsage) {
    auto gated = std::make_shared<GatedUniverseStore>(store);
    UniverseBloc bloc(std::make_shared<UniverseRepository>(gated));
    // The load is still held at the gate, so there is no list to find the universe in. The request
    // is not kept for later either: after the release the state is loaded, not selected.
    bloc.add(UniverseSelectEvent(universeUniverseOf("u1", "Forest")));
    time.flush();
    EXPECT_EQ(describeState(bloc.state()), "initial");

    gated->gate.complete(true);
    time.flush();
    EXPECT_EQ(describeState(bloc.state()), "loaded 2");
    // The usage event is expected although the selection itself had no effect.
    bool reported = false;
    bool listed = false;
    for (const std::string& line : logLines()) {
        reported |= line.find("App event: UniverseSelected, Forest") != std::string::npos;
        listed |= line.find("UniverseLoadedState:    - Desert") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace lw::test
