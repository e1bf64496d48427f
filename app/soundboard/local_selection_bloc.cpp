/*
 * Turns the events of the location holder into new states and, while playback runs, into commands
 * for the location pipeline. The selection handlers read the current state, queue a command naming
 * the locations chosen so far and only then emit the new choice. Intensity and mood changes bypass
 * the pipeline and act directly on live playbacks. Applied scenes arrive as decisive selections
 * after a short delay and pipeline failures as events, so both reach the state through the same
 * handlers as gestures. Closing ends the subscriptions before the pipeline is cleared and
 * disposed.
 */
#include "soundboard/local_selection_bloc.h"

#include "services/logger.h"
#include "services/usage_tracker.h"
#include "soundboard/page_parameters.h"

namespace lw {

namespace {

using SelectionKind = LocalSelectionState::Kind;

// Carries over everything but the choice itself and the exception. The with... copies leave the
// exception out too, so a failure is visible in the state emitted for it and gone with the next
// one.
LocalSelectionStatePtr make(SelectionKind kind, LocalPtr local, LocalPtr next, const LocalSelectionState& from) {
    return std::make_shared<const LocalSelectionState>(kind, std::move(local), std::move(next), from.isPlaying,
                                                       from.situation, from.intensity, from.mood);
}

// The fallback lets toString() print a state whose location is null.
std::string codeOf(const LocalPtr& local) { return local ? local->alias().model().aliasProductionCode() : "null"; }

// Runs in the constructors of both selection events, so the report goes out before the holder
// handles the event, and also while playback is stopped. A null location reports nothing.
void reportLocationSelected(const LocalPtr& local) {
    if (!local) {
        return;
    }
    UsageTracker::instance().report(
        UsageEvent::LocationSelected,
        std::make_shared<UsageTrackerData>(local->alias().model().name() +
                                           " (APC: " + local->alias().model().aliasProductionCode() + ")"));
}

}  // namespace

LocalSelectionDecisivelySelected::LocalSelectionDecisivelySelected(LocalPtr l, std::source_location w)
    : LocalSelectionEvent(w), local(std::move(l)) {
    // Reads the member, because `l` has already been moved from.
    reportLocationSelected(local);
}

LocalSelectionIndecisivelySelected::LocalSelectionIndecisivelySelected(LocalPtr l, std::source_location w)
    : LocalSelectionEvent(w), local(std::move(l)) {
    reportLocationSelected(local);
}

// ---- state ------------------------------------------------------------------------------------

LocalSelectionStatePtr LocalSelectionState::withPlayingState(bool playing) const {
    auto copy = std::make_shared<LocalSelectionState>(kind, local, next, playing, situation, intensity, mood);
    return copy;
}
LocalSelectionStatePtr LocalSelectionState::withSituation(SituationRef s) const {
    return std::make_shared<LocalSelectionState>(kind, local, next, isPlaying, std::move(s), intensity, mood);
}
LocalSelectionStatePtr LocalSelectionState::withIntensity(double x) const {
    return std::make_shared<LocalSelectionState>(kind, local, next, isPlaying, situation, x, mood);
}
LocalSelectionStatePtr LocalSelectionState::withMood(int m) const {
    return std::make_shared<LocalSelectionState>(kind, local, next, isPlaying, situation, intensity, m);
}
LocalSelectionStatePtr LocalSelectionState::withException(LocalPlaybackException e) const {
    auto copy = std::make_shared<LocalSelectionState>(kind, local, next, isPlaying, situation, intensity, mood);
    // The exception is no constructor argument, so it is set while the copy is still mutable;
    // callers receive it as const.
    copy->exception = std::move(e);
    return copy;
}

std::string LocalSelectionState::toString() const {
    // The situation is dereferenced for the decisive and indecisive kinds and must not be null
    // there. An empty state prints without it.
    switch (kind) {
        case SelectionKind::decisive:
            return "LocalSelectionDecisiveState, localAliasPC:" + codeOf(local) +
                   ", situation:" + situation->displayName();
        case SelectionKind::indecisive:
            return "LocalSelectionIndecisiveState, currentLocalAliasPC:" + codeOf(local) +
                   ", nextLocalAliasPC:" + codeOf(next) + ", situation:" + situation->displayName();
        case SelectionKind::empty: break;
    }
    return "LocalSelectionEmptyState";
}

// ---- holder -----------------------------------------------------------------------------------

LocalSelectionStatePtr LocalSelectionBloc::initialStateFromSnapshot(const RecoverSnapshot& snapshot,
                                                                    const ILocationAssetMetadataRepository& locals,
                                                                    const SituationRepository& situations) {
    // Null when the snapshot's slot has no location, which makes the state empty instead of
    // decisive.
    LocalPtr local = locals.localAtButtonLocation(snapshot.location);
    return std::make_shared<const LocalSelectionState>(local ? SelectionKind::decisive : SelectionKind::empty, local,
                                                       nullptr, false, situations.situationWithId(snapshot.situation),
                                                       0.5, 1);
}

// The pipeline's maximum is read from m_config, as `config` has been moved from by then, so
// m_config must stay declared before m_selectionPipeline. Without a configured amount the maximum
// is 3.
LocalSelectionBloc::LocalSelectionBloc(LocalSelectionStatePtr initial,
                                       std::shared_ptr<ILocationAssetMetadataRepository> locals,
                                       std::shared_ptr<IVyxPlaybackFactory> factory, AppPlaybackConfig config,
                                       Stream<Parameters>* scenesToApply, TargetCurves targetCurves,
                                       std::shared_ptr<IPlaybackLevelsSmoother> smoother)
    : Bloc(std::move(initial)),
      m_locals(std::move(locals)),
      m_factory(std::move(factory)),
      m_config(std::move(config)),
      m_targetCurves(std::move(targetCurves)),
      m_smoother(std::move(smoother)),
      m_selectionPipeline(
          std::make_unique<LocalPlaybackCommandPipeline>(static_cast<int>(m_config.maxAmount().locals.value_or(3)))) {
    // Gestures made while stopped have only changed the state, so the location it holds is started
    // here. From a pair only the current location is started, and the state drops the next one to
    // match.
    on<LocalSelectionPlaybackStatePlayed>([this](const auto&, Emit& emit) -> Task<void> {
        const LocalSelectionState& s = *state();
        if (s.kind != SelectionKind::empty) {
            m_selectionPipeline->add(std::make_shared<SelectLocal>(decisiveTime(), context(), s.local, s.situation));
        }
        if (s.isIndecisive()) {
            emit(make(SelectionKind::decisive, s.local, nullptr, s)->withPlayingState(true));
        } else {
            emit(s.withPlayingState(true));
        }
        co_return;
    });
    on<LocalSelectionPlaybackStateStopped>([this](const auto&, Emit& emit) -> Task<void> {
        // Held as a pointer of its own, because the first emit replaces the state and the old one
        // is still needed for the pair check at the end.
        const LocalSelectionStatePtr current = state();
        emit(current->withPlayingState(false));
        if (m_smoother) {
            // Ends level changes under way; the next intensity or mood change during playback
            // schedules the timer again.
            m_smoother->cancelTimer();
        }
        // Drops waiting gestures, so none of them starts a location after the stop.
        m_selectionPipeline->clear();
        if (current->isIndecisive()) {
            // A pair does not outlast a stop: A with B becomes A alone.
            emit(make(SelectionKind::decisive, current->local, nullptr, *current)->withPlayingState(false));
        }
        co_return;
    });
    on<LocalSelectionSituationChanged>([this](const LocalSelectionSituationChanged& e, Emit& emit) -> Task<void> {
        const LocalSelectionState& s = *state();
        if (s.isPlaying && s.kind != SelectionKind::empty) {
            // The command needs the old situation as well as the new one, so it is built before
            // the new state is emitted.
            m_selectionPipeline->add(
                std::make_shared<LocalChangeSituation>(decisiveTime(), context(), s.local, s.situation, e.situation));
            if (s.isIndecisive()) {
                // The second location of a pair is changed by its own command, which runs after
                // the first.
                m_selectionPipeline->add(std::make_shared<LocalChangeSituation>(decisiveTime(), context(), s.next,
                                                                                s.situation, e.situation));
            }
        }
        // Emitted while stopped too, so the next start uses the new situation.
        emit(s.withSituation(e.situation));
        co_return;
    });
    on<LocalSelectionIntensityChanged>([this](const LocalSelectionIntensityChanged& e, Emit& emit) -> Task<void> {
        const LocalSelectionState& s = *state();
        if (s.isPlaying) {
            // The mood stays the same and is passed as old and new. Going from intensity 0.5 to
            // 0.8 in mood 1 gives targets for (1, 0.8) and, where needed, start levels for (1,
            // 0.5).
            smoothIntensityAndMood(s.mood, s.mood, s.intensity, e.intensity);
            // The parameter goes to the playbacks of the chosen locations in the current
            // situation, whereas the smoothing above also covers live playbacks of other
            // locations.
            for (const auto& playback : heardPlaybacks()) {
                VyxPagePlaybackExtension::setSoundBoardIntensityParameterValue(*playback, e.intensity);
            }
        }
        emit(s.withIntensity(e.intensity));
        co_return;
    });
    on<LocalSelectionMoodChanged>([this](const LocalSelectionMoodChanged& e, Emit& emit) -> Task<void> {
        const LocalSelectionState& s = *state();
        if (s.isPlaying) {
            // Mirror image of the intensity handler: here the intensity is passed twice and the
            // mood differs.
            smoothIntensityAndMood(s.mood, e.mood, s.intensity, s.intensity);
            for (const auto& playback : heardPlaybacks()) {
                // A mood change sets two parameters, the mood itself and the win/lose value
                // derived from it; the present intensity is sent along with them.
                VyxPagePlaybackExtension::setSoundboardWinLoseParameterValue(*playback, winLoseParameterValue(e.mood));
                VyxPagePlaybackExtension::setSoundBoardMoodParameterValue(*playback, e.mood);
                VyxPagePlaybackExtension::setSoundBoardIntensityParameterValue(*playback, s.intensity);
            }
        }
        emit(s.withMood(e.mood));
        co_return;
    });
    // The command depends on what is chosen now: nothing (start), one location (change) or a pair
    // (settle it or move to a third).
    on<LocalSelectionDecisivelySelected>([this](const LocalSelectionDecisivelySelected& e, Emit& emit) -> Task<void> {
        const LocalSelectionState& s = *state();
        const LocalPtr& l = e.local;
        const std::uint32_t t = decisiveTime();
        LocalPtr chosen = l;
        if (s.isPlaying) {
            switch (s.kind) {
                case SelectionKind::empty:
                    m_selectionPipeline->add(std::make_shared<SelectLocal>(t, context(), l, s.situation));
                    break;
                case SelectionKind::decisive:
                    m_selectionPipeline->add(std::make_shared<ChangeLocal>(t, context(), s.local, l, s.situation));
                    break;
                case SelectionKind::indecisive:
                    // Compares pointers, so the same location object is what counts. With the pair
                    // A and B, a tap on A keeps the current one, a tap on B keeps the next one,
                    // and a tap on C leaves both for C.
                    if (l == s.local) {
                        m_selectionPipeline->add(makeDecisivelySelectCurrentLocal(s.local, s.next, s.situation, t));
                    } else if (l == s.next) {
                        m_selectionPipeline->add(makeDecisivelySelectNextLocal(s.local, s.next, s.situation, t));
                    } else {
                        m_selectionPipeline->add(std::make_shared<DecisivelySelectAnotherLocal>(
                            t, context(), s.local, s.next, l, s.situation));
                    }
                    break;
            }
        }
        // Whatever the previous kind, the result is the tapped location alone. The playing flag is
        // carried over, so a choice made while stopped waits in the state for the start.
        emit(make(SelectionKind::decisive, chosen, nullptr, s));
        co_return;
    });
    on<LocalSelectionIndecisivelySelected>(
        [this](const LocalSelectionIndecisivelySelected& e, Emit& emit) -> Task<void> {
            const LocalSelectionState& s = *state();
            const LocalPtr& l = e.local;
            const std::uint32_t t = indecisiveTime();
            // No pair is formed while stopped; a long press then chooses just like a tap.
            if (!s.isPlaying) {
                emit(make(SelectionKind::decisive, l, nullptr, s));
                co_return;
            }
            switch (s.kind) {
                // There is nothing to pair with, so the location plays alone, though with the
                // indecisive transition time.
                case SelectionKind::empty:
                    m_selectionPipeline->add(std::make_shared<SelectLocal>(t, context(), l, s.situation));
                    emit(make(SelectionKind::decisive, l, nullptr, s));
                    break;
                case SelectionKind::decisive:
                    m_selectionPipeline->add(
                        std::make_shared<IndecisivelySelectLocal>(t, context(), s.local, l, s.situation));
                    emit(make(SelectionKind::indecisive, s.local, l, s));
                    break;
                case SelectionKind::indecisive:
                    // A long press on either member settles the pair. For A and B, pressing A
                    // leaves A and pressing B leaves B, both as a decisive state.
                    if (l == s.local) {
                        m_selectionPipeline->add(makeIndecisivelySelectCurrentLocal(s.local, s.next, s.situation, t));
                        emit(make(SelectionKind::decisive, s.local, nullptr, s));
                    } else if (l == s.next) {
                        m_selectionPipeline->add(makeIndecisivelySelectNextLocal(s.local, s.next, s.situation, t));
                        emit(make(SelectionKind::decisive, s.next, nullptr, s));
                    } else {
                        m_selectionPipeline->add(std::make_shared<IndecisivelySelectAnotherLocal>(
                            t, context(), s.local, s.next, l, s.situation));
                        // The third location takes the place of the next one: A with B and a long
                        // press on C becomes A with C.
                        emit(make(SelectionKind::indecisive, s.local, l, s));
                    }
                    break;
            }
            co_return;
        });
    on<LocalSelectionExceptionOccurred>([this](const LocalSelectionExceptionOccurred& e, Emit& emit) -> Task<void> {
        // Leaves the choice and the playing flag as they were; the failure is only attached.
        emit(state()->withException(e.exception));
        co_return;
    });

    if (scenesToApply != nullptr) {
        m_sceneBlocSubscription = scenesToApply->listen([this](const Parameters& parameters) {
            // Spawned as a task because applyScene() waits. The parameters are captured by copy,
            // since the listener's reference cannot be relied on once it has returned.
            spawn(lifetime(), [this, parameters] { return applyScene(parameters); });
        });
    }
    // Posted as an event instead of emitted here, so the state is changed by a handler like the
    // others.
    m_playbackCommandExceptionStream = m_selectionPipeline->exceptionStream().listen(
        [this](const LocalPlaybackException& e) { add(LocalSelectionExceptionOccurred(e)); });
}

LocalSelectionBloc::~LocalSelectionBloc() { close(); }

void LocalSelectionBloc::close() {
    // The destructor calls close() as well, so a second call has to do nothing. applyScene() reads
    // the same flag after its delay.
    if (m_closing) {
        return;
    }
    m_closing = true;
    // Unsubscribed first, so a failure surfacing while the pipeline is cleared no longer becomes
    // an event of this holder.
    m_playbackCommandExceptionStream.cancel();
    m_sceneBlocSubscription.cancel();
    m_selectionPipeline->clear();
    m_selectionPipeline->dispose();
}

// The two functions capture the holder, so they must not be called once it is gone. The situation
// is left out on purpose of the live values: each command gets it fixed at the gesture, and a
// later change queues a command of its own.
LocalSelectionContext LocalSelectionBloc::context() const {
    return LocalSelectionContext{[this] { return state()->mood; }, [this] { return state()->intensity; },
                                 m_targetCurves, m_factory};
}

// In milliseconds, the unit in which the pipeline uses it. The configured duration must be
// non-negative and fit 32 bits, as the cast would wrap any other value.
std::uint32_t LocalSelectionBloc::decisiveTime() const {
    return static_cast<std::uint32_t>(m_config.decisiveTransitions().duration);
}
std::uint32_t LocalSelectionBloc::indecisiveTime() const {
    return static_cast<std::uint32_t>(m_config.indecisiveTransitions().duration);
}

std::vector<std::shared_ptr<VyxPagePlayback>> LocalSelectionBloc::heardPlaybacks() const {
    std::vector<std::shared_ptr<VyxPagePlayback>> heard;
    const LocalSelectionState& s = *state();
    // Gives at most two playbacks: `next` is null outside a pair, and a location without a
    // playback for the situation is skipped. The situation comes from the state, so the result
    // belongs to the state before the handler's emit.
    for (const LocalPtr& local : {s.local, s.next}) {
        if (local) {
            if (auto playback = local->playbackFor(*s.situation)) {
                heard.push_back(playback);
            }
        }
    }
    return heard;
}

// Hands new target levels to the smoother for live playbacks; without a smoother it does nothing.
// Both sets of levels use the situation of the current state.
void LocalSelectionBloc::smoothIntensityAndMood(int oldMood, int newMood, double oldIntensity, double newIntensity) {
    if (!m_smoother) {
        return;
    }
    const Situation& situation = *state()->situation;
    // Covers all locations, not just the chosen ones, so a playback still fading out is included
    // until it has stopped.
    for (const LocalPtr& local : m_locals->locals()) {
        for (const auto& playback : local->allPlaybacks()) {
            if (playback->state() == VyxPlaybackState::stopped || !playback->valid()) {
                continue;
            }
            std::vector<double> target =
                local->calculateBalancedLayerVolumes(situation, newMood, m_targetCurves.locals(), newIntensity);
            std::optional<std::vector<double>> start;
            // Start levels, worked out from the old mood and intensity, are given only for a
            // playback the smoother does not hold yet. For one it already holds, start stays empty
            // and only a new target is passed.
            if (!m_smoother->hasSmoothee(playback)) {
                start = local->calculateBalancedLayerVolumes(situation, oldMood, m_targetCurves.locals(), oldIntensity);
            }
            m_smoother->resetSmoothee(playback, std::move(target), std::move(start));
        }
    }
    // Scheduled once, after the targets of all playbacks are set.
    m_smoother->scheduleTimer(m_config.smoothing().duration, m_config.smoothing().interval);
}

// A scene whose slot has no location leaves the current choice untouched.
Task<void> LocalSelectionBloc::applyScene(Parameters parameters) {
    LocalPtr local = m_locals->localAtButtonLocation(parameters.buttonIndex());
    if (!local) {
        co_return;
    }
    co_await delay(std::chrono::milliseconds(100));
    // The holder may have been closed during the delay.
    if (!m_closing) {
        // Making the event also reports usage, so a scene is reported only after the delay and not
        // at all once the holder is closed.
        add(LocalSelectionDecisivelySelected(local));
    }
}

// Follows scenes without the delay of applyScene(), so the slot index changes about 100 ms ahead
// of the location selection. It takes the index even if the slot has no location. With a null
// stream, select() is the only way to change it.
LocalButtonCubit::LocalButtonCubit(std::int64_t initial, Stream<Parameters>* scenesToApply) : Cubit(initial) {
    if (scenesToApply != nullptr) {
        m_subscription =
            scenesToApply->listen([this](const Parameters& parameters) { emit(parameters.buttonIndex()); });
    }
}

}  // namespace lw
