#pragma once

// Decides while a plan is built whether the account's music maps must be fetched again:
// it pairs every owned map alias with its installed counterpart (same backend variant id)
// and compares them. One finder per plan.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_model.h"
#include "catalogue/asset_meta_blocks.h"
#include "update/plan_records.h"

namespace lw {

// One side (owned remote or installed) of a map as the finder compares it.
struct LWMapAliasSide {
    std::int64_t assetVariantId = -1;
    std::optional<std::string> assetVariantHash;
    std::int64_t priority = -999;
    std::optional<std::string> name;
    std::vector<std::string> tagStringList;

    bool isEmpty() const { return assetVariantId == -1 && priority == -999; }
    std::string toString() const;
};

struct LWMapItem {
    AliasModel ownedRemoteAliasModel;
    std::optional<Alias> installed;
    AssetVariantDownloadLink downloadLink;
    LWMapAliasSide remote;
    LWMapAliasSide local;

    std::string shortDescription() const;
    std::string toString() const;
};

struct LWMapData {
    std::map<std::int64_t, Alias> lookupMap_LocalAVIdToAlias;
    std::map<std::int64_t, std::vector<AssetVariantDownloadLink>> lookupMap_AVIdToLinks;
    std::vector<AliasModel> ownedRemoteAliasLWMapList;
    std::size_t localLWMapCount = 0;

    bool doesLWMapCountDiffer() const { return ownedRemoteAliasLWMapList.size() != localLWMapCount; }

    static LWMapData build(const std::vector<AssetVariantDownloadLink>& links, const std::vector<Alias>& installed,
                           const std::vector<AliasModel>& owned, bool preferPrivateAssets);
};

class LWMapCandidatesFinder {
public:
    // `query` is the backend catalogue that the candidates take their backend alias from.
    LWMapCandidatesFinder(std::shared_ptr<const VornAssetQuery> query, bool preferPrivateAssets)
        : m_query(std::move(query)), m_preferPrivateAssets(preferPrivateAssets) {}

    // Fails (and with it the plan) for an owned map without variant id or download link,
    // and with LWException for a map alias of another kind than "Metadata".
    void findCandidates(const std::vector<AssetVariantDownloadLink>& links, const std::vector<Alias>& installed,
                        const std::vector<AliasModel>& owned);

    bool isLWMapToUpdate() const { return m_changed || m_data.doesLWMapCountDiffer(); }
    const std::vector<DownloadCandidatePtr>& candidates() const { return m_candidates; }
    const LWMapData& data() const { return m_data; }

    // A raw tag begins with "lwmapPriority=".
    static bool isLWMapAsset(const AliasModel& model);

private:
    LWMapItem buildItem(const AliasModel& owned) const;
    bool haveAssetsChanged(const LWMapItem& item) const;

    std::shared_ptr<const VornAssetQuery> m_query;
    bool m_preferPrivateAssets;
    std::vector<DownloadCandidatePtr> m_candidates;
    LWMapData m_data;
    bool m_force = false;
    bool m_changed = false;
};

}  // namespace lw
