/*
 * Turns preset changes, repository lists and user actions into the states of the scene list.
 * Preset and repository subscriptions do not emit states themselves but queue events, whose
 * handlers call the repository and emit the result. The create, delete, edit and reorder handlers
 * share one pattern: raise the modification flag, change the repository, emit from the list it now
 * holds, pass that list to the preset holder, then wait until queued deliveries have run. A
 * separate gate lets a listener tell a new selection from a repeated one.
 */
#include "presets/scene_bloc.h"

#include "services/logger.h"
#include "services/usage_tracker.h"

namespace lw {

namespace {

void sceneBlocTrace(const std::string& text) { Logger::instance().trace(LogModule::scene, text); }
void sceneBlocWarning(const std::string& text) { Logger::instance().warning(LogModule::scene, text); }

// Matches the selected and changing states too, since they derive from the loaded one; only the
// initial state gives null. The pointer is borrowed, so the caller must keep the state alive.
const SceneLoadedState* asLoaded(const SceneStatePtr& state) {
    return dynamic_cast<const SceneLoadedState*>(state.get());
}

SceneConfigRef findById(const std::vector<SceneConfigRef>& scenes, const UuidValue& id) {
    for (const SceneConfigRef& scene : scenes) {
        if (scene->id() == id) {
            return scene;
        }
    }
    return nullptr;
}

// Holds the modification flag for one change and clears it however the change ends, so
// that a failed change does not leave later list updates ignored.
class ModificationScope {
public:
    explicit ModificationScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ModificationScope() { m_flag = false; }
    // A copy's destructor would clear the flag while the change is still under way.
    ModificationScope(const ModificationScope&) = delete;
    ModificationScope& operator=(const ModificationScope&) = delete;

private:
    bool& m_flag;
};

// Resumes after every dispatcher job queued before it, among them the delivery of the list
// the repository has just published: a change keeps its flag up until its own publication
// has arrived and been ignored.
Task<void> afterQueuedDeliveries() {
    Completer<bool> done;
    // The lambda completes its own copy of the completer, which shares the completion awaited
    // below.
    post([done]() mutable { done.complete(true); });
    co_await done;
}

}  // namespace

// Needs the states in order, the changing ones included. Selected A with the flag gives A, the
// same state again gives none, and after a changing state A is given once more.
SceneConfigRef SceneApplyGate::sceneToApply(const SceneStatePtr& state) {
    const auto* selected = dynamic_cast<const SceneSelectedState*>(state.get());
    if (selected == nullptr || !selected->selectedScene) {
        // Any state without a selection forgets the last scene, so selecting it again counts as
        // new.
        m_selected.reset();
        return nullptr;
    }
    // Compared by id, not by pointer: a reloaded list may carry the same scene as another object.
    const bool repeated = m_selected && *m_selected == selected->selectedScene->id();
    // Remembered even when the flag is off, so a scene first shown without applying is not applied
    // by a mere repeat that has the flag on.
    m_selected = selected->selectedScene->id();
    return selected->isGoingToApply && !repeated ? selected->selectedScene : nullptr;
}

SceneSelected::SceneSelected(SceneConfigRef selected, bool apply, std::source_location where)
    : SceneEvent(where), scene(std::move(selected)), isGoingToApply(apply) {
    // Reads the name from the member because the parameter has been moved from. The scene must not
    // be null.
    UsageTracker::instance().report(UsageEvent::SceneSelected, std::make_shared<UsageTrackerData>(scene->name()));
}

SceneCreated::SceneCreated(SceneConfigRef created, std::source_location where)
    : SceneEvent(where), scene(std::move(created)) {
    UsageTracker::instance().report(UsageEvent::SceneCreated, std::make_shared<UsageTrackerData>(scene->name()));
}

SceneBloc::SceneBloc(std::shared_ptr<PresetBloc> presetBloc, std::shared_ptr<SceneRepository> repository)
    : Bloc<SceneStatePtr>(std::make_shared<SceneInitialState>()),
      m_presetBloc(std::move(presetBloc)),
      m_repository(std::move(repository)) {
    // Emits nothing itself; the scenes arrive through the repository's stream as ScenesLoaded.
    on<ScenePresetSelected>([this](const ScenePresetSelected& event, Emit&) -> Task<void> {
        co_await m_repository->load(event.preset.data());
    });

    on<ScenesLoaded>([this](const ScenesLoaded& event, Emit& emit) -> Task<void> {
        if (m_modifying) {
            sceneBlocTrace("_handleLoaded: Ignored due to ongoing scene modification.");
            co_return;
        }
        const std::optional<PresetData>& current = m_repository->currentPreset();
        if (const auto* selected = dynamic_cast<const SceneSelectedState*>(state().get())) {
            // Compares ids, so a changed record of the same preset still keeps the selection.
            const bool samePreset = current && selected->preset && selected->preset->id() == current->id();
            if (samePreset) {
                // Takes the scene object from the new list, so the selected state carries its
                // current content. The apply flag is carried over as it was; SceneApplyGate
                // filters the repeat.
                if (SceneConfigRef kept = findById(event.scenes, selected->selectedScene->id())) {
                    emit(std::make_shared<SceneSelectedState>(event.scenes, current, kept, selected->isGoingToApply));
                    co_return;
                }
            }
        }
        // Reached when nothing was selected, the preset is another one, or the selected scene is
        // no longer listed: the selection is dropped.
        emit(std::make_shared<SceneLoadedState>(event.scenes, current));
    });

    on<SceneSelected>([this](const SceneSelected& event, Emit& emit) -> Task<void> {
        // This copy keeps the old state alive. `loaded` points into it and is still read after the
        // first emit has replaced the current state.
        const SceneStatePtr start = state();
        const auto* loaded = asLoaded(start);
        if (loaded == nullptr) {
            sceneBlocWarning("_handleSceneSelected: Invalid state, expected SceneLoadedState or SceneSeelctedState.");
            co_return;
        }
        // Puts a changing state between two selections, so that the gate resets and choosing the
        // same scene again applies it. From a merely loaded state there is nothing to reset.
        if (dynamic_cast<const SceneSelectedState*>(loaded) != nullptr) {
            emit(std::make_shared<SceneChangingState>(loaded->scenes, loaded->preset));
        }
        emit(std::make_shared<SceneSelectedState>(loaded->scenes, loaded->preset, event.scene, event.isGoingToApply));
    });

    on<SceneCreated>([this](const SceneCreated& event, Emit& emit) -> Task<void> {
        const SceneStatePtr start = state();
        const auto* loaded = asLoaded(start);
        if (loaded == nullptr) {
            sceneBlocWarning("_handleSceneCreated: Invalid state, expected SceneLoadedState.");
            co_return;
        }
        // Raised before the repository is touched, so the list published by the change already
        // finds the flag set. It falls when the coroutine ends, after the wait at its end.
        ModificationScope scope(m_modifying);
        m_repository->create(*event.scene);
        const std::vector<SceneConfigRef> scenes = m_repository->scenes();
        // Without the new scene in the repository's list, the state stays as it was and the preset
        // holder is not told. Otherwise the scene is selected with the flag on, so that it is
        // applied at once.
        if (SceneConfigRef created = findById(scenes, event.scene->id())) {
            emit(std::make_shared<SceneSelectedState>(scenes, loaded->preset, created, true));
            tellPresetHolder(scenes);
        }
        co_await afterQueuedDeliveries();
    });

    on<SceneDeleted>([this](const SceneDeleted& event, Emit& emit) -> Task<void> {
        const SceneStatePtr start = state();
        const auto* loaded = asLoaded(start);
        if (loaded == nullptr) {
            sceneBlocWarning("_handleSceneDeleted: Invalid state, expected SceneLoadedState.");
            co_return;
        }
        ModificationScope scope(m_modifying);
        m_repository->remove(*event.scene);
        const std::vector<SceneConfigRef> scenes = m_repository->scenes();
        // The selection is dropped whichever scene was deleted, even if another one was selected.
        emit(std::make_shared<SceneLoadedState>(scenes, loaded->preset));
        tellPresetHolder(scenes);
        co_await afterQueuedDeliveries();
    });

    on<SceneEdited>([this](const SceneEdited& event, Emit& emit) -> Task<void> {
        const SceneStatePtr start = state();
        const auto* loaded = asLoaded(start);
        if (loaded == nullptr) {
            sceneBlocWarning("_handleSceneEdited: Invalid state, expected SceneLoadedState.");
            co_return;
        }
        ModificationScope scope(m_modifying);
        m_repository->update(*event.scene);
        const std::vector<SceneConfigRef> scenes = m_repository->scenes();
        // Selects the edited scene even if none was selected before, but with the flag off, so an
        // edit does not apply it to the board.
        emit(std::make_shared<SceneSelectedState>(scenes, loaded->preset, event.scene, false));
        tellPresetHolder(scenes);
        co_await afterQueuedDeliveries();
    });

    on<SceneReordered>([this](const SceneReordered& event, Emit& emit) -> Task<void> {
        const SceneStatePtr start = state();
        const auto* loaded = asLoaded(start);
        if (loaded == nullptr) {
            sceneBlocWarning("_handleReordered: Invalid state, expected SceneLoadedState.");
            co_return;
        }
        ModificationScope scope(m_modifying);
        m_repository->reOrder(*event.scene, event.oldIndex, event.newIndex);
        const std::vector<SceneConfigRef> scenes = m_repository->scenes();
        SceneConfigRef moved;
        // With a selection present, the scene that was moved becomes the selected one: if A is
        // selected and B is dragged, B ends up selected, with the flag off. Without a selection,
        // none is made.
        if (dynamic_cast<const SceneSelectedState*>(loaded) != nullptr) {
            moved = findById(scenes, event.scene->id());
        }
        if (moved) {
            emit(std::make_shared<SceneSelectedState>(scenes, loaded->preset, moved, false));
        } else {
            emit(std::make_shared<SceneLoadedState>(scenes, loaded->preset));
        }
        tellPresetHolder(scenes);
        co_await afterQueuedDeliveries();
    });

    // Comes after the handlers are registered, so the event finds its handler. A preset selected
    // before this holder existed is loaded from here, without waiting for the next change.
    if (const auto* selected = dynamic_cast<const PresetSelectedState*>(m_presetBloc->state().get())) {
        add(ScenePresetSelected(selected->preset));
    }
    m_presetSubscription = m_presetBloc->stream().listen([this](const PresetStatePtr& presetState) {
        if (const auto* selected = dynamic_cast<const PresetSelectedState*>(presetState.get())) {
            add(ScenePresetSelected(selected->preset));
        }
    });
    // Goes through an event instead of emitting directly, so that the handler can check the
    // modification flag when the list's turn comes.
    m_scenesSubscription = m_repository->dataStream().listen(
        [this](const std::vector<SceneConfigRef>& scenes) { add(ScenesLoaded(scenes)); });
}

// The listeners capture `this`, so the subscriptions are cancelled before any member is destroyed.
SceneBloc::~SceneBloc() { close(); }

void SceneBloc::close() {
    m_presetSubscription.cancel();
    m_scenesSubscription.cancel();
}

// If the preset holder answers with a selected state, that comes back as ScenePresetSelected and
// loads the list again; the ScenesLoaded handler then keeps the selection.
void SceneBloc::tellPresetHolder(const std::vector<SceneConfigRef>& scenes) {
    m_presetBloc->add(PresetSceneEditedEvent(scenes));
}

}  // namespace lw
