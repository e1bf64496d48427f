/*
 * Keeps universe, preset, resources and situation mapping in step when a preset is selected,
 * suspended, resumed or recovered. Selecting, resuming and recovering follow one order: select the
 * universe and then the preset through their blocs, load the resources, apply the preset's
 * settings, and only then emit the selected state. Each request to another object is paired with a
 * time-limited wait on that object's stream, and a timeout is turned into a log line and a return
 * value. On select, a timed-out universe or preset ends the handler without a new state; on resume
 * and recover it gives an error state.
 */
#include "presets/selection_manager_bloc.h"

#include <utility>
#include <vector>

#include "presets/selection_snapshot.h"
#include "runtime/bounded_wait.h"
#include "services/logger.h"

namespace lw {

namespace {

void selectionManagerBlocTrace(const std::string& text) { Logger::instance().trace(LogModule::selectionManager, text); }
void selectionManagerBlocInfo(const std::string& text) { Logger::instance().info(LogModule::selectionManager, text); }
void selectionManagerBlocWarning(const std::string& text) {
    Logger::instance().warning(LogModule::selectionManager, text);
}
void selectionManagerBlocError(const std::string& text) { Logger::instance().error(LogModule::selectionManager, text); }

// Gives "[a, b]" for two items and "[]" for none.
std::string listText(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : ", ") + items[i];
    }
    return text + "]";
}

// The result points into the state object, so the caller must keep its own UniverseStatePtr for as
// long as it uses the pointer. Null means that the state is of another kind.
const UniverseLoadedState* universesLoaded(const UniverseStatePtr& state) {
    return dynamic_cast<const UniverseLoadedState*>(state.get());
}
// The cast accepts derived states as well. selectByObject depends on that when it reads one preset
// state first as loaded and then as selected.
const PresetLoadedState* presetsLoaded(const PresetStatePtr& state) {
    return dynamic_cast<const PresetLoadedState*>(state.get());
}

// A state of another kind counts as a plain "no", which lets this and the three checks below serve
// both as tests of the current state and as stream predicates.
bool isUniverseSelected(const UniverseStatePtr& state, const std::string& id) {
    const auto* selected = dynamic_cast<const UniverseSelectedState*>(state.get());
    return selected != nullptr && selected->selected.id().text() == id;
}
bool arePresetsLoadedFor(const PresetStatePtr& state, const std::string& universeId) {
    const auto* loaded = presetsLoaded(state);
    return loaded != nullptr && loaded->universe.id().text() == universeId;
}
bool isPresetSelected(const PresetStatePtr& state, const std::string& presetId) {
    const auto* selected = dynamic_cast<const PresetSelectedState*>(state.get());
    return selected != nullptr && selected->preset.id() == presetId;
}
// A loaded state that carries no preset does not match, whichever id is asked for.
bool areScenesLoadedFor(const SceneStatePtr& state, const std::string& presetId) {
    const auto* loaded = dynamic_cast<const SceneLoadedState*>(state.get());
    return loaded != nullptr && loaded->preset && loaded->preset->id().text() == presetId;
}

}  // namespace

SelectionManagerBloc::SelectionManagerBloc(
    std::shared_ptr<IPresetResourceLoader> resourceLoader, std::shared_ptr<IDeepLinkRecovery> demoMode,
    std::shared_ptr<PresetBloc> presetBloc, std::shared_ptr<RecoverService> recoverService,
    std::shared_ptr<SceneBloc> sceneBloc, std::shared_ptr<SituationRepository> situationRepository,
    std::shared_ptr<ISkinApplier> skinBloc, std::shared_ptr<UniverseBloc> universeBloc, SelectionWaitLimits limits)
    : Bloc<SelectionManagerStatePtr>(std::make_shared<SelectionManagerInitialState>()),
      m_resourceLoader(std::move(resourceLoader)),
      m_demoMode(std::move(demoMode)),
      m_presetBloc(std::move(presetBloc)),
      m_recoverService(std::move(recoverService)),
      m_sceneBloc(std::move(sceneBloc)),
      m_situationRepository(std::move(situationRepository)),
      m_skinBloc(std::move(skinBloc)),
      m_universeBloc(std::move(universeBloc)),
      m_limits(limits) {
    on<SelectionManagerSelectEvent>(
        [this](const SelectionManagerSelectEvent& event, Emit& emit) { return handleSelect(event, emit); });
    on<SelectionManagerSuspendEvent>(
        [this](const SelectionManagerSuspendEvent& event, Emit& emit) { return handleSuspend(event, emit); });
    on<SelectionManagerRecoverEvent>(
        [this](const SelectionManagerRecoverEvent&, Emit& emit) { return handleRecover(emit); });

    OwnerScope scope(lifetime().token());
    logStoredSnapshot().detach();
}

