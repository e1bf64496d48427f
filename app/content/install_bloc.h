#pragma once

// The installation phase of a content update run: installs the downloaded packages one
// after another through the download variant of the content install service, keeps one
// task per package, waits for the user's confirmation when asked to, lets failed packages
// be retried or skipped, and at the end brings the universes in line with the installed
// presets. It also imports user preset documents: the whole user preset folder, or one
// shared preset document.
//
// Handlers run on the event thread as events arrive and may interleave at their waits,
// so every change is made to the state current at that moment.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "content/content_install_service.h"
#include "presets/alias_service.h"
#include "presets/universe_service.h"
#include "presets/user_preset_file_manager.h"
#include "services/bloc.h"
#include "services/lw_error.h"
#include "services/lw_invocation_location.h"

namespace lw {

inline constexpr const char* kInstallBlocLabel = "Bloc:InstallBloc";

struct InstallQueued {};
struct InstallStarted {};
struct InstallCompleted {};
// The display text of the unsuccessful result, or the exception that stopped the install.
struct InstallFailed {
    Error error;
};
using InstallTask = std::variant<InstallQueued, InstallStarted, InstallCompleted, InstallFailed>;

using InstallCandidatePtr = std::shared_ptr<DownloadedInstallCandidate>;
// Candidates by identity, in insertion order.
using InstallTasks = std::vector<std::pair<InstallCandidatePtr, InstallTask>>;

enum class InstallPhase { idle, confirmation, progress, completed, failed };
enum class InstallReason { install };

struct LocalInstallStatus {
    bool completed = false;
    std::string name;
    bool failed = false;
    std::string universe;
    std::string presetId;

    LocalInstallStatus copyWith(bool completed, std::string name, std::optional<bool> failed = std::nullopt,
                                std::optional<std::string> presetId = std::nullopt,
                                std::optional<std::string> universe = std::nullopt) const;
};

struct InstallBaseState : LWBaseState {
    explicit InstallBaseState(std::source_location where = std::source_location::current())
        : LWBaseState(kInstallBlocLabel, where) {}
};

struct InstallState : InstallBaseState {
    InstallState(InstallTasks tasks = {}, bool isConfirmed = false, LocalInstallStatus localInstall = {},
                 std::source_location where = std::source_location::current())
        : InstallBaseState(where),
          tasks(std::move(tasks)),
          isConfirmed(isConfirmed),
          localInstall(std::move(localInstall)) {}

    InstallPhase phase() const;
    std::shared_ptr<const InstallState> copyWith(std::optional<InstallTasks> tasks = std::nullopt,
                                                 std::optional<bool> isConfirmed = std::nullopt,
                                                 std::optional<LocalInstallStatus> localInstall = std::nullopt) const;

    InstallTasks tasks;
    bool isConfirmed = false;
    LocalInstallStatus localInstall;
};

using InstallStatePtr = std::shared_ptr<const InstallState>;

struct InstallEvent : LWBaseEvent {
    explicit InstallEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kInstallBlocLabel, where) {}
};

struct AddInstallCandidatesEvent : InstallEvent {
    AddInstallCandidatesEvent(std::vector<InstallCandidatePtr> candidates, bool start,
                              std::source_location where = std::source_location::current())
        : InstallEvent(where), candidates(std::move(candidates)), start(start) {}
    std::vector<InstallCandidatePtr> candidates;
    bool start;
};

struct StartInstallationEvent : InstallEvent {
    using InstallEvent::InstallEvent;
};
struct RetryInstallationsEvent : InstallEvent {
    using InstallEvent::InstallEvent;
};
struct SkipInstallationsEvent : InstallEvent {
    using InstallEvent::InstallEvent;
};
struct FinishInstallationEvent : InstallEvent {
    using InstallEvent::InstallEvent;
};
struct UserPresetInstallationEvent : InstallEvent {
    using InstallEvent::InstallEvent;
};
struct SharedPresetInstallationEvent : InstallEvent {
    SharedPresetInstallationEvent(std::string filePath, std::string presetName,
                                  std::source_location where = std::source_location::current())
        : InstallEvent(where), filePath(std::move(filePath)), presetName(std::move(presetName)) {}
    std::string filePath;
    std::string presetName;
};

class InstallBloc : public Bloc<InstallStatePtr> {
public:
    // `temporaryFolder`: where a shared preset is copied before it is read; per user (the
    // application's cache folder by default), never a folder other users can write to.
    // `devLog` writes a line to the developers' log of the content update run (the update
    // layer above owns that log); none writes nothing.
    InstallBloc(std::shared_ptr<IAliasService> aliasService, std::shared_ptr<IContentInstallService> downloadService,
                std::shared_ptr<IContentInstallService> importService, std::shared_ptr<UniverseService> universeService,
                std::shared_ptr<IUserPresetFileManager> userPresetFileManager,
                std::filesystem::path temporaryFolder = {}, std::function<void(std::string)> devLog = {});

    void close();

private:
    Task<void> onAddInstallCandidates(const AddInstallCandidatesEvent& event, Emit& emit);
    Task<void> onStartInstallation(Emit& emit);
    Task<void> onRetryInstallation(Emit& emit);
    Task<void> onSkipInstallation(Emit& emit);
    Task<void> onFinishInstallation(Emit& emit);
    Task<void> onUserPresetInstallation();
    Task<void> onSharedPresetInstallationEvent(const SharedPresetInstallationEvent& event, Emit& emit);
    Task<void> performInstallation(InstallCandidatePtr candidate);
    void emitTask(Emit& emit, const InstallCandidatePtr& candidate, InstallTask task);

    std::shared_ptr<IAliasService> m_aliasService;
    std::shared_ptr<IContentInstallService> m_downloadService;
    std::shared_ptr<IContentInstallService> m_importService;
    std::shared_ptr<UniverseService> m_universeService;
    std::shared_ptr<IUserPresetFileManager> m_userPresetFileManager;
    std::filesystem::path m_temporaryFolder;
    std::function<void(std::string)> m_devLog;
};

}  // namespace lw
