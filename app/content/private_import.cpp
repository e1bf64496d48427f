/*
 * Runs private imports: importPrivateCandidates feeds candidates to a LocalInstallBloc, waits for
 * the pass to end and turns the holder's state into a report. importPrivateInstallFolder uses a
 * holder it is given, while importPrivateFolder builds its own service and holder and tears them
 * down afterwards. finishInterruptedPrivateImport reads the folder's journal, has a resume planned
 * from it, and ends either in that resume or in a fresh import of the folder. copyDemoPackages
 * stands apart and only copies files.
 */
#include "content/private_import.h"

#include <QtConcurrent/QtConcurrentRun>

#include "services/logger.h"
#include "services/lw_error.h"
#include "services/lw_exceptions.h"
#include "services/own_files.h"
#include "services/util.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

// Recounts the whole task map on each call, so nothing has to be kept between states. Failures
// count as finished: with one task completed, one failed and one started, this gives 2 of 3 and
// the path of the started one. If several are started, the last in map order is shown.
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

// The holder is taken by reference and used after each suspension, so the caller must keep it
// alive until the task has ended.
Task<PrivateImportReport> importPrivateCandidates(std::vector<LocalCandidatePtr> candidates, LocalInstallBloc& bloc,
                                                  PrivateImportProgressCallback onProgress, bool finish) {
    Logger::instance().info(LogModule::installer,
                            "Private import of " + std::to_string(candidates.size()) + " file(s) started");
    Subscription progress;
    if (onProgress) {
        progress = bloc.stream().listen([onProgress](const LocalInstallStatePtr& state) {
            // Without tasks there is no pass to report on; the finishing event below empties the
            // map too, and would otherwise show up as 0 of 0.
            if (!state->localTasks.empty()) {
                onProgress(progressOf(*state));
            }
        });
    }
    // The wait is set up before the event is added, so that a pass that ends at once is not
    // missed.
    Task<LocalImportPassEnd> ended = bloc.passEnded().firstWhere([](const LocalImportPassEnd&) { return true; });
    // Passed without a move, since the report's total still reads the size of the list.
    bloc.add(LocalStartInstallationEvent(candidates));
    const LocalImportPassEnd end = co_await std::move(ended);

    PrivateImportReport report;
    report.total = candidates.size();
    // Read before the finishing event, which empties this map. A task that is neither completed
    // nor failed lands in neither list, so the two may add up to less than the total.
    for (const auto& [candidate, task] : bloc.state()->localTasks) {
        if (const auto* failed = std::get_if<LocalInstallFailed>(&task)) {
            report.failed.emplace_back(candidate->path, failed->error.toString());
        } else if (std::holds_alternative<LocalInstallCompleted>(task)) {
            report.imported.push_back(candidate->path);
        }
    }
    report.installedAliasModels = bloc.state()->installedAliasModels;
    // An error of the pass itself, apart from those of single candidates: it makes succeeded()
    // false even when every candidate was imported.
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

}  // namespace

