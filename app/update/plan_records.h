#pragma once

// The records of a content update plan: which packages a run fetches and why, and which
// installed aliases it deletes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/vorn_asset_metadata_service.h"
#include "catalogue/alias_model.h"
#include "catalogue/asset_meta_blocks.h"

namespace lw {

enum class DownloadReason { install, update, repair };

// "install", "update", "repair".
std::string downloadReasonName(DownloadReason reason);

// One package to fetch. Candidates are compared by identity: holders key their tables by
// the shared object, never by its fields.
class DownloadCandidate {
public:
    // Finds the backend alias of `aliasModel` in `query`; a missing one fails the
    // contract check and then the creation (LWException).
    static std::shared_ptr<DownloadCandidate> create(AliasModel aliasModel, AssetVariantDownloadLink downloadLink,
                                                     DownloadReason reason, std::int64_t priority,
                                                     const VornAssetQuery& query);
    // With the backend alias given (the referenced music is its own alias record).
    DownloadCandidate(AliasModel aliasModel, AssetVariantDownloadLink downloadLink, DownloadReason reason,
                      std::int64_t priority, std::shared_ptr<const VornAlias> vornAlias);

    const AliasModel& aliasModel() const { return m_aliasModel; }
    const AssetVariantDownloadLink& downloadLink() const { return m_downloadLink; }
    DownloadReason reason() const { return m_reason; }
    // The orchestrator turns the reason of packages that failed the integrity check into repair.
    void setReason(DownloadReason reason) { m_reason = reason; }
    std::int64_t priority() const { return m_priority; }
    const std::shared_ptr<const VornAlias>& vornAlias() const { return m_vornAlias; }

    // Bytes of the package as the backend catalogue gives them; 0 without a variant.
    std::int64_t packageSize() const;
    // The package is a music map (its parsed tags carry lwmapPriority).
    bool isLWMap() const;
    const std::string& contentHash() const { return m_downloadLink.hash; }

    // The multi-line form of the logs.
    std::string toString() const;

    // Highest priority first; equal priorities keep no defined order.
    static std::vector<std::shared_ptr<DownloadCandidate>> sortByPriority(
        std::vector<std::shared_ptr<DownloadCandidate>> candidates);

private:
    AliasModel m_aliasModel;
    AssetVariantDownloadLink m_downloadLink;
    DownloadReason m_reason;
    std::int64_t m_priority = 0;
    std::shared_ptr<const VornAlias> m_vornAlias;
};

using DownloadCandidatePtr = std::shared_ptr<DownloadCandidate>;

struct AssetSyncPlan {
    std::vector<DownloadCandidatePtr> candidates;
    std::int64_t totalSize = 0;
    std::vector<Alias> toDelete;
};

enum class AssetSyncResultState { success };

struct AssetSyncPlanResult {
    AssetSyncPlan plan;
    AssetSyncResultState state = AssetSyncResultState::success;
};

}  // namespace lw
