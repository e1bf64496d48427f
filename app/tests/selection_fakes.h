/*
 * The preset fakes build on each other: the service writes through the repository, and both read
 * the store, which holds the shared records. Adding, editing and deleting a preset changes the
 * store first, then the repository's current list, and then tells the listeners. Tests steer the
 * fakes through public fields such as records, hangLoads, mode and result, and compare the
 * recorded calls afterwards. Only the resource loader and a hung preset load wait on the clock;
 * the other tasks need no timer to finish.
 */
#pragma once

// In-memory stand-ins for the preset store, repository and service, the universe
// repository, the resource loader, the demo-link holder and the skin holder, recording
// what they are asked, for the tests of the preset, scene and selection holders.

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/universe_repository.h"
#include "presets/preset_metadata_repository.h"
#include "presets/preset_resource_loader.h"
#include "presets/preset_service.h"
#include "presets/recover_snapshot.h"
#include "presets/selection_neighbours.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "runtime/task.h"

namespace lw::test {

// Pads the number to the twelve digits of the last group: 3 gives
// a0000000-0000-1000-8000-000000000003. An int has at most ten digits, so the padding length
// cannot drop below zero; n itself must not be negative, or its sign ends up in the id.
inline std::string testUuid(int n) {
    std::string digits = std::to_string(n);
    return "a0000000-0000-1000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// Adding 900 keeps universe ids apart from the small preset numbers: universe 1 gets the id
// testUuid(901). The tag takes the form universe=fantasy, the same as in a preset's tags, and that
// is how the two are matched.
inline Universe testUniverse(int n, const std::string& tag) {
    Universe::Fields fields;
    fields.id = UuidValue(testUuid(900 + n));
    fields.tagsAsStrings = std::vector<std::string>{"universe=" + tag};
    fields.defaultDisplayName = tag;
    return Universe(std::move(fields));
}

// The preset names its universe only by tag, not by id.
inline PresetData testPreset(int n, const std::string& universeTag, const std::string& category = "User",
                             std::string defaultSituation = "relaxed", std::int64_t defaultSlot = 0) {
    PresetData::Fields fields;
    fields.id = UuidValue(testUuid(n));
    fields.defaultDisplayName = "Preset " + std::to_string(n);
    fields.defaultSituation = std::move(defaultSituation);
    fields.defaultLocalButtonInt = defaultSlot;
    fields.tags = {"category=" + category, "universe=" + universeTag};
    return PresetData(std::move(fields));
}

// Lookups hand out copies, so callers hold no reference into records that a later change could
// invalidate.
class FakePresetStore : public IPresetDataDataProvider {
public:
    // The id argument is not used: the preset's own id decides, and creating an id that exists
    // replaces that record.
    Task<void> create(std::string, PresetData preset) override {
        put(std::move(preset));
        co_return;
    }
    Task<std::optional<PresetData>> read(std::string id) override { co_return find(id); }
    // An unknown id is ignored, so an update cannot bring back a deleted record. The check uses
    // the argument while put() goes by the preset's own id, so both must name the same record.
    Task<void> update(std::string id, PresetData preset) override {
        if (find(id)) {
            put(std::move(preset));
        }
        co_return;
    }
    Task<void> remove(std::string id) override {
        std::erase_if(records, [&](const PresetData& r) { return r.id().text() == id; });
        co_return;
    }
    Task<std::vector<PresetData>> getAllPresets() override { co_return records; }
    Task<std::optional<PresetData>> getByVornAssetVariantId(std::int64_t) override { co_return std::nullopt; }
    Task<std::optional<PresetData>> getByVornAssetVariantProductionCode(std::string) override {
        co_return std::nullopt;
    }

    std::optional<PresetData> find(const std::string& id) const {
        for (const PresetData& record : records) {
            if (record.id().text() == id) {
                return record;
            }
        }
        return std::nullopt;
    }
    // Replacing happens in place and keeps the record's position; a new id goes to the end. This
    // keeps ids unique, but a test that assigns records directly has to see to that itself.
    void put(PresetData preset) {
        for (PresetData& record : records) {
            if (record.id() == preset.id()) {
                record = std::move(preset);
                return;
            }
        }
        records.push_back(std::move(preset));
    }

    std::vector<PresetData> records;  // store order
};

// Keeps the current list in memory like the real repository (most recent change first,
// the list object itself published) over the fake store, and records every call.
class FakePresetRepository : public IPresetMetadataRepository, public Reactive<PresetListView> {
public:
    explicit FakePresetRepository(std::shared_ptr<FakePresetStore> store) : m_store(std::move(store)) {}

    // Refills the current list from the store, in store order, with the presets whose universe tag
    // equals that of the given universe. Two universes with the same tag would get the same
    // presets.
    Task<PresetListView> loadPresets(Universe universe) override {
        calls.push_back("loadPresets " + universe.tag().value_or(""));
        if (hangLoads) {
            // The call is already recorded here, but the list stays as it was and no listener is
            // told until a day has passed on the clock.
            co_await delay(std::chrono::hours(24));
        }
        m_list->clear();
        for (const PresetData& record : m_store->records) {
            if (LWAliasTagGetter(record.tags()).getUniverseTagValue(std::nullopt, false) == universe.tag()) {
                m_list->push_back(Preset(record, universe));
            }
        }
        notifyListeners(m_list);
        co_return m_list;
    }
    // Covers the whole store and leaves the current list alone. The presets are built from their
    // records, without a universe.
    Task<std::vector<Preset>> loadAllPresets() override {
        std::vector<Preset> all;
        for (const PresetData& record : m_store->records) {
            all.push_back(Preset(record));
        }
        co_return all;
    }
    Task<bool> exists(std::string id) override { co_return m_store->find(id).has_value(); }
    // Looks only in the current list, whereas exists() asks the store: a preset of a universe that
    // is not loaded exists but is not found here.
    Task<std::optional<Preset>> find(std::string id) override {
        for (const Preset& preset : *m_list) {
            if (preset.id() == id) {
                co_return preset;
            }
        }
        co_return std::nullopt;
    }
    PresetListView presets() const override { return m_list; }
    Task<std::optional<PresetData>> getPresetData(std::string id) override { co_return m_store->find(id); }
    // The list is not searched for the id first, so add only presets it does not hold yet.
    Task<void> addPreset(Preset preset) override {
        calls.push_back("addPreset " + preset.name());
        m_store->put(preset.data());
        m_list->insert(m_list->begin(), preset);
        notifyListeners(m_list);
        co_return;
    }
    Task<void> editPreset(Preset preset) override {
        calls.push_back("editPreset " + preset.name());
        // A preset the store does not know is recorded as a call, but nothing is stored, moved or
        // published.
        if (!m_store->find(preset.id())) {
            co_return;
        }
        m_store->put(preset.data());
        moveToFront(preset);
        notifyListeners(m_list);
    }
    // Touches only the current list: the store is not written and no listener is told.
    Task<void> editPresetScene(Preset preset) override {
        calls.push_back("editPresetScene " + preset.name());
        moveToFront(preset);
        co_return;
    }
    Task<void> deletePreset(std::string id) override {
        calls.push_back("deletePreset " + id);
        // The store goes first, so a listener woken by the notification finds the preset gone from
        // both places.
        co_await m_store->remove(id);
        std::erase_if(*m_list, [&](const Preset& p) { return p.id() == id; });
        notifyListeners(m_list);
    }
    Task<void> migrateWinLoseMusic() override { co_return; }
    // The qualified name matters: a plain dataStream() would call this override again without end.
    Stream<PresetListView>& dataStream() override { return Reactive<PresetListView>::dataStream(); }

    // Publishes the list as a change made elsewhere would.
    void publish() { notifyListeners(m_list); }

    std::vector<std::string> calls;
    // Loads that do not finish within any test, as with a database that stopped answering.
    bool hangLoads = false;

private:
    // Serves known and new ids alike: 1, 2, 3 becomes 3, 1, 2 when 3 is moved. Pass a preset held
    // outside the list, since the erase would invalidate a reference into it.
    void moveToFront(const Preset& preset) {
        std::erase_if(*m_list, [&](const Preset& p) { return p.id() == preset.id(); });
        m_list->insert(m_list->begin(), preset);
    }

    std::shared_ptr<FakePresetStore> m_store;
    // Created once and refilled in place, never replaced, so views handed out earlier show later
    // changes too.
    std::shared_ptr<std::vector<Preset>> m_list = std::make_shared<std::vector<Preset>>();
};

class FakePresetService : public IPresetService {
public:
    FakePresetService(std::shared_ptr<FakePresetRepository> repository, std::shared_ptr<FakePresetStore> store)
        : m_repository(std::move(repository)), m_store(std::move(store)) {}

    // The new preset takes the scenes and the universe tag from the given one, but its category is
    // User whatever the source had.
    Task<Preset> tryCreatePreset(Preset preset, std::string name) override {
        calls.push_back("tryCreatePreset " + name);
        PresetData::Fields fields;
        // The number of recorded calls, this one included, makes the id: the first call gives
        // testUuid(501), a creation as the third call testUuid(503). Clearing calls between two
        // creations could therefore repeat an id.
        fields.id = UuidValue(testUuid(500 + static_cast<int>(calls.size())));
        fields.defaultDisplayName = name;
        fields.scenes = preset.data().scenes();
        fields.tags = {
            "category=User",
            "universe=" + LWAliasTagGetter(preset.data().tags()).getUniverseTagValue(std::nullopt, false).value_or("")};
        Preset created(PresetData(std::move(fields)), preset.storedUniverse());
        co_await m_repository->addPreset(created);
        co_return created;
    }
    Task<void> overwrite(Preset target, Preset source) override {
        calls.push_back("overwrite " + target.name() + " with " + source.name());
        // The attempt is recorded either way, but a factory target ends in the exception before
        // the repository is asked.
        if (target.isFactory()) {
            throw OverwriteFactoryPresetException();
        }
        co_await m_repository->editPreset(target.overWriteWith(source));
    }
    // Searches the store, so presets outside the current list are found too, and the first match
    // in store order wins. The result carries no universe record, which leaves the caller to find
    // one by the tag.
    Task<std::optional<Preset>> existsPresetByProductionCode(std::string code) override {
        calls.push_back("existsPresetByProductionCode " + code);
        for (const PresetData& record : m_store->records) {
            if (record.aliasProductionCode() == code) {
                co_return Preset(record);
            }
        }
        co_return std::nullopt;
    }

    std::vector<std::string> calls;

private:
    std::shared_ptr<FakePresetRepository> m_repository;
    std::shared_ptr<FakePresetStore> m_store;
};

// The field all is what a test provides, m_list what has been loaded: universes() and find() see
// nothing of the former until loadAll() has run.
class FakeUniverseRepository : public IUniverseRepository, public Reactive<UniverseList> {
public:
    Task<std::vector<Universe>> loadAll() override {
        // Each load publishes a new list object, so lists handed out before stay unchanged.
        m_list = std::make_shared<const std::vector<Universe>>(all);
        notifyListeners(m_list);
        co_return all;
    }
    UniverseList universes() const override { return m_list; }
    std::optional<Universe> find(const std::string& id) const override {
        for (const Universe& universe : *m_list) {
            if (universe.id().text() == id) {
                return universe;
            }
        }
        return std::nullopt;
    }
    Task<void> remove(std::string) override { co_return; }
    Stream<UniverseList>& dataStream() override { return Reactive<UniverseList>::dataStream(); }

    std::vector<Universe> all;

private:
    // Starts as an empty list and not as null, because find() dereferences it even before the
    // first load.
    UniverseList m_list = std::make_shared<const std::vector<Universe>>();
};

// Answers each request after `answerAfter` with success, or with a failure, or never.
class FakeResourceLoader : public IPresetResourceLoader {
public:
    enum class Mode { answer, fail, never };

    ResourceLoaderStatus status() const override { return m_status; }
    Stream<ResourceLoaderStatus>& statusStream() override { return m_stream; }
    void load(const Preset& preset) override {
        requests.push_back("load " + preset.id());
        answer(ResourceLoadStatus::loaded);
    }
    // An unload that succeeds reports initial, where a load reports loaded; delay, steps and
    // failures are the same for both.
    void unload(const Preset& preset) override {
        requests.push_back("unload " + preset.id());
        answer(ResourceLoadStatus::initial);
    }

    Mode mode = Mode::answer;
    // With steps set, the answer takes steps + 1 such waits: 200 ms and 3 steps put it at 800 ms.
    Microseconds answerAfter = std::chrono::milliseconds(200);
    // Loading steps reported before the answer, `answerAfter` apart, as a load of one stack
    // after another does.
    int steps = 0;
    std::vector<std::string> requests;

private:
    void set(ResourceLoaderStatus status) {
        // Stored before it is sent, so a listener that asks for status() sees the status it is
        // being told about.
        m_status = status;
        m_stream.add(status);
    }
    void answer(ResourceLoadStatus success) {
        set({ResourceLoadStatus::loading, {}});
        if (mode == Mode::never) {
            return;
        }
        // Nobody awaits the answer, and it goes on using this loader after the call has returned.
        // It is therefore started under the loader's own lifetime token.
        OwnerScope scope(m_lifetime.token());
        // The outcome and the delay are copied into the coroutine, so changing mode or answerAfter
        // later does not affect an answer under way. The number of steps is read as it runs.
        answerLater(success, mode == Mode::fail, answerAfter).detach();
    }
    Task<void> answerLater(ResourceLoadStatus success, bool failing, Microseconds after) {
        for (int step = 0; step < steps; ++step) {
            co_await delay(after);
            set({ResourceLoadStatus::loading, {}});
        }
        co_await delay(after);
        set(failing ? ResourceLoaderStatus{ResourceLoadStatus::failed, "bank file missing"}
                    : ResourceLoaderStatus{success, {}});
    }

    ResourceLoaderStatus m_status;
    Stream<ResourceLoaderStatus> m_stream;
    // Declared last and so destroyed first, while the status and the stream still exist.
    Lifetime m_lifetime;
};

// Gives the same result on each call until a test changes it; a cleanup is counted and leaves the
// result alone.
class FakeDeepLinkRecovery : public IDeepLinkRecovery {
public:
    Task<DeepLinkResult> handleDeepLinkRecovery() override { co_return result; }
    Task<void> cleanupDeepLinkPreferences() override {
        ++cleanups;
        co_return;
    }
    DeepLinkResult result;
    int cleanups = 0;
};

class FakeSkinApplier : public ISkinApplier {
public:
    void applyByProductionCode(const std::optional<std::string>& code) override {
        // A call without a code leaves an entry as well, which tells it apart from no call.
        applied.push_back(code.value_or("<none>"));
    }
    std::vector<std::string> applied;
};

// Holds the snapshot as serialized text. Tests put JSON here to play an earlier session; nullopt
// means that nothing has been stored.
class MemorySnapshotPreference : public ISnapshotPreference {
public:
    Task<std::optional<std::string>> read() override { co_return stored; }
    Task<void> write(std::string text) override {
        stored = std::move(text);
        co_return;
    }
    std::optional<std::string> stored;
};

}  // namespace lw::test
