#pragma once

// Demo mode: a demo account and a content selection that a demo link carries. Entering it
// sets the account in use aside (secure store), stores the link's selection
// (preferences) and plans the demo account's content; the state survives a restart.
// Leaving it only clears the switch: logging the previous account back in is the quit
// button's work, with the user of DemoEnabled.

#include <any>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "backend/user.h"
#include "presets/recover_snapshot.h"
#include "presets/selection_neighbours.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"
#include "shell/lw_url_parameters.h"

namespace lw {

class PersistentStorage;

inline constexpr const char* kDemoModeBlocLabel = "Bloc:DemoModeBloc";

// The demo account's content plan (the download service's filtered check). The shell
// hands the result on unopened, as the content update page's route value.
class IDemoContentPlanner {
public:
    virtual ~IDemoContentPlanner() = default;
    virtual Task<std::any> checkForChangesFiltered() = 0;
};

struct DemoModeEvent : LWBaseEvent {
    explicit DemoModeEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kDemoModeBlocLabel, where) {}
};

struct DemoLoadRequested : DemoModeEvent {
    explicit DemoLoadRequested(std::source_location where = std::source_location::current()) : DemoModeEvent(where) {}
};

struct DemoEnableRequested : DemoModeEvent {
    DemoEnableRequested(User user, std::string address, std::source_location where = std::source_location::current())
        : DemoModeEvent(where), user(std::move(user)), address(std::move(address)) {}
    User user;
    std::string address;
};

struct DemoDisableRequested : DemoModeEvent {
    explicit DemoDisableRequested(std::source_location where = std::source_location::current())
        : DemoModeEvent(where) {}
};

struct DemoModeState : LWBaseState {
    explicit DemoModeState(std::source_location where = std::source_location::current())
        : LWBaseState(kDemoModeBlocLabel, where) {}
};

struct DemoInitial : DemoModeState {
    explicit DemoInitial(std::source_location where = std::source_location::current()) : DemoModeState(where) {}
};

struct DemoEnabled : DemoModeState {
    DemoEnabled(User user, std::any planResult, std::source_location where = std::source_location::current())
        : DemoModeState(where), user(std::move(user)), planResult(std::move(planResult)) {}
    // The account to restore when leaving.
    User user;
    std::any planResult;
};

struct DemoDisabled : DemoModeState {
    explicit DemoDisabled(std::source_location where = std::source_location::current()) : DemoModeState(where) {}
};

using DemoModeStatePtr = std::shared_ptr<const DemoModeState>;

class DemoModeBloc : public Bloc<DemoModeStatePtr>, public IDeepLinkRecovery {
public:
    // Sends itself DemoLoadRequested.
    DemoModeBloc(std::shared_ptr<IDemoContentPlanner> planner, std::shared_ptr<IPresetDataDataProvider> presets,
                 std::shared_ptr<RecoverService> recoverService, PersistentStorage& storage,
                 LWUrlParameterSettings linkSettings);

    bool isEnabled() const { return dynamic_cast<const DemoEnabled*>(state().get()) != nullptr; }
    // From the moment DemoDisableRequested arrives, before DemoDisabled follows its writes,
    // until demo mode is entered again.
    bool leaveRequested() const { return m_leaveRequested; }

    Task<DeepLinkResult> handleDeepLinkRecovery() override;
    Task<void> cleanupDeepLinkPreferences() override;

private:
    Task<void> onLoad(Emit& emit);
    Task<void> onEnable(const DemoEnableRequested& event, Emit& emit);
    Task<void> onDisable(Emit& emit);
    Task<void> storeLinkSelection(const LWUrlParseResult& result);

    std::shared_ptr<IDemoContentPlanner> m_planner;
    bool m_leaveRequested = false;
    std::shared_ptr<IPresetDataDataProvider> m_presets;
    std::shared_ptr<RecoverService> m_recoverService;
    PersistentStorage& m_storage;
    LWUrlParameterSettings m_linkSettings;
};

}  // namespace lw
