#pragma once

// The in-memory picture of the backend catalogue: every asset, asset variant and alias the
// backend lists, linked to each other (alias to variant, variant to asset and to its
// aliases, asset to its variants). The content update refreshes it before it plans
// downloads; installers, the music download and health checks look things up in it
// through VornAssetQuery.
//
// Ownership: the three tables own their records. The links towards the asset (alias to
// variant, variant to asset) are shared, so a record a caller keeps after the next update
// still reaches its variant and asset; the links back (variant to aliases, asset to
// variants) are weak and end with the tables that held them.
//
// The service lives on the UI event loop. After the three fetches, the new tables are built,
// linked, post-processed and analysed on a worker thread from a snapshot of the received
// lists (on a catalogue of thousands of aliases that work takes longer than a frame); the
// loop then swaps them into the service's tables in one piece, reports what the worker
// found, replaces the query and logs the statistics. No other task sees half-filled tables,
// and the worker touches nothing but its own new records.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/vorn_api.h"
#include "backend/vorn_records.h"
#include "catalogue/alias_model.h"
#include "catalogue/vorn_asset_metadata_service.h"
#include "runtime/async_mutex.h"
#include "runtime/task.h"

namespace lw {

class ILWSIH;
class VornAssetVariant;
class VornAsset;

class VornAlias : public AliasModel {
public:
    // The received alias without its comment and with the private flags clear.
    explicit VornAlias(const AliasModel& received);

    const std::shared_ptr<VornAssetVariant>& assetVariant() const { return m_assetVariant; }
    // Set once; a second call is a contract failure and changes nothing.
    void setAssetVariant(std::shared_ptr<VornAssetVariant> variant);

    // Inactive by its own name or tags, or deactivated by the catalogue's post-processing.
    bool isInactive() const { return inactive() || m_deactivated; }
    void deactivate() { m_deactivated = true; }

    // The kind of the linked variant's asset; unknown before linking.
    AssetVariantType linkedAssetType() const;

    // "{ AliasId:…, AVId:…, Name:"…", PC:"…", tags:[…], assetType:… }"
    std::string toString() const;

private:
    std::shared_ptr<VornAssetVariant> m_assetVariant;
    bool m_deactivated = false;
};

class VornAssetVariant {
public:
    // `assetHost` is the production asset host whichever environment is selected: the
    // music download builds its package addresses from it.
    VornAssetVariant(const VornAssetVariantReceived& received, std::string assetHost);

    std::int64_t id = 0;
    std::int64_t assetId = 0;
    std::string name;
    std::string productionCode;
    std::string hash;
    std::int64_t size = 0;
    std::vector<std::int64_t> aliasIds;
    std::map<std::int64_t, std::weak_ptr<VornAlias>> aliases;
    std::string assetHost;

    const std::shared_ptr<VornAsset>& asset() const { return m_asset; }
    // Set once; a second call is a contract failure and changes nothing.
    void setAsset(std::shared_ptr<VornAsset> asset);

    // "{ AVId:…, Name:…, PC:…, Size:…, Hash: … }"
    std::string toString() const;

private:
    std::shared_ptr<VornAsset> m_asset;
};

// The same text form for a received variant.
std::string toString(const VornAssetVariantReceived& received);

class VornAsset {
public:
    explicit VornAsset(const VornAssetReceived& received)
        : id(received.id),
          assetType(received.assetType),
          name(received.name),
          assetVariantIds(received.assetVariantIds) {}

    std::int64_t id = 0;
    AssetVariantType assetType = AssetVariantType::unknown;
    std::string name;
    std::vector<std::int64_t> assetVariantIds;
    // In the order of assetVariantIds.
    std::vector<std::weak_ptr<VornAssetVariant>> variants;
};

// Keyed by backend id; a std::map keeps its entries ordered by ascending id.
using VornAliasTable = std::map<std::int64_t, std::shared_ptr<VornAlias>>;
using VornAssetVariantTable = std::map<std::int64_t, std::shared_ptr<VornAssetVariant>>;
using VornAssetTable = std::map<std::int64_t, std::shared_ptr<VornAsset>>;

class VornAssetQuery {
public:
    // The service's own tables, shared and not copied: a later update refills them.
    VornAssetQuery(std::shared_ptr<const VornAssetVariantTable> assetVariants,
                   std::shared_ptr<const VornAliasTable> aliases)
        : m_assetVariants(std::move(assetVariants)), m_aliases(std::move(aliases)) {}

    const VornAssetVariantTable& assetVariants() const { return *m_assetVariants; }
    const VornAliasTable& aliases() const { return *m_aliases; }

