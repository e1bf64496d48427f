/*
 * Prepares private map packages one at a time and then applies them to the music-map table
 * together. install reads the descriptor, runs the guard's alias checks, parses the csv files,
 * stores the package and leaves the parsed entries in m_pending under their production code.
 * finalizeInstall joins them with the entries the reader returns, merges the whole and swaps it in
 * for the keys concerned. The table is untouched until then, so a caller has to run
 * finalizeInstall after its install calls.
 */
#include "content/import_loc_sit_music_map_install_worker.h"

#include <set>
#include <stdexcept>

#include "catalogue/loc_sit_music_map_merger.h"
#include "content/lw_map_package_tables.h"
#include "services/contracts.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/outside_input.h"

namespace lw {

ImportLocSitMusicMapInstallWorker::ImportLocSitMusicMapInstallWorker(
    std::shared_ptr<ILocSitMapAliasDataProvider> aliasStore, std::shared_ptr<AssetFileManager> fileManager,
    std::shared_ptr<ILocSitMusicMapAssetDataProvider> assetStore,
    std::shared_ptr<ILocSitMusicMapDataProvider> entryStore, std::shared_ptr<PrivateInstallGuard> guard,
    std::shared_ptr<PrivateLWMapReader> reader)
    : m_aliasStore(std::move(aliasStore)),
      m_fileManager(std::move(fileManager)),
      m_assetStore(std::move(assetStore)),
      m_entryStore(std::move(entryStore)),
      m_guard(std::move(guard)),
      m_reader(std::move(reader)) {}

// Takes the priority from the first model that has the lwmapPriority tag and ignores later ones:
// with no tag on the first model, 5 on the second and 9 on the third, the result is 5. A missing
// tag or an empty list does not stop the install, it only costs a warning.
std::int64_t ImportLocSitMusicMapInstallWorker::readLWMapPriority(const std::vector<LocalInstallAliasModel>& models,
                                                                  const std::string& variantName) const {
    for (const LocalInstallAliasModel& model : models) {
        const LWAliasTagItemList tags = LWAliasTagHandler::instance().parseTags(LWTagParserInput{
            model.tags, LWAliasTagDiagnosticData{std::nullopt, std::nullopt, "Private lwmap install: " + variantName}});
        if (tags.containsKey(LWTagQueryInput(LWAliasTag::lwmapPriority))) {
            return LWAliasTagGetter(tags).getLWMapPriority(false);
        }
    }
    Logger::instance().warning(LogModule::installer, "Private lwmap \"" + variantName +
                                                         "\" has no lwmapPriority tag - using fallback priority " +
                                                         std::to_string(LocSitMusicMapMerger::fallbackPriority));
    return LocSitMusicMapMerger::fallbackPriority;
}

Task<InstallResult> ImportLocSitMusicMapInstallWorker::install(DownloadedInstallCandidate,
                                                               std::string /*packageFileName*/,
                                                               std::filesystem::path descriptorFile,
                                                               std::vector<std::filesystem::path> packageFiles) {
    const std::string descriptorName = descriptorFile.filename().string();
    const OrderedJson descriptor = lw_map_install_detail::readDescriptor(descriptorFile);
    const OrderedJson* block = nullptr;
    // document is used only when there is no meta key; a meta that is present but not an object
    // ends in the exception below. The contains test has to come first, because operator[] on a
    // const JSON object must not be given a missing key.
    if (descriptor.is_object() && descriptor.contains("meta")) {
        block = &descriptor["meta"];
    } else if (descriptor.is_object() && descriptor.contains("document")) {
        block = &descriptor["document"];
    }
    if (block == nullptr || !block->is_object()) {
        throw std::runtime_error("Private lwmap \"" + descriptorName +
                                 "\" has no meta block - the zip is not installed");
    }
    // Gives an empty string for a missing key and also for a value that is not a string, so a
    // productionCode of 12 is refused in the same way as an absent one.
    const auto textOf = [&](const char* key) -> std::string {
        auto it = block->find(key);
        return it != block->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string productionCode = textOf("productionCode");
    if (productionCode.empty()) {
        throw std::runtime_error("Private lwmap \"" + descriptorName +
                                 "\" has no meta.productionCode - the zip is not installed");
    }
    // The code names the map's folder below "private" of the content folder.
    if (!OutsideNames::isSingleFolderName(productionCode)) {
        throw std::runtime_error("Private lwmap \"" + descriptorName + "\" has the production code \"" +
                                 quotedInput(productionCode) +
                                 "\", which is not a single folder name - the zip is not installed");
    }
    std::string variantName = textOf("variantName");
    // Only a missing variantName key is replaced by the production code. A key that is present but
    // empty, or not a string, leaves the name empty.
    if (variantName.empty() && !block->contains("variantName")) {
        variantName = productionCode;
    }

    const std::vector<LocalInstallAliasModel> models =
        co_await m_guard->readRequiredAliasModels(descriptorFile, packageFiles);
    const std::int64_t priority = readLWMapPriority(models, variantName);
    // Comes before deleteOverwrittenAliases, so an exception from this check leaves the aliases
    // undeleted.
    co_await m_guard->ensureNoSurvivingPublicAssetCollision(m_guard->aliasCodesOf(models), productionCode);
    co_await m_guard->deleteOverwrittenAliases(models);

    const std::vector<std::filesystem::path> csvFiles = LWMapPackageTables::csvFilesOf(packageFiles);
    Contracts::require(!csvFiles.empty(),
                       "Private lwmap \"" + variantName + "\" contains no csv file - the zip is not installed");
    std::vector<LocSitMusicMap> entries = co_await LWMapPackageTables::processCsvFiles(
        m_factory, csvFiles, priority, variantName, m_reader->resolver(), "Read private lwmap. ");
    Contracts::require(!entries.empty(), "Zero items in lwmap file are not allowed. VariantName:" + variantName);

    // Copying waits until the csv files have yielded at least one entry, so a package without
    // entries puts no files and no asset record in place.
    co_await m_fileManager->store(packageFiles, productionCode, true);
    m_assetStore->storeLocSitMusicMapAsset(LocSitMusicMapAsset(
        LocSitMusicMapAsset::Fields{std::nullopt, std::nullopt, productionCode, variantName, variantName}));
    const std::size_t count = entries.size();
    lw_map_install_detail::keepPending(m_pending, productionCode, std::move(entries));
    Logger::instance().info(LogModule::installer, "Private lwmap prepared: " + variantName + " (PC:" + productionCode +
                                                      ", prio:" + std::to_string(priority) +
                                                      ", entries:" + std::to_string(count) + ")");
    co_return InstallResult::installed;
}

Task<void> ImportLocSitMusicMapInstallWorker::finalizeInstall() {
    if (m_pending.empty()) {
        co_return;
    }
    // With the preference off the pending entries are dropped, while the files and asset records
    // written by install stay.
    if (!GlobalData::instance().general.preferPrivateAssets()) {
        Logger::instance().info(LogModule::installer,
                                "Prefer Private Assets is off - private lwmap(s) stored but their entries are ignored");
        m_pending.clear();
        co_return;
    }
    std::set<std::string> pendingCodes;
    for (const auto& [code, entries] : m_pending) {
        pendingCodes.insert(code);
    }
    // The reader is told the pending codes because the entries of those maps are already in memory
    // and are added from m_pending right after.
    std::vector<LocSitMusicMap> privateEntries = co_await m_reader->readAllPrivateEntries(pendingCodes);
    for (const auto& [code, entries] : m_pending) {
        // Copied, not moved: m_pending keeps its entries until the end, so an exception from one
        // of the waits below leaves them for another finalizeInstall call.
        privateEntries.insert(privateEntries.end(), entries.begin(), entries.end());
    }

    std::vector<LocSitIndex> keys;
    std::set<std::string> seen;
    for (const LocSitMusicMap& entry : privateEntries) {
        // Two maps with an entry for the same key give one index, since insert reports true only
        // for a new key text. The keys are collected before merge takes privateEntries over.
        if (seen.insert(entry.keyText()).second) {
            keys.push_back(LocSitIndex{entry.locationAliasProductionCode, entry.situation});
        }
    }
    const LocSitMusicMapMerger merger;
    std::vector<LocSitMusicMap> merged = merger.merge(std::move(privateEntries), std::vector<LocSitMusicMap>());
    // One transaction: the keys' public entries leave and the private ones arrive together.
    co_await m_entryStore->replaceEntriesForIndexes(std::move(keys), std::move(merged));
    co_await LWMapRebuildMarker::markPublicLWMapsDirty(*m_aliasStore);
    m_pending.clear();
}

}  // namespace lw
