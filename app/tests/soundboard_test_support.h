/*
 * Gives tests aliases, assets and engine answers without a database or a real engine. The builders
 * turn a small spec into an alias holding a matching asset, but register nothing: a test puts the
 * alias into an alias store and its page locations into the matching asset store itself.
 * FakeEngineLoadAnswerer closes the loop by reading the calls the fake engine recorded and posting
 * the callbacks they wait for. It keeps its position between runs, so a test can alternate between
 * driving the code and answering it.
 */
#pragma once

// Locations for the soundboard's tests: in-memory alias and location stores, location
// assets with type-none layers, and the "locals" stack of the recording fake engine.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/vyx_playback_stack.h"
#include "bridge_test_support.h"
#include "catalogue/alias_repository.h"
#include "catalogue/asset_stores.h"
#include "soundboard/local.h"

namespace lw::test {

// Aliases in memory keyed by their production code, so lookups by code answer.
class KeyedAliasStore : public IAliasDataProvider {
public:
    // create() takes the key from the alias itself, so an entry put in directly needs that same
    // code or read() misses it.
    std::map<std::string, Alias> aliases;

    Task<void> create(Alias alias) override {
        // A second alias with the same code replaces the first instead of failing.
        aliases.insert_or_assign(alias.model().aliasProductionCode(), alias);
        co_return;
    }
    // The first argument is ignored and the alias is stored under its own code. An alias whose
    // code changed therefore gets a new entry while the old one stays.
    Task<void> update(std::string, Alias alias) override { co_await create(std::move(alias)); }
    Task<std::optional<Alias>> read(std::string code) override {
        auto it = aliases.find(code);
        co_return it == aliases.end() ? std::nullopt : std::optional<Alias>(it->second);
    }
    Task<std::optional<Alias>> resolveAlias(std::string code) override {
        // An empty code resolves to nothing before the map is consulted, even if an entry has an
        // empty key.
        if (code.empty()) {
            co_return std::nullopt;
        }
        co_return co_await read(std::move(code));
    }
    Task<void> remove(std::string code) override {
        aliases.erase(code);
        co_return;
    }
    Task<void> bulkDelete(std::vector<std::string>) override { co_return; }
    Task<std::vector<Alias>> listAll() override { co_return std::vector<Alias>{}; }
    // Empty whatever the map holds; LinkedKeyedAliasStore overrides this for tests that need
    // linked aliases.
    Task<std::vector<Alias>> getAllLinkedAliases(AssetVariantType) override { co_return std::vector<Alias>{}; }
    std::vector<Alias> getUnlinkedAliases() override { return {}; }
    Task<std::vector<std::string>> getInstalledMusicAliasProductionCodes() override {
        co_return std::vector<std::string>{};
    }
};

// Page locations are the one thing this store remembers: create and remove finish without effect,
// and the asset lookups find nothing.
class MemoryLocalAssetStore : public ILocalAssetDataProvider {
public:
    std::map<std::string, std::vector<VyxPageLocation>> pageLocations;

    Task<void> create(std::string, LocalAsset) override { co_return; }
    Task<void> remove(std::string) override { co_return; }
    Task<std::optional<LocalAsset>> getByVornAssetVariantId(std::int64_t) override { co_return std::nullopt; }
    Task<std::optional<LocalAsset>> getByVornAssetVariantProductionCode(std::string) override {
        co_return std::nullopt;
    }
    Task<std::vector<LocalAsset>> getAllLocalAssets() override { co_return std::vector<LocalAsset>{}; }
    Task<std::vector<LocalAsset>> listAll() override { co_return std::vector<LocalAsset>{}; }
    Task<std::vector<VyxPageLocation>> getPageLocations(std::string id) override {
        auto it = pageLocations.find(id);
        if (it == pageLocations.end()) {
            // An id without an entry fails with this exception, whereas an entry holding an empty
            // vector is answered as an empty list. Tests can set up either case.
            throw AssetVariantNotStoredException();
        }
        co_return it->second;
    }
};

// Two layers of type none in slots 0 and 1: every level is 1.
inline std::vector<Layer> twoPlainLayers() {
    return {Layer(std::nullopt, 0, Formula::defaults()), Layer(std::nullopt, 1, Formula::defaults())};
}

struct LocationSpec {
    std::string code;       // alias production code
    std::string id;         // asset id
    std::string assetName;  // model file name without extension
    // situation id -> page uuid
    std::vector<std::pair<std::string, VyxUuid>> pages;
};

// Each page becomes one situation, in the order of the spec, and each situation gets its own copy
// of the same layers. A spec with code "A1" gives the name "PC-A1" and the tag
// "aliasProductionCode=A1". The variant id is 7 for every location built here, so it can't tell
// two of them apart.
inline Alias locationAlias(const LocationSpec& spec, std::vector<Layer> layers = twoPlainLayers()) {
    std::vector<LocalSituation> situations;
    for (const auto& [situation, uuid] : spec.pages) {
        situations.push_back(LocalSituation{situation, UuidValue(uuid.toString()), layers});
    }
    auto asset =
        std::make_shared<const LocalAsset>(LocalAsset({UuidValue(spec.id), 7, std::nullopt, "PC-" + spec.code,
                                                       spec.assetName, spec.assetName, std::nullopt, situations}));
    AliasModel model("PC-" + spec.code, spec.assetName, std::nullopt, {"aliasProductionCode=" + spec.code});
    return Alias(std::move(model), std::move(asset));
}

// Id "x" and asset name "hall" give "x/hall.vyxmodel".
inline std::string modelPathOf(const LocationSpec& spec) { return spec.id + "/" + spec.assetName + ".vyxmodel"; }

// Keyed aliases that also answer the lookups of every alias linked to a kind.
class LinkedKeyedAliasStore : public KeyedAliasStore {
public:
    // Walks the map, so the result is ordered by production code.
    Task<std::vector<Alias>> getAllLinkedAliases(AssetVariantType type) override {
        std::vector<Alias> linked;
        for (const auto& [code, alias] : aliases) {
            // An alias may have no asset; it is skipped before its type is asked for.
            if (alias.av() && alias.av()->getAssetVariantType() == type) {
                linked.push_back(alias);
            }
        }
        co_return linked;
    }
};

class MemorySoundAssetStore : public ISoundAssetDataProvider {
public:
    std::map<std::string, std::vector<VyxPageLocation>> pageLocations;

