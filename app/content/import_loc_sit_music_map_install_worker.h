#pragma once

// Installs the music-map packages the user imports from a file (private maps). Each
// install checks the package against public content, copies its files into the content
// folder's "private" folder and records its asset; finalizeInstall patches the music-map
// table key by key with the best private map of each key and marks the public maps for a
// rebuild by the next content update.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/loc_sit_music_map_asset_data_provider.h"
#include "catalogue/loc_sit_music_map_data_provider.h"
#include "catalogue/loc_sit_music_map_factory.h"
#include "content/install_contracts.h"
#include "content/loc_sit_music_map_install_worker.h"
#include "content/private_lw_map_reader.h"

namespace lw {

class ImportLocSitMusicMapInstallWorker : public IFinalizableInstallWorker {
public:
    ImportLocSitMusicMapInstallWorker(std::shared_ptr<ILocSitMapAliasDataProvider> aliasStore,
                                      std::shared_ptr<AssetFileManager> fileManager,
                                      std::shared_ptr<ILocSitMusicMapAssetDataProvider> assetStore,
                                      std::shared_ptr<ILocSitMusicMapDataProvider> entryStore,
                                      std::shared_ptr<PrivateInstallGuard> guard,
                                      std::shared_ptr<PrivateLWMapReader> reader);

    // The candidate is not used.
    Task<InstallResult> install(DownloadedInstallCandidate candidate, std::string packageFileName,
                                std::filesystem::path descriptorFile,
                                std::vector<std::filesystem::path> packageFiles) override;
    Task<void> finalizeInstall() override;

    const PendingLWMapEntries& pending() const { return m_pending; }

private:
    std::int64_t readLWMapPriority(const std::vector<LocalInstallAliasModel>& models,
                                   const std::string& variantName) const;

    std::shared_ptr<ILocSitMapAliasDataProvider> m_aliasStore;
    std::shared_ptr<AssetFileManager> m_fileManager;
    std::shared_ptr<ILocSitMusicMapAssetDataProvider> m_assetStore;
    std::shared_ptr<ILocSitMusicMapDataProvider> m_entryStore;
    std::shared_ptr<PrivateInstallGuard> m_guard;
    std::shared_ptr<PrivateLWMapReader> m_reader;
    LocSitMusicMapFactory m_factory;
    PendingLWMapEntries m_pending;
};

}  // namespace lw
