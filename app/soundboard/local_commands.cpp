/*
 * Fades the engine playbacks of locations in and out for a situation, one command object per kind
 * of transition. Commands that bring a location in go through a shared selection step, which
 * reuses or creates the playback, sets its parameters, selects it and starts a wait that destroys
 * it once it has stopped. Fading out only tells the playback to unselect; the removal follows from
 * that earlier wait. Failures inside the guarded steps reach the caller as one exception type
 * carrying the command's text.
 */
#include "soundboard/local_commands.h"

#include "services/logger.h"
#include "soundboard/page_parameters.h"

namespace lw {

namespace {

std::string localCommandsNameOf(const LocalPtr& local) { return local ? local->assetName() : std::string("null"); }

// Does nothing when the situation has no playback, so a location that was never started can be
// unselected.
void unSelect(const LocalPtr& local, const Situation& situation, std::uint32_t fade) {
    if (auto playback = local->playbackFor(situation)) {
        playback->unSelectInstant(fade);
    }
}

void setVolume(const LocalPtr& local, const Situation& situation, double volume, std::uint32_t fade = 0) {
    if (auto playback = local->playbackFor(situation)) {
        playback->setVolume(volume, fade);
    }
}

// Waits for the playback of the situation to report stopped, then hands it to the local's
// delayed destruction. Owned by the local: a local that goes ends the wait.
Task<void> destroyWhenStopped(Local* local, std::string situationId) {
    auto it = local->playbacks().find(situationId);
    if (it == local->playbacks().end()) {
        co_return;
    }
    // This copy keeps the playback and its stream alive during the wait, even if the map entry is
    // removed meanwhile.
    std::shared_ptr<VyxPagePlayback> playback = it->second;
    co_await playback->stateStream().firstWhere(
        [](const VyxPlaybackState& s) { return s == VyxPlaybackState::stopped; });
    // Stopped is not final: the callee waits again and checks the state once more, which leaves
    // time for a new selection.
    co_await local->destroyPlaybackLocals(situationId);
}

}  // namespace

std::string PlaybackException::causeText() const { return m_cause ? Error(m_cause).text() : std::string(); }

// ---- the selection step ----------------------------------------------------------------------

void LocalSelection::selectLocal(const LocalPtr& local, const Situation& situation) {
    Logger& log = Logger::instance();
    std::optional<LocalSituation> entry = local->assetForSituation(situation);
    // Leaving here also keeps the volume calculation below from throwing for a missing entry. The
    // command itself then ends without an error.
    if (!entry) {
        log.warning(LogModule::local, "localSituationAsset == null");
        return;
    }
    // An existing entry is reused, which includes a stopped playback still inside its destroy
    // delay.
    if (local->playbacks().count(situation.id()) == 0) {
        auto uuid = VyxUuid::parse(entry->pageUuid.toString());
        // An id that does not parse never reaches the factory and ends in the same warning as a
        // null playback. The map is written only after that check, so no null entry is stored.
        std::shared_ptr<VyxPagePlayback> created = uuid ? m_context.factory->createPlayback(*uuid) : nullptr;
        if (!created) {
            log.warning(LogModule::local, "createPlayback == null");
            return;
        }
        local->playbacks()[situation.id()] = created;
    }
    m_playback = local->playbackFor(situation);
    if (!m_playback) {
        log.warning(LogModule::local, "For situation " + situation.id() + ", no _playback found.");
        return;
    }
    log.info(LogModule::local, "Playing location: " + local->alias().model().toString());
    const double intensity = m_context.intensity();
    const int mood = m_context.mood();
    const std::vector<double> volumes =
        local->calculateBalancedLayerVolumes(situation, mood, m_context.targetCurves.locals(), intensity);
    // Parameters are set before the selection, so the values for this mood and intensity are
    // already in place when the fade begins.
    VyxPagePlaybackExtension::setSoundboardParameterValues(*m_playback, situation.value(), winLoseParameterValue(mood));
    VyxPagePlaybackExtension::setSoundBoardMoodParameterValue(*m_playback, mood);
    VyxPagePlaybackExtension::setSoundBoardIntensityParameterValue(*m_playback, intensity);
    m_playback->selectInstant(m_transitionTime, volumes);
    // The raw pointer is deliberate in effect: a shared one would keep the local alive through its
    // own wait. Each selection starts another wait, so a reused playback can have several; after
    // one has erased the entry, the next finds none and ends.
    spawn(local->lifetime(), [raw = local.get(), id = situation.id()] { return destroyWhenStopped(raw, id); });
}

// Cancellation and exceptions that are already wrapped pass unchanged; anything else is wrapped
// with the command's text and the original as cause. The body is held by value, so its captures
// last until it has finished.
Task<void> LocalSelection::guarded(std::function<Task<void>()> body) {
    try {
        co_await body();
    } catch (const TaskCancelled&) {
        throw;
    } catch (const LocalPlaybackException&) {
        throw;
    } catch (...) {
        throw LocalPlaybackException(toString(), std::current_exception());
    }
}

// ---- the commands -----------------------------------------------------------------------------

Task<void> SelectLocal::execute() {
    co_await guarded([this]() -> Task<void> {
        selectLocal(m_local, *m_situation);
        co_return;
    });
}
std::string SelectLocal::toString() const {
    return "SelectLocal: " + localCommandsNameOf(m_local) + " " + m_situation->id();
}

Task<void> ChangeLocal::execute() {
    co_await guarded([this]() -> Task<void> {
        // Both fades use the same time and overlap. The old location fades out even when the new
        // one turns out to have no entry for the situation.
        unSelect(m_previous, *m_situation, m_transitionTime);
        selectLocal(m_local, *m_situation);
        co_return;
    });
}
std::string ChangeLocal::toString() const {
    return "ChangeLocal: " + localCommandsNameOf(m_previous) + "->" + localCommandsNameOf(m_local) + " " +
           m_situation->id();
}

Task<void> LocalChangeSituation::execute() {
    co_await guarded([this]() -> Task<void> {
        // One location, two situations: each has its own playback in the map, so the old can fade
        // out while the new fades in.
        unSelect(m_local, *m_previous, m_transitionTime);
        selectLocal(m_local, *m_situation);
        co_return;
    });
}
std::string LocalChangeSituation::toString() const {
    return "LocalChangeSituation: " + localCommandsNameOf(m_local) + " " + m_previous->id() + "->" + m_situation->id() +
           " ";
}

Task<void> IndecisivelySelectLocal::execute() {
    co_await guarded([this]() -> Task<void> {
        setVolume(m_current, *m_situation, 0.5, m_transitionTime);
        selectLocal(m_next, *m_situation);
        // Must follow the selection, since before it the next location may have no playback and
        // the call would do nothing. No fade is given here, unlike for the current location, so
        // both are set to 0.5.
        setVolume(m_next, *m_situation, 0.5);
        co_return;
    });
}
std::string IndecisivelySelectLocal::toString() const {
    return "IndecisivelySelectLocal: " + localCommandsNameOf(m_current) + "->" + localCommandsNameOf(m_next) + " " +
           m_situation->id();
}

Task<void> SelectAnotherLocal::execute() {
    co_await guarded([this]() -> Task<void> {
        setVolume(m_current, *m_situation, 1.0, m_transitionTime);
        unSelect(m_next, *m_situation, m_transitionTime);
        co_return;
    });
    // Two things can end the wait: the timer completes it with false, cancel() with true. With a
    // transition time of 2000, afterWait() runs about 2000 ms after the fades above began, unless
    // it is cancelled first.
    m_wait.start(std::chrono::milliseconds(m_transitionTime),
                 [completer = m_cancellation]() mutable { completer.complete(false); });
    const bool cancelled = co_await m_cancellation;
    // After a cancellation the timer is still running and must not complete the wait a second
    // time.
    m_wait.cancel();
    if (cancelled) {
        co_return;
    }
    afterWait();
}

void SelectAnotherLocal::cancel() { m_cancellation.complete(true); }

void DecisivelySelectAnotherLocal::afterWait() {
    // The next location was already unselected before the wait, so only the current one is left to
    // fade out.
    unSelect(m_current, *m_situation, m_transitionTime);
    selectLocal(m_another, *m_situation);
}
std::string DecisivelySelectAnotherLocal::toString() const {
    return "DecisivelySelectAnotherLocal: " + localCommandsNameOf(m_current) + "->" + localCommandsNameOf(m_next) +
           " " + m_situation->id();
}

void IndecisivelySelectAnotherLocal::afterWait() {
    setVolume(m_current, *m_situation, 0.5, m_transitionTime);
    selectLocal(m_another, *m_situation);
    // Uses the transition time, so the volume moves to 0.5 along with the current location's.
    setVolume(m_another, *m_situation, 0.5, m_transitionTime);
}
std::string IndecisivelySelectAnotherLocal::toString() const {
    return "IndecisivelySelectAnotherLocal: " + localCommandsNameOf(m_current) + " " + localCommandsNameOf(m_next) +
           " " + localCommandsNameOf(m_another) + " " + m_situation->id();
}

// Nothing is awaited inside the try block, so there is no cancellation to let through and every
// exception can be wrapped. The kept side goes to full volume while the other is unselected over
// the same time.
Task<void> SettlePair::execute() {
    try {
        if (m_keep == Keep::current) {
            setVolume(m_current, *m_situation, 1.0, m_transitionTime);
            unSelect(m_next, *m_situation, m_transitionTime);
        } else {
            unSelect(m_current, *m_situation, m_transitionTime);
            setVolume(m_next, *m_situation, 1.0, m_transitionTime);
        }
    } catch (...) {
        throw LocalPlaybackException(toString(), std::current_exception());
    }
    co_return;
}
std::string SettlePair::toString() const {
    return m_name + ": " + localCommandsNameOf(m_current) + "->" + localCommandsNameOf(m_next) + " " +
           m_situation->id();
}

std::shared_ptr<SettlePair> makeDecisivelySelectCurrentLocal(LocalPtr current, LocalPtr next, SituationRef situation,
                                                             std::uint32_t transitionTime) {
    return std::make_shared<SettlePair>("DecisivelySelectCurrentLocal", SettlePair::Keep::current, std::move(current),
                                        std::move(next), std::move(situation), transitionTime);
}
std::shared_ptr<SettlePair> makeDecisivelySelectNextLocal(LocalPtr current, LocalPtr next, SituationRef situation,
                                                          std::uint32_t transitionTime) {
    return std::make_shared<SettlePair>("DecisivelySelectNextLocal", SettlePair::Keep::next, std::move(current),
                                        std::move(next), std::move(situation), transitionTime);
}
// Performs the same fades as makeDecisivelySelectCurrentLocal; only the name differs, and it shows
// up in toString() and so in the exception text.
std::shared_ptr<SettlePair> makeIndecisivelySelectCurrentLocal(LocalPtr current, LocalPtr next, SituationRef situation,
                                                               std::uint32_t transitionTime) {
    return std::make_shared<SettlePair>("IndecisivelySelectCurrentLocal", SettlePair::Keep::current, std::move(current),
                                        std::move(next), std::move(situation), transitionTime);
}
// Likewise the same fades as makeDecisivelySelectNextLocal under another name.
std::shared_ptr<SettlePair> makeIndecisivelySelectNextLocal(LocalPtr current, LocalPtr next, SituationRef situation,
                                                            std::uint32_t transitionTime) {
    return std::make_shared<SettlePair>("IndecisivelySelectNextLocal", SettlePair::Keep::next, std::move(current),
                                        std::move(next), std::move(situation), transitionTime);
}

}  // namespace lw
