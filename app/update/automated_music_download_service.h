#pragma once

// The music that the user's locations need: every music package that the location/situation
// music table names for a location that is installed or about to be installed is added to
// the plan (fetched from the production asset host by its content hash), and such music is
// kept out of the plan's deletions.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/vorn_asset_metadata_service.h"
#include "catalogue/alias_repository.h"
#include "catalogue/loc_sit_music_repository.h"
#include "update/dev_content_update_info.h"
#include "update/orchestration_collaborators.h"

namespace lw {

class AutomatedMusicDownloadService : public IReferencedMusicService {
public:
    struct Dependencies {
        // The catalogue query of the last metadata update.
        std::function<std::shared_ptr<const VornAssetQuery>()> query;
        std::shared_ptr<IAliasRepository> aliases;
        std::shared_ptr<ILocSitMusicRepository> musicTable;
        std::shared_ptr<LWIContentUpdateInfo> devLog;
    };

    explicit AutomatedMusicDownloadService(Dependencies dependencies);

    Task<AssetSyncPlan> createCombinedMusicPlan(AssetSyncPlan plan) override;
    Task<std::vector<Alias>> getAssetsToDeleteFiltered(AssetSyncPlan plan) override;

    // "https://<host>/<hash>", whatever the backend environment.
    static std::string referencedMusicLink(const std::string& assetHost, const std::string& hash);

private:
    Task<std::vector<std::string>> musicCodesOfAvailableLocations(const AssetSyncPlan& plan, bool logMusicAssets);
    Task<AssetSyncPlan> createPlanFromAliasPC(const std::vector<std::string>& codes,
                                              const std::vector<std::string>& mainPlanHashes);

    Dependencies m_deps;
};

}  // namespace lw