    Task<void> create(std::string, SoundAsset) override { co_return; }
    Task<void> remove(std::string) override { co_return; }
    Task<std::optional<SoundAsset>> getByVornAssetVariantId(std::int64_t) override { co_return std::nullopt; }
    Task<std::optional<SoundAsset>> getByVornAssetVariantProductionCode(std::string) override {
        co_return std::nullopt;
    }
    Task<std::vector<SoundAsset>> getAllSoundAssets() override { co_return std::vector<SoundAsset>{}; }
    Task<std::vector<SoundAsset>> listAll() override { co_return std::vector<SoundAsset>{}; }
    Task<std::vector<VyxPageLocation>> getPageLocations(std::string id) override {
        auto it = pageLocations.find(id);
        if (it == pageLocations.end()) {
            throw AssetVariantNotStoredException();
        }
        co_return it->second;
    }
};

// Unlike the other two asset stores, this one maps an id to a single page location instead of a
// list.
class MemoryGlobalAssetStore : public IGlobalAssetDataProvider {
public:
    std::map<std::string, VyxPageLocation> pageLocations;

    Task<void> create(std::string, GlobalAsset) override { co_return; }
    Task<void> remove(std::string) override { co_return; }
    Task<std::optional<GlobalAsset>> getByVornAssetVariantId(std::int64_t) override { co_return std::nullopt; }
    Task<std::optional<GlobalAsset>> getByVornAssetVariantProductionCode(std::string) override {
        co_return std::nullopt;
    }
    Task<std::vector<GlobalAsset>> getAllGlobalAssets() override { co_return std::vector<GlobalAsset>{}; }
    Task<VyxPageLocation> getPageLocation(std::string id) override {
        auto it = pageLocations.find(id);
        if (it == pageLocations.end()) {
            throw AssetVariantNotStoredException();
        }
        co_return it->second;
    }
};

struct SoundSpec {
    std::string code;       // alias production code
    std::string id;         // asset id
    std::string assetName;  // model file name without extension
    VyxUuid highPage;       // page of the high density
};

inline Alias soundAliasOf(const SoundSpec& spec) {
    SoundAssetFields fields;
    fields.id = UuidValue(spec.id);
    fields.vornAssetVariantId = 9;
    fields.assetName = spec.assetName;
    fields.defaultDisplayName = spec.assetName;
    // The asset has a single density level, so high is the one density with a page.
    fields.densityLevels = {SoundDensityLevel{SoundDensity::high, UuidValue(spec.highPage.toString())}};
    return Alias(AliasModel("PC-" + spec.code, spec.assetName, std::nullopt, {"aliasProductionCode=" + spec.code}),
                 std::make_shared<const SoundAsset>(std::move(fields)));
}

inline std::string modelPathOf(const SoundSpec& spec) { return spec.id + "/" + spec.assetName + ".vyxmodel"; }

struct AmbienceSpec {
    std::string code;
    std::string id;
    std::string assetName;
    VyxUuid page;
    std::string universe;
};

// The layers belong to the asset itself, with one page, where locationAlias repeats them for each
// situation.
inline Alias ambienceAliasOf(const AmbienceSpec& spec, std::vector<Layer> layers = twoPlainLayers()) {
    GlobalAssetFields fields;
    fields.id = UuidValue(spec.id);
    fields.vornAssetVariantId = 11;
    fields.assetName = spec.assetName;
    fields.defaultDisplayName = spec.assetName;
    fields.pageUuid = UuidValue(spec.page.toString());
    fields.layers = std::move(layers);
    std::vector<std::string> tags = {"aliasProductionCode=" + spec.code};
    // An empty universe leaves the tag out altogether instead of adding "universe=" without a
    // value.
    if (!spec.universe.empty()) {
        tags.push_back("universe=" + spec.universe);
    }
    return Alias(AliasModel("PC-" + spec.code, spec.assetName, std::nullopt, std::move(tags)),
                 std::make_shared<const GlobalAsset>(std::move(fields)));
}

inline std::string modelPathOf(const AmbienceSpec& spec) { return spec.id + "/" + spec.assetName + ".vyxmodel"; }

// Answers the fake engine's loads the way the plug-in reports them: every project load
// with a loaded project, every removal with a removed one, every page load with all pages
// loaded. Calls already answered are remembered, so it can be called again and again.
class FakeEngineLoadAnswerer {
public:
    explicit FakeEngineLoadAnswerer(FakeVyxEngine& fake) : m_fake(fake) {}