// Serves the log only. The handlers that need the stored snapshot read it again themselves.
Task<void> SelectionManagerBloc::logStoredSnapshot() {
    const RecoverSnapshot stored = co_await m_recoverService->snapshot();
    selectionManagerBlocTrace("Stored snapshot: " + stored.toString());
}

Task<void> SelectionManagerBloc::handleSelect(const SelectionManagerSelectEvent& event, Emit& emit) {
    // The snapshot is built in layers, and a later one wins: the preset's defaults, then the deep
    // link's scene applied to them, then, with useSnapshot, the stored snapshot in place of both.
    RecoverSnapshot snapshot = defaultSnapshotFor(event.preset.data());
    const DeepLinkResult link = co_await m_demoMode->handleDeepLinkRecovery();
    if (link.scene) {
        applySceneToSnapshot(snapshot, *link.scene);
    }
    if (event.useSnapshot) {
        snapshot = co_await m_recoverService->snapshot();
    }
    const std::optional<Preset> selected = co_await selectByObject(event.universe, event.preset);
    // No state is emitted and no snapshot stored here, so the bloc and the stored record stay as
    // they were.
    if (!selected) {
        co_return;
    }
    // The ids come from what was really selected, not from the event. If the requested preset is
    // not in the list, selectByObject takes the first one, and that one's id must be stored.
    snapshot.universeId = selected->universe().id().text();
    snapshot.presetId = selected->id();
    // Storing comes before loading, so after a failed load handleRecover will read this new
    // selection and not the previous one.
    co_await m_recoverService->store(snapshot);

    if (std::optional<std::string> failure = co_await tryLoadResources(*selected)) {
        emit(std::make_shared<SelectionManagerErrorState>(std::move(*failure)));
        co_return;
    }
    // The mapping and the skin are applied before the selected state goes out, so whoever reacts
    // to that state finds both already requested for the new preset.
    m_situationRepository->apply(selected->data().situationMapping());
    m_skinBloc->applyByProductionCode(selected->data().skinAliasProductionCode());
    markDeepLinkScene(link, *selected);
    emit(std::make_shared<SelectionManagerSelectedState>(selected->universe(), *selected, snapshot));
    // Reached only after a complete selection; each early return above leaves this cleanup undone.
    co_await m_demoMode->cleanupDeepLinkPreferences();
}

Task<void> SelectionManagerBloc::handleSuspend(const SelectionManagerSuspendEvent& event, Emit& emit) {
    // This local keeps the state object alive for the whole coroutine. The pointers taken from it
    // below are used after waits, when the bloc may already hold another state.
    const SelectionManagerStatePtr start = state();
    if (event.suspend) {
        const auto* selected = dynamic_cast<const SelectionManagerSelectedState*>(start.get());
        // Suspending has an effect only from the selected state, so a second suspend in a row, or
        // one after an error, does nothing.
        if (selected == nullptr) {
            co_return;
        }
        if (std::optional<std::string> failure = co_await tryUnloadResources(selected->preset)) {
            emit(std::make_shared<SelectionManagerErrorState>(std::move(*failure)));
            co_return;
        }
        emit(std::make_shared<SelectionManagerSuspendedState>(selected->universe, selected->preset));
        co_return;
    }

    const auto* suspended = dynamic_cast<const SelectionManagerSuspendedState*>(start.get());
    // The same holds for resuming: it needs a suspended state, as that is where the preset and
    // universe to return to are kept.
    if (suspended == nullptr) {
        co_return;
    }
    const std::string suspendedId = suspended->preset.id();
    // Resuming runs the selection through the blocs again instead of reusing the suspended preset,
    // because that preset may no longer be in the list.
    SelectionById found = co_await trySelectById(suspendedId, suspended->universe.id().text());
    if (found.failure) {
        emit(std::make_shared<SelectionManagerErrorState>(std::move(*found.failure)));
        co_return;
    }
    // With neither a preset nor a failure there is nothing to go back to, so the suspended state
    // is given up. handleRecover leaves the state alone in the same case.
    if (!found.preset) {
        emit(std::make_shared<SelectionManagerInitialState>());
        co_return;
    }
    const Preset& preset = *found.preset;
    RecoverSnapshot snapshot = co_await m_recoverService->snapshot();
    // The stored snapshot is kept only for the preset that was suspended. If "p2" was suspended
    // and only "p1" is listed now, "p1" is selected and starts from its own defaults.
    if (preset.id() != suspendedId) {
        snapshot = defaultSnapshotFor(preset.data());
    }
    if (std::optional<std::string> failure = co_await tryLoadResources(preset)) {
        emit(std::make_shared<SelectionManagerErrorState>(std::move(*failure)));
        co_return;
    }
    // Resuming applies the situation mapping alone; selecting and recovering also apply the skin.
    m_situationRepository->apply(preset.data().situationMapping());
    emit(std::make_shared<SelectionManagerSelectedState>(preset.universe(), preset, snapshot));
}