    // The kind of the asset of the alias's variant; unknown for an id the table lacks.
    AssetVariantType getAssetTypeByAliasId(std::int64_t aliasId) const;
    // The variant of the first alias (by id) with that alias production code, or null.
    // The index is built on the first call and kept for the life of this query.
    std::shared_ptr<VornAssetVariant> getAssetVariantFromAliasPC(const std::string& aliasProductionCode) const;

private:
    std::shared_ptr<const VornAssetVariantTable> m_assetVariants;
    std::shared_ptr<const VornAliasTable> m_aliases;
    mutable std::optional<std::unordered_map<std::string, std::shared_ptr<VornAlias>>> m_byProductionCode;
};

struct AnalysisResult {
    struct Bucket {
        std::map<std::int64_t, std::shared_ptr<VornAlias>> aliases;
        std::map<std::int64_t, std::shared_ptr<VornAssetVariant>> variants;
    };
    Bucket locals;
    Bucket music;
    Bucket global;
    Bucket sound;
    Bucket skin;
    Bucket preset;
    Bucket meta;
    std::map<std::int64_t, std::shared_ptr<VornAlias>> inactive;
};

// The alias walk after linking: the tag census, the universes per group, and music aliases
// without alias production code, which it deactivates. execute() touches only the aliases
// (a worker may run it); report() logs and reports the aliases without code on the loop.
class PostProcessingAliases {
public:
    static constexpr const char* kMissingCodeHeading = "Following music assets have no alias production code:\n";

    void execute(const VornAliasTable& aliases);
    void report() const;

    std::vector<std::string> registeredTagKeys;
    std::vector<std::string> unregisteredTagKeys;
    std::vector<std::string> universesNonPreset;
    std::vector<std::string> universesPreset;
    bool missingCodes = false;
    std::string warningText;
    std::string reportText;
};

class VornAssetMetadataService : public IVornAssetMetadataService {
public:
    // Without a protected settings store the variants' asset host stays empty.
    explicit VornAssetMetadataService(std::shared_ptr<VornApi> api, std::shared_ptr<const ILWSIH> sih = nullptr);

    // Fetches, processes and links the whole catalogue and replaces the query. Fails with
    // the backend client's failure when a fetch fails, and when linking finds a dangling id.
    Task<void> updateData() override;

    bool hasQuery() const { return m_query != nullptr; }
    // The query of the last successful update; before one, LWSevereErrorException
    // "IVornAssetQuery not initialized".
    std::shared_ptr<const VornAssetQuery> query() const;
    std::vector<std::string> getStatistics() const;

    const VornAliasTable& aliases() const { return *m_aliases; }
    const VornAssetVariantTable& assetVariants() const { return *m_assetVariants; }
    const VornAssetTable& assets() const { return *m_assets; }
    const AnalysisResult& analysis() const { return m_analysis; }
    const std::vector<std::string>& registeredTagKeys() const { return m_registeredTagKeys; }
    const std::vector<std::string>& unregisteredTagKeys() const { return m_unregisteredTagKeys; }
    const std::vector<std::string>& universesNonPreset() const { return m_universesNonPreset; }
    const std::vector<std::string>& universesPreset() const { return m_universesPreset; }

    // What the catalogue below asks of the metadata.
    bool isLoaded() const override { return hasQuery(); }
    std::optional<VornAliasMetadata> aliasById(std::int64_t vornAliasId) const override;

    // Steps 2 to 8 of an update over the lists received last, all on the calling thread
    // (updateData runs the building on a worker). Public so that the cost of that work can
    // be measured apart from the network.
    void processReceived();
    void setReceived(std::vector<AliasModel> aliases, std::vector<VornAssetVariantReceived> variants,
                     std::vector<VornAssetReceived> assets);
    // How long the last updateData kept the UI loop busy after its fetches.
    std::chrono::microseconds lastUpdateLoopTime() const { return m_lastUpdateLoopTime; }

    struct Received;
    struct Build;

private:
    Task<void> fetchAssets();
    Task<void> fetchAssetVariants();
    Task<void> fetchAliases();
    std::shared_ptr<const Received> takeReceived();
    void apply(Build& build);

    std::shared_ptr<VornApi> m_api;
    std::shared_ptr<const ILWSIH> m_sih;
    // The fetches write here; processing takes them over into a read-only snapshot.
    std::vector<AliasModel> m_receivedAliases;
    std::vector<VornAssetReceived> m_receivedAssets;
    std::vector<VornAssetVariantReceived> m_receivedAssetVariants;
    bool m_receivedFresh = false;
    std::shared_ptr<const Received> m_received;
    // Held by one update from its first fetch to its tables: a second update begun meanwhile
    // (the home start's plan beside a demo link's) would otherwise take lists half refilled.
    AsyncMutex m_updating;
    std::chrono::microseconds m_lastUpdateLoopTime{0};
    std::shared_ptr<VornAssetTable> m_assets = std::make_shared<VornAssetTable>();
    std::shared_ptr<VornAssetVariantTable> m_assetVariants = std::make_shared<VornAssetVariantTable>();
    std::shared_ptr<VornAliasTable> m_aliases = std::make_shared<VornAliasTable>();
    std::vector<std::string> m_registeredTagKeys;
    std::vector<std::string> m_unregisteredTagKeys;
    std::vector<std::string> m_universesNonPreset;
    std::vector<std::string> m_universesPreset;
    AnalysisResult m_analysis;
    std::shared_ptr<VornAssetQuery> m_query;
};

}  // namespace lw
