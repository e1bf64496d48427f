/*
 * Keeps the alias records of a download or an import in memory until they are linked, and removes
 * aliases together with the variants that nothing uses any more. Linking runs each imported record
 * through the factory and stores the result in the repository. Deleting takes the alias out of the
 * repository first, then reads what remains and removes a variant's folder and records only if no
 * remaining alias shares it. The in-memory lists grow with each save call until their clear method
 * is called.
 */
#include "presets/alias_service.h"

#include <stdexcept>

#include "catalogue/loc_sit_music_map_asset.h"
#include "services/logger.h"
#include "services/lw_error.h"
#include "services/util.h"

namespace lw {

namespace {

// A variant's folder is named by a text from a record; only a plain folder name may
// become a path, so a damaged record can never delete anything outside its own folder.
bool isSingleFolderName(const std::string& name) {
    // Both separators are refused, so "a/b" and "a\b" fail alike. Dots are refused only as the
    // whole name: ".." fails, "a..b" passes.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// Gives the alias's music map if it has no backend id, else null; an alias without a variant or
// with another kind also gives null. The pointer is borrowed from the alias and must not outlive
// its variant.
const LocSitMusicMapAsset* privateMapOf(const Alias& alias) {
    const auto* map = dynamic_cast<const LocSitMusicMapAsset*>(alias.av().get());
    return map != nullptr && !map->vornAssetVariantId() ? map : nullptr;
}

// Tells whether a remaining alias still uses the deleted alias's variant. Private variants have no
// backend id and are compared by uuid, others by backend id. A null variant is allowed only with
// isPrivate true, because the last line dereferences it; deleteAssetVariant sets the flag that
// way.
bool sharesVariant(const Alias& remaining, const AssetVariant* variant, bool isPrivate) {
    if (!remaining.av()) {
        return false;
    }
    if (isPrivate) {
        return remaining.av()->uuid() == (variant ? variant->uuid() : std::nullopt);
    }
    return remaining.av()->vornAssetVariantId() == variant->vornAssetVariantId();
}

}  // namespace

AliasService::AliasService(std::shared_ptr<AliasFactory> factory, std::shared_ptr<IAliasRepository> repository,
                           std::shared_ptr<IAssetFileManager> fileManager,
                           std::shared_ptr<ILocSitMapAliasRepository> mapAliasRepository,
                           std::shared_ptr<IVornAssetMetadataService> metadata)
    : m_factory(std::move(factory)),
      m_repository(std::move(repository)),
      m_fileManager(std::move(fileManager)),
      m_mapAliasRepository(std::move(mapAliasRepository)),
      m_metadata(std::move(metadata)) {}

// Appends without looking for duplicates. The getters below return the first match, so after two
// saves of the same id the older record is found until the list is cleared.
Task<void> AliasService::saveDownloadedOwnedAliasModels(std::vector<AliasModel> models) {
    for (AliasModel& model : models) {
        m_downloadedOwnedAliasModels.push_back(std::move(model));
    }
    co_return;
}

Task<void> AliasService::clearDownloadedOwnedAliasModels() {
    m_downloadedOwnedAliasModels.clear();
    co_return;
}

// A record without a backend variant id never matches, since an empty optional differs from every
// number.
Task<std::optional<AliasModel>> AliasService::getDownloadedOwnedAliasModel(std::int64_t vornAssetVariantId) {
    for (const AliasModel& model : m_downloadedOwnedAliasModels) {
        if (model.vornAssetVariantId() == vornAssetVariantId) {
            co_return model;
        }
    }
    co_return std::nullopt;
}

Task<std::optional<AliasModel>> AliasService::getDownloadedAliasModelByAliasId(std::int64_t vornAliasId) {
    for (const AliasModel& model : m_downloadedOwnedAliasModels) {
        if (model.vornAliasId() == vornAliasId) {
            co_return model;
        }
    }
    co_return std::nullopt;
}

// Held apart from the downloaded records, so clearing one list leaves the other alone.
// linkAndLoadAllImportedAliasModels reads this list without emptying it; until it is cleared,
// another run links the same records again.
Task<void> AliasService::saveImportedOwnedAliasModels(std::vector<AliasModel> models) {
    for (AliasModel& model : models) {
        m_importedOwnedAliasModels.push_back(std::move(model));
    }
    co_return;
}

Task<void> AliasService::clearImportedOwnedAliasModels() {
    m_importedOwnedAliasModels.clear();
    co_return;
}

// Keyed by file hash: saving the same hash again replaces its id, while two hashes may point to
// the same id.
Task<void> AliasService::saveDownloadedAssetVariantFileHashAndId(std::string fileHash,
                                                                 std::int64_t vornAssetVariantId) {
    m_downloadedFiles[std::move(fileHash)] = vornAssetVariantId;
    co_return;
}

Task<std::optional<AVFileHashAndId>> AliasService::getDownloadedAssetVariantFileHashAndId(std::string fileHash) {
    auto it = m_downloadedFiles.find(fileHash);
    if (it == m_downloadedFiles.end()) {
        co_return std::nullopt;
    }
    co_return AVFileHashAndId{it->first, it->second};
}

// Answers only from the downloaded records. It throws for an id that is not among them, so the
// records have to be saved before this is called.
Task<std::int64_t> AliasService::getLWMapPriority(std::int64_t vornAssetVariantId) {
    std::optional<AliasModel> model = co_await getDownloadedOwnedAliasModel(vornAssetVariantId);
    if (!model) {
        throw std::runtime_error("AVId '" + std::to_string(vornAssetVariantId) + "' not found");
    }
    co_return LWAliasTagGetter(model->tagItemList()).getLWMapPriority(true);
}

Task<std::vector<Alias>> AliasService::getAllAliases() { co_return co_await m_repository->getAllAliases(); }

// The alias is saved even when its variant is not installed, because the factory then returns an
// alias without a variant instead of failing.
Task<Alias> AliasService::createAndAddAlias(AliasModel model) {
    Alias alias = co_await m_factory->fromVornAssetVariantId(std::move(model));
    co_await m_repository->saveAlias(alias);
    co_return alias;
}

// Links and stores the imported records one by one. If the second of three fails, the first and
// third are still saved, but the caller gets the second's exception and no list.
Task<std::vector<Alias>> AliasService::linkAndLoadAllImportedAliasModels() {
    std::vector<Alias> linked;
    // A record that finds no variant must not leave the records after it unlinked: every
    // other one is linked and stored, then the first failure reaches the caller.
    std::exception_ptr firstFailure;
    for (const AliasModel& model : m_importedOwnedAliasModels) {
        std::exception_ptr failure;
        try {
            std::optional<Alias> alias;
            if (model.vornAssetVariantId()) {
                alias = co_await m_factory->fromVornAssetVariantId(model);
            }
            // Reached with no alias when the record has no backend id, or with an alias lacking a
            // variant when that id is not installed. Both fall back to the production code, which
            // throws if it finds nothing, so what is saved below has a variant.
            if (!alias || !alias->av()) {
                alias = co_await m_factory->fromVornAssetVariantProductionCode(model);
            }
            co_await m_repository->saveAlias(*alias);
            linked.push_back(std::move(*alias));
        } catch (const TaskCancelled&) {
            // Cancellation is not a failed record: it ends the whole run at once instead of being
            // logged and skipped. This handler has to stand before the catch-all, which would
            // otherwise take it.
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            Logger::instance().error(LogModule::aliasService, "Imported alias " + model.aliasProductionCode() +
                                                                  " could not be linked: " + Error(failure).toString());
            // Later failures are only logged; the caller sees the earliest one.
            if (!firstFailure) {
                firstFailure = failure;
            }
            continue;
        }
        Util::testPausePoint("private-import-alias-linked");
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
    co_return linked;
}

// An unknown code counts as already deleted and gives true, so deleting the same alias twice does
// no harm.
Task<bool> AliasService::deleteAlias(std::string aliasProductionCode) {
    std::optional<Alias> alias = co_await m_repository->getAlias(aliasProductionCode);
    if (!alias) {
        co_return true;
    }
    Logger::instance().info(LogModule::aliasService, "Deleting:" + alias->toString());
    co_await m_repository->deleteAlias(alias->model().aliasProductionCode());
    // Read after the alias is gone from the repository. Read earlier, the list would still contain
    // the alias itself, which would count as a user of its own variant and keep the files in
    // place.
    std::vector<Alias> remaining = co_await m_repository->getAllAliases();
    std::vector<Alias> deleted;
    deleted.push_back(std::move(*alias));
    co_await deleteAssetVariant(std::move(remaining), std::move(deleted));
    co_return true;
}

// Collects the full aliases before the repository forgets them, because their variants are needed
// for the cleanup. This also has to happen before the codes are moved into bulkDelete.
Task<void> AliasService::bulkDeleteAliases(std::vector<std::string> aliasProductionCodes) {
    std::vector<Alias> deleted;
    for (Alias& alias : co_await m_repository->getAllAliases()) {
        for (const std::string& code : aliasProductionCodes) {
            if (alias.model().aliasProductionCode() == code) {
                deleted.push_back(std::move(alias));
                // The alias has just been moved from, so it must not be compared with further
                // codes; a code listed twice also adds the alias only once.
                break;
            }
        }
    }
    co_await m_repository->bulkDelete(std::move(aliasProductionCodes));
    std::vector<Alias> remaining = co_await m_repository->getAllAliases();
    co_await deleteAssetVariant(std::move(remaining), std::move(deleted));
}

// Goes through the repository's aliases and its unlinked ones, and deletes those marked private
// one at a time, so each deletion sees the aliases still left.
Task<void> AliasService::deleteAllPrivateAliases() {
    std::vector<Alias> candidates = co_await m_repository->getAllAliases();
    for (Alias& unlinked : m_repository->getUnlinkedAliases()) {
        candidates.push_back(std::move(unlinked));
    }
    bool deletedMap = false;
    for (const Alias& alias : candidates) {
        if (!alias.model().aliasIsPrivate()) {
            continue;
        }
        Logger::instance().info(LogModule::aliasService, "Deleting private alias: " + alias.model().name() + " (" +
                                                             alias.model().aliasProductionCode() + ")");
        co_await deleteAlias(alias.model().aliasProductionCode());
        // The variant can still be inspected after the deletion because the candidates list holds
        // its own reference to it.
        deletedMap = deletedMap || dynamic_cast<const LocSitMusicMapAsset*>(alias.av().get()) != nullptr;
    }
    // The public maps are marked once after the loop, however many map aliases were deleted, and
    // not at all if there were none.
    if (deletedMap) {
        co_await LWMapRebuildMarker::markPublicLWMapsDirtyViaRepository(*m_mapAliasRepository);
    }
}

// Expects a remaining list without the deleted aliases. If two deleted aliases share a variant,
// neither protects it; the second pass then finds the folder gone and skips its removal.
Task<void> AliasService::deleteAssetVariant(std::vector<Alias> remaining, std::vector<Alias> deleted) {
    for (const Alias& alias : deleted) {
        // Runs before the checks below because these files are found by production code, so a map
        // without a uuid, which is skipped further down, still gets its folder removed.
        co_await deletePrivateLWMapFiles(remaining, alias);
        const AssetVariant* variant = alias.av().get();
        // A missing variant counts as private, which keeps sharesVariant from dereferencing null.
        const bool isPrivate = variant == nullptr || !variant->vornAssetVariantId();
        bool shared = false;
        for (const Alias& other : remaining) {
            if (sharesVariant(other, variant, isPrivate)) {
                shared = true;
                break;
            }
        }
        // Without a uuid there is neither a folder name nor a record key, so nothing can be
        // removed.
        if (shared || variant == nullptr || !variant->uuid()) {
            continue;
        }
        const std::string id = variant->uuid()->text();
        // An unsuitable name only skips the folder; the database records under that id are still
        // deleted below.
        if (isSingleFolderName(id)) {
            const std::string folder = PrivateAssets::assetDirectory(id, isPrivate);
            if (co_await m_fileManager->existsFile(folder)) {
                co_await m_fileManager->remove(folder, true);
            }
        }
        const std::optional<std::int64_t> vornId = variant->vornAssetVariantId();
        Logger::instance().info(LogModule::aliasService,
                                "Deleting asset variant: APC:" + alias.model().aliasProductionCode() +
                                    ", AVId:" + (vornId ? std::to_string(*vornId) : std::string("null")) +
                                    ", Name: " + alias.model().name() +
                                    ", Type: " + AssetVariantTypes::name(variant->getAssetVariantType()));
        co_await deleteVariantRecords(id);
    }
}

// The id is held by reference across the awaits, so the caller has to keep the string alive until
// the task ends. The stores are asked without first working out which kind the variant is.
Task<void> AliasService::deleteVariantRecords(const std::string& id) {
    const AliasFactoryStores& stores = m_factory->stores();
    co_await stores.preset->remove(id);
    co_await stores.ambience->remove(id);
    co_await stores.sound->remove(id);
    co_await stores.location->remove(id);
    co_await stores.music->remove(id);
    co_await stores.skin->remove(id);
    co_await stores.configuration->remove(id);
    co_await stores.universe->remove(id);
}

// Removes the folder of a private music map, which is named by production code and not by uuid.
Task<void> AliasService::deletePrivateLWMapFiles(const std::vector<Alias>& remaining, const Alias& alias) {
    const LocSitMusicMapAsset* map = privateMapOf(alias);
    if (map == nullptr) {
        co_return;
    }
    for (const Alias& other : remaining) {
        const LocSitMusicMapAsset* otherMap = privateMapOf(other);
        // The folder is shared by production code, so one remaining private map with the same code
        // is enough to keep it, even if its uuid differs.
        if (otherMap != nullptr && otherMap->productionCode() == map->productionCode()) {
            co_return;
        }
    }
    if (!isSingleFolderName(map->productionCode())) {
        co_return;
    }
    const std::string folder = PrivateAssets::assetDirectory(map->productionCode(), true);
    if (co_await m_fileManager->existsFile(folder)) {
        Logger::instance().info(LogModule::aliasService, "Deleting private lwmap files: " + map->variantName() +
                                                             " (PC:" + map->productionCode() + ")");
        co_await m_fileManager->remove(folder, true);
    }
}

// Prefers the loaded metadata and falls back to the downloaded records. An empty code counts as
// not found in both, so a metadata entry with an empty code still lets the fallback answer.
Task<std::optional<std::string>> AliasService::resolveAliasProductionCode(std::int64_t backendAliasId) {
    // The metadata service may be null or not yet loaded; the downloaded records are then the only
    // source.
    if (m_metadata && m_metadata->isLoaded()) {
        if (std::optional<VornAliasMetadata> alias = m_metadata->aliasById(backendAliasId);
            alias && !alias->aliasProductionCode.empty()) {
            co_return alias->aliasProductionCode;
        }
    }
    std::optional<AliasModel> model = co_await getDownloadedAliasModelByAliasId(backendAliasId);
    if (model && !model->aliasProductionCode().empty()) {
        co_return model->aliasProductionCode();
    }
    co_return std::nullopt;
}

}  // namespace lw
