/*
 * Takes a package from zip to installed asset: it is unpacked into a folder named after the zip,
 * the descriptor that sorts first decides which worker gets the files, and the folder is then
 * removed. Packages with the same file name share that folder, so passes must not overlap. A
 * second path upgrades a user preset document and stores it, looking up legacy alias ids in the
 * backend catalogue after a refresh that all lookups share. Slow file work goes to pool threads
 * and is awaited before the next step.
 */
#include "content/content_install_service.h"

#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "catalogue/asset_meta_blocks.h"
#include "content/install_workers.h"
#include "content/lw_file_utils.h"
#include "model/preset_data.h"
#include "presets/preset_json_upgrader.h"
#include "services/app_paths.h"
#include "services/global_data.h"
#include "services/json_document.h"
#include "services/logger.h"
#include "services/lw_error.h"
#include "services/outside_input.h"

namespace lw {

namespace fs = std::filesystem;

// The refresh is built from the member m_metadata, as the parameter has been moved from by then.
// This relies on m_metadata being declared before m_catalogueRefresh in the class.
ContentInstallService::ContentInstallService(ContentInstallWorkers workers,
                                             std::shared_ptr<IPresetDataDataProvider> presetStore,
                                             FileExtractor extractor, fs::path extractionRoot,
                                             std::shared_ptr<IVornAssetMetadataService> metadata)
    : m_workers(std::move(workers)),
      m_presetStore(std::move(presetStore)),
      m_extractor(std::move(extractor)),
      m_extractionRoot(extractionRoot.empty() ? defaultExtractionRoot() : std::move(extractionRoot)),
      m_metadata(std::move(metadata)),
      m_catalogueRefresh(m_metadata) {
    // The handlers take their workers from m_workers, since the parameter is already moved from.
    // The map and universe handlers also get the extra worker, the configuration handler does not.
    m_metaAssetHandler.registerApplication(MetaAssetType::lwmap,
                                           std::make_shared<MetaAssetLWMapHandler>(m_workers.map, m_workers.extra));
    m_metaAssetHandler.registerApplication(MetaAssetType::lwconfig,
                                           std::make_shared<MetaAssetLWConfigHandler>(m_workers.configuration));
    m_metaAssetHandler.registerApplication(
        MetaAssetType::universe, std::make_shared<MetaAssetLWUniverseHandler>(m_workers.universe, m_workers.extra));
}

fs::path ContentInstallService::defaultExtractionRoot() { return AppPaths::getApplicationCacheDirectory() / "lw_temp"; }

Task<InstallResult> ContentInstallService::extractAndMovingWorker(DownloadedInstallCandidate candidate) {
    const std::string packageName = candidate.filePath.stem().string();
    // The name becomes a folder that is deleted recursively below. An empty name or "." would
    // point at the extraction root itself and ".." at its parent; a file called "...zip", for
    // example, has the stem "..".
    if (packageName.empty() || packageName == "." || packageName == "..") {
        throw ContentInstallException(candidate.filePath.string(), "Package file has no usable name");
    }
    const fs::path folder = m_extractionRoot / packageName;
    const fs::path root = m_extractionRoot;
    // The paths are captured by value, so the pool thread does not touch the service. Permissions
    // are replaced even on a root that already existed, and leftovers of an earlier package of the
    // same name are removed so that they cannot mix with this one.
    auto prepare = whenFinished(QtConcurrent::run([root, folder] {
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
        fs::remove_all(folder);
        fs::create_directories(folder);
    }));
    co_await prepare;
    // The folder goes on every outcome: a failed package left in the cache would stay there
    // for good, and it may be large.
    std::exception_ptr failure;
    InstallResult result = InstallResult::unknown;
    try {
        // Named before the wait: GCC 12 frees capturing temporaries of a co_await
        // expression wrongly.
        FileExtractor::TopLevelCheck judgeContainer = [folder](const std::vector<std::string>& topLevel) {
            // Judged on the archive's own directory, before a byte is written.
            std::vector<fs::path> files;
            // The sorter compares paths, so each name is placed under the target folder although
            // nothing has been unpacked there yet.
            for (const std::string& name : topLevel) {
                files.push_back(folder / name);
            }
            // An empty archive leaves first at end(), which the check below tests before it
            // dereferences it.
            const auto first = std::min_element(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
                return lwcontainerSubFolderSorter(a, b) < 0;
            });
            // Files that tie with the first are listed in no fixed order; any of them may lead.
            const bool valid = first != files.end() && std::any_of(files.begin(), files.end(), [&](const fs::path& f) {
                                   return lwcontainerSubFolderSorter(f, *first) == 0 && f.extension() == ".lwasset";
                               });
            if (!valid) {
                throw InvalidLWContainerException(folder.string());
            }
        };
        Task<void> extraction = m_extractor.extract(candidate.filePath, folder, std::move(judgeContainer));
        co_await std::move(extraction);
        result = co_await movingWorker(candidate, folder);
    } catch (...) {
        // A catch block cannot contain co_await, so the exception is kept here and rethrown once
        // the folder has been removed.
        failure = std::current_exception();
    }
    auto cleanUp = whenFinished(QtConcurrent::run([folder] {
        // The error_code overload keeps a failed removal from hiding the result or the kept
        // exception. What remains is cleared when a package of the same name comes again.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }));
    co_await cleanUp;
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

namespace {

// The asset type text: from "meta", replaced by the one of "document" when present.
std::string assetTypeTextOf(const OrderedJson& descriptor) {
    const OrderedJson* block = nullptr;
    if (const auto meta = descriptor.find("meta"); meta != descriptor.end()) {
        block = &*meta;
    }
    // A "document" block wins as a whole: if it has no assetType, the one in "meta" is not used as
    // a fallback.
    if (const auto document = descriptor.find("document"); document != descriptor.end()) {
        block = &*document;
    }
    if (block == nullptr) {
        throw LWException("The descriptor has neither a \"meta\" nor a \"document\" block");
    }
    const AssetMetaBlock meta = AssetMetaBlock::fromJson(*block);
    // The raw text is returned because movingWorker compares strings; the parsed block only tells
    // whether the type is supported. A missing or non-string value appears as "null" in the error.
    const auto type = block->find("assetType");
    const std::string text = type != block->end() && type->is_string() ? type->get<std::string>() : "";
    if (!meta.assetType()) {
        throw LWException("Unsupported asset type: " + (text.empty() ? std::string("null") : quotedInput(text)));
    }
    return text;
}

}  // namespace

Task<InstallResult> ContentInstallService::movingWorker(DownloadedInstallCandidate candidate, fs::path folder) {
    Logger::instance().info(LogModule::installer, "Moving worker start");
    const std::string packageName = folder.stem().string();
    const std::vector<fs::path> files = containerFiles(folder);
    // Tested again on the unpacked files: the check before extraction sees names only and accepts
    // a tie, and this method can also be called directly with a folder.
    if (files.empty() || files.front().extension() != ".lwasset") {
        throw InvalidLWContainerException(folder.string());
    }
    const fs::path descriptorFile = files.front();
    const OrderedJson descriptor = readJsonFile(descriptorFile);
    const std::string assetType = assetTypeTextOf(descriptor);
    Logger::instance().info(LogModule::installer, "Installing asset type: " + quotedInput(assetType) +
                                                      ", AssetZipFile: " + quotedInput(packageName) +
                                                      ", lwassetFile: " + quotedInput(descriptorFile.string()));
    InstallResult result = InstallResult::unknown;
    if (assetType == "meta") {
        result = co_await m_metaAssetHandler.process(candidate, packageName, descriptorFile, files, descriptor);
    } else if (assetType != "unknown") {
        std::shared_ptr<IInstallWorker> worker;
        if (assetType == "global") {
            worker = m_workers.global;
        } else if (assetType == "music") {
            worker = m_workers.music;
        } else if (assetType == "local") {
            worker = m_workers.local;
        } else if (assetType == "sound") {
            worker = m_workers.sound;
        } else if (assetType == "preset") {
            worker = m_workers.preset;
        } else if (assetType == "skin") {
            worker = m_workers.skin;
        }
        // Reached by a type without a branch above as well as by a worker that was left unset;
        // either way it throws before a worker has run.
        if (!worker) {
            throw LWException("No install worker for asset type " + assetType);
        }
        result = co_await worker->install(candidate, packageName, descriptorFile, files);
        // The extra worker runs only after the main one has succeeded. Its result is dropped, but
        // an exception from it still fails the whole install. Meta packages do not pass here.
        if (m_workers.extra) {
            co_await m_workers.extra->install(candidate, packageName, descriptorFile, files);
        }
    }
    Logger::instance().info(LogModule::installer, "Moving worker end");
    co_return result;
}

Task<void> ContentInstallService::reset() {
    const fs::path root = m_extractionRoot;
    try {
        // This removes the folders of all packages, so it must not run while one is being
        // installed.
        auto removal = whenFinished(QtConcurrent::run([root] { fs::remove_all(root); }));
        co_await removal;
    } catch (const std::exception& error) {
        Logger::instance().error(LogModule::installer, "ContentInstallService reset:delete path:" + root.string() +
                                                           ", exception:" + error.what());
    }
}

Task<void> ContentInstallService::finalizeMapInstall() {
    if (m_workers.map) {
        co_await m_workers.map->finalizeInstall();
    }
}

Task<InstallResult> ContentInstallService::installStandaloneAlias(fs::path file) {
    // The cast also gives null when no extra worker is set, so both cases end in the same
    // exception.
    auto aliasWorker = std::dynamic_pointer_cast<IStandaloneAliasInstallWorker>(m_workers.extra);
    if (!aliasWorker) {
        throw LWException("The alias install worker cannot install a standalone .lwalias (" + file.string() + ")");
    }
    const InstallResult result = co_await aliasWorker->installStandaloneAlias(file);
    co_return result;
}

Task<std::optional<std::string>> ContentInstallService::resolveAliasProductionCodeViaVornQuery(std::int64_t aliasId) {
    co_await m_catalogueRefresh.awaitCatalogue();
    // Checked again after the wait, because a failed refresh ends the wait too. The caller gets no
    // value both for an unknown id and for a catalogue that is not loaded.
    if (m_metadata && m_metadata->isLoaded()) {
        if (std::optional<VornAliasMetadata> alias = m_metadata->aliasById(aliasId)) {
            co_return alias->aliasProductionCode;
        }
    }
    co_return std::nullopt;
}

namespace {

// Off the UI thread, and never more than a document's bound: the file is the user's.
QFuture<std::string> readPresetDocumentLater(const fs::path& file) {
    return QtConcurrent::run([file] { return PresetDocument::readFile(file); });
}

}  // namespace

Task<void> ContentInstallService::installUserPresetFromDocument(fs::path file) {
    QFuture<std::string> reading = readPresetDocumentLater(file);
    const std::string text = co_await whenFinished(reading);
    const OrderedJson document = parseJsonDocument(text);
    // The lookup uses this service while the upgrade is suspended, so the service must outlive the
    // install.
    PresetJsonUpgrader upgrader([this](std::int64_t id) { return resolveAliasProductionCodeViaVornQuery(id); });
    auto upgraded = co_await upgrader.upgrade(document);
    PresetData preset = PresetData::fromJson(upgraded.first);
    // The document does not carry the catalogue identity of the record it mirrors (a copy of
    // a factory preset keeps the factory's codes there): a record replaced by it keeps its own.
    if (const std::optional<PresetData> stored = co_await m_presetStore->read(preset.id().text())) {
        preset = preset.copyWith({.aliasProductionCode = stored->aliasProductionCode(),
                                  .assetVariantId = stored->assetVariantId(),
                                  .vornAssetVariantHash = stored->vornAssetVariantHash(),
                                  .vornAssetVariantProductionCode = stored->vornAssetVariantProductionCode()});
    }
    // Stored under the id inside the document, not the file name. It has to follow the read above,
    // which needs the old record to carry over its codes.
    co_await m_presetStore->create(preset.id().text(), preset);
}

namespace {
std::optional<std::int64_t> systemVolumeFreeBytes(const std::string& folder) {
    const QStorageInfo info(QString::fromStdString(folder));
    // Without this test an invalid volume would report a negative size as if it were free space.
    if (info.isValid() && info.isReady()) {
        return info.bytesAvailable();
    }
    return std::nullopt;
}

// Returned by reference so that setVolumeFreeBytes can replace the function in place.
VolumeFreeBytes& volumeFreeBytes() {
    static VolumeFreeBytes measure = systemVolumeFreeBytes;
    return measure;
}
}  // namespace

void setVolumeFreeBytes(VolumeFreeBytes measure) {
    // Calling an empty std::function throws, so an empty argument is turned into the system's own
    // measure.
    volumeFreeBytes() = measure ? std::move(measure) : VolumeFreeBytes(systemVolumeFreeBytes);
}

std::int64_t freeDiskSpaceMBForDownloads() {
    const std::string path = GlobalData::instance().filePaths.downloadPath;
    constexpr std::int64_t kMB = 1024 * 1024;
    // A download folder that is not set or does not exist yet goes to the system disk without a
    // warning; only a failed measurement is logged.
    if (!path.empty() && fs::exists(path)) {
        if (const std::optional<std::int64_t> free = volumeFreeBytes()(path)) {
            // Whole megabytes, rounded down: 5,000,000 bytes give 4, and anything under 1,048,576
            // gives 0, the same as an unknown size.
            return *free / kMB;
        }
        Logger::instance().warning(LogModule::filemanager, "Free disk space for \"" + path +
                                                               "\" failed, falling back to system disk: not available");
    }
    // The fallback goes through the replaceable measure too, so a replacement must also answer for
    // the root path.
    const std::optional<std::int64_t> root = volumeFreeBytes()(QStorageInfo::root().rootPath().toStdString());
    return root.value_or(0) / kMB;
}

// -- the one catalogue refresh of the preset upgrade ---------------------------------
struct CatalogueRefreshOnce::State {
    // The stage only moves forward. Since nothing returns it to notStarted, a failed refresh is
    // not repeated.
    enum class Stage { notStarted, running, finished };

    std::shared_ptr<IVornAssetMetadataService> metadata;
    Stage stage = Stage::notStarted;
    // Each waiter has its own completer: a completer wakes one waiter only.
    std::vector<Completer<bool>> waiting;
};

CatalogueRefreshOnce::CatalogueRefreshOnce(std::shared_ptr<IVornAssetMetadataService> metadata)
    : m_state(std::make_shared<State>()) {
    m_state->metadata = std::move(metadata);
}

Task<void> CatalogueRefreshOnce::awaitCatalogue() {
    const std::shared_ptr<State> state = m_state;
    // The loaded state is tested apart from the stage, as the catalogue may have been loaded by
    // other means than this refresh.
    if (!state->metadata || state->metadata->isLoaded() || state->stage == State::Stage::finished) {
        co_return;
    }
    Completer<bool> ended;
    // Queue first, then mark as running, then start: if the refresh ended before detach()
    // returned, a waiter added later would never be woken, and a later change to running would
    // overwrite finished. Of three early lookups, the first starts the refresh and all three are
    // woken by finish().
    state->waiting.push_back(ended);
    if (state->stage == State::Stage::notStarted) {
        state->stage = State::Stage::running;
        refresh(state).detach();
    }
    co_await ended;
}

// The detached task holds its own shared pointer, so the state survives even if the
// CatalogueRefreshOnce object is destroyed meanwhile.
Task<void> CatalogueRefreshOnce::refresh(std::shared_ptr<State> state) {
    try {
        co_await state->metadata->updateData();
    } catch (const TaskCancelled&) {
        // Cancellation must also release the waiters, or they would stay suspended; only then is
        // it passed on. This handler has to stand before the catch-all, which would swallow it.
        finish(*state);
        throw;
    } catch (...) {
        Logger::instance().warning(LogModule::installer, "Could not fetch VORN alias data for preset upgrade: " +
                                                             Error(std::current_exception()).text());
    }
    finish(*state);
}

void CatalogueRefreshOnce::finish(State& state) {
    // The stage is set and the list moved out before anyone is woken. A waiter that resumes at
    // once and asks again then returns immediately, and the vector being looped over does not
    // change.
    state.stage = State::Stage::finished;
    std::vector<Completer<bool>> waiting = std::move(state.waiting);
    state.waiting.clear();
    for (Completer<bool>& ended : waiting) {
        // The value says only that the refresh has ended, not that it succeeded.
        ended.complete(true);
    }
}

}  // namespace lw
