/*
 * Turns selection, intensity and play/stop events into engine playbacks and new states for the
 * ambiences. Each handler works out the next selection from state(), and only while playing does
 * it touch the engine, through selectGlobal(), unselectGlobal() and the volume methods. m_playing
 * holds the live playbacks and is copied into each state, so a state emitted before a playback is
 * created does not contain it. A playback leaves m_playing later than its ambience leaves the
 * selection: its stop watch waits for the stopped state, destroys it and adds
 * GlobalSelectionPlaybackStopped. Restored selections and applied scenes come in as the same
 * events.
 */
#include "soundboard/global_selection_bloc.h"

#include <algorithm>

#include "services/logger.h"
#include "services/usage_tracker.h"
#include "soundboard/page_parameters.h"
#include "soundboard/playback_smoothers.h"

namespace lw {

namespace {

void globalSelectionBlocReportUsage(UsageEvent event, std::string text) {
    UsageTracker::instance().report(event, std::make_shared<UsageTrackerData>(std::move(text)));
}

std::string usageText(const GlobalPtr& global) {
    return global ? global->name() + " (APC:" + global->aliasProductionCode() + ")" : std::string("null");
}

// Compares pointers, not production codes. Each loadGlobals() makes new Global objects, so an
// ambience from an earlier load does not match the one with the same code in the new list.
template <class List>
bool contains(const List& list, const GlobalPtr& global) {
    return std::find(list.begin(), list.end(), global) != list.end();
}

}  // namespace

// ---- events and state ------------------------------------------------------------------------

GlobalSelectionGlobalSelected::GlobalSelectionGlobalSelected(GlobalPtr g, std::source_location w)
    : GlobalSelectionEvent(w), global(std::move(g)) {
    globalSelectionBlocReportUsage(UsageEvent::GlobalSelected, usageText(global));
}

GlobalSelectionGlobalUnselected::GlobalSelectionGlobalUnselected(GlobalPtr g, std::source_location w)
    : GlobalSelectionEvent(w), global(std::move(g)) {
    globalSelectionBlocReportUsage(UsageEvent::GlobalUnselected, usageText(global));
}

// Also runs for restored and scene selections, so these are reported too. Codes A and B give "Ids:
// [A, B]", including ambiences that the handler later cuts off at the limit.
GlobalSelectionGlobalsSelected::GlobalSelectionGlobalsSelected(std::vector<GlobalPtr> g, std::source_location w)
    : GlobalSelectionEvent(w), globals(std::move(g)) {
    std::string ids;
    for (const GlobalPtr& global : globals) {
        ids += (ids.empty() ? "" : ", ") + (global ? global->aliasProductionCode() : std::string("null"));
    }
    globalSelectionBlocReportUsage(UsageEvent::GlobalSelected, "Ids: [" + ids + "]");
}

bool GlobalSelectionState::isSelected(const GlobalPtr& global) const { return contains(selectedGlobals, global); }

std::string GlobalSelectionState::toString() const {
    std::string text = "GlobalSelectionState, selectedGlobals:";
    for (const GlobalPtr& global : selectedGlobals) {
        text += ", " + global->name();
    }
    return text;
}

// ---- holder ------------------------------------------------------------------------------------

GlobalSelectionBloc::GlobalSelectionBloc(std::shared_ptr<IGlobalAssetMetadataRepository> globals,
                                         std::shared_ptr<IVyxPlaybackFactory> factory, AppPlaybackConfig config,
                                         std::shared_ptr<RecoverService> recover, const RecoverSnapshot& snapshot,
                                         Stream<Parameters>* scenesToApply, TargetCurves targetCurves,
                                         std::shared_ptr<IPlaybackLevelsSmoother> smoother)
    : Bloc(std::make_shared<const GlobalSelectionState>(std::deque<GlobalPtr>{}, false,
                                                        snapshot.globalAmbienceIntensity,
                                                        std::vector<std::shared_ptr<VyxPagePlayback>>{})),
      m_globals(std::move(globals)),
      m_factory(std::move(factory)),
      m_config(std::move(config)),
      m_recover(std::move(recover)),
      m_targetCurves(std::move(targetCurves)),
      m_smoother(smoother ? std::move(smoother) : std::make_shared<PlaybackLevelsSmoother>()) {
    // With 16 selected, the oldest entry makes room for the new one. The selection is emitted
    // first, before the new playback exists; publishPlaying() then emits again once m_playing has
    // it. Volumes come after selectGlobal() because they can only be set on an existing playback,
    // and the whole group is balanced anew since its members changed.
    on<GlobalSelectionGlobalSelected>([this](const auto& e, Emit& emit) -> Task<void> {
        std::deque<GlobalPtr> selected = state()->selectedGlobals;
        GlobalPtr dropped;
        if (selected.size() >= kMaxSelected) {
            dropped = selected.front();
            selected.pop_front();
        }
        selected.push_back(e.global);
        emit(with(selected));
        if (state()->isPlaying) {
            // An ambience pushed out of a full selection is switched off like any other:
            // left selected, it would play on with no button to stop it.
            if (dropped && !contains(selected, dropped)) {
                unselectGlobal(dropped);
            }
            selectGlobal(e.global);
            applyBalancedLayerVolumes(selected, state()->intensity);
            publishPlaying(emit);
        }
        // If the oldest entry is the very ambience being chosen again, it is back in the selection
        // by now, so no "off" is recorded for it, only the "on" below.
        if (dropped && !contains(selected, dropped)) {
            record(false, dropped);
        }
        record(true, e.global);
        co_return;
    });
    on<GlobalSelectionGlobalUnselected>([this](const auto& e, Emit& emit) -> Task<void> {
        std::deque<GlobalPtr> selected = state()->selectedGlobals;
        std::erase(selected, e.global);
        emit(with(selected));
        if (state()->isPlaying) {
            // The playback stays in m_playing until it reports stopped; the remaining ambiences
            // are rebalanced at once.
            unselectGlobal(e.global);
            applyBalancedLayerVolumes(selected, state()->intensity);
        }
        record(false, e.global);
        co_return;
    });
    // Works by difference, so an ambience in both selections keeps its playback. With A and B
    // selected and B and C requested, A is unselected, C is started and B only gets new volumes.
    // Of 20 requested, the first 16 are kept, whereas selecting one by one keeps the newest.
    on<GlobalSelectionGlobalsSelected>([this](const auto& e, Emit& emit) -> Task<void> {
        // Only what the selection can hold is started: an ambience beyond the limit would
        // play with no button to switch it off.
        const std::size_t kept = std::min(e.globals.size(), kMaxSelected);
        std::vector<GlobalPtr> next(e.globals.begin(), e.globals.begin() + static_cast<std::ptrdiff_t>(kept));
        const std::deque<GlobalPtr>& current = state()->selectedGlobals;
        std::vector<GlobalPtr> removed;
        for (const GlobalPtr& global : current) {
            if (!contains(next, global) && !contains(removed, global)) {
                removed.push_back(global);
            }
        }
        std::vector<GlobalPtr> added;
        for (const GlobalPtr& global : next) {
            if (!contains(current, global) && !contains(added, global)) {
                added.push_back(global);
            }
        }
        const std::deque<GlobalPtr> selected(next.begin(), next.end());
        if (state()->isPlaying) {
            for (const GlobalPtr& global : removed) {
                unselectGlobal(global);
            }
            for (const GlobalPtr& global : added) {
                selectGlobal(global);
            }
            applyBalancedLayerVolumes(selected, state()->intensity);
        }
        for (const GlobalPtr& global : removed) {
            record(false, global);
        }
        for (const GlobalPtr& global : added) {
            record(true, global);
        }
        // Comes last for two reasons: `current` refers into the state that this replaces, and
        // m_playing by now includes the playbacks just started, so one state is enough.
        emit(with(selected));
        co_return;
    });
    on<GlobalSelectionGlobalIntensityChanged>([this](const auto& e, Emit& emit) -> Task<void> {
        // Read before the emit, which replaces the state; smoothIntensity() needs it as the
        // starting level. While stopped, only the state changes, and the volumes are worked out
        // when playing begins.
        const double old = state()->intensity;
        emit(std::make_shared<const GlobalSelectionState>(state()->selectedGlobals, state()->isPlaying, e.intensity,
                                                          m_playing));
        if (!state()->isPlaying) {
            co_return;
        }
        smoothIntensity(state()->selectedGlobals, old, e.intensity);
        for (const GlobalPtr& global : state()->selectedGlobals) {
            if (global->playback()) {
                VyxPagePlaybackExtension::setSoundBoardGlobalIntensityParameterValue(*global->playback(), e.intensity);
            }
        }
    });
    on<GlobalSelectionPlaybackStateChanged>([this](const auto& e, Emit& emit) -> Task<void> {
        // A repeated "playing" must not pass, or each selected ambience would get a second
        // playback.
        if (e.playing == state()->isPlaying) {
            co_return;
        }
        emit(std::make_shared<const GlobalSelectionState>(state()->selectedGlobals, e.playing, state()->intensity,
                                                          m_playing));
        if (!e.playing) {
            m_smoother->cancelTimer();
            co_return;
        }
        for (const GlobalPtr& global : state()->selectedGlobals) {
            selectGlobal(global);
        }
        applyBalancedLayerVolumes(state()->selectedGlobals, state()->intensity);
        publishPlaying(emit);
    });
    on<GlobalSelectionPlaybackStopped>([this](const auto& e, Emit& emit) -> Task<void> {
        if (std::erase(m_playing, e.playback) != 0) {
            emit(with(state()->selectedGlobals));
        }
        co_return;
    });

    // Goes through the ordinary event, so the limit and recording apply as for any selection;
    // nothing sounds yet because the first state is not playing. Codes are looked up in the
    // repository's list as it is now, so the ambiences must be loaded before this object is made.
    std::vector<GlobalPtr> restored = globalsOf(snapshot.globals);
    if (!restored.empty()) {
        add(GlobalSelectionGlobalsSelected(std::move(restored)));
    }
    if (scenesToApply != nullptr) {
        m_sceneSubscription = scenesToApply->listen([this](const Parameters& scene) {
            if (m_closed) {
                return;
            }
            // Unlike the restore above, an empty list is sent on too: a scene without ambiences
            // clears the selection. The intensity follows the selection so that it also reaches
            // the playbacks of newly added ambiences.
            add(GlobalSelectionGlobalsSelected(globalsOf(scene.globalsProductionCodes())));
            add(GlobalSelectionGlobalIntensityChanged(scene.globalsIntensity()));
        });
    }
}

// Both kinds of listener capture `this`, so their subscriptions are given up before any member is
// destroyed.
GlobalSelectionBloc::~GlobalSelectionBloc() {
    m_sceneSubscription.cancel();
    m_stopWatches.clear();
}

void GlobalSelectionBloc::close() {
    m_closed = true;
    m_sceneSubscription.cancel();
}

// Compares the playbacks by pointer. If createPlayback() gave null, m_playing is unchanged and no
// second state is emitted.
void GlobalSelectionBloc::publishPlaying(Emit& emit) {
    if (state()->playingPlaybacks != m_playing) {
        emit(with(state()->selectedGlobals));
    }
}

GlobalSelectionStatePtr GlobalSelectionBloc::with(std::deque<GlobalPtr> selected) const {
    return std::make_shared<const GlobalSelectionState>(std::move(selected), state()->isPlaying, state()->intensity,
                                                        m_playing);
}

// Keeps the order of the codes and silently skips unknown and repeated ones: with only B loaded,
// the codes B, X, B give one entry. The limit is not applied here but in the event handler.
std::vector<GlobalPtr> GlobalSelectionBloc::globalsOf(const std::vector<std::string>& codes) const {
    std::vector<GlobalPtr> found;
    for (const std::string& code : codes) {
        if (code.empty()) {
            continue;
        }
        const std::vector<GlobalPtr>& loaded = m_globals->globals();
        auto it = std::find_if(loaded.begin(), loaded.end(),
                               [&](const GlobalPtr& g) { return g->aliasProductionCode() == code; });
        if (it != loaded.end() && !contains(found, *it)) {
            found.push_back(*it);
        }
    }
    return found;
}

// On an unreadable uuid or a null playback the ambience stays selected but gets no new playback.
// An older playback that is still fading out remains in playbacks() beside the new one.
void GlobalSelectionBloc::selectGlobal(const GlobalPtr& global) {
    std::optional<VyxUuid> uuid = VyxUuid::parse(global->pageUuid().text());
    std::shared_ptr<VyxPagePlayback> playback = uuid ? m_factory->createPlayback(*uuid) : nullptr;
    if (!playback) {
        return;
    }
    global->setPlayback(playback);
    global->playbacks().push_back(playback);
    playback->selectAdaptive(false);
    Logger::instance().at(*this).level(Level::debug).log("[selectAdaptive] " + std::to_string(playback->handle()));
    m_playing.push_back(playback);
    // Strong captures would keep the ambience and the playback alive for as long as the watch
    // exists. The raw pointer serves only as the map key and is never dereferenced.
    std::weak_ptr<Global> owner = global;
    std::weak_ptr<VyxPagePlayback> watched = playback;
    VyxPagePlayback* key = playback.get();
    m_stopWatches[key] = playback->stateStream().listen([this, owner, watched, key](const VyxPlaybackState& s) {
        std::shared_ptr<VyxPagePlayback> p = watched.lock();
        if (s != VyxPlaybackState::stopped || !p) {
            return;
        }
        // A failed destroy is only logged, so the playback still leaves the lists below.
        try {
            p->destroy();
        } catch (const std::exception& error) {
            Logger::instance()
                .at(*this)
                .level(Level::warning)
                .log("destroy " + std::to_string(p->handle()) + " failed: " + error.what());
        }
        if (std::shared_ptr<Global> g = owner.lock()) {
            std::erase(g->playbacks(), p);
        }
        // m_playing is left to the event handler, which has the Emit needed to publish the shorter
        // list.
        add(GlobalSelectionPlaybackStopped(p));
        // Last, because it drops the subscription this lambda was called through.
        m_stopWatches.erase(key);
    });
}

// Does not destroy the playback; the stop watch does that once it reports stopped. With the
// pointer cleared, later volume and intensity changes no longer reach the outgoing playback, and a
// second call does nothing.
void GlobalSelectionBloc::unselectGlobal(const GlobalPtr& global) {
    std::shared_ptr<VyxPagePlayback> playback = global->playback();
    if (!playback) {
        return;
    }
    playback->unSelectAdaptive();
    Logger::instance().at(*this).level(Level::debug).log("[unSelectAdaptive] " + std::to_string(playback->handle()));
    global->setPlayback(nullptr);
}

// lists[i] belongs to selected[i], and both callers rely on that. Ambiences without a playback are
// included and so count in the group's balance.
std::vector<std::vector<double>> GlobalSelectionBloc::balancedLists(const std::deque<GlobalPtr>& selected,
                                                                    double intensity) const {
    const double target = m_targetCurves.globals().evaluate(intensity);
    std::vector<std::vector<double>> lists;
    for (const GlobalPtr& global : selected) {
        lists.push_back(global->calculateBalancedLayerVolumes(intensity, target));
    }
    normaliseGroupVolumes(lists, target);
    return lists;
}

void GlobalSelectionBloc::applyBalancedLayerVolumes(const std::deque<GlobalPtr>& selected, double intensity) {
    std::vector<std::vector<double>> lists = balancedLists(selected, intensity);
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (const std::shared_ptr<VyxPagePlayback>& playback = selected[i]->playback()) {
            setLayerVolumes(*playback, lists[i]);
        }
    }
}

