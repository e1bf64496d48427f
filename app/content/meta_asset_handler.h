#pragma once

// Installs meta packages (descriptor asset type "meta"): music maps, the application
// configuration and universes. The descriptor's format version picks the handling; in
// format version 2 the "metaType" block names the handler.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/install_contracts.h"
#include "services/json_readers.h"

namespace lw {

enum class MetaAssetType { unknown, lwmap, lwconfig, universe };

std::string toString(MetaAssetType type);

class MetaAssetApplicationBase {
public:
    virtual ~MetaAssetApplicationBase() = default;
    virtual Task<InstallResult> process(DownloadedInstallCandidate candidate, std::string packageFileName,
                                        std::filesystem::path descriptorFile,
                                        std::vector<std::filesystem::path> packageFiles) = 0;
};

// Runs its worker, then (when given) the extra worker with the same package; answers the
// first worker's result.
class MetaAssetWorkerHandler : public MetaAssetApplicationBase {
public:
    MetaAssetWorkerHandler(std::shared_ptr<IInstallWorker> worker, std::shared_ptr<IInstallWorker> extraWorker)
        : m_worker(std::move(worker)), m_extraWorker(std::move(extraWorker)) {}
    Task<InstallResult> process(DownloadedInstallCandidate candidate, std::string packageFileName,
                                std::filesystem::path descriptorFile,
                                std::vector<std::filesystem::path> packageFiles) override;

private:
    std::shared_ptr<IInstallWorker> m_worker;
    std::shared_ptr<IInstallWorker> m_extraWorker;
};

class MetaAssetLWMapHandler : public MetaAssetWorkerHandler {
public:
    using MetaAssetWorkerHandler::MetaAssetWorkerHandler;
};

class MetaAssetLWUniverseHandler : public MetaAssetWorkerHandler {
public:
    using MetaAssetWorkerHandler::MetaAssetWorkerHandler;
};

// The configuration runs alone.
class MetaAssetLWConfigHandler : public MetaAssetWorkerHandler {
public:
    explicit MetaAssetLWConfigHandler(std::shared_ptr<IInstallWorker> worker)
        : MetaAssetWorkerHandler(std::move(worker), nullptr) {}
};

class IMetaAssetHandler {
public:
    virtual ~IMetaAssetHandler() = default;
    virtual Task<InstallResult> process(DownloadedInstallCandidate candidate, std::string packageFileName,
                                        std::filesystem::path descriptorFile,
                                        std::vector<std::filesystem::path> packageFiles, OrderedJson descriptor) = 0;
};

class MetaAssetHandler : public IMetaAssetHandler {
public:
    Task<InstallResult> process(DownloadedInstallCandidate candidate, std::string packageFileName,
                                std::filesystem::path descriptorFile, std::vector<std::filesystem::path> packageFiles,
                                OrderedJson descriptor) override;
    // Adds or replaces the handler of a meta type.
    void registerApplication(MetaAssetType type, std::shared_ptr<MetaAssetApplicationBase> handler);

private:
    std::map<MetaAssetType, std::shared_ptr<MetaAssetApplicationBase>> m_applications;
};

}  // namespace lw