Task<void> SelectionManagerBloc::handleRecover(Emit& emit) {
    // Both ids to select come from the stored snapshot, and the event itself carries nothing that
    // is used.
    RecoverSnapshot snapshot = co_await m_recoverService->snapshot();
    SelectionById found = co_await trySelectById(snapshot.presetId, snapshot.universeId);
    if (found.failure) {
        emit(std::make_shared<SelectionManagerErrorState>(std::move(*found.failure)));
        co_return;
    }
    if (!found.preset) {
        selectionManagerBlocTrace("Recover: nothing to select for universe " + snapshot.universeId + " and preset " +
                                  snapshot.presetId);
        co_return;
    }
    const Preset& preset = *found.preset;
    if (std::optional<std::string> failure = co_await tryLoadResources(preset)) {
        emit(std::make_shared<SelectionManagerErrorState>(std::move(*failure)));
        co_return;
    }
    // A different id means that trySelectById fell back to the first preset, for which the stored
    // settings were not made. The defaults go into the emitted state only; the stored record is
    // not rewritten here.
    if (preset.id() != snapshot.presetId) {
        snapshot = defaultSnapshotFor(preset.data());
    }
    m_skinBloc->applyByProductionCode(preset.data().skinAliasProductionCode());
    m_situationRepository->apply(preset.data().situationMapping());
    emit(std::make_shared<SelectionManagerSelectedState>(preset.universe(), preset, snapshot));
}