// Only a playback the smoother does not know yet gets a start level. Going from 0.2 to 0.8, a new
// one starts at its levels for 0.2; if 0.5 follows while the smoother still has it, it is given
// just the new target. The start lists are computed at most once, and only if needed.
void GlobalSelectionBloc::smoothIntensity(const std::deque<GlobalPtr>& selected, double from, double to) {
    std::vector<std::vector<double>> targets = balancedLists(selected, to);
    std::optional<std::vector<std::vector<double>>> starts;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const std::shared_ptr<VyxPagePlayback>& playback = selected[i]->playback();
        if (!playback) {
            continue;
        }
        std::optional<std::vector<double>> start;
        if (!m_smoother->hasSmoothee(playback)) {
            if (!starts) {
                starts = balancedLists(selected, from);
            }
            start = (*starts)[i];
        }
        m_smoother->resetSmoothee(playback, targets[i], std::move(start));
    }
    m_smoother->scheduleTimer(m_config.smoothing().duration, m_config.smoothing().interval);
}

// The task captures copies of the service pointer and the code, so it needs neither this object
// nor the ambience while it waits.
void GlobalSelectionBloc::record(bool selected, const GlobalPtr& global) {
    if (!m_recover) {
        return;
    }
    std::shared_ptr<RecoverService> recover = m_recover;
    std::string code = global->aliasProductionCode();
    spawn(lifetime(), [recover, selected, code]() -> Task<void> { co_await recover->recordSelection(selected, code); });
}

}  // namespace lw
