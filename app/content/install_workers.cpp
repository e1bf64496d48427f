/*
 * Installs unpacked packages of the different content kinds into their stores. A worker reads the
 * package's descriptor or document, joins it with the file hash and backend id that the alias
 * service knows for the package file name, and writes the completed item under its own id. One
 * template serves global, local, music, sound and skin assets, while presets, universes and
 * configurations have workers of their own. Asset and preset installs share the stale variant
 * cleanup, which removes older copies of the same backend variant before the new record is
 * created. Broken packages mostly end in an exception, other refusals in a returned result.
 */
#include "content/install_workers.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "content/lw_file_utils.h"
#include "presets/preset_json_upgrader.h"
#include "services/json_document.h"
#include "services/logger.h"

namespace lw {

namespace fs = std::filesystem;

// Ignores its arguments and reports passed, which mapToInstallResult turns into installed, so a
// worker given this object goes straight on to writing.
Task<LWIHealthCheckResultState> PassingHealthChecks::checkAndCure(std::shared_ptr<const AssetVariant>,
                                                                  const DownloadedInstallCandidate&, std::string,
                                                                  std::vector<fs::path>, OrderedJson,
                                                                  std::vector<LWIHealthCheckType>) {
    co_return LWIHealthCheckResultState::passed;
}

// The check types the factories below hand to the asset workers; the preset worker asks for the
// same set.
std::vector<LWIHealthCheckType> downloadCheckTypes() {
    return {LWIHealthCheckType::assetIntegrityCheck, LWIHealthCheckType::assetPreInstallationCheck};
}

OrderedJson readJsonFile(const fs::path& file) { return readJsonDocumentFile(file); }

namespace {

// Returns empty text for a variant without a uuid; deleteStale relies on that to skip the file
// step.
std::string variantUuidText(const AssetVariant& variant) {
    return variant.uuid() ? variant.uuid()->text() : std::string();
}

// The meta object has to be there, since it is fetched with at(). Within it the code is optional:
// a missing or non-string productionCode gives nullopt, not an error.
std::optional<std::string> metaProductionCode(const OrderedJson& descriptor) {
    const OrderedJson& meta = descriptor.at("meta");
    const auto it = meta.find("productionCode");
    if (it == meta.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Takes the first match in list order, so further files of the same kind in a package are ignored.
// The path is returned as a copy and does not depend on the list.
std::optional<fs::path> firstFileOf(const std::vector<fs::path>& files, bool (*isKind)(const fs::path&)) {
    const auto it = std::find_if(files.begin(), files.end(), isKind);
    return it == files.end() ? std::nullopt : std::optional<fs::path>(*it);
}

// The run's downloaded alias record of that variant, else the stored alias of it.
Task<std::optional<AliasModel>> aliasModelOf(IAliasService& aliasService, IAliasRepository& repository,
                                             std::int64_t variantId) {
    std::optional<AliasModel> model = co_await aliasService.getDownloadedOwnedAliasModel(variantId);
    if (!model) {
        model = co_await repository.getAliasModelByAssetVariantId(variantId);
    }
    co_return model;
}

}  // namespace

namespace StaleVariantCleaner {

// Finds stored variants that the new one replaces: same production code or same backend id, but
// another uuid. With a new variant of code A, id 7 and uuid 2, a stored A, id 5, uuid 1 is stale
// through its code, and a stored B, id 7, uuid 3 through its id. A stored A with uuid 2 is not.
std::vector<std::shared_ptr<const AssetVariant>> findStale(
    const std::vector<std::shared_ptr<const AssetVariant>>& existing, const AssetVariant& newVariant) {
    const std::string uuid = variantUuidText(newVariant);
    const std::string pc = newVariant.vornAssetVariantProductionCode().value_or("");
    const std::optional<std::int64_t> id = newVariant.vornAssetVariantId();
    std::vector<std::shared_ptr<const AssetVariant>> stale;
    // With neither a code nor an id there is nothing to match on, so nothing counts as stale.
    if (pc.empty() && !id) {
        return stale;
    }
    for (const auto& variant : existing) {
        // Variants without a backend id are left alone even when their production code matches. A
        // variant with the new uuid is the same item, not an older copy of it.
        if (!variant->vornAssetVariantId() || variantUuidText(*variant) == uuid) {
            continue;
        }
        // The test for an empty code keeps a new variant without a code from matching stored ones
        // whose code is empty text.
        const bool samePc = !pc.empty() && variant->vornAssetVariantProductionCode() == pc;
        const bool sameId = id && variant->vornAssetVariantId() == id;
        if (samePc || sameId) {
            stale.push_back(variant);
        }
    }
    return stale;
}

// Removes the files and then the record of each stale variant and returns how many there were. The
// parameters are taken by value, so they stay alive in the coroutine frame while it is suspended.
// The caller supplies the delete function, which keeps this routine independent of the store type.
Task<int> deleteStale(std::function<Task<void>(std::string uuid)> deleteRecord,
                      std::vector<std::shared_ptr<const AssetVariant>> existing, std::string kindLabel,
                      std::shared_ptr<const AssetVariant> newVariant,
                      std::shared_ptr<IAssetFileManager> assetFileManager) {
    const std::vector<std::shared_ptr<const AssetVariant>> stale = findStale(existing, *newVariant);
    for (const auto& variant : stale) {
        const std::string uuid = variantUuidText(*variant);
        Logger::instance().info(LogModule::installer, "Replacing stale " + kindLabel + " variant before install: old " +
                                                          variant->toString() + " -> new uuid " +
                                                          variantUuidText(*newVariant));
        // The file manager may be null, and a variant may lack a uuid. In both cases the file step
        // is skipped and the record is still deleted.
        if (assetFileManager && !uuid.empty()) {
            const bool exists = co_await assetFileManager->existsFile(uuid);
            if (exists) {
                co_await assetFileManager->remove(uuid, true);
            }
        }
        // The record goes last: if removing the files throws, the record is still stored and a
        // later install finds the variant as stale again.
        co_await deleteRecord(uuid);
    }
    co_return static_cast<int>(stale.size());
}

}  // namespace StaleVariantCleaner

template <class Model, class Store>
AssetKindInstallWorker<Model, Store>::AssetKindInstallWorker(Kind kind, std::vector<LWIHealthCheckType> checkTypes,
                                                             std::shared_ptr<IAliasService> aliasService,
                                                             std::shared_ptr<AssetFileManager> assetFileManager,
                                                             std::shared_ptr<Store> store,
                                                             std::shared_ptr<InstallWorkerMixin> healthChecks)
    : m_kind(std::move(kind)),
      m_checkTypes(std::move(checkTypes)),
      m_aliasService(std::move(aliasService)),
      m_assetFileManager(std::move(assetFileManager)),
      m_store(std::move(store)),
      m_healthChecks(std::move(healthChecks)) {}

// Builds the asset from the descriptor, runs the checks on it and, if they map to installed,
// clears stale variants, stores the files and creates the record. Any other outcome writes no
// asset here; it is logged and returned to the caller, not thrown.
template <class Model, class Store>
Task<InstallResult> AssetKindInstallWorker<Model, Store>::install(DownloadedInstallCandidate candidate,
                                                                  std::string packageFileName, fs::path descriptorFile,
                                                                  std::vector<fs::path> packageFiles) {
    // The name comes from the descriptor's file name without its extension, so "kick.json" gives
    // "kick".
    const std::string assetName = descriptorFile.stem().string();
    const OrderedJson descriptor = readJsonFile(descriptorFile);
    const std::optional<AVFileHashAndId> file =
        co_await m_aliasService->getDownloadedAssetVariantFileHashAndId(packageFileName);
    // Kinds with this flag cannot be installed without a known hash and id. For the others the two
    // fields stay unset in the changes and the install goes on.
    if (!file && m_kind.requiresFileHashAndId) {
        throw std::runtime_error("File hash and ID not found for " + packageFileName);
    }
    AssetVariantChanges changes;
    changes.assetName = assetName;
    if (file) {
        changes.vornAssetVariantHash = file->fileHash;
        changes.vornAssetVariantId = file->vornAssetVariantId;
    }
    // The name, hash and id are merged in before the checks run, because the uuid check needs the
    // backend id to look the package up in the catalogue.
    auto asset = std::make_shared<const Model>(Model::fromJson(descriptor).copyWith(changes));
    const LWIHealthCheckResultState state = co_await m_healthChecks->checkAndCure(
        asset, candidate, packageFileName, packageFiles, descriptor, m_checkTypes);
    const InstallResult result = InstallWorkerMixin::mapToInstallResult(state);
    // Every state the run counts as installed writes the variant: a warning must not
    // report success for content that is not there.
    if (result == InstallResult::installed) {
        // Listed after checkAndCure, so variants that a cure has removed are no longer among the
        // candidates for cleanup.
        std::vector<Model> stored = co_await m_kind.listAll(*m_store);
        std::vector<std::shared_ptr<const AssetVariant>> existing;
        for (Model& model : stored) {
            // Each model is moved into a shared pointer to its base type, which the cleanup works
            // on; the entries of stored must not be read afterwards.
            existing.push_back(std::make_shared<const Model>(std::move(model)));
        }
        // The callback holds its own shared pointer to the store and so does not depend on this
        // worker.
        std::shared_ptr<Store> store = m_store;
        std::function<Task<void>(std::string)> deleteRecord = [store](std::string uuid) {
            return store->remove(std::move(uuid));
        };
        const std::string label = m_kind.label;
        std::shared_ptr<IAssetFileManager> folders = m_assetFileManager;
        // Cleanup runs before anything new is written, so it works on a list that cannot contain
        // the new record.
        co_await StaleVariantCleaner::deleteStale(std::move(deleteRecord), std::move(existing), label, asset, folders);
        const std::string uuid = asset->id().text();
        // Files come before the record. If storing them throws, no new record is created that
        // would point to content that is not there.
        co_await m_assetFileManager->store(packageFiles, uuid, false);
        co_await m_store->create(uuid, *asset);
    } else {
        const std::string line =
            "Could not install asset with fileName \"" + packageFileName + "\" because of failed health checks!";
        // The kind decides only the log level; the returned result is the same either way.
        if (m_kind.failureAtErrorLevel) {
            Logger::instance().error(LogModule::installer, line);
        } else {
            Logger::instance().warning(LogModule::installer, line);
        }
    }
    co_return result;
}

// The template's member bodies live in this source file, so other sources can link only against
// the kinds instantiated here. A new asset kind needs its own line, or its constructor and install
// stay unresolved.
template class AssetKindInstallWorker<GlobalAsset, IGlobalAssetDataProvider>;
template class AssetKindInstallWorker<LocalAsset, ILocalAssetDataProvider>;
template class AssetKindInstallWorker<MusicAsset, IMusicAssetDataProvider>;
template class AssetKindInstallWorker<SoundAsset, ISoundAssetDataProvider>;
template class AssetKindInstallWorker<SkinAsset, ISkinAssetDataProvider>;

// Binds the shared worker to one store. The lambda adapts the store's own listing method to the
// common call that install uses. Kind is filled by position and holds two flags side by side, so
// reordering those fields would swap their meaning without a compile error.
std::shared_ptr<GlobalInstallWorker> makeGlobalInstallWorker(const InstallWorkerDeps& deps,
                                                             std::shared_ptr<IGlobalAssetDataProvider> store) {
    // With both flags off, a package without a known hash and id is still installed, and failed
    // checks are logged as a warning. Music and sound use the same settings.
    GlobalInstallWorker::Kind kind{"global", false, false,
                                   [](IGlobalAssetDataProvider& s) { return s.getAllGlobalAssets(); }};
    return std::make_shared<GlobalInstallWorker>(std::move(kind), downloadCheckTypes(), deps.aliasService,
                                                 deps.assetFileManager, std::move(store), deps.healthChecks);
}

std::shared_ptr<LocalInstallWorker> makeLocalInstallWorker(const InstallWorkerDeps& deps,
                                                           std::shared_ptr<ILocalAssetDataProvider> store) {
    // Local assets differ from the other kinds in the first flag.
    LocalInstallWorker::Kind kind{"local", true, false,
                                  [](ILocalAssetDataProvider& s) { return s.getAllLocalAssets(); }};
    return std::make_shared<LocalInstallWorker>(std::move(kind), downloadCheckTypes(), deps.aliasService,
                                                deps.assetFileManager, std::move(store), deps.healthChecks);
}

std::shared_ptr<MusicInstallWorker> makeMusicInstallWorker(const InstallWorkerDeps& deps,
                                                           std::shared_ptr<IMusicAssetDataProvider> store) {
    MusicInstallWorker::Kind kind{"music", false, false,
                                  [](IMusicAssetDataProvider& s) { return s.getAllMusicAssets(); }};
    return std::make_shared<MusicInstallWorker>(std::move(kind), downloadCheckTypes(), deps.aliasService,
                                                deps.assetFileManager, std::move(store), deps.healthChecks);
}

std::shared_ptr<SoundInstallWorker> makeSoundInstallWorker(const InstallWorkerDeps& deps,
                                                           std::shared_ptr<ISoundAssetDataProvider> store) {
    SoundInstallWorker::Kind kind{"sound", false, false,
                                  [](ISoundAssetDataProvider& s) { return s.getAllSoundAssets(); }};
    return std::make_shared<SoundInstallWorker>(std::move(kind), downloadCheckTypes(), deps.aliasService,
                                                deps.assetFileManager, std::move(store), deps.healthChecks);
}

std::shared_ptr<SkinInstallWorker> makeSkinInstallWorker(const InstallWorkerDeps& deps,
                                                         std::shared_ptr<ISkinAssetDataProvider> store) {
    // Skins are the one kind that sets the second flag.
    SkinInstallWorker::Kind kind{"skin", false, true, [](ISkinAssetDataProvider& s) { return s.getAllSkinAssets(); }};
    return std::make_shared<SkinInstallWorker>(std::move(kind), downloadCheckTypes(), deps.aliasService,
                                               deps.assetFileManager, std::move(store), deps.healthChecks);
}

// The catalogue refresh is built from the member m_metadata, not from the parameter, which has
// been moved from by then. This needs m_metadata to be declared before m_catalogueRefresh in the
// class, since members are initialised in declaration order.
PresetInstallWorker::PresetInstallWorker(std::shared_ptr<IAliasService> aliasService,
                                         std::shared_ptr<IAliasRepository> aliasRepository,
                                         std::shared_ptr<IPresetDataDataProvider> presetStore,
                                         std::shared_ptr<InstallWorkerMixin> healthChecks,
                                         std::shared_ptr<IVornAssetMetadataService> metadata)
    : m_aliasService(std::move(aliasService)),
      m_aliasRepository(std::move(aliasRepository)),
      m_presetStore(std::move(presetStore)),
      m_healthChecks(std::move(healthChecks)),
      m_metadata(std::move(metadata)),
      m_catalogueRefresh(m_metadata) {}

// Answers the upgrader's question which production code belongs to an alias id. The downloaded
// record is asked first, which avoids waiting for the catalogue; a record with an empty code
// counts as no answer. If the metadata does not know the id either, the result is nullopt.
Task<std::optional<std::string>> PresetInstallWorker::resolveAliasProductionCode(std::int64_t aliasId) {
    std::optional<AliasModel> model = co_await m_aliasService->getDownloadedAliasModelByAliasId(aliasId);
    if (model && !model->aliasProductionCode().empty()) {
        co_return model->aliasProductionCode();
    }
    // Must come before the isLoaded test, which would otherwise judge the catalogue before the
    // refresh had its chance to finish.
    co_await m_catalogueRefresh.awaitCatalogue();
    if (m_metadata && m_metadata->isLoaded()) {
        if (std::optional<VornAliasMetadata> alias = m_metadata->aliasById(aliasId)) {
            co_return alias->aliasProductionCode;
        }
    }
    co_return std::nullopt;
}

// Upgrades the preset document, completes it with data from the alias record and stores it as a
// record. A package without a preset file throws, while a missing file hash or alias record
// returns failed before this worker deletes or creates anything in the preset store.
Task<InstallResult> PresetInstallWorker::install(DownloadedInstallCandidate candidate, std::string packageFileName,
                                                 fs::path descriptorFile, std::vector<fs::path> packageFiles) {
    const std::optional<fs::path> document = firstFileOf(packageFiles, TypeCheck::isLWpreset);
    if (!document) {
        throw std::runtime_error("No .lwpreset file in package " + packageFileName);
    }
    const OrderedJson descriptor = readJsonFile(descriptorFile);
    const std::optional<std::string> productionCode = metaProductionCode(descriptor);
    // The callback uses this worker, so the worker has to stay alive until the awaited upgrade is
    // done.
    PresetJsonUpgrader upgrader([this](std::int64_t id) { return resolveAliasProductionCode(id); });
    auto upgraded = co_await upgrader.upgrade(readJsonFile(*document));
    const PresetData preset = PresetData::fromJson(upgraded.first);
    auto checked = std::make_shared<const PresetData>(preset);
    // The outcome of the checks does not stop a preset.
    std::vector<LWIHealthCheckType> checkTypes = downloadCheckTypes();
    // Just the returned state is dropped; an exception from the checks still ends the install.
    co_await m_healthChecks->checkAndCure(checked, candidate, packageFileName, packageFiles, descriptor,
                                          std::move(checkTypes));

    const std::optional<AVFileHashAndId> file =
        co_await m_aliasService->getDownloadedAssetVariantFileHashAndId(packageFileName);
    if (!file) {
        Logger::instance().warning(LogModule::installer, packageFileName + " fileHashAndId == null");
        co_return InstallResult::failed;
    }
    const std::optional<AliasModel> aliasModel =
        co_await aliasModelOf(*m_aliasService, *m_aliasRepository, file->vornAssetVariantId);
    if (!aliasModel) {
        Logger::instance().warning(LogModule::installer, packageFileName + " aliasModel == null");
        co_return InstallResult::failed;
    }
    std::vector<std::string> tags = aliasModel->tags();
    // The tag is added only when absent, so a record that already carries it does not end up with
    // a duplicate.
    if (std::find(tags.begin(), tags.end(), "category=Factory") == tags.end()) {
        tags.push_back("category=Factory");
    }
    PresetData::Changes changes;
    // The alias code and tags come from the alias record, the id and hash from the downloaded
    // file, and the variant's production code from the descriptor, where it may be absent.
    changes.aliasProductionCode = aliasModel->aliasProductionCode();
    changes.tagsAsStringList = std::move(tags);
    changes.assetVariantId = file->vornAssetVariantId;
    changes.vornAssetVariantHash = file->fileHash;
    changes.vornAssetVariantProductionCode = productionCode;
    auto completed = std::make_shared<const PresetData>(preset.copyWith(std::move(changes)));

    std::vector<PresetData> stored = co_await m_presetStore->getAllPresets();
    std::vector<std::shared_ptr<const AssetVariant>> existing;
    for (PresetData& item : stored) {
        existing.push_back(std::make_shared<const PresetData>(std::move(item)));
    }
    std::shared_ptr<IPresetDataDataProvider> store = m_presetStore;
    std::function<Task<void>(std::string)> deleteRecord = [store](std::string id) {
        return store->remove(std::move(id));
    };
    const std::string label = "preset";
    // No file manager is passed, because this worker stores no package files: the preset lives in
    // its record. It has to be the completed preset, since its code and id are what stale copies
    // are matched by.
    co_await StaleVariantCleaner::deleteStale(std::move(deleteRecord), std::move(existing), label, completed);
    co_await m_presetStore->create(completed->id().text(), *completed);
    co_return InstallResult::installed;
}

UniverseInstallWorker::UniverseInstallWorker(std::shared_ptr<IAliasService> aliasService,
                                             std::shared_ptr<IAliasRepository> aliasRepository,
                                             std::shared_ptr<AssetFileManager> assetFileManager,
                                             std::shared_ptr<IUniverseDataProvider> universeStore)
    : m_aliasService(std::move(aliasService)),
      m_aliasRepository(std::move(aliasRepository)),
      m_assetFileManager(std::move(assetFileManager)),
      m_universeStore(std::move(universeStore)) {}

// Installs a universe without health checks; the candidate is not used. A missing document or file
// hash throws, a missing alias record returns failed, and all of this is settled before files or
// records are touched.
Task<InstallResult> UniverseInstallWorker::install(DownloadedInstallCandidate, std::string packageFileName,
                                                   fs::path descriptorFile, std::vector<fs::path> packageFiles) {
    const std::optional<fs::path> document = firstFileOf(packageFiles, TypeCheck::isLWuniverse);
    if (!document) {
        throw std::runtime_error("No .lwuniverse file in package " + packageFileName);
    }
    // The universe sits under its own key in the document, which must be present.
    const Universe universe = Universe::fromJson(readJsonFile(*document).at("universe"));
    const std::optional<AVFileHashAndId> file =
        co_await m_aliasService->getDownloadedAssetVariantFileHashAndId(packageFileName);
    const std::optional<std::string> productionCode = metaProductionCode(readJsonFile(descriptorFile));
    if (!file) {
        throw std::runtime_error("File hash and ID not found for " + packageFileName);
    }
    const std::optional<AliasModel> aliasModel =
        co_await aliasModelOf(*m_aliasService, *m_aliasRepository, file->vornAssetVariantId);
    if (!aliasModel) {
        Logger::instance().warning(LogModule::installer, packageFileName + " aliasModel == null");
        co_return InstallResult::failed;
    }
    const Universe completed =
        universe.copyWith(productionCode, aliasModel->tags(), file->fileHash, file->vornAssetVariantId);
    const std::string uuid = completed.id().text();
    // Files are stored before older records are deleted, so a failure here leaves the stored
    // universes as they were.
    co_await m_assetFileManager->store(packageFiles, uuid, false);
    // Universes are replaced by tag, not by production code or backend id. An absent or empty tag
    // skips the replacement, so untagged universes do not push each other out.
    const std::string tag = completed.tag().value_or("");
    if (!tag.empty()) {
        const std::vector<Universe> storedUniverses = co_await m_universeStore->listAll();
        for (const Universe& stored : storedUniverses) {
            // With a new universe tagged "x", each stored one tagged "x" is deleted, including an
            // earlier copy with the same id, which the create below then writes anew.
            if (stored.tag() == tag) {
                Logger::instance().info(LogModule::installer,
                                        "Deleting universe " + stored.toString() + " with tag " + tag);
                const std::string storedId = stored.id().text();
                co_await m_universeStore->remove(storedId);
            }
        }
    }
    co_await m_universeStore->create(uuid, completed);
    co_return InstallResult::installed;
}

LWConfigInstallWorker::LWConfigInstallWorker(std::shared_ptr<IAliasService> aliasService,
                                             std::shared_ptr<IConfigurationDataProvider> configurationStore)
    : m_aliasService(std::move(aliasService)), m_configurationStore(std::move(configurationStore)) {}

// Installs a configuration without health checks and stores no package files. The document is
// required, but an unknown file hash is accepted.
Task<InstallResult> LWConfigInstallWorker::install(DownloadedInstallCandidate, std::string packageFileName,
                                                   fs::path descriptorFile, std::vector<fs::path> packageFiles) {
    const std::optional<fs::path> document = firstFileOf(packageFiles, TypeCheck::isLWconfig);
    if (!document) {
        throw std::runtime_error("No .lwconfig file in package " + packageFileName);
    }
    const ConfigurationAsset configuration = ConfigurationAsset::fromJson(readJsonFile(*document));
    const std::optional<AVFileHashAndId> file =
        co_await m_aliasService->getDownloadedAssetVariantFileHashAndId(packageFileName);
    const std::optional<std::string> productionCode = metaProductionCode(readJsonFile(descriptorFile));
    // Both stay empty when the alias service does not know the package, and are passed on to
    // copyWith that way.
    std::optional<std::string> hash;
    std::optional<std::int64_t> variantId;
    if (file) {
        hash = file->fileHash;
        variantId = file->vornAssetVariantId;
    }
    const ConfigurationAsset completed = configuration.copyWith(hash, variantId, productionCode);
    const std::string id = completed.id().text();
    // The configuration's own id decides between update and create, so installing the same
    // configuration again overwrites its record and does not add a second one.
    const std::optional<ConfigurationAsset> existing = co_await m_configurationStore->read(id);
    if (existing) {
        co_await m_configurationStore->update(id, completed);
    } else {
        co_await m_configurationStore->create(id, completed);
    }
    Logger::instance().info(LogModule::installer, "LWConfig successfully installed: " + id);
    co_return InstallResult::installed;
}

}  // namespace lw
