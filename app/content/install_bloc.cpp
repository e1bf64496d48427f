/*
 * Turns installation events into handler coroutines that work through a list of candidate tasks
 * and publish task changes as new InstallState objects. Adding fills the list, starting installs
 * the queued candidates in order, and retry, skip and finish requeue, drop or clear entries.
 * performInstallation writes its result into the shared candidate object, from which
 * onStartInstallation picks the next task state. Preset imports run beside this list: the folder
 * import only reports errors, while the shared import also updates localInstall.
 */
#include "content/install_bloc.h"

#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "content/install_workers.h"
#include "content/lw_file_utils.h"
#include "model/lw_alias_tag.h"
#include "model/preset_data.h"
#include "services/app_paths.h"
#include "services/json_document.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/own_files.h"
#include "services/uuid_value.h"

namespace lw {

namespace fs = std::filesystem;

// completed and name are always overwritten; for the other fields nullopt means that the earlier
// value stays.
LocalInstallStatus LocalInstallStatus::copyWith(bool completed, std::string name, std::optional<bool> failed,
                                                std::optional<std::string> presetId,
                                                std::optional<std::string> universe) const {
    LocalInstallStatus next = *this;
    next.completed = completed;
    next.name = std::move(name);
    if (failed) {
        next.failed = *failed;
    }
    if (presetId) {
        next.presetId = std::move(*presetId);
    }
    if (universe) {
        next.universe = std::move(*universe);
    }
    return next;
}

// The order of the tests decides mixed lists. Confirmed tasks of Completed, Failed and Queued give
// progress; once the queued one completes the phase is failed, and once the failed one is skipped
// it is completed.
InstallPhase InstallState::phase() const {
    bool active = false;
    bool failing = false;
    bool allDone = !tasks.empty();
    for (const auto& [candidate, task] : tasks) {
        active = active || std::holds_alternative<InstallStarted>(task) || std::holds_alternative<InstallQueued>(task);
        failing = failing || std::holds_alternative<InstallFailed>(task);
        allDone =
            allDone && (std::holds_alternative<InstallCompleted>(task) || std::holds_alternative<InstallFailed>(task));
    }
    if (!tasks.empty() && !isConfirmed) {
        return InstallPhase::confirmation;
    }
    if (active) {
        return InstallPhase::progress;
    }
    if (failing) {
        return InstallPhase::failed;
    }
    // An empty list counts as completed while isConfirmed is still set, for example after the only
    // task failed and was skipped. Without the flag an empty list is idle.
    if (allDone || isConfirmed) {
        return InstallPhase::completed;
    }
    return InstallPhase::idle;
}

// nullopt keeps a field, whereas an empty InstallTasks replaces the list, which
// onFinishInstallation uses to clear it. The current object stays unchanged for whoever still
// holds it.
InstallStatePtr InstallState::copyWith(std::optional<InstallTasks> nextTasks, std::optional<bool> nextConfirmed,
                                       std::optional<LocalInstallStatus> nextLocalInstall) const {
    return std::make_shared<const InstallState>(nextTasks ? std::move(*nextTasks) : tasks,
                                                nextConfirmed.value_or(isConfirmed),
                                                nextLocalInstall ? std::move(*nextLocalInstall) : localInstall);
}

InstallBloc::InstallBloc(std::shared_ptr<IAliasService> aliasService,
                         std::shared_ptr<IContentInstallService> downloadService,
                         std::shared_ptr<IContentInstallService> importService,
                         std::shared_ptr<UniverseService> universeService,
                         std::shared_ptr<IUserPresetFileManager> userPresetFileManager, fs::path temporaryFolder,
                         std::function<void(std::string)> devLog)
    : Bloc(std::make_shared<const InstallState>()),
      m_aliasService(std::move(aliasService)),
      m_downloadService(std::move(downloadService)),
      m_importService(std::move(importService)),
      m_universeService(std::move(universeService)),
      m_userPresetFileManager(std::move(userPresetFileManager)),
      m_temporaryFolder(temporaryFolder.empty() ? AppPaths::getApplicationCacheDirectory() / "shared_presets"
                                                : std::move(temporaryFolder)),
      m_devLog(std::move(devLog)) {
    on<AddInstallCandidatesEvent>(
        [this](const AddInstallCandidatesEvent& event, Emit& emit) { return onAddInstallCandidates(event, emit); });
    on<StartInstallationEvent>([this](const StartInstallationEvent&, Emit& emit) { return onStartInstallation(emit); });
    on<RetryInstallationsEvent>(
        [this](const RetryInstallationsEvent&, Emit& emit) { return onRetryInstallation(emit); });
    on<SkipInstallationsEvent>([this](const SkipInstallationsEvent&, Emit& emit) { return onSkipInstallation(emit); });
    on<FinishInstallationEvent>(
        [this](const FinishInstallationEvent&, Emit& emit) { return onFinishInstallation(emit); });
    on<UserPresetInstallationEvent>(
        [this](const UserPresetInstallationEvent&, Emit&) { return onUserPresetInstallation(); });
    on<SharedPresetInstallationEvent>([this](const SharedPresetInstallationEvent& event, Emit& emit) {
        return onSharedPresetInstallationEvent(event, emit);
    });
}

void InstallBloc::close() { lifetime().token()->cancel(); }

// Changes the entry in a copy of the current list and emits that copy. Candidates are matched by
// pointer, not by content; one that has left the list since its install began changes no entry.
void InstallBloc::emitTask(Emit& emit, const InstallCandidatePtr& candidate, InstallTask task) {
    InstallTasks tasks = state()->tasks;
    for (auto& [kept, keptTask] : tasks) {
        if (kept == candidate) {
            keptTask = std::move(task);
        }
    }
    emit(state()->copyWith(std::move(tasks)));
}

// Replaces the whole list; earlier tasks are not kept. start also becomes isConfirmed: with true a
// filled list goes straight to progress, with false it rests in the confirmation phase until a
// StartInstallationEvent arrives.
Task<void> InstallBloc::onAddInstallCandidates(const AddInstallCandidatesEvent& event, Emit& emit) {
    InstallTasks tasks;
    for (const InstallCandidatePtr& candidate : event.candidates) {
        tasks.emplace_back(candidate, InstallQueued{});
    }
    emit(state()->copyWith(std::move(tasks), event.start));
    if (event.start) {
        add(StartInstallationEvent());
    }
    co_return;
}

// Installs the tasks that are queued when it starts, one after another. They are collected first
// because the list can change during the waits; anything queued later needs its own start event.
Task<void> InstallBloc::onStartInstallation(Emit& emit) {
    Logger& log = Logger::instance();
    std::vector<InstallCandidatePtr> queued;
    for (const auto& [candidate, task] : state()->tasks) {
        if (std::holds_alternative<InstallQueued>(task)) {
            queued.push_back(candidate);
        }
    }
    log.info(LogModule::installer, "_onStartInstallation Start installing");
    if (m_devLog) {
        m_devLog("Start installing ...");
    }
    // Returns before the confirmation, reset and finalize steps, so a start without queued tasks
    // leaves the state as it is.
    if (queued.empty()) {
        log.info(LogModule::installer, "_onStartInstallation Nothing found to install");
        co_return;
    }
    if (!state()->isConfirmed) {
        log.info(LogModule::installer, "_onStartInstallation Confirm installing");
        emit(state()->copyWith(std::nullopt, true));
    }
    log.info(LogModule::installer, "_onStartInstallation Reset install worker");
    co_await m_downloadService->reset();
    for (const InstallCandidatePtr& candidate : queued) {
        emitTask(emit, candidate, InstallStarted{});
        log.info(LogModule::installer, "----------------------------------");
        log.info(LogModule::installer,
                 "Installing asset : " + (candidate->aliasModel ? candidate->aliasModel->toString() : "null"));
        std::exception_ptr failure;
        try {
            co_await performInstallation(candidate);
        } catch (const TaskCancelled&) {
            // Cancellation ends the run here: the task stays at InstallStarted and
            // finalizeMapInstall is not reached. Other exceptions only mark their own task as
            // failed, and the loop goes on.
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            LWExceptionHandler::instance().reportError(Error(failure), "Asset not installed");
            emitTask(emit, candidate, InstallFailed{Error(failure)});
            continue;
        }
        // repaired counts as success too, but performInstallation creates an alias only for
        // installed, hence the check of installedAlias. Any other result becomes a failed task
        // with its display text, without an exception.
        if (candidate->result == InstallResult::installed || candidate->result == InstallResult::repaired) {
            if (candidate->installedAlias) {
                log.info(LogModule::installer, "Asset installed: " + candidate->installedAlias->toString());
            } else {
                log.info(LogModule::installer,
                         "_onStartInstallation no alias installed for " +
                             (candidate->aliasModel ? candidate->aliasModel->toString() : "null"));
            }
            emitTask(emit, candidate, InstallCompleted{});
        } else {
            emitTask(emit, candidate, InstallFailed{Error(installResultDisplayText(candidate->result))});
        }
    }
    log.info(LogModule::installer, "_onStartInstallation finalize all workers (lwmaps)");
    co_await m_downloadService->finalizeMapInstall();
}

// The alias model and the variant's hash and id are saved before the package is extracted, and the
// alias is created only after the result installed. The pointer is taken by value, so the
// coroutine keeps the candidate alive during its waits. Exceptions go to onStartInstallation.
Task<void> InstallBloc::performInstallation(InstallCandidatePtr candidate) {
    const std::int64_t variantId = candidate->downloadLink ? candidate->downloadLink->assetVariantId : 0;
    const std::string hash = candidate->downloadLink ? candidate->downloadLink->hash : std::string();
    // Checked before the first save, so a candidate without an alias model leaves nothing behind
    // in the alias service.
    if (!candidate->aliasModel) {
        throw LWException("Install candidate has no alias model: " + candidate->filePath.string());
    }
    std::vector<AliasModel> models = {*candidate->aliasModel};
    co_await m_aliasService->saveDownloadedOwnedAliasModels(std::move(models));
    co_await m_aliasService->saveDownloadedAssetVariantFileHashAndId(hash, variantId);
    DownloadedInstallCandidate copy = *candidate;
    candidate->result = co_await m_downloadService->extractAndMovingWorker(std::move(copy));
    if (candidate->result == InstallResult::installed) {
        AliasModel model = *candidate->aliasModel;
        candidate->installedAlias = co_await m_aliasService->createAndAddAlias(std::move(model));
    }
}

// Puts failed tasks back to queued and leaves the others alone, so finished packages are not
// installed again. isConfirmed keeps its value, and no second confirmation is asked for.
Task<void> InstallBloc::onRetryInstallation(Emit& emit) {
    InstallTasks tasks = state()->tasks;
    bool requeued = false;
    for (auto& [candidate, task] : tasks) {
        if (std::holds_alternative<InstallFailed>(task)) {
            task = InstallQueued{};
            requeued = true;
        }
    }
    emit(state()->copyWith(std::move(tasks)));
    if (requeued) {
        add(StartInstallationEvent());
    }
    co_return;
}

// Drops the failed entries only. A confirmed list of Completed and Failed shrinks to Completed,
// which moves the phase from failed to completed.
Task<void> InstallBloc::onSkipInstallation(Emit& emit) {
    InstallTasks tasks;
    for (const auto& entry : state()->tasks) {
        if (!std::holds_alternative<InstallFailed>(entry.second)) {
            tasks.push_back(entry);
        }
    }
    emit(state()->copyWith(std::move(tasks)));
    co_return;
}

// The tasks are cleared last, so an exception from an earlier step leaves them in place. The empty
// list and the cleared flag together bring the phase back to idle.
Task<void> InstallBloc::onFinishInstallation(Emit& emit) {
    const std::vector<Alias> aliases = co_await m_aliasService->getAllAliases();
    std::vector<std::string> codes;
    for (const Alias& alias : aliases) {
        codes.push_back(alias.model().aliasProductionCode());
    }
    co_await m_universeService->createAllUniverses(std::move(codes));
    co_await m_aliasService->clearDownloadedOwnedAliasModels();
    co_await m_aliasService->clearImportedOwnedAliasModels();
    emit(state()->copyWith(InstallTasks{}, false));
}

// Installs in sorted path order, since a directory listing promises none. The suffix test is
// case-sensitive. A document that fails is reported and the remaining ones still get their turn.
Task<void> InstallBloc::onUserPresetInstallation() {
    std::vector<fs::path> documents;
    for (const fs::path& file : DirectoryExtension::getSubFiles(m_userPresetFileManager->rootDirectory())) {
        if (file.string().ends_with(".lwpreset")) {
            documents.push_back(file);
        }
    }
    std::sort(documents.begin(), documents.end());
    for (const fs::path& document : documents) {
        std::exception_ptr failure;
        try {
            co_await m_downloadService->installUserPresetFromDocument(document);
        } catch (const TaskCancelled&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            LWExceptionHandler::instance().reportError(Error(failure),
                                                       "Failed to install user preset from " + document.string());
        }
    }
}

namespace {

// A percent-encoded path or file URI as a plain file path.
fs::path incomingPresetPath(const std::string& path) {
    const QString decoded = QUrl::fromPercentEncoding(QByteArray::fromStdString(path));
    if (decoded.startsWith("file://")) {
        return QUrl(decoded, QUrl::TolerantMode).toLocalFile().toStdString();
    }
    return decoded.toStdString();
}

// Returns the fallback when preset is not an object, tags is not an array or no universe tag is
// found. Array items that are not strings are left out: ["a", 3] passes on just "a".
std::string universeOf(const OrderedJson& document, const std::string& fallback) {
    const auto preset = document.find("preset");
    if (preset == document.end() || !preset->is_object()) {
        return fallback;
    }
    const auto tags = preset->find("tags");
    if (tags == preset->end() || !tags->is_array()) {
        return fallback;
    }
    std::vector<std::string> texts;
    for (const OrderedJson& tag : *tags) {
        if (tag.is_string()) {
            texts.push_back(tag.get<std::string>());
        }
    }
    LWAliasTagDiagnosticData diagnostics;
    diagnostics.aliasId = -1;
    diagnostics.data = "Local Preset installation";
    const LWAliasTagItemList list = LWAliasTagHandler::instance().parseTags({texts, diagnostics});
    return LWAliasTagGetter(list).getUniverseTagValue(fallback, false).value_or(fallback);
}

}  // namespace

// Works in stages: copy to the temporary folder, write the new name and id into that copy, place
// it in the user preset folder, then install it from there. The edits go into the copy, not into
// the file the user was sent.
Task<void> InstallBloc::onSharedPresetInstallationEvent(const SharedPresetInstallationEvent& event, Emit& emit) {
    const std::string name = event.presetName;
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const fs::path temporary = m_temporaryFolder / (std::to_string(millis) + ".preset");
    // The document placed in the user preset folder, until the database holds its preset:
    // a document whose install failed would come back as a preset at the next empty start.
    std::optional<fs::path> placed;
    std::exception_ptr failure;
    try {
        const fs::path source = incomingPresetPath(event.filePath);
        if (!fs::exists(source)) {
            LWExceptionHandler::instance().reportError(Error("Preset file not found: " + source.string()));
        }
        const fs::path folder = m_temporaryFolder;
        // The file work runs on a pool thread. The lambda captures copies, so it does not depend
        // on the coroutine's variables while it runs.
        auto copy = whenFinished(QtConcurrent::run([source, folder, temporary] {
            // Refused by its size before a byte is copied: the copy is read whole next.
            if (!fs::is_regular_file(source)) {
                throw std::runtime_error("The preset file " + source.string() + " is not a regular file");
            }
            if (fs::file_size(source) > PresetDocument::maxBytes) {
                throw std::runtime_error("The preset file " + source.string() + " is larger than " +
                                         std::to_string(PresetDocument::maxBytes) + " bytes");
            }
            fs::create_directories(folder);
            // Limits the folder to its owner, also when it already existed with wider permissions.
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
            if (const std::optional<std::string> error = OwnFiles::copyOver(source, temporary)) {
                throw std::runtime_error(*error);
            }
        }));
        co_await copy;
        OrderedJson document = parseJsonDocument(PresetDocument::readFile(temporary));
        // at throws when the document has no preset. The reference points into document, so the
        // two assignments below show up in document.dump.
        OrderedJson& preset = document.at("preset");
        // The new id replaces the one in the document and also names the file, so importing the
        // same document twice gives two files instead of overwriting the first.
        const std::string id = UuidValue::generateTimeBased().text();
        preset["defaultDisplayName"] = name;
        preset["id"] = id;
        if (const std::optional<std::string> error = OwnFiles::replace(temporary, document.dump(2))) {
            throw std::runtime_error(*error);
        }
        const std::string documentName = id + ".lwpreset";
        const fs::path target = m_userPresetFileManager->rootDirectory() / documentName;
        auto place = whenFinished(QtConcurrent::run([temporary, target] {
            fs::create_directories(target.parent_path());
            if (const std::optional<std::string> error = OwnFiles::copyOver(temporary, target)) {
                throw std::runtime_error(*error);
            }
        }));
        // Set before the wait, so a copy that fails partway is removed as well.
        placed = target;
        co_await place;
        const std::string universe = universeOf(document, "Unknown");
        co_await m_importService->installUserPresetFromDocument(target);
        // From here the file belongs to the installed preset, and the removal at the end passes it
        // over.
        placed.reset();
        Logger::instance().at(*this).info(LogModule::installer, "Preset installed: " + documentName);
        emit(state()->copyWith(std::nullopt, std::nullopt,
                               state()->localInstall.copyWith(true, name, std::nullopt, id, universe)));
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        LWExceptionHandler::instance().reportError(Error(failure));
        Logger::instance().error(LogModule::installer, "Preset-Import failed: " + Error(failure).text() + "\n");
        emit(state()->copyWith(std::nullopt, std::nullopt, state()->localInstall.copyWith(false, name, true)));
    }
    // The error_code overload keeps a failed removal from throwing after the outcome has been
    // emitted. A temporary file that was never created is no error either.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    if (placed) {
        fs::remove(*placed, ignored);
    }
}

}  // namespace lw
