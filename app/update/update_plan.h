#pragma once

// The update plan of a content run, worked out from what the backend lists for the account
// (owned alias records and download links) and what the local catalogue has installed.
// Everything here is pure work over those lists; fetching them is the download service's.

#include <memory>
#include <string>
#include <vector>

#include "catalogue/alias_model.h"
#include "catalogue/asset_meta_blocks.h"
#include "update/dev_content_update_info.h"
#include "update/plan_records.h"

namespace lw {

// What identifies an alias across the backend and the local catalogue: its alias production
// code, or for an alias without one its backend alias id. Aliases of some kinds carry no
// code tag, and keying them all under the empty code would let the first of them shadow
// every other.
std::string planKey(const AliasModel& model);

// Megabytes a plan needs on disk: 0 for nothing to fetch, else twice the whole megabytes
// of the packages (package and unpacked copy) plus a margin of 256.
std::int64_t requiredDiskMegabytes(std::int64_t totalBytes);
// `total` plus a package's size; a negative size adds nothing and the sum stops at the
// largest number instead of wrapping.
std::int64_t addedPackageSize(std::int64_t total, std::int64_t size);

// The summary block of a plan, one entry per log line (list entries hold line breaks).
std::vector<std::string> planSummaryLines(const AssetSyncPlan& plan);

class UpdatePlanner {
public:
    UpdatePlanner(std::shared_ptr<const VornAssetQuery> query, bool preferPrivateAssets,
                  std::shared_ptr<LWIContentUpdateInfo> devLog = nullptr);

    // The whole planning over the fetched lists.
    AssetSyncPlanResult plan(std::vector<AliasModel> owned, const std::vector<AssetVariantDownloadLink>& links,
                             std::vector<Alias> installed);

    // Owned records without the inactive ones, without later records of a key an earlier
    // one has, ordered by backend asset variant id.
    static std::vector<AliasModel> activeRecords(std::vector<AliasModel> owned);
    // Installed aliases by the backend variant id of their variant; one without compares
    // equal to every other (stable).
    static std::vector<Alias> orderInstalled(std::vector<Alias> installed);

    std::vector<DownloadCandidatePtr> determineCandidates(const std::vector<AliasModel>& active,
                                                          const std::vector<AssetVariantDownloadLink>& links,
                                                          const std::vector<Alias>& installed) const;
    static std::vector<DownloadCandidatePtr> mergeCandidates(const std::vector<DownloadCandidatePtr>& determined,
                                                             const std::vector<DownloadCandidatePtr>& maps,
                                                             bool mapsNeedUpdate);
    std::vector<Alias> assetsToDelete(const std::vector<Alias>& installed, const std::vector<AliasModel>& active) const;

private:
    // What the planning works with once links whose hash is no digest are refused: the
    // usable links, the owned records without those of a refused link, and the installed
    // aliases without theirs.
    struct Refusals {
        std::vector<AssetVariantDownloadLink> links;
        std::vector<AliasModel> records;
        std::vector<Alias> installed;
    };
    // A hash names the package file, so a link whose hash is no digest is refused. Only its
    // package is skipped, with a warning in the log and in the developer log; the rest of
    // the plan goes on, and the installed copy of that package is neither updated nor
    // deleted.
    Refusals refuseUnusableLinks(const std::vector<AssetVariantDownloadLink>& links,
                                 const std::vector<AliasModel>& active, const std::vector<Alias>& installed) const;
    void dev(const std::string& text) const;

    std::shared_ptr<const VornAssetQuery> m_query;
    bool m_preferPrivateAssets;
    std::shared_ptr<LWIContentUpdateInfo> m_devLog;
};

}  // namespace lw