// Goes through up to four waits in a fixed order: the universe, its presets, the preset, its
// scenes. Each is skipped when the bloc concerned already shows the wanted state. An unknown
// universe or preset is replaced by the first in its list, so the result can differ from what was
// asked for. nullopt means that a list was missing or empty, or that one of the first three waits
// timed out.
Task<std::optional<Preset>> SelectionManagerBloc::selectByObject(const Universe& universe, const Preset& preset) {
    const UniverseStatePtr universeState = m_universeBloc->state();
    const auto* loaded = universesLoaded(universeState);
    if (loaded == nullptr) {
        selectionManagerBlocInfo("UniverseBloc not in UniverseLoadedState — cannot select preset.");
        co_return std::nullopt;
    }
    const std::vector<Universe>& universes = *loaded->universes;
    if (universes.empty()) {
        selectionManagerBlocInfo("No universes loaded — cannot select preset.");
        co_return std::nullopt;
    }
    std::optional<Universe> found;
    for (const Universe& candidate : universes) {
        if (candidate.id().text() == universe.id().text()) {
            found = candidate;
            break;
        }
    }
    // The id did not match, so a universe with the same tag is accepted instead. The candidate's
    // own tag is tested before the comparison so that two absent tags do not count as equal.
    if (!found && universe.tagsAsStrings()) {
        for (const Universe& candidate : universes) {
            if (candidate.tagsAsStrings() && candidate.tag() && candidate.tag() == universe.tag()) {
                found = candidate;
                break;
            }
        }
    }
    if (!found) {
        std::vector<std::string> ids;
        for (const Universe& candidate : universes) {
            ids.push_back(candidate.id().text());
        }
        selectionManagerBlocInfo("Universe " + universe.id().text() + " not found in loaded universes (" +
                                 listText(ids) + ") — falling back to first.");
        found = universes.front();
    }
    const std::string universeId = found->id().text();

    // A universe that is already selected gets no second event here, whereas trySelectById sends
    // one regardless.
    if (!isUniverseSelected(m_universeBloc->state(), universeId)) {
        Task<UniverseStatePtr> selected = firstWhereWithin<UniverseStatePtr>(
            m_universeBloc->stream(),
            [universeId](const UniverseStatePtr& s) { return isUniverseSelected(s, universeId); },
            m_limits.holderAnswer, "Timeout waiting for UniverseSelectedState for " + universeId);
        m_universeBloc->add(UniverseSelectEvent(*found));
        if (!co_await answered(std::move(selected))) {
            co_return std::nullopt;
        }
    }

    // No event is sent for the presets; they are expected to follow from the universe's selection.
    // The state is checked first because they may have arrived during the wait above, and a wait
    // started now would not see that change.
    if (!arePresetsLoadedFor(m_presetBloc->state(), universeId)) {
        Task<PresetStatePtr> presetsOfUniverse = firstWhereWithin<PresetStatePtr>(
            m_presetBloc->stream(),
            [universeId](const PresetStatePtr& s) { return arePresetsLoadedFor(s, universeId); }, m_limits.holderAnswer,
            "Timeout waiting for PresetLoadedState for universe " + universeId);
        if (!co_await answered(std::move(presetsOfUniverse))) {
            co_return std::nullopt;
        }
    }

    // Read again after the waits, and held in a local because `presets` points into it.
    const PresetStatePtr presetState = m_presetBloc->state();
    const auto* presets = presetsLoaded(presetState);
    if (presets == nullptr || presets->presets->empty()) {
        co_return std::nullopt;
    }
    std::optional<Preset> listed;
    for (const Preset& candidate : *presets->presets) {
        if (candidate.id() == preset.id()) {
            listed = candidate;
            break;
        }
    }
    if (!listed) {
        std::vector<std::string> ids;
        for (const Preset& candidate : *presets->presets) {
            ids.push_back(candidate.id());
        }
        selectionManagerBlocInfo("Preset " + preset.id() + " not found in universe " + universeId + " (" +
                                 listText(ids) + ") — falling back to first.");
        listed = presets->presets->front();
    }
    const std::string presetId = listed->id();

    std::optional<Preset> result;
    if (const auto* selected = dynamic_cast<const PresetSelectedState*>(presetState.get());
        selected != nullptr && selected->preset.id() == presetId) {
        // When the preset is already selected, the object in the bloc's state is taken, not the
        // list entry with the same id.
        result = selected->preset;
    } else {
        Task<PresetStatePtr> selectedPreset = firstWhereWithin<PresetStatePtr>(
            m_presetBloc->stream(), [presetId](const PresetStatePtr& s) { return isPresetSelected(s, presetId); },
            m_limits.holderAnswer, "Timeout waiting for PresetSelectedState for " + presetId);
        m_presetBloc->add(PresetSelectEvent(*listed));
        std::optional<PresetStatePtr> answer = co_await answered(std::move(selectedPreset));
        if (!answer) {
            co_return std::nullopt;
        }
        // The static_cast holds because the wait's predicate accepts nothing but a
        // PresetSelectedState.
        result = static_cast<const PresetSelectedState&>(**answer).preset;
    }

    if (!areScenesLoadedFor(m_sceneBloc->state(), presetId)) {
        // The soundboard can start without the scene list; a late list still arrives.
        Task<SceneStatePtr> scenes = firstWhereWithin<SceneStatePtr>(
            m_sceneBloc->stream(), [presetId](const SceneStatePtr& s) { return areScenesLoadedFor(s, presetId); },
            m_limits.holderAnswer, "Timeout waiting for SceneLoadedState for preset " + presetId);
        // The answer is dropped on purpose: a timeout is logged and the selection still succeeds.
        // markDeepLinkScene therefore checks for itself whether the scenes are there.
        co_await answered(std::move(scenes));
    }
    co_return result;
}