DemoPackagesCopy copyDemoPackages(const fs::path& packages, const fs::path& folder) {
    DemoPackagesCopy copy;
    std::error_code error;
    // The error_code forms keep a listing failure from throwing; it ends the loop and stays in
    // `error` for the check below. Subfolders are not entered.
    for (auto it = fs::directory_iterator(packages, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        // A code of its own, so that an entry whose type cannot be read is skipped without ending
        // the loop.
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        const fs::path target = folder / it->path().filename();
        if (const std::optional<std::string> failure = OwnFiles::copyOver(it->path(), target)) {
            Logger::instance().warning(LogModule::installer, "Demo package not copied: " + *failure);
            copy.failed.emplace_back(it->path(), *failure);
            continue;
        }
        copy.copied.push_back(target);
        Util::testPausePoint("demo-package-copied");
    }
    // Files copied before the listing broke off stay in `copied`; the folder itself goes among the
    // failures so that a partial copy does not pass for a whole one.
    if (error) {
        Logger::instance().warning(LogModule::installer,
                                   "Demo packages not all listed in " + packages.string() + ": " + error.message());
        copy.failed.emplace_back(packages, "not all listed: " + error.message());
    }
    return copy;
}

Task<PrivateImportReport> importPrivateInstallFolder(LocalService& local, LocalInstallBloc& bloc,
                                                     PrivateImportProgressCallback onProgress, bool finish) {
    std::vector<LocalCandidatePtr> candidates = co_await local.collectPrivateInstallCandidates();
    co_return co_await importPrivateCandidates(std::move(candidates), bloc, std::move(onProgress), finish);
}

Task<PrivateImportReport> importPrivateFolder(ContentInstallDependencies deps, fs::path folder,
                                              PrivateImportProgressCallback onProgress,
                                              std::optional<std::vector<fs::path>> candidates) {
    // Taken first, because the next line moves `folder` away.
    const fs::path journal = PrivateImportJournal::fileIn(folder);
    auto folderManager = std::make_shared<LocalInstallFileManager>(std::move(folder));
    deps.privateInstallFolder = folderManager;
    std::shared_ptr<IAliasService> aliasService = deps.aliasService;
    std::shared_ptr<ContentInstallService> service =
        ContentInstallServiceFactory::createImportContentInstallService(deps);
    LocalInstallBloc bloc(aliasService, service, journal);
    std::vector<LocalCandidatePtr> chosen;
    // An absent list means a scan, but a list that is present and empty imports nothing. Paths
    // given here are not checked against a scan; planPrivateImportResume has done that for the
    // ones it returns.
    if (candidates) {
        for (fs::path& path : *candidates) {
            chosen.push_back(std::make_shared<LocalCandidate>(LocalCandidate{std::move(path), InstallReason::install}));
        }
    } else {
        LocalService local(folderManager);
        chosen = co_await local.collectPrivateInstallCandidates();
    }
    // Finishing is always on here: the holder must be idle again before the service is reset and
    // the holder closed.
    PrivateImportReport report = co_await importPrivateCandidates(std::move(chosen), bloc, std::move(onProgress), true);
    co_await service->reset();
    bloc.close();
    co_return report;
}

Task<std::optional<PrivateImportReport>> finishInterruptedPrivateImport(ContentInstallDependencies deps,
                                                                        fs::path folder,
                                                                        std::optional<fs::path> ownDemoPackages,
                                                                        DemoPackagesImport importDemo) {
    const fs::path file = PrivateImportJournal::fileIn(folder);
    std::optional<PrivateImportJournal> journal = co_await PrivateImportJournal::read(file);
    // An unreadable journal goes on even without importDemo, though it may hold a demo folder (one
    // with a valid "demoPackages" but a malformed "candidates" does): its plan is a fresh import,
    // which needs no importDemo. A readable demo journal is left in place.
    if (!journal || (journal->demoPackages && !journal->unreadable && !importDemo)) {
        co_return std::nullopt;
    }
    // Planning lists folders and resolves paths, so it runs on a worker, with its own copies of
    // what it needs.
    QFuture<PrivateImportResume> planning = QtConcurrent::run([journal = *journal, folder, ownDemoPackages] {
        return planPrivateImportResume(journal, folder, ownDemoPackages);
    });
    PrivateImportResume resume = co_await whenFinished(planning);

    std::optional<PrivateImportReport> report;
    // Carries the exception out of the handler, since a coroutine cannot co_await inside a catch
    // block and the steps after a failure do.
    std::exception_ptr failure;
    try {
        switch (resume.action) {
            case PrivateImportResume::Action::nothing:
            case PrivateImportResume::Action::importCandidates:
                Logger::instance().info(
                    LogModule::installer,
                    "Finishing an interrupted private import: " + std::to_string(resume.candidates.size()) + " of " +
                        std::to_string(resume.named) + " file(s) are still there");
                if (resume.candidates.empty()) {
                    // An empty report rather than none: the caller can tell that a journal was
                    // dealt with.
                    report = PrivateImportReport{};
                } else {
                    // `deps` is copied, not moved, because the fresh import below needs it if this
                    // one throws.
                    report = co_await importPrivateFolder(deps, folder, {}, std::move(resume.candidates));
                }
                break;
            case PrivateImportResume::Action::importDemoPackages:
                Logger::instance().info(
                    LogModule::installer,
                    "The demo universe import did not end: importing it again from " + resume.demoPackages.string());
                // importDemo is set here: the check at the top returned for a readable demo
                // journal without it, and an unreadable one is never planned as a demo import.
                report = co_await importDemo(resume.demoPackages);
                break;
            case PrivateImportResume::Action::importAfresh: break;
        }
    } catch (const TaskCancelled&) {
        // Cancelling leaves before the journal is removed, so the next start finds it again.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed resume joins the path of a journal that was not followed.
    if (failure) {
        resume.action = PrivateImportResume::Action::importAfresh;
        resume.reason = "it could not be finished: " + Error(failure).toString();
    }
    // A pass whose finishing steps failed keeps its journal; the next start is not to try
    // again for ever.
    co_await PrivateImportJournal::remove(file);
    if (resume.action != PrivateImportResume::Action::importAfresh) {
        co_return report;
    }
    Logger::instance().warning(LogModule::installer, "Private import journal not followed: " + resume.reason +
                                                         "; importing the private install folder afresh");
    report = co_await importPrivateFolder(std::move(deps), folder);
    // The fresh import's holder keeps a journal of its own in the same place, which remains if its
    // finishing steps failed.
    co_await PrivateImportJournal::remove(file);
    co_return report;
}

}  // namespace lw
