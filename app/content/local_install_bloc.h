#pragma once

// The private import: imports the candidates one after another through the import variant
// of the content install service, keeps one task per candidate, lets failed candidates be
// retried or skipped, and after each pass stores the private music maps and links the
// imported aliases into the catalogue. Its events and states carry no creation place.

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "content/content_install_service.h"
#include "content/install_bloc.h"
#include "content/local_service.h"
#include "content/private_import_journal.h"
#include "presets/alias_service.h"
#include "services/bloc.h"
#include "services/lw_error.h"

namespace lw {

struct LocalInstallQueued {};
struct LocalInstallStarted {};
struct LocalInstallCompleted {};
struct LocalInstallFailed {
    Error error;
};
using LocalInstallTask =
    std::variant<LocalInstallQueued, LocalInstallStarted, LocalInstallCompleted, LocalInstallFailed>;
using LocalInstallTasks = std::vector<std::pair<LocalCandidatePtr, LocalInstallTask>>;

struct LocalInstallState {
    LocalInstallTasks localTasks;
    std::vector<AliasModel> installedAliasModels;

    InstallPhase phase() const;
    std::shared_ptr<const LocalInstallState> copyWith(
        std::optional<LocalInstallTasks> localTasks = std::nullopt,
        std::optional<std::vector<AliasModel>> installedAliasModels = std::nullopt) const;
    std::string toString() const;
};

using LocalInstallStatePtr = std::shared_ptr<const LocalInstallState>;

struct LocalInstallEvent {
    virtual ~LocalInstallEvent() = default;
};
struct LocalStartInstallationEvent : LocalInstallEvent {
    explicit LocalStartInstallationEvent(std::vector<LocalCandidatePtr> candidates)
        : candidates(std::move(candidates)) {}
    std::vector<LocalCandidatePtr> candidates;
};
struct LocalRetryInstallationsEvent : LocalInstallEvent {};
struct LocalSkipInstallationsEvent : LocalInstallEvent {};
struct LocalFinishInstallationEvent : LocalInstallEvent {};

// The end of one import pass (after the maps were stored and the aliases linked); the
// error of the finishing steps when they failed.
struct LocalImportPassEnd {
    std::optional<Error> error;
};

class LocalInstallBloc : public Bloc<LocalInstallStatePtr> {
public:
    // With a journal file, each pass is recorded there until it has ended.
    LocalInstallBloc(std::shared_ptr<IAliasService> aliasService, std::shared_ptr<IContentInstallService> importService,
                     std::filesystem::path journalFile = {});

    void close();
    Stream<LocalImportPassEnd>& passEnded() { return m_passEnded; }

private:
    Task<void> onStart(const LocalStartInstallationEvent& event, Emit& emit);
    Task<void> onRetry(Emit& emit);
    Task<void> onSkip(Emit& emit);
    Task<void> onFinish(Emit& emit);
    Task<void> processQueuedCandidates(Emit& emit);
    Task<void> performImport(LocalCandidatePtr candidate);
    void emitTask(Emit& emit, const LocalCandidatePtr& candidate, LocalInstallTask task);

    std::shared_ptr<IAliasService> m_aliasService;
    std::shared_ptr<IContentInstallService> m_importService;
    std::filesystem::path m_journalFile;
    Stream<LocalImportPassEnd> m_passEnded;
};

}  // namespace lw