// The ids are taken by value, so they live in the coroutine itself across its waits. The outcome
// has three forms: a preset on success, a failure text when a wait timed out, and neither when
// there was nothing to select. Callers test the failure first, then the preset.
Task<SelectionManagerBloc::SelectionById> SelectionManagerBloc::trySelectById(std::string presetId,
                                                                              std::string universeId) {
    SelectionById outcome;
    const UniverseStatePtr universeState = m_universeBloc->state();
    const auto* loaded = universesLoaded(universeState);
    if (loaded == nullptr) {
        co_return outcome;
    }
    const std::vector<Universe>& universes = *loaded->universes;
    std::optional<Universe> found;
    for (const Universe& candidate : universes) {
        if (candidate.id().text() == universeId) {
            found = candidate;
            break;
        }
    }
    if (!found) {
        if (universes.empty()) {
            selectionManagerBlocWarning("No universes available to recover from");
            co_return outcome;
        }
        // An unknown universe id, for example of a universe that has since been removed, falls
        // back to the first one. The preset id is then looked up among that universe's presets.
        found = universes.front();
    }
    const std::string foundId = found->id().text();

    // Both waits listen before the request goes out: a holder may answer within the call.
    Task<UniverseStatePtr> selected = firstWhereWithin<UniverseStatePtr>(
        m_universeBloc->stream(), [foundId](const UniverseStatePtr& s) { return isUniverseSelected(s, foundId); },
        m_limits.holderAnswer, "Timeout waiting for UniverseSelectedState for " + foundId);
    Task<PresetStatePtr> presetsOfUniverse = firstWhereWithin<PresetStatePtr>(
        m_presetBloc->stream(), [foundId](const PresetStatePtr& s) { return arePresetsLoadedFor(s, foundId); },
        m_limits.holderAnswer, "Timeout waiting for PresetLoadedState for universe " + foundId);
    m_universeBloc->add(UniverseSelectEvent(*found));
    if (std::optional<std::string> failure = co_await failureOf(std::move(selected))) {
        // Started with the first, it has run out too; its own line would only repeat.
        try {
            co_await presetsOfUniverse;
        } catch (const WaitTimedOut&) {
        }
        outcome.failure = std::move(failure);
        co_return outcome;
    }
    // This wait has been running since before the event, so presets that came in while the
    // universe was still awaited are not lost.
    if (std::optional<std::string> failure = co_await failureOf(std::move(presetsOfUniverse))) {
        outcome.failure = std::move(failure);
        co_return outcome;
    }

    const PresetStatePtr presetState = m_presetBloc->state();
    const auto* presets = presetsLoaded(presetState);
    if (presets == nullptr) {
        co_return outcome;
    }
    std::optional<Preset> listed;
    for (const Preset& candidate : *presets->presets) {
        if (candidate.id() == presetId) {
            listed = candidate;
            break;
        }
    }
    if (!listed) {
        if (presets->presets->empty()) {
            selectionManagerBlocWarning("No presets available for universe: " + foundId);
            co_return outcome;
        }
        // The caller notices this fallback by comparing the returned preset's id with the one it
        // asked for.
        listed = presets->presets->front();
    }
    const std::string listedId = listed->id();
    Task<PresetStatePtr> selectedPreset = firstWhereWithin<PresetStatePtr>(
        m_presetBloc->stream(), [listedId](const PresetStatePtr& s) { return isPresetSelected(s, listedId); },
        m_limits.holderAnswer, "Timeout waiting for PresetSelectedState for " + listedId);
    // The event is sent even if the preset is already selected, so the wait depends on the bloc
    // publishing the selected state again.
    m_presetBloc->add(PresetSelectEvent(*listed));
    if (std::optional<std::string> failure = co_await failureOf(std::move(selectedPreset))) {
        outcome.failure = std::move(failure);
        co_return outcome;
    }
    // Set only after the bloc has confirmed the selection, so a preset in the outcome is one that
    // was really selected.
    outcome.preset = std::move(listed);
    co_return outcome;
}

// Gives nullopt on success and the error text otherwise; the text has already been logged, so
// callers only need to emit it.
Task<std::optional<std::string>> SelectionManagerBloc::tryLoadResources(const Preset& preset) {
    // The wait ends on `failed` as well as on `loaded`, so a failed load is reported at once
    // instead of after the full time limit. It is created before load is called, because the
    // status may change within that call.
    Task<ResourceLoaderStatus> done = firstWhereWithinQuiet<ResourceLoaderStatus>(
        m_resourceLoader->statusStream(),
        [](const ResourceLoaderStatus& s) {
            return s.status == ResourceLoadStatus::loaded || s.status == ResourceLoadStatus::failed;
        },
        m_limits.resourceLoad, "Timeout waiting for AssetMetadataLoadedState for preset " + preset.id());
    m_resourceLoader->load(preset);
    std::optional<std::string> failure;
    try {
        const ResourceLoaderStatus status = co_await done;
        if (status.status == ResourceLoadStatus::failed) {
            failure = "Loading resources failed for preset " + preset.id() + ": " + status.error;
        }
    } catch (const WaitTimedOut& timedOut) {
        // A timeout and a reported failure end in the same variable, which gives one log line and
        // one return path for both.
        failure = timedOut.what();
    }
    if (failure) {
        selectionManagerBlocError(*failure);
    }
    co_return failure;
}

