/*
 * Turns downloaded music-map packages into a recorded asset plus table entries, in two phases.
 * `install` looks up the package's variant, reads its csv files, runs the health checks and, when
 * they pass, stores the asset and parks the entries in the pending list. `finalizeInstall` must
 * follow the last `install` of a run: it joins the parked entries, merges them with the private
 * ones and replaces the stored table in one step. Until then the new entries exist only in memory.
 */
#include "content/loc_sit_music_map_install_worker.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "catalogue/loc_sit_music_map_merger.h"
#include "content/lw_map_package_tables.h"
#include "services/contracts.h"
#include "services/json_document.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"

namespace lw {

namespace lw_map_install_detail {

// Searches by key so that a package installed twice counts once and keeps its first position. With
// A and B pending, a second A gives new A, B; a C is appended after B.
void keepPending(PendingLWMapEntries& pending, std::string key, std::vector<LocSitMusicMap> entries) {
    for (auto& [kept, keptEntries] : pending) {
        if (kept == key) {
            keptEntries = std::move(entries);
            return;
        }
    }
    pending.emplace_back(std::move(key), std::move(entries));
}

OrderedJson readDescriptor(const std::filesystem::path& descriptorFile) {
    std::ifstream in(descriptorFile, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Cannot read " + descriptorFile.string());
    }
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseJsonDocument(text);
}

}  // namespace lw_map_install_detail

namespace {

// A missing key and a value that is not a string both give the fallback, so optional meta fields
// never make an install throw.
std::string textOr(const OrderedJson& block, const char* key, std::string fallback) {
    auto it = block.find(key);
    return it != block.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

}  // namespace

LocSitMusicMapInstallWorker::LocSitMusicMapInstallWorker(std::shared_ptr<IAliasService> aliasService,
                                                         std::shared_ptr<InstallWorkerMixin> healthChecks,
                                                         std::shared_ptr<ILocSitMusicMapAssetDataProvider> assetStore,
                                                         std::shared_ptr<ILocSitMusicMapDataProvider> entryStore,
                                                         std::shared_ptr<PrivateLWMapReader> reader)
    : m_aliasService(std::move(aliasService)),
      m_healthChecks(std::move(healthChecks)),
      m_assetStore(std::move(assetStore)),
      m_entryStore(std::move(entryStore)),
      m_reader(std::move(reader)) {}

Task<InstallResult> LocSitMusicMapInstallWorker::install(DownloadedInstallCandidate candidate,
                                                         std::string packageFileName,
                                                         std::filesystem::path descriptorFile,
                                                         std::vector<std::filesystem::path> packageFiles) {
    const std::optional<AVFileHashAndId> file =
        co_await m_aliasService->getDownloadedAssetVariantFileHashAndId(packageFileName);
    if (!file) {
        throw std::runtime_error("File hash and ID not found for " + packageFileName);
    }
    const OrderedJson descriptor = lw_map_install_detail::readDescriptor(descriptorFile);
    const OrderedJson& meta = descriptor.at("meta");

    // Runs before the priority lookup, since the priority is expected as a tag on the alias. A
    // candidate without an alias model skips the test and goes on. A missing tag is reported and
    // answered as failed, whereas an unknown package or unreadable descriptor above throws.
    if (candidate.aliasModel &&
        !candidate.aliasModel->tagItemList().containsKey(LWTagQueryInput(LWAliasTag::lwmapPriority))) {
        LWExceptionHandler::instance().reportError(
            Error("LWMap not installed. No tag lwmapPriority found. Data:" + candidate.aliasModel->toString()));
        co_return InstallResult::failed;
    }
    const std::int64_t variantId = file->vornAssetVariantId;
    const std::int64_t priority = co_await m_aliasService->getLWMapPriority(variantId);

    const std::string variantName = textOr(meta, "variantName", "");
    const std::vector<std::filesystem::path> csvFiles = LWMapPackageTables::csvFilesOf(packageFiles);
    Contracts::require(!csvFiles.empty(), "LWMap package contains no csv file. AVId:" + std::to_string(variantId) +
                                              ", VariantName:" + variantName);
    // The one priority and variant name apply to all csv files of the package. The tables are read
    // before the health checks, so nothing has been stored yet if reading them throws.
    std::vector<LocSitMusicMap> entries = co_await LWMapPackageTables::processCsvFiles(
        m_factory, csvFiles, priority, variantName, resolverOf(m_aliasService), "Read lwmap. ");
    Contracts::require(!entries.empty(), "Zero items in lwmap file are not allowed. AVId:" + std::to_string(variantId) +
                                             ", VariantName:" + variantName);

    auto asset = std::make_shared<const LocSitMusicMapAsset>(LocSitMusicMapAsset::Fields{
        variantId, file->fileHash, textOr(meta, "productionCode", ""), variantName, variantName});
    std::vector<LWIHealthCheckType> checks = {LWIHealthCheckType::assetIntegrityCheck,
                                              LWIHealthCheckType::assetPreInstallationCheck};
    const LWIHealthCheckResultState state = co_await m_healthChecks->checkAndCure(
        asset, candidate, packageFileName, packageFiles, descriptor, std::move(checks));
    const InstallResult result = InstallWorkerMixin::mapToInstallResult(state);
    // Tests the state, not the mapped result, because a state other than passed can still map to
    // installed. Only passed may store the asset and park the entries; the two belong together, as
    // the entries reach the table through the pending list alone.
    if (state == LWIHealthCheckResultState::passed) {
        m_assetStore->storeLocSitMusicMapAsset(*asset);
        lw_map_install_detail::keepPending(m_pending, packageFileName, std::move(entries));
    } else {
        Logger::instance().warning(LogModule::installer, "Could not install lwmap with fileName \"" + packageFileName +
                                                             "\" because of failed health checks!");
        if (result == InstallResult::installed) {
            // The run counts the package as installed; whoever reads the log must learn
            // that nothing of it was kept.
            Logger::instance().warning(LogModule::installer,
                                       "LWMap \"" + packageFileName +
                                           "\" is reported installed after a health check warning, but its asset "
                                           "was not recorded and its " +
                                           std::to_string(entries.size()) +
                                           " entries will not reach the music-map table");
        }
    }
    co_return result;
}

Task<void> LocSitMusicMapInstallWorker::finalizeInstall() {
    // A run that kept no package leaves the stored table as it is; going on would replace it with
    // the private entries alone.
    if (m_pending.empty()) {
        co_return;
    }
    std::vector<LocSitMusicMap> publicEntries;
    for (auto& [key, entries] : m_pending) {
        // Copied rather than moved, so the pending list stays whole if a later step throws.
        // Packages are joined in the order of their first install.
        publicEntries.insert(publicEntries.end(), entries.begin(), entries.end());
    }
    std::vector<LocSitMusicMap> privateEntries = co_await m_reader->readAllPrivateEntries();
    const LocSitMusicMapMerger merger;
    std::vector<LocSitMusicMap> merged = merger.merge(std::move(privateEntries), std::move(publicEntries));
    // One transaction: no reader sees the table empty between the delete and the add.
    co_await m_entryStore->replaceAll(std::move(merged));
    // Cleared only once the table has been replaced: after a failure in reading, merging or
    // storing, the entries are still there for another call.
    m_pending.clear();
}

}  // namespace lw