    // Answers the calls made since the last time; false when there were none.
    bool answerNew() {
        bool answered = false;
        std::size_t pageLoad = m_pageLoadsSeen;
        // The size is read again on each pass, so calls recorded while an answer is being posted
        // are handled in the same run.
        for (; m_callsSeen < m_fake.calls.size(); ++m_callsSeen) {
            // Copied, so the text stays valid even if the call list grows and reallocates while an
            // answer is posted.
            const std::string call = m_fake.calls[m_callsSeen];
            const std::string name = call.substr(0, call.find('('));
            if (name != "VyxPlaybackStack_LoadProject" && name != "VyxPlaybackStack_RemoveProjectById" &&
                name != "VyxPlaybackStack_LoadPages") {
                continue;
            }
            // Cuts off the name and both parentheses, and relies on the closing one being the last
            // character: "F(12, ab)" has 9 characters with "(" at 1, so 9 - 1 - 2 = 6 characters
            // remain, "12, ab".
            const std::string args = call.substr(call.find('(') + 1, call.size() - call.find('(') - 2);
            const std::string handle = args.substr(0, args.find(", "));
            // Splits at the first separator only, so "12, a, b" leaves "a, b". A call with the
            // handle alone leaves an empty string.
            const std::string rest = args.find(", ") == std::string::npos ? "" : args.substr(args.find(", ") + 2);
            // The answer goes to the registry belonging to the handle the call was made on. The
            // first argument must be a number, or stoull throws.
            const std::uint64_t registry = FakeVyxEngine::registryOf(std::stoull(handle));
            if (name == "VyxPlaybackStack_LoadProject") {
                const std::string id = "project:" + rest;
                // The first load of a path fixes its uuid: uuidOf(100) for the first project,
                // uuidOf(101) for the second. The right side is evaluated before the new entry is
                // inserted, so the size doesn't count it yet. Loading the path again reuses the
                // uuid.
                if (m_projects.count(id) == 0) {
                    m_projects[id] = uuidOf(static_cast<int>(100 + m_projects.size()));
                }
                m_fake.postProject(registry, m_projects[id], id, rest, true, true);
                answered = true;
            } else if (name == "VyxPlaybackStack_RemoveProjectById") {
                // Here rest is the id posted by an earlier load. "project:" is eight characters
                // long, so substr(8) turns "project:x/hall.vyxmodel" back into "x/hall.vyxmodel".
                m_fake.postProject(registry, m_projects[rest], rest, rest.substr(8), false, true);
                answered = true;
            } else if (name == "VyxPlaybackStack_LoadPages") {
                std::vector<FakeVyxEngine::PageRecord> records;
                // The pages are taken from the fake's separate pageLoads list, not from the call
                // text: the nth LoadPages call belongs to its nth entry. If the two get out of
                // step, at() throws or the wrong pages are answered.
                for (const auto& [path, uuid] : m_fake.pageLoads.at(pageLoad)) {
                    records.push_back({uuid, true, true, ""});
                }
                ++pageLoad;
                m_fake.postPages(registry, records);
                answered = true;
            }
        }
        m_pageLoadsSeen = pageLoad;
        return answered;
    }
    // After the test emptied the fake's call list.
    void callsCleared() { m_callsSeen = 0; }

private:
    // Held by reference, so the fake must outlive this object.
    FakeVyxEngine& m_fake;
    std::size_t m_callsSeen = 0;
    std::size_t m_pageLoadsSeen = 0;
    // Project id to uuid. Entries stay after a removal, so a project loaded again keeps its uuid.
    std::map<std::string, VyxUuid> m_projects;
};

}  // namespace lw::test
