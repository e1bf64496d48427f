#pragma once

// Installs the music-map packages downloaded from the backend (public maps). Each install
// reads the package's tables and records its asset; the entries wait until
// finalizeInstall, after the last package of the run, replaces the whole music-map table
// by the merge of this run's public maps and every private map.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/loc_sit_music_map.h"
#include "catalogue/loc_sit_music_map_asset_data_provider.h"
#include "catalogue/loc_sit_music_map_data_provider.h"
#include "catalogue/loc_sit_music_map_factory.h"
#include "content/install_contracts.h"
#include "content/private_lw_map_reader.h"
#include "presets/alias_service.h"

namespace lw {

// Pending entries per package, in the order the packages were first installed; a later
// package of the same key replaces the earlier one in its place.
using PendingLWMapEntries = std::vector<std::pair<std::string, std::vector<LocSitMusicMap>>>;

class LocSitMusicMapInstallWorker : public IFinalizableInstallWorker {
public:
    LocSitMusicMapInstallWorker(std::shared_ptr<IAliasService> aliasService,
                                std::shared_ptr<InstallWorkerMixin> healthChecks,
                                std::shared_ptr<ILocSitMusicMapAssetDataProvider> assetStore,
                                std::shared_ptr<ILocSitMusicMapDataProvider> entryStore,
                                std::shared_ptr<PrivateLWMapReader> reader);

    Task<InstallResult> install(DownloadedInstallCandidate candidate, std::string packageFileName,
                                std::filesystem::path descriptorFile,
                                std::vector<std::filesystem::path> packageFiles) override;
    Task<void> finalizeInstall() override;

    const PendingLWMapEntries& pending() const { return m_pending; }

private:
    std::shared_ptr<IAliasService> m_aliasService;
    std::shared_ptr<InstallWorkerMixin> m_healthChecks;
    std::shared_ptr<ILocSitMusicMapAssetDataProvider> m_assetStore;
    std::shared_ptr<ILocSitMusicMapDataProvider> m_entryStore;
    std::shared_ptr<PrivateLWMapReader> m_reader;
    LocSitMusicMapFactory m_factory;
    PendingLWMapEntries m_pending;
};

namespace lw_map_install_detail {
void keepPending(PendingLWMapEntries& pending, std::string key, std::vector<LocSitMusicMap> entries);
OrderedJson readDescriptor(const std::filesystem::path& descriptorFile);
}  // namespace lw_map_install_detail

}  // namespace lw
