#pragma once

// Reads the tables of the private music maps already installed, for every merge: their
// copies lie in the content folder's "private" folder, in the folder of each map's
// production code. One unreadable map is reported and passed over.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/alias_repository.h"
#include "catalogue/loc_sit_music_map.h"
#include "catalogue/loc_sit_music_map_asset.h"
#include "catalogue/loc_sit_music_map_factory.h"
#include "presets/alias_service.h"
#include "storage/asset_file_manager.h"

namespace lw {

class PrivateLWMapReader {
public:
    PrivateLWMapReader(std::shared_ptr<IAliasRepository> aliasRepository, std::shared_ptr<IAliasService> aliasService,
                       std::shared_ptr<IAssetFileManager> fileManager);

    // The entries of every installed private map whose production code is not excluded,
    // map after map in the order the aliases name them.
    Task<std::vector<LocSitMusicMap>> readAllPrivateEntries(std::set<std::string> excludeProductionCodes = {});
    Task<std::optional<std::string>> resolveAliasProductionCode(std::int64_t backendAliasId);
    // The resolver handed to the map factory.
    AliasProductionCodeResolver resolver();

private:
    Task<std::vector<LocSitMusicMap>> readLWMap(const LocSitMusicMapAsset& asset, const std::vector<Alias>& aliases);

    std::shared_ptr<IAliasRepository> m_aliasRepository;
    std::shared_ptr<IAliasService> m_aliasService;
    std::shared_ptr<IAssetFileManager> m_fileManager;
    LocSitMusicMapFactory m_factory;
};

}  // namespace lw