Task<std::optional<std::string>> SelectionManagerBloc::tryUnloadResources(const Preset& preset) {
    // In the initial status nothing is loaded, so there is no change to wait for and the unload
    // counts as done.
    if (m_resourceLoader->status().status == ResourceLoadStatus::initial) {
        co_return std::nullopt;
    }
    // Here `initial` marks success, since unloading brings the loader back to its starting status;
    // `failed` ends the wait early, as in tryLoadResources.
    Task<ResourceLoaderStatus> done = firstWhereWithin<ResourceLoaderStatus>(
        m_resourceLoader->statusStream(),
        [](const ResourceLoaderStatus& s) {
            return s.status == ResourceLoadStatus::initial || s.status == ResourceLoadStatus::failed;
        },
        m_limits.resourceUnload, "Timeout waiting for AssetMetadataInitialState for preset " + preset.id());
    m_resourceLoader->unload(preset);
    std::optional<std::string> failure;
    try {
        const ResourceLoaderStatus status = co_await done;
        if (status.status == ResourceLoadStatus::failed) {
            failure = "Unloading resources failed for preset " + preset.id() + ": " + status.error;
        }
    } catch (const WaitTimedOut& timedOut) {
        failure = timedOut.what();
    }
    if (failure) {
        selectionManagerBlocError(*failure);
    }
    co_return failure;
}

// Turns a timeout into a logged line and nullopt, for callers that need the awaited value. Only
// WaitTimedOut is caught; other exceptions, cancellation among them, go on to the caller.
template <class T>
Task<std::optional<T>> SelectionManagerBloc::answered(Task<T> wait) {
    std::optional<T> value;
    try {
        value = co_await wait;
    } catch (const WaitTimedOut& timedOut) {
        selectionManagerBlocError(timedOut.what());
    }
    co_return value;
}

// The reverse of answered: here nullopt means that the wait succeeded, and a value is the
// timeout's text. The awaited value is dropped, so callers read the bloc's state afterwards if
// they need it. Mixing up the two helpers would turn each check around.
template <class T>
Task<std::optional<std::string>> SelectionManagerBloc::failureOf(Task<T> wait) {
    std::optional<std::string> failure;
    try {
        co_await wait;
    } catch (const WaitTimedOut& timedOut) {
        failure = timedOut.what();
        selectionManagerBlocError(*failure);
    }
    co_return failure;
}

void SelectionManagerBloc::markDeepLinkScene(const DeepLinkResult& link, const Preset& selected) {
    // The link's preset may not be the one that was selected, either because the event named
    // another or because the selection fell back to the first in the list. Its scene would not
    // belong to the selected preset then.
    if (!link.scene || link.presetId != selected.id()) {
        return;
    }
    const SceneStatePtr sceneState = m_sceneBloc->state();
    const auto* loaded = dynamic_cast<const SceneLoadedState*>(sceneState.get());
    // selectByObject goes on without the scene list after a timeout, so the list can be missing
    // here or still belong to the previous preset.
    if (loaded == nullptr || !loaded->preset || loaded->preset->id().text() != selected.id()) {
        selectionManagerBlocInfo("Deeplink scene not marked selected — scenes not loaded for " + selected.id() + ".");
        return;
    }
    for (const SceneConfigRef& scene : loaded->scenes) {
        if (scene->id() == link.scene->id()) {
            // The match is by id alone, and the scene object from the loaded list is sent on, not
            // the one the link carried.
            m_sceneBloc->add(SceneSelected(scene, false));
            return;
        }
    }
    selectionManagerBlocInfo("Deeplink scene " + link.scene->id().text() + " not found in loaded scenes.");
}

}  // namespace lw
