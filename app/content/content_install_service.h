#pragma once

// Installs content packages one at a time: unpacks the zip into a per-user temporary
// folder on a worker thread, checks that the folder is a valid container, reads the
// descriptor and hands the package to the worker of its asset type (meta packages to the
// meta asset handler), then runs the extra worker. It also installs user preset
// documents and, in the import variant, loose alias descriptors. One pass at a time;
// everything but the unpacking and the file copies runs on the event thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/vorn_asset_metadata_service.h"
#include "content/catalogue_refresh_once.h"
#include "content/file_extractor.h"
#include "content/install_contracts.h"
#include "content/meta_asset_handler.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "services/lw_exceptions.h"

namespace lw {

class InvalidLWContainerException : public ContentInstallException {
public:
    explicit InvalidLWContainerException(std::string path)
        : ContentInstallException(std::move(path), "Sub-folder is not a valid LWContainer.") {}
};

// The extra worker of the import variant: it can also install a loose alias descriptor.
class IStandaloneAliasInstallWorker : public IInstallWorker {
public:
    virtual Task<InstallResult> installStandaloneAlias(std::filesystem::path file) = 0;
};

class IContentInstallService {
public:
    virtual ~IContentInstallService() = default;
    // Installs the zip at the candidate's file path.
    virtual Task<InstallResult> extractAndMovingWorker(DownloadedInstallCandidate candidate) = 0;
    // Installs an unpacked container folder.
    virtual Task<InstallResult> movingWorker(DownloadedInstallCandidate candidate, std::filesystem::path folder) = 0;
    // Removes the temporary extraction root; failures are logged, not raised.
    virtual Task<void> reset() = 0;
    virtual Task<void> finalizeMapInstall() = 0;
    virtual Task<InstallResult> installStandaloneAlias(std::filesystem::path file) = 0;
    virtual Task<void> installUserPresetFromDocument(std::filesystem::path file) = 0;
};

struct ContentInstallWorkers {
    std::shared_ptr<IInstallWorker> preset;
    std::shared_ptr<IInstallWorker> local;
    std::shared_ptr<IInstallWorker> sound;
    std::shared_ptr<IInstallWorker> global;
    std::shared_ptr<IInstallWorker> music;
    std::shared_ptr<IInstallWorker> skin;
    std::shared_ptr<IFinalizableInstallWorker> map;
    std::shared_ptr<IInstallWorker> extra;
    std::shared_ptr<IInstallWorker> configuration;
    std::shared_ptr<IInstallWorker> universe;
};

class ContentInstallService : public IContentInstallService {
public:
    // `extractionRoot` is the per-user temporary root (default: lw_temp in the
    // application's cache folder); `metadata` may be null.
    ContentInstallService(ContentInstallWorkers workers, std::shared_ptr<IPresetDataDataProvider> presetStore,
                          FileExtractor extractor = FileExtractor(), std::filesystem::path extractionRoot = {},
                          std::shared_ptr<IVornAssetMetadataService> metadata = nullptr);

    Task<InstallResult> extractAndMovingWorker(DownloadedInstallCandidate candidate) override;
    Task<InstallResult> movingWorker(DownloadedInstallCandidate candidate, std::filesystem::path folder) override;
    Task<void> reset() override;
    Task<void> finalizeMapInstall() override;
    Task<InstallResult> installStandaloneAlias(std::filesystem::path file) override;
    Task<void> installUserPresetFromDocument(std::filesystem::path file) override;

    const std::filesystem::path& extractionRoot() const { return m_extractionRoot; }
    // lw_temp in the application's cache folder: per user, so users cannot collide and
    // nobody else can plant links in it.
    static std::filesystem::path defaultExtractionRoot();

private:
    Task<std::optional<std::string>> resolveAliasProductionCodeViaVornQuery(std::int64_t aliasId);

    ContentInstallWorkers m_workers;
    std::shared_ptr<IPresetDataDataProvider> m_presetStore;
    FileExtractor m_extractor;
    std::filesystem::path m_extractionRoot;
    std::shared_ptr<IVornAssetMetadataService> m_metadata;
    CatalogueRefreshOnce m_catalogueRefresh;
    MetaAssetHandler m_metaAssetHandler;
};

// Free space in whole megabytes at the download folder, else on the system disk; 0 when
// neither can be asked.
std::int64_t freeDiskSpaceMBForDownloads();

// The free bytes of the volume that holds a folder, or none when it cannot be told. The
// system's own by default; tests that need folders on volumes of their own set another,
// and an empty one restores the system's.
using VolumeFreeBytes = std::function<std::optional<std::int64_t>(const std::string& folder)>;
void setVolumeFreeBytes(VolumeFreeBytes measure);

}  // namespace lw
