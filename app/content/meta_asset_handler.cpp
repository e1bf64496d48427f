/*
 * Routes a meta asset package to the application registered for its type. The descriptor's meta
 * block gives a format version: version 1 goes to the lwmap application, version 2 names its type
 * in a block of its own, and other versions are refused. The chosen application then hands the
 * package to its worker and, if there is one, to an extra worker. Applications must be registered
 * before a package that needs them is processed.
 */
#include "content/meta_asset_handler.h"

#include "catalogue/asset_meta_blocks.h"
#include "services/contracts.h"
#include "services/logger.h"
#include "services/lw_exceptions.h"

namespace lw {

std::string toString(MetaAssetType type) {
    switch (type) {
        case MetaAssetType::unknown: return "MetaAssetType.unknown";
        case MetaAssetType::lwmap: return "MetaAssetType.lwmap";
        case MetaAssetType::lwconfig: return "MetaAssetType.lwconfig";
        case MetaAssetType::universe: return "MetaAssetType.universe";
    }
    return "MetaAssetType.unknown";
}

Task<InstallResult> MetaAssetWorkerHandler::process(DownloadedInstallCandidate candidate, std::string packageFileName,
                                                    std::filesystem::path descriptorFile,
                                                    std::vector<std::filesystem::path> packageFiles) {
    const InstallResult result = co_await m_worker->install(candidate, packageFileName, descriptorFile, packageFiles);
    // Starts only after the main worker has finished without an exception. Its own result is
    // dropped, but an exception from it still fails the whole call.
    if (m_extraWorker) {
        co_await m_extraWorker->install(candidate, packageFileName, descriptorFile, packageFiles);
    }
    co_return result;
}

void MetaAssetHandler::registerApplication(MetaAssetType type, std::shared_ptr<MetaAssetApplicationBase> handler) {
    // Registering a type again replaces the earlier application.
    m_applications[type] = std::move(handler);
}

namespace {

// An absent type and a value outside the listed cases both become unknown, which the version 2
// branch refuses.
MetaAssetType metaAssetTypeOf(const std::optional<MetaSubType>& type) {
    if (!type) {
        return MetaAssetType::unknown;
    }
    switch (*type) {
        case MetaSubType::lwmap: return MetaAssetType::lwmap;
        case MetaSubType::lwconfig: return MetaAssetType::lwconfig;
        case MetaSubType::universe: return MetaAssetType::universe;
    }
    return MetaAssetType::unknown;
}

std::string typeNameOf(MetaAssetType type) {
    switch (type) {
        case MetaAssetType::lwmap: return "lwmap";
        case MetaAssetType::lwconfig: return "lwconfig";
        case MetaAssetType::universe: return "universe";
        case MetaAssetType::unknown: break;
    }
    return "null";
}

}  // namespace

Task<InstallResult> MetaAssetHandler::process(DownloadedInstallCandidate candidate, std::string packageFileName,
                                              std::filesystem::path descriptorFile,
                                              std::vector<std::filesystem::path> packageFiles, OrderedJson descriptor) {
    // "meta" wins when both blocks exist; "document" is looked up only as a fallback.
    auto metaBlock = descriptor.find("meta");
    if (metaBlock == descriptor.end()) {
        metaBlock = descriptor.find("document");
    }
    if (metaBlock == descriptor.end()) {
        throw LWException("Meta asset descriptor has neither a \"meta\" nor a \"document\" block");
    }
    const AssetMetaBlock meta = AssetMetaBlock::fromJson(*metaBlock);
    const std::optional<std::int64_t> version = meta.documentFormatVersion();
    // An empty optional never equals a number, so a descriptor without a version passes both
    // branches and reaches the final exception, which prints "null".
    if (version == 1) {
        const auto it = m_applications.find(MetaAssetType::lwmap);
        // A missing application is an error here, whereas version 2 answers it with a warning and
        // an unknown result.
        if (it == m_applications.end()) {
            throw LWException("Meta asset handler application does not exist: " + toString(MetaAssetType::lwmap));
        }
        const InstallResult result =
            co_await it->second->process(candidate, packageFileName, descriptorFile, packageFiles);
        co_return result;
    }
    if (version == 2) {
        MetaAssetType type = MetaAssetType::unknown;
        // Without this block the type stays unknown and the requirement below rejects the package,
        // so a missing type is never taken for lwmap.
        if (const auto block = descriptor.find("metaType"); block != descriptor.end()) {
            type = metaAssetTypeOf(AssetSpecificMetaBlock::fromJson(*block).type());
        }
        Contracts::require(type != MetaAssetType::unknown,
                           "Meta asset of version 2 without a known metaType: " + packageFileName);
        if (const auto it = m_applications.find(type); it != m_applications.end()) {
            const InstallResult result =
                co_await it->second->process(candidate, packageFileName, descriptorFile, packageFiles);
            co_return result;
        }
        // The type itself is known at this point; only its application is not registered. The
        // caller gets a result rather than an exception, so it has to check for unknown.
        Logger::instance().warning(LogModule::installer,
                                   "Unsupported metaType " + typeNameOf(type) + " for meta asset version 2.");
        co_return InstallResult::unknown;
    }
    throw LWException("Unknown meta asset version: " + (version ? std::to_string(*version) : std::string("null")));
}

}  // namespace lw
