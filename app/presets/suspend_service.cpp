/*
 * Turns suspend and resume requests into events for the selection manager and waits until its
 * state stream shows how they ended. Only a suspend that finds the count at zero reaches the
 * player, while a resume acts whatever the count is and then clears it. Each player method first
 * checks the manager's current state and returns true without an event when there is nothing to
 * change. Failures and time-outs end in the log, and the public methods still give true.
 */
#include "presets/suspend_service.h"

#include "runtime/bounded_wait.h"
#include "services/logger.h"

namespace lw {

namespace {

template <class S>
bool is(const SelectionManagerStatePtr& state) {
    return dynamic_cast<const S*>(state.get()) != nullptr;
}

// The end of a resume: selected, nothing to select, or the manager's own failure.
bool resumeEnded(const SelectionManagerStatePtr& state) {
    return is<SelectionManagerSelectedState>(state) || is<SelectionManagerInitialState>(state) ||
           is<SelectionManagerErrorState>(state);
}

// Waits for the manager's answer to a suspend or resume; its failure or a time-out is
// logged and gives false.
Task<bool> managerAnswered(Task<SelectionManagerStatePtr>& answer, std::string verb) {
    // An empty text stands for success, so an error state and a time-out share the log call below;
    // other exceptions pass through to the caller.
    std::string failure;
    try {
        const SelectionManagerStatePtr state = co_await answer;
        if (const auto* failed = dynamic_cast<const SelectionManagerErrorState*>(state.get())) {
            failure = failed->message;
        }
    } catch (const WaitTimedOut& timedOut) {
        failure = timedOut.what();
    }
    if (!failure.empty()) {
        Logger::instance().error(LogModule::selectionManager, verb + " player failed! exception:" + failure);
        co_return false;
    }
    co_return true;
}

}  // namespace

SuspendService::SuspendService(std::shared_ptr<SelectionManagerBloc> selectionManager,
                               std::shared_ptr<IPresetService> presetService)
    : m_selectionManager(std::move(selectionManager)), m_presetService(std::move(presetService)) {}

// The count rises even when the manager failed to suspend: it counts requests, not successes.
// Three calls in a row leave it at 3 with at most one event sent, and a single resume() brings it
// to 0.
Task<bool> SuspendService::suspend() {
    if (m_count <= 0) {
        co_await suspendPlayer();
    }
    ++m_count;
    co_return true;
}

Task<bool> SuspendService::resume() {
    co_await resumePlayer();
    m_count = 0;
    co_return true;
}

Task<bool> SuspendService::resumeAndSelect(std::optional<std::string> code) {
    std::optional<Preset> preset;
    // A missing and an empty code are treated alike: no lookup is made and the plain resume below
    // is taken.
    if (code && !code->empty()) {
        preset = co_await m_presetService->existsPresetByProductionCode(*code);
    }
    if (!preset) {
        Logger::instance().info(LogModule::selectionManager,
                                "resumeAndSelect: deeplink preset (PC:" + code.value_or("") +
                                    ") not found or not provided — leaving selection unset so the universe "
                                    "selection screen is shown.");
        co_await resumePlayer();
    } else {
        co_await resumePlayerWith(std::move(*preset));
    }
    m_count = 0;
    co_return true;
}

Task<bool> SuspendService::suspendPlayer() {
    if (!is<SelectionManagerSelectedState>(m_selectionManager->state())) {
        co_return true;
    }
    // The wait is created before the event is added; the other way round, the answer could pass
    // before anyone looks for it. An error state ends the wait too, so a failure is not held back
    // until the time limit.
    Task<SelectionManagerStatePtr> suspended = firstWhereWithin<SelectionManagerStatePtr>(
        m_selectionManager->stream(),
        [](const SelectionManagerStatePtr& s) {
            return is<SelectionManagerSuspendedState>(s) || is<SelectionManagerErrorState>(s);
        },
        m_selectionManager->limits().holderAnswer, "SelectionManager did not suspend in time");
    m_selectionManager->add(SelectionManagerSuspendEvent(true));
    co_return co_await managerAnswered(suspended, "suspend");
}

Task<bool> SuspendService::resumePlayer() {
    if (!is<SelectionManagerSuspendedState>(m_selectionManager->state())) {
        co_return true;
    }
    Task<SelectionManagerStatePtr> resumed = firstWhereWithin<SelectionManagerStatePtr>(
        m_selectionManager->stream(), resumeEnded, m_selectionManager->limits().holderAnswer,
        "SelectionManager did not resume in time");
    m_selectionManager->add(SelectionManagerSuspendEvent(false));
    co_return co_await managerAnswered(resumed, "resume");
}

Task<bool> SuspendService::resumePlayerWith(Preset preset) {
    const SelectionManagerStatePtr current = m_selectionManager->state();
    // Unlike resumePlayer(), this also acts from the initial state, since a select event names its
    // own preset and needs no suspended one to return to.
    if (!is<SelectionManagerSuspendedState>(current) && !is<SelectionManagerInitialState>(current)) {
        co_return true;
    }
    Task<SelectionManagerStatePtr> resumed = firstWhereWithin<SelectionManagerStatePtr>(
        m_selectionManager->stream(), resumeEnded, m_selectionManager->limits().holderAnswer,
        "SelectionManager did not resume in time");
    m_selectionManager->add(SelectionManagerSelectEvent(preset.universe(), preset, false));
    co_return co_await managerAnswered(resumed, "resume");
}

}  // namespace lw
