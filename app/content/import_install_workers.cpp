/*
 * Turns an unpacked package into stored files and catalogue records. The asset and universe
 * workers read the JSON descriptor, let the shared guard do its part, hand the files to the file
 * manager and write the record last, under the id the files were stored with. The preset worker
 * writes a record only. The alias worker replaces stored aliases that have the same production
 * code and saves new ones through the alias service; its standalone path needs the asset to be
 * installed already. The asset, preset and universe workers let errors reach the caller, while the
 * package path of the alias worker reports them and carries on.
 */
#include "content/import_install_workers.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "catalogue/alias_production_code_parser.h"
#include "catalogue/asset_meta_blocks.h"
#include "content/install_workers.h"
#include "content/local_install_alias_reader.h"
#include "content/lw_file_utils.h"
#include "model/preset_data.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"

namespace lw {

namespace fs = std::filesystem;

template <class Model, class Store>
ImportAssetKindInstallWorker<Model, Store>::ImportAssetKindInstallWorker(
    std::shared_ptr<AssetFileManager> assetFileManager, std::shared_ptr<Store> store,
    std::shared_ptr<CataloguePrivateInstallGuard> guard)
    : m_assetFileManager(std::move(assetFileManager)), m_store(std::move(store)), m_guard(std::move(guard)) {}

// Whether the asset is private is decided by the descriptor alone: without a backend variant id it
// gets a private id and passes the guard, otherwise it keeps its id and skips the guard. The
// asset's name comes from the descriptor's file name, so "Rain.json" gives "Rain" whatever name
// the JSON holds.
template <class Model, class Store>
Task<InstallResult> ImportAssetKindInstallWorker<Model, Store>::install(DownloadedInstallCandidate, std::string,
                                                                        fs::path descriptorFile,
                                                                        std::vector<fs::path> packageFiles) {
    const std::string assetName = descriptorFile.stem().string();
    const OrderedJson descriptor = readJsonFile(descriptorFile);
    AssetVariantChanges changes;
    changes.assetName = assetName;
    Model asset = Model::fromJson(descriptor).copyWith(changes);
    const bool isPrivate = !asset.vornAssetVariantId().has_value();
    if (isPrivate) {
        // The id has to be replaced before its text is taken below, because that text names both
        // the stored files and the record. Taken earlier, a private asset would be filed under its
        // public id.
        AssetVariantChanges privateId;
        privateId.id = PrivateAssets::privateAssetUuid(asset.id());
        asset = asset.copyWith(privateId);
        // Awaited before the first write, so a throw from the guard leaves neither files nor a
        // record behind.
        co_await m_guard->prepareBeforeStore(descriptorFile, packageFiles);
    }
    const std::string id = asset.id().text();
    // Files go first: if storing them throws, no record is created that points to content which
    // did not arrive.
    co_await m_assetFileManager->store(packageFiles, id, isPrivate);
    co_await m_store->create(id, asset);
    co_return InstallResult::installed;
}

// The template bodies are in this source file, so other translation units can link only the
// instantiations listed here. A new asset kind needs its own line as well as the alias in the
// header.
template class ImportAssetKindInstallWorker<GlobalAsset, IGlobalAssetDataProvider>;
template class ImportAssetKindInstallWorker<LocalAsset, ILocalAssetDataProvider>;
template class ImportAssetKindInstallWorker<MusicAsset, IMusicAssetDataProvider>;
template class ImportAssetKindInstallWorker<SoundAsset, ISoundAssetDataProvider>;
template class ImportAssetKindInstallWorker<SkinAsset, ISkinAssetDataProvider>;

namespace {

// The "universe" tag of a preset document; reading it as a factory preset keeps no tags.
std::optional<std::string> documentUniverse(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return PresetDocument::read(text).tags().getTagValue(LWTagQueryInput(LWAliasTag::universe));
}

}  // namespace

// Works without guard and file manager: the preset's content is read from the document and goes
// into the record. The first .lwpreset in package order is used and further ones are ignored.
Task<InstallResult> ImportPresetInstallWorker::install(DownloadedInstallCandidate, std::string packageFileName,
                                                       fs::path descriptorFile, std::vector<fs::path> packageFiles) {
    const auto document = std::find_if(packageFiles.begin(), packageFiles.end(), TypeCheck::isLWpreset);
    if (document == packageFiles.end()) {
        throw LWException("No .lwpreset file in package " + packageFileName);
    }
    const PresetData preset = co_await PresetData::fromFactoryPreset(*document);
    const OrderedJson descriptor = readJsonFile(descriptorFile);
    // A descriptor without "meta" makes at() throw and ends the install, whereas a missing or
    // non-string production code is tolerated and leaves that change unset.
    const OrderedJson& meta = descriptor.at("meta");
    const auto code = meta.find("productionCode");
    PresetData::Changes changes;
    if (code != meta.end() && code->is_string()) {
        changes.vornAssetVariantProductionCode = code->get<std::string>();
    }
    // A factory preset: its own tags give way to "category=Factory", except the universe it
    // belongs to, without which it would show under no universe.
    std::vector<std::string> tags{"category=Factory"};
    if (std::optional<std::string> universe = documentUniverse(*document)) {
        tags.push_back(LWAliasTags::createKeyValueString(LWAliasTag::universe, *universe));
    }
    changes.tagsAsStringList = std::move(tags);
    const PresetData completed = preset.copyWith(std::move(changes));
    co_await m_presetStore->create(completed.id().text(), completed);
    co_return InstallResult::installed;
}

ImportUniverseInstallWorker::ImportUniverseInstallWorker(std::shared_ptr<AssetFileManager> assetFileManager,
                                                         std::shared_ptr<IUniverseDataProvider> universeStore,
                                                         std::shared_ptr<CataloguePrivateInstallGuard> guard)
    : m_assetFileManager(std::move(assetFileManager)),
      m_universeStore(std::move(universeStore)),
      m_guard(std::move(guard)) {}

// Identity comes from two places: id and base data from the .lwuniverse document, production code
// from the descriptor. Reading and parsing come before the first write, so a malformed package
// throws while the store is still untouched.
Task<InstallResult> ImportUniverseInstallWorker::install(DownloadedInstallCandidate, std::string packageFileName,
                                                         fs::path descriptorFile, std::vector<fs::path> packageFiles) {
    const auto document = std::find_if(packageFiles.begin(), packageFiles.end(), TypeCheck::isLWuniverse);
    if (document == packageFiles.end()) {
        throw LWException("No .lwuniverse file in package " + packageFileName);
    }
    const Universe universe = Universe::fromJson(readJsonFile(*document).at("universe"));
    const OrderedJson descriptor = readJsonFile(descriptorFile);
    std::optional<std::string> productionCode;
    if (const auto code = descriptor.at("meta").find("productionCode");
        code != descriptor.at("meta").end() && code->is_string()) {
        productionCode = code->get<std::string>();
    }
    // Only the first model's tags are used, and front() needs at least one entry, so this step
    // relies on the guard not returning an empty list.
    const std::vector<LocalInstallAliasModel> models =
        co_await m_guard->readRequiredAliasModels(descriptorFile, packageFiles);
    const Universe completed = universe.copyWith(productionCode, models.front().tags);
    const std::string id = completed.id().text();
    co_await m_assetFileManager->store(packageFiles, id, false);
    const std::string tag = completed.tag().value_or("");
    // Without a tag there is nothing to compare by, so the replacement is skipped and the universe
    // is simply added.
    if (!tag.empty()) {
        // The loop runs over its own list, so removing records from the store does not disturb the
        // iteration.
        const std::vector<Universe> stored = co_await m_universeStore->listAll();
        for (const Universe& other : stored) {
            // Another universe with the same tag gives way to the new one. With "A" and "B" stored
            // under tag "x", installing "B" again removes "A"; "B" is passed over by the id test
            // and left to create() below.
            if (other.tag() == tag && other.id().text() != id) {
                Logger::instance().info(LogModule::installer,
                                        "Deleting universe " + other.toString() + " with tag " + tag);
                const std::string otherId = other.id().text();
                co_await m_universeStore->remove(otherId);
            }
        }
    }
    co_await m_universeStore->create(id, completed);
    co_return InstallResult::installed;
}

AliasInstallWorker::AliasInstallWorker(std::shared_ptr<AliasFactory> aliasFactory,
                                       std::shared_ptr<IAliasRepository> aliasRepository,
                                       std::shared_ptr<IAliasService> aliasService,
                                       std::shared_ptr<ILocalInstallFileManager> privateInstallFolder)
    : m_aliasFactory(std::move(aliasFactory)),
      m_aliasRepository(std::move(aliasRepository)),
      m_aliasService(std::move(aliasService)),
      m_privateInstallFolder(std::move(privateInstallFolder)) {}

fs::path AliasInstallWorker::privateInstallFolder() const {
    // Without a file manager the path is empty, and it is passed like that to the search for loose
    // alias files.
    return m_privateInstallFolder ? m_privateInstallFolder->getDirectory("") : fs::path();
}

namespace {

// Universes are found by their backend id only, so an imported universe alias could
// never be linked, and one unlinkable record stops the linking of every other one.
bool isUniversePackage(const fs::path& descriptorFile) {
    const OrderedJson descriptor = readJsonFile(descriptorFile);
    // A missing "metaType", or one that is not an object, counts as no universe, so the aliases
    // are imported. Only an object whose "type" is the string "universe" gives true.
    const auto block = descriptor.find("metaType");
    if (block == descriptor.end() || !block->is_object()) {
        return false;
    }
    const auto type = block->find("type");
    return type != block->end() && type->is_string() && type->get<std::string>() == "universe";
}

}  // namespace

// Handles one model completely before the next: remove public aliases with its code, look up the
// variant id, save the record. A throw therefore ends the run with the earlier models already
// saved and the later ones untouched.
Task<void> AliasInstallWorker::importPackageAliases(fs::path descriptorFile, std::vector<fs::path> packageFiles) {
    if (isUniversePackage(descriptorFile)) {
        Logger::instance().info(LogModule::aliasService, "Universe package " + descriptorFile.filename().string() +
                                                             ": its alias is not imported");
        co_return;
    }
    const std::vector<LocalInstallAliasModel> models = LocalInstallAliasReader::read(
        descriptorFile, packageFiles, LocalInstallAliasReader::collectLooseLWaliasFiles(privateInstallFolder()));
    for (const LocalInstallAliasModel& model : models) {
        const std::string code = AliasProductionCodeParser::parse(model.tags);
        // A model without a production code replaces nothing, but it is still saved below.
        if (!code.empty()) {
            // Read afresh for each model, since an earlier pass may have deleted or saved aliases.
            const std::vector<Alias> existing = co_await allStoredAliases(*m_aliasRepository);
            for (const Alias& alias : existing) {
                // Only public aliases are replaced here; a private one with the same code stays.
                if (alias.model().aliasIsPrivate() || alias.model().aliasProductionCode() != code) {
                    continue;
                }
                Logger::instance().info(LogModule::aliasService, "Private install overwrites public alias: " +
                                                                     alias.model().name() + " (" + code + ")");
                // An alias of the variant this package names keeps that variant: the package
                // has just stored it (a descriptor with its own backend id stores it as public
                // content, under the id the public alias links), and the alias that replaces
                // this one is linked to it after the import.
                if (alias.model().assetVariantProductionCode() == model.assetVariantProductionCode) {
                    co_await m_aliasRepository->deleteAlias(code);
                } else {
                    // Reached when the old alias names another variant, for instance "V1" while
                    // the package names "V2". Nothing from this package depends on "V1", so the
                    // deletion goes through the service and not just to the alias record.
                    co_await m_aliasService->deleteAlias(code);
                }
            }
        }
        const std::optional<std::int64_t> variantId =
            co_await m_aliasRepository->getAssetVariantId(model.assetVariantProductionCode);
        std::vector<AliasModel> imported;
        imported.push_back(AliasModel::fromLocalInstall(model, variantId));
        co_await m_aliasService->saveImportedOwnedAliasModels(std::move(imported));
    }
}

Task<InstallResult> AliasInstallWorker::install(DownloadedInstallCandidate, std::string, fs::path descriptorFile,
                                                std::vector<fs::path> packageFiles) {
    std::exception_ptr failure;
    try {
        co_await importPackageAliases(std::move(descriptorFile), std::move(packageFiles));
    } catch (const TaskCancelled&) {
        // Must come before the catch-all, otherwise a cancelled import would be reported as a
        // failed alias and still end as `installed`.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        LWExceptionHandler::instance().reportError(Error(failure), "Alias install failed");
    }
    co_return InstallResult::installed;
}

// Unlike the package path, this one lets its errors reach the caller. All checks come before the
// first deletion.
Task<InstallResult> AliasInstallWorker::installStandaloneAlias(fs::path file) {
    const LocalInstallAliasModel model = LocalInstallAliasReader::readStandalone(file);
    const std::string code = AliasProductionCodeParser::parse(model.tags);
    // An alias already imported with the same code wins over the loose file, so the file is
    // skipped and the result is still `installed`.
    for (const AliasModel& imported : m_aliasService->importedOwnedAliasModels()) {
        if (imported.aliasProductionCode() == code) {
            Logger::instance().info(
                LogModule::installer,
                "Standalone .lwalias \"" + code + "\" was installed with its zip - skipped (" + file.string() + ")");
            co_return InstallResult::installed;
        }
    }
    // Looked up before anything is deleted, so a missing asset throws while the stored aliases are
    // still in place.
    std::shared_ptr<const AssetVariant> asset =
        co_await m_aliasFactory->getByVornAssetVariantProductionCode(model.assetVariantProductionCode);
    if (!asset) {
        throw LWException("Asset \"" + model.assetVariantProductionCode + "\" for alias \"" + model.name +
                          "\" is not installed - install its zip first (" + file.filename().string() + ")");
    }
    const std::vector<Alias> existing = co_await allStoredAliases(*m_aliasRepository);
    for (const Alias& alias : existing) {
        // Matches by code alone: private aliases are replaced too, in contrast to the package
        // import.
        if (alias.model().aliasProductionCode() != code) {
            continue;
        }
        Logger::instance().info(LogModule::installer,
                                "Standalone .lwalias overwrites alias: " + alias.model().name() + " (" + code + ")");
        // The same choice as in the package import: if old and new alias name the same variant,
        // only the alias record goes, because the new alias needs the asset found above.
        if (alias.model().assetVariantProductionCode() == model.assetVariantProductionCode) {
            co_await m_aliasRepository->deleteAlias(code);
        } else {
            co_await m_aliasService->deleteAlias(code);
        }
    }
    std::vector<AliasModel> imported;
    // The variant id is taken from the asset already found, so no second lookup by production code
    // is needed.
    imported.push_back(AliasModel::fromLocalInstall(model, asset->vornAssetVariantId()));
    co_await m_aliasService->saveImportedOwnedAliasModels(std::move(imported));
    Logger::instance().info(LogModule::installer, "Standalone .lwalias installed: " + model.name + " (" + code + ")");
    co_return InstallResult::installed;
}

}  // namespace lw
