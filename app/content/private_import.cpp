#include "content/private_import.h"

#include "services/logger.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

PrivateImportProgress progressOf(const LocalInstallState& state) {
    PrivateImportProgress progress;
    progress.total = state.localTasks.size();
    for (const auto& [candidate, task] : state.localTasks) {
        if (std::holds_alternative<LocalInstallCompleted>(task) || std::holds_alternative<LocalInstallFailed>(task)) {
            ++progress.finished;
        } else if (std::holds_alternative<LocalInstallStarted>(task)) {
            progress.current = candidate->path;
        }
    }
    return progress;
}

}  // namespace

Task<PrivateImportReport> importPrivateInstallFolder(LocalService& local, LocalInstallBloc& bloc,
                                                     PrivateImportProgressCallback onProgress, bool finish) {
    const std::vector<LocalCandidatePtr> candidates = co_await local.collectPrivateInstallCandidates();
    Logger::instance().info(LogModule::installer,
                            "Private import of " + std::to_string(candidates.size()) + " file(s) started");
    Subscription progress;
    if (onProgress) {
        progress = bloc.stream().listen([onProgress](const LocalInstallStatePtr& state) {
            if (!state->localTasks.empty()) {
                onProgress(progressOf(*state));
            }
        });
    }
    Task<LocalImportPassEnd> ended = bloc.passEnded().firstWhere([](const LocalImportPassEnd&) { return true; });
    bloc.add(LocalStartInstallationEvent(candidates));
    const LocalImportPassEnd end = co_await std::move(ended);

    PrivateImportReport report;
    report.total = candidates.size();
    for (const auto& [candidate, task] : bloc.state()->localTasks) {
        if (const auto* failed = std::get_if<LocalInstallFailed>(&task)) {
            report.failed.emplace_back(candidate->path, failed->error.toString());
        } else if (std::holds_alternative<LocalInstallCompleted>(task)) {
            report.imported.push_back(candidate->path);
        }
    }
    report.installedAliasModels = bloc.state()->installedAliasModels;
    if (end.error) {
        report.finishError = end.error->toString();
    }
    Logger::instance().info(LogModule::installer, "Private import done: " + std::to_string(report.imported.size()) +
                                                      " imported, " + std::to_string(report.failed.size()) +
                                                      " failed, " + std::to_string(report.installedAliasModels.size()) +
                                                      " aliases linked");
    if (finish) {
        Task<LocalInstallStatePtr> idle =
            bloc.stream().firstWhere([](const LocalInstallStatePtr& state) { return state->localTasks.empty(); });
        bloc.add(LocalFinishInstallationEvent());
        co_await std::move(idle);
    }
    co_return report;
}

Task<PrivateImportReport> importPrivateFolder(ContentInstallDependencies deps, fs::path folder,
                                              PrivateImportProgressCallback onProgress) {
    auto folderManager = std::make_shared<LocalInstallFileManager>(std::move(folder));
    deps.privateInstallFolder = folderManager;
    std::shared_ptr<IAliasService> aliasService = deps.aliasService;
    std::shared_ptr<ContentInstallService> service =
        ContentInstallServiceFactory::createImportContentInstallService(deps);
    LocalService local(folderManager);
    LocalInstallBloc bloc(aliasService, service);
    PrivateImportReport report = co_await importPrivateInstallFolder(local, bloc, std::move(onProgress));
    co_await service->reset();
    bloc.close();
    co_return report;
}

}  // namespace lw
