/*
 * Turns preset events into repository and service calls and into new states. Two subscriptions
 * feed it from outside: a newly selected universe queues the event that loads its presets, and a
 * changed preset list queues a reload. Most handlers take the state they start from, stop unless a
 * preset is selected, wait for the change to be stored, and then build the next state from the
 * repository's list as it stands afterwards. Creating, overwriting and renaming also pass through
 * the shared scene repository, which is loaded before its scenes are read and loaded again at the
 * end.
 */
#include "presets/preset_bloc.h"

#include <functional>
#include <utility>

#include "services/logger.h"
#include "services/lw_exceptions.h"
#include "services/stack_trace.h"
#include "services/usage_tracker.h"

namespace lw {

namespace {

using DiagnosticEntries = std::vector<std::pair<std::string, std::string>>;

void presetBlocTrace(const std::string& text) { Logger::instance().trace(LogModule::preset, text); }

// The text is taken by value and moved into a shared data object, so the tracker may hold it
// longer than the event that caused the report.
void reportUsage(UsageEvent event, std::string text) {
    UsageTracker::instance().report(event, std::make_shared<UsageTrackerData>(std::move(text)));
}

std::string universeText(const Universe& universe) { return universe.toString(); }

// Runs a handler's work and hands any failure on wrapped with the handler's diagnostic
// entries, so the report names the preset and names involved.
Task<void> wrapFailures(std::function<Task<void>()> body, DiagnosticEntries entries) {
    // Both parameters are taken by value and so live in this coroutine's frame. The body's lambda
    // must outlive its own suspensions, because a lambda coroutine reaches its captures through
    // the lambda object.
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (const TaskCancelled&) {
        // Cancellation passes through unwrapped, so that callers can still tell it from a failure
        // by its type.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Thrown after the catch block has ended, with the original exception kept inside the
        // Error. The entries become the text that goes with it.
        throw LWWrappedException(Error(failure), StackTrace::current(), {},
                                 LWExceptionHandlingUtil::formatMapAsText(entries));
    }
}

// Inside the handlers, change records are filled field by field: g++ 12 mis-destroys
// braced temporaries that live across a coroutine's suspension.
const PresetSelectedState* asSelected(const PresetStatePtr& state) {
    // Gives null for the initial, loaded and changed states. The pointer is borrowed: it lasts
    // only as long as some shared pointer keeps that state alive, which is why the handlers hold
    // `start`.
    return dynamic_cast<const PresetSelectedState*>(state.get());
}

}  // namespace

// The report is made in this constructor, so an event counts as usage even if its handler later
// ignores it for a wrong state. Copying an event does not report again, since the copy constructor
// is the implicit one.
PresetDeletedEvent::PresetDeletedEvent(std::string id, std::source_location where)
    : PresetBaseEvent(where), presetId(std::move(id)) {
    reportUsage(UsageEvent::PresetDeleted, "New name: " + presetId);
}

PresetRenamedEvent::PresetRenamedEvent(Universe u, std::string id, std::string name, std::source_location where)
    : PresetBaseEvent(where), universe(std::move(u)), presetId(std::move(id)), newName(std::move(name)) {
    // Reads the member and not the parameter, which has already been moved from. The other
    // constructors here do the same.
    reportUsage(UsageEvent::PresetRenamed, "New name: " + newName);
}

PresetCreatedEvent::PresetCreatedEvent(Universe u, std::string name, std::source_location where)
    : PresetBaseEvent(where), universe(std::move(u)), newName(std::move(name)) {
    reportUsage(UsageEvent::PresetCreate, "New name: " + newName);
}

PresetCreatedEmptyEvent::PresetCreatedEmptyEvent(Universe u, std::string name, std::source_location where)
    : PresetBaseEvent(where), universe(std::move(u)), newName(std::move(name)) {
    // Counted as an ordinary creation at this point. The handler adds a PresetCreateEmpty report
    // of its own once the preset really exists, so a successful empty creation gives two reports.
    reportUsage(UsageEvent::PresetCreate, "New name: " + newName);
}

PresetOverwriteWithEmptyEvent::PresetOverwriteWithEmptyEvent(Universe u, std::string name, Preset target,
                                                             std::source_location where)
    : PresetBaseEvent(where), universe(std::move(u)), newName(std::move(name)), presetToOverwrite(std::move(target)) {
    reportUsage(UsageEvent::PresetOverwritten, "New name: " + newName);
}

PresetOverwriteEvent::PresetOverwriteEvent(Universe u, std::string name, Preset target, std::source_location where)
    : PresetBaseEvent(where), universe(std::move(u)), newName(std::move(name)), presetToOverwrite(std::move(target)) {
    reportUsage(UsageEvent::PresetOverwritten, "New name: " + newName);
}

PresetCopySelectedEvent::PresetCopySelectedEvent(Preset edited, std::string name, std::source_location where)
    : PresetBaseEvent(where), editedPreset(std::move(edited)), newName(std::move(name)) {
    reportUsage(UsageEvent::PresetCreate, "New name: " + newName);
}

PresetOverrideSelectedEvent::PresetOverrideSelectedEvent(Preset edited, std::string name, Preset target,
                                                         std::source_location where)
    : PresetBaseEvent(where),
      editedPreset(std::move(edited)),
      newName(std::move(name)),
      presetToOverwrite(std::move(target)) {
    reportUsage(UsageEvent::PresetCreate, "New name: " + newName);
}

PresetSceneEditedEvent::PresetSceneEditedEvent(std::vector<SceneConfigRef> list, std::source_location where)
    : PresetBaseEvent(where), scenes(std::move(list)) {
    reportUsage(UsageEvent::PresetSceneEdited, "New name:");
}

std::shared_ptr<const PresetSelectedState> PresetSelectedState::copyWith(PresetListView list,
                                                                         std::optional<Preset> selected) const {
    // States are shared as const, so a change means a new state. Without a `selected` value the
    // present preset is copied over, which is what the reload handler relies on.
    return std::make_shared<PresetSelectedState>(universe, std::move(list), selected ? std::move(*selected) : preset);
}

// The handlers are registered before the two subscriptions at the end, because those listeners add
// events that need a handler. Handlers and listeners capture `this`, so they must not run after
// the bloc is gone.
PresetBloc::PresetBloc(std::shared_ptr<IPresetMetadataRepository> repository, std::shared_ptr<IPresetService> service,
                       std::shared_ptr<SceneRepository> sceneRepository, std::shared_ptr<UniverseBloc> universeBloc)
    : Bloc<PresetStatePtr>(std::make_shared<PresetInitialState>()),
      m_repository(std::move(repository)),
      m_service(std::move(service)),
      m_sceneRepository(std::move(sceneRepository)),
      m_universeBloc(std::move(universeBloc)) {
    on<PresetUniverseSelectEvent>([this](const PresetUniverseSelectEvent& event, Emit& emit) -> Task<void> {
        PresetListView list = co_await m_repository->loadPresets(event.universe);
        // Sent even when a selection follows at once, so listeners see the loaded state first.
        // With an empty list it remains the current state, and the handlers that need a selection
        // then do nothing.
        emit(std::make_shared<PresetLoadedState>(event.universe, list));
        if (list->empty()) {
            Logger::instance().warning(LogModule::preset, "_handlePresetUniverseSelect: no presets for universe " +
                                                              event.universe.tag().value_or("") +
                                                              " - nothing to auto-select.");
            co_return;
        }
        // The list is known not to be empty here, which front() requires.
        emit(std::make_shared<PresetSelectedState>(event.universe, list, list->front()));
    });

    on<PresetSelectEvent>([this](const PresetSelectEvent& event, Emit& emit) -> Task<void> {
        // Holding the state by shared pointer keeps the object behind `loaded` alive after the
        // emits below have moved the bloc on to other states.
        const PresetStatePtr start = state();
        const DiagnosticEntries entries{{"PresetId", event.preset.id()}, {"PresetName", event.preset.name()}};
        // The lambda can capture by reference because the handler stays suspended here until the
        // work ends, so its locals outlive each use. The handlers below are built the same way.
        co_await wrapFailures(
            [&]() -> Task<void> {
                // PresetSelectedState derives from PresetLoadedState, so this cast accepts both: a
                // preset can be chosen with or without an earlier selection. The handlers that
                // change presets use the stricter asSelected.
                const auto* loaded = dynamic_cast<const PresetLoadedState*>(start.get());
                if (loaded == nullptr) {
                    presetBlocTrace("_handlePresetSelect ignored! Wrong state.");
                    co_return;
                }
                // The changed state is not a loaded state and carries no list, so the next emit
                // takes universe and list from `loaded` and not from the current state.
                emit(std::make_shared<PresetChangedState>());
                emit(std::make_shared<PresetSelectedState>(loaded->universe, loaded->presets, event.preset));
            },
            entries);
    });

    on<PresetDeletedEvent>([this](const PresetDeletedEvent& event, Emit& emit) -> Task<void> {
        const PresetStatePtr start = state();
        const DiagnosticEntries entries{{"PresetId", event.presetId}};
        co_await wrapFailures(
            [&]() -> Task<void> {
                const auto* selected = asSelected(start);
                if (selected == nullptr) {
                    co_return;
                }
                co_await m_repository->deletePreset(event.presetId);
                // The list is read after the deletion has finished. With B selected and A, B, C
                // listed, deleting C leaves B selected, and deleting B selects A. Deleting the
                // only preset yields the loaded state with an empty list.
                emit(selectedOrLoaded(selected->universe, findByIdElseFirst(selected->preset.id())));
            },
            entries);
    });

    on<PresetRenamedEvent>([this](const PresetRenamedEvent& event, Emit& emit) -> Task<void> {
        const PresetStatePtr start = state();
        const DiagnosticEntries entries{
            {"PresetId", event.presetId}, {"Universe", universeText(event.universe)}, {"New Name", event.newName}};
        co_await wrapFailures(
            [&]() -> Task<void> {
                const auto* selected = asSelected(start);
                if (selected == nullptr) {
                    presetBlocTrace("_handlePresetRenamed wrong state");
                    co_return;
                }
                co_await tryRename(selected->preset, event.newName);
                // Looks for the stored version, which carries the new name. If the list no longer
                // holds that id, the preset from the starting state is shown instead, still with
                // its old name.
                std::optional<Preset> renamed;
                for (const Preset& preset : *m_repository->presets()) {
                    if (preset.id() == selected->preset.id()) {
                        renamed = preset;
                        break;
                    }
                }
                emit(std::make_shared<PresetSelectedState>(selected->universe, m_repository->presets(),
                                                           renamed ? *renamed : selected->preset));
                presetBlocTrace("_handlePresetRenamed end");
            },
            entries);
    });

    on<PresetCreatedEvent>([this](const PresetCreatedEvent& event, Emit& emit) -> Task<void> {
        const PresetStatePtr start = state();
        const DiagnosticEntries entries{{"New name", event.newName}, {"Universe", universeText(event.universe)}};
        co_await wrapFailures(
            [&]() -> Task<void> {
                const auto* selected = asSelected(start);
                if (selected == nullptr) {
                    presetBlocTrace("_handlePresetCreated ignored! Wrong state.");
                    co_return;
                }
                // The content comes from the selected preset; the universe in the event is used
                // only for the diagnostic entries.
                const Preset created = co_await tryCreate(selected->preset, event.newName);
                emit(std::make_shared<PresetChangedState>());
                // The repository's entry for the new id is preferred to the returned object. If
                // the list does not hold it, the first preset is selected.
                emit(selectedOrLoaded(selected->universe, findByIdElseFirst(created.id())));
            },
            entries);
    });

    on<PresetCreatedEmptyEvent>([this](const PresetCreatedEmptyEvent& event, Emit& emit) -> Task<void> {
        const PresetStatePtr start = state();
        const DiagnosticEntries entries{{"Universe", universeText(event.universe)}, {"New name", event.newName}};
        co_await wrapFailures(
            [&]() -> Task<void> {
                const auto* selected = asSelected(start);
                const auto* universes = dynamic_cast<const UniverseSelectedState*>(m_universeBloc->state().get());
                // Both holders must have a selection. `universes` is only tested for null here,
                // since emptyPresetFor reads the universe holder's state again for itself.
                if (selected == nullptr || universes == nullptr) {
                    presetBlocTrace("_handlePresetEmptyCreated ignored! Wrong state.");
                    co_return;
                }
                const Preset created =
                    co_await m_service->tryCreatePreset(emptyPresetFor(event.universe), event.newName);
                // Selects the returned preset directly, without looking it up in the list as the
                // copying handlers do.
                emit(std::make_shared<PresetSelectedState>(selected->universe, m_repository->presets(), created));
                // Placed after the creation, so a failed one is never counted here.
                reportUsage(UsageEvent::PresetCreateEmpty, created.name());
            },
            entries);
    });

    on<PresetOverwriteWithEmptyEvent>([this](const PresetOverwriteWithEmptyEvent& event, Emit& emit) -> Task<void> {
        const PresetStatePtr start = state();
        const DiagnosticEntries entries{{"Universe", universeText(event.universe)},
                                        {"New name", event.newName},
                                        {"Preset", event.presetToOverwrite.toString()}};
        co_await wrapFailures(
            [&]() -> Task<void> {
                const auto* selected = asSelected(start);
                const auto* universes = dynamic_cast<const UniverseSelectedState*>(m_universeBloc->state().get());
                if (selected == nullptr || universes == nullptr) {
                    presetBlocTrace("_handleOverwriteWithEmptyCreated ignored! Wrong state.");
                    co_return;
                }
                Preset::Changes renaming;
                // overwrite takes no name, unlike tryCreatePreset, so the new name has to be part
                // of the replacing preset before the call.
                renaming.newPresetName = event.newName;
                Preset empty = emptyPresetFor(event.universe).copyWith(std::move(renaming));
                co_await m_service->overwrite(event.presetToOverwrite, std::move(empty));
                // The search uses the id of the overwritten preset, so that preset ends up
                // selected provided its id is still in the list; otherwise the first one is.
                emit(selectedOrLoaded(selected->universe, findByIdElseFirst(event.presetToOverwrite.id())));
            },
            entries);
    });

    on<PresetOverwriteEvent>([this](const PresetOverwriteEvent& event, Emit& emit) -> Task<void> {
        const PresetStatePtr start = state();
        const DiagnosticEntries entries{{"New name", event.newName}, {"Universe", universeText(event.universe)}};
        co_await wrapFailures(
            [&]() -> Task<void> {
                const auto* selected = asSelected(start);
                if (selected == nullptr) {
                    presetBlocTrace("_handlePresetOverwrite ignored! Wrong state.");
                    co_return;
                }
                // The selected preset is both the source of the content and the one whose scenes
                // are loaded again afterwards; the event gives only the target and the name.
                co_await tryOverride(selected->preset, event.presetToOverwrite, selected->preset, event.newName);
                std::optional<Preset> target;
                for (const Preset& preset : *m_repository->presets()) {
                    if (preset.id() == event.presetToOverwrite.id()) {
                        target = preset;
                        break;
                    }
                }
                if (!target) {
                    // Stricter than the lookups that fall back to the first preset: a missing
                    // target is a failure. It is thrown before either emit, so the old state
                    // stays, and wrapFailures adds the entries to it.
                    throw LWException("Overwritten preset not found: " + event.presetToOverwrite.id());
                }
                emit(std::make_shared<PresetChangedState>());
                emit(std::make_shared<PresetSelectedState>(selected->universe, m_repository->presets(), *target));
            },
            entries);
    });

    on<PresetCopySelectedEvent>([this](const PresetCopySelectedEvent& event, Emit& emit) -> Task<void> {
        const PresetStatePtr start = state();
        const DiagnosticEntries entries{{"New name", event.newName}, {"Preset", event.editedPreset.toString()}};
        co_await wrapFailures(
            [&]() -> Task<void> {
                const auto* selected = asSelected(start);
                if (selected == nullptr) {
                    presetBlocTrace("_handlePresetCopySelected new displayName" + event.newName +
                                    ", wrong state ignored!");
                    co_return;
                }
                // The copy is made from the edited preset in the event, so changes that the
                // selected preset in the state does not have go into the new one.
                const Preset created = co_await tryCreate(event.editedPreset, event.newName);
                emit(std::make_shared<PresetChangedState>());
                emit(selectedOrLoaded(selected->universe, findByIdElseFirst(created.id())));
            },
            entries);
    });

    on<PresetOverrideSelectedEvent>([this](const PresetOverrideSelectedEvent& event, Emit& emit) -> Task<void> {
        const PresetStatePtr start = state();
        const DiagnosticEntries entries{{"New name", event.newName},
                                        {"Preset edited", event.editedPreset.toString()},
                                        {"Preset to overwrite", event.presetToOverwrite.toString()}};
        co_await wrapFailures(
            [&]() -> Task<void> {
                const auto* selected = asSelected(start);
                if (selected == nullptr) {
                    presetBlocTrace("_handlePresetOverrideSelected new displayName" + event.newName +
                                    ", wrong state ignored!");
                    co_return;
                }
                // Three presets can be involved: the edited one gives the content, the target
                // receives it, and the selected one has its scenes loaded again at the end.
                co_await tryOverride(selected->preset, event.presetToOverwrite, event.editedPreset, event.newName);
                emit(std::make_shared<PresetChangedState>());
                emit(selectedOrLoaded(selected->universe, findByIdElseFirst(event.presetToOverwrite.id())));
            },
            entries);
    });

    on<PresetSceneEditedEvent>([this](const PresetSceneEditedEvent& event, Emit& emit) -> Task<void> {
        const PresetStatePtr start = state();
        std::string scenesText;
        for (const SceneConfigRef& scene : event.scenes) {
            // Joins the scenes for the diagnostics: two scenes with texts "a" and "b" give "a, b".
            // Each entry is dereferenced, so the list must not contain null.
            scenesText += (scenesText.empty() ? "" : ", ") + scene->toString();
        }
        const DiagnosticEntries entries{{"Scenes", scenesText}};
        co_await wrapFailures(
            [&]() -> Task<void> {
                const auto* selected = asSelected(start);
                if (selected == nullptr) {
                    co_return;
                }
                std::optional<PresetData> record = co_await m_repository->getPresetData(selected->preset.id());
                Preset edited = selected->preset;
                if (record) {
                    Preset::Changes changes;
                    changes.data = std::move(*record);
                    edited = selected->preset.copyWith(std::move(changes));
                } else {
                    std::vector<SceneConfigRef> copies;
                    for (const SceneConfigRef& scene : event.scenes) {
                        // Each scene is copied into a new object, so the edited preset shares none
                        // with the sender of the event.
                        copies.push_back(std::make_shared<const SceneConfig>(*scene));
                    }
                    Preset::Changes changes;
                    changes.scenes = std::move(copies);
                    edited = selected->preset.copyWith(std::move(changes));
                }
                co_await m_repository->editPresetScene(edited);
                emit(std::make_shared<PresetSelectedState>(selected->universe, m_repository->presets(), edited));
            },
            entries);
    });

    on<PresetSkinSelectedEvent>([this](const PresetSkinSelectedEvent& event, Emit& emit) -> Task<void> {
        const PresetStatePtr start = state();
        const auto* selected = asSelected(start);
        // Factory presets are never written over, so the choice of a skin is ignored for them
        // before anything is read.
        if (selected == nullptr || selected->preset.isFactory()) {
            co_return;
        }
        // The change is applied to the repository's record and not to the one in the state, so the
        // write starts from what is stored. If there is no record for the id, nothing is written
        // or emitted.
        std::optional<PresetData> record = co_await m_repository->getPresetData(selected->preset.id());
        if (!record) {
            co_return;
        }
        const std::optional<std::string> code = event.skin.productionCodeTag();
        PresetData::Changes skin;
        skin.skinAliasProductionCode = code;
        // A skin without a production code leaves the record as it was, though it is still written
        // and announced. With a code, that one field is replaced in a copy.
        PresetData changed = code ? record->copyWith(std::move(skin)) : *record;
        // storedUniverse() passes on what the preset was loaded with, possibly nothing. universe()
        // would instead build one from the tags and could report a missing tag.
        Preset edited(std::move(changed), selected->preset.storedUniverse());
        co_await m_repository->editPreset(edited);
        emit(std::make_shared<PresetSelectedState>(selected->universe, m_repository->presets(), edited));
    });

    on<PresetDefaultSkinSelectedEvent>([this](const PresetDefaultSkinSelectedEvent&, Emit&) -> Task<void> {
        const PresetStatePtr start = state();
        const auto* selected = asSelected(start);
        if (selected == nullptr || selected->preset.isFactory()) {
            co_return;
        }
        std::optional<PresetData> record = co_await m_repository->getPresetData(selected->preset.id());
        if (!record) {
            co_return;
        }
        PresetData::Changes skin;
        // An empty text is still a set value, so it replaces the stored code. Leaving the optional
        // unset would mean no change.
        skin.skinAliasProductionCode = std::string();
        Preset edited(record->copyWith(std::move(skin)), selected->preset.storedUniverse());
        co_await m_repository->editPreset(std::move(edited));
    });

    on<PresetReloadEvent>([this](const PresetReloadEvent& event, Emit& emit) -> Task<void> {
        // Checked again although the listener checked before adding, because the state may have
        // changed while the event waited. Only the list is replaced; the selected preset stays the
        // one in the state.
        if (const auto* selected = asSelected(state())) {
            emit(selected->copyWith(event.presets));
            presetBlocTrace("_handleReload end");
        }
        // Nothing is awaited here, so this statement is what makes the lambda a coroutine and
        // gives it a Task to return.
        co_return;
    });

    m_presetSubscription = m_repository->dataStream().listen([this](const PresetListView& list) {
        // A list that arrives without a selected preset is dropped. The universe handler and
        // selectedOrLoaded put a list into their states themselves.
        if (asSelected(state()) != nullptr) {
            add(PresetReloadEvent(list));
        }
        presetBlocTrace("onUpdatePresetRepository end");
    });
    m_universeSubscription = m_universeBloc->stream().listen([this](const UniverseStatePtr& universeState) {
        if (const auto* selected = dynamic_cast<const UniverseSelectedState*>(universeState.get())) {
            // Only queues the event; the loading happens in its handler. Universe states without a
            // selection leave the presets as they are.
            add(PresetUniverseSelectEvent(selected->selected));
        }
    });
}

// The listeners hold a bare `this`, so the subscriptions have to be cancelled before the members
// go.
PresetBloc::~PresetBloc() { close(); }

void PresetBloc::close() {
    m_presetSubscription.cancel();
    m_universeSubscription.cancel();
}

Task<std::optional<Preset>> PresetBloc::find(std::string id) { return m_repository->find(std::move(id)); }

std::optional<Preset> PresetBloc::findByIdElseFirst(const std::string& id) const {
    // Holding the list by its shared pointer keeps it in place during the search. The result is a
    // copy, so it stays valid when the repository changes its list.
    const PresetListView list = m_repository->presets();
    for (const Preset& preset : *list) {
        if (preset.id() == id) {
            return preset;
        }
    }
    if (list->empty()) {
        return std::nullopt;
    }
    return list->front();
}

PresetStatePtr PresetBloc::selectedOrLoaded(const Universe& universe, std::optional<Preset> preset) const {
    if (!preset) {
        // The universe's last preset went: show its (empty) list with nothing selected
        // rather than inventing a selection.
        Logger::instance().warning(LogModule::preset,
                                   "No preset left to select in universe " + universe.tag().value_or("") + ".");
        // This is not a PresetSelectedState, so later change events are ignored until a preset or
        // universe is selected again.
        return std::make_shared<PresetLoadedState>(universe, m_repository->presets());
    }
    return std::make_shared<PresetSelectedState>(universe, m_repository->presets(), std::move(*preset));
}

Preset PresetBloc::emptyPresetFor(const Universe& eventUniverse) const {
    const auto* universes = dynamic_cast<const UniverseSelectedState*>(m_universeBloc->state().get());
    std::optional<Universe> selectedUniverse;
    if (universes != nullptr) {
        // Two universes meet here: the event's tag fills the record, while the one selected in the
        // universe holder is attached to the preset. Without a selection nothing is attached, and
        // Preset::universe() then derives one from the tags.
        selectedUniverse = universes->selected;
    }
    return Preset(PresetData::empty(eventUniverse.tag().value_or("")), selectedUniverse);
}

// Parameters are taken by value because callers pass presets that belong to a state or an event,
// and a coroutine must not depend on those across its suspensions.
Task<Preset> PresetBloc::tryCreate(Preset preset, std::string name) {
    // load must finish before scenes() is read, since the scene repository is shared and may still
    // hold another preset's scenes.
    co_await m_sceneRepository->load(preset.data());
    std::vector<SceneConfigRef> scenes = m_sceneRepository->scenes();
    Preset::Changes changes;
    changes.scenes = std::move(scenes);
    Preset copy = preset.copyWith(std::move(changes));
    Preset created = co_await m_service->tryCreatePreset(std::move(copy), std::move(name));
    // Loads the source preset once more, so the scene repository ends on its scenes whatever the
    // creation did to it. This is why `copy` is moved into the service while `preset` is kept
    // whole.
    co_await m_sceneRepository->load(preset.data());
    co_return created;
}

Task<void> PresetBloc::tryOverride(Preset current, Preset target, Preset source, std::string name) {
    // With S selected and an edited E to be written over T, the order is load(E), overwrite(T,
    // renamed copy of E), load(S). The scene repository thus ends on the selected preset again.
    co_await m_sceneRepository->load(source.data());
    Preset::Changes changes;
    changes.newPresetName = std::move(name);
    // Copies the scenes out before overwrite runs, so the content written does not depend on later
    // loads.
    changes.scenes = m_sceneRepository->scenes();
    Preset copy = source.copyWith(std::move(changes));
    co_await m_service->overwrite(std::move(target), std::move(copy));
    co_await m_sceneRepository->load(current.data());
}

Task<void> PresetBloc::tryRename(Preset preset, std::string name) {
    co_await m_sceneRepository->load(preset.data());
    Preset::Changes changes;
    changes.newPresetName = std::move(name);
    changes.scenes = m_sceneRepository->scenes();
    // Only name and scenes are replaced, so the copy keeps its id. The rename handler depends on
    // that when it searches the list for the same id.
    Preset copy = preset.copyWith(std::move(changes));
    co_await m_repository->editPreset(std::move(copy));
    // Uses the preset as it was passed in; the renamed copy has already been moved into the
    // repository call.
    co_await m_sceneRepository->load(preset.data());
}

}  // namespace lw
