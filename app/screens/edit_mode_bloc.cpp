/*
 * Holds the state of editing one preset: oldPreset is the preset as selected, newPreset the copy
 * that takes the edits, and a mode flag and an error text go with them. Selections from the
 * selection manager fill both presets; slot, skin and rename events build a changed copy and
 * publish it. A save sends an event to the preset bloc, waits on its stream for a preset of that
 * name to be selected, then passes that preset to the selection manager. Handlers suspend at
 * dialogs and waits, so they read state() again before they publish.
 */
#include "screens/edit_mode_bloc.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "catalogue/alias_order.h"
#include "model/lw_alias_tag.h"
#include "runtime/bounded_wait.h"
#include "services/logger.h"
#include "services/lw_error.h"

namespace lw {

namespace {

// A catalogue index means a position in this sorted copy, not in the repository's own list, so it
// has to come from localsCatalog() or soundsCatalog().
template <class Alias>
std::vector<Alias> sortedByName(const std::vector<Alias>& aliases) {
    std::vector<Alias> sorted = aliases;
    sortByAliasName(sorted);
    return sorted;
}

// Returns a reference into the catalogue, so the vector must outlive it. With 12 entries, 11 is
// the last valid index; 12 and -1 throw. The negative test comes before the cast, which would turn
// -1 into a huge number.
template <class Alias>
const Alias& catalogueEntry(const std::vector<Alias>& catalogue, std::int64_t index, const char* kind) {
    if (index < 0 || static_cast<std::size_t>(index) >= catalogue.size()) {
        throw std::out_of_range("Catalogue index " + std::to_string(index) + " is outside the " + kind +
                                " catalogue of " + std::to_string(catalogue.size()) + " entries");
    }
    return catalogue[static_cast<std::size_t>(index)];
}

std::string presetText(const std::optional<Preset>& preset) { return preset ? preset->name() : std::string("null"); }

}  // namespace

// An unset field in changes means keep, so a copy can replace the error text or a preset but
// cannot clear it. Passing an empty oldPreset as newPreset therefore leaves newPreset as it was.
EditModeState EditModeState::copyWith(Changes changes) const {
    EditModeState next = *this;
    if (changes.isEditMode) {
        next.isEditMode = *changes.isEditMode;
    }
    if (changes.errorMsg) {
        next.errorMsg = std::move(changes.errorMsg);
    }
    if (changes.newPreset) {
        next.newPreset = std::move(changes.newPreset);
    }
    if (changes.oldPreset) {
        next.oldPreset = std::move(changes.oldPreset);
    }
    return next;
}

std::string EditModeState::toString() const {
    return "EditModeState(isEditMode: " + std::string(isEditMode ? "true" : "false") +
           ", errorMsg: " + errorMsg.value_or("null") + ", newPreset: " + presetText(newPreset) +
           ", oldPreset: " + presetText(oldPreset) + ")";
}

EditModeBloc::EditModeBloc(std::shared_ptr<IAliasRepository> aliasRepository, EditModeContext context,
                           std::shared_ptr<SceneRepository> sceneRepository, EditModeWaitLimits limits)
    : Bloc(EditModeState{}),
      m_aliasRepository(std::move(aliasRepository)),
      m_context(std::move(context)),
      m_sceneRepository(std::move(sceneRepository)),
      m_limits(limits) {
    {
        // The catalogues read the repository's lists; fresh ones are wanted but not waited for.
        OwnerScope scope(lifetime().token());
        m_aliasRepository->getAllLocalAliases().detach();
        m_aliasRepository->getAllSoundAliases().detach();
    }

    on<EditModePresetSelected>([this](const EditModePresetSelected& event, Emit& emit) -> Task<void> {
        co_await guarded(emit, [this, &event, &emit]() { return onPresetSelected(event, emit); });
    });
    on<EditModeSet>([this](const EditModeSet&, Emit& emit) -> Task<void> {
        co_await guarded(emit, [this, &emit]() { return onSet(emit); });
    });
    on<EditModeSavePressed>([this](const EditModeSavePressed&, Emit& emit) -> Task<void> {
        co_await guarded(emit, [this, &emit]() { return onSavePressed(emit); });
    });
    on<EditModeNewPresetAdded>([this](const EditModeNewPresetAdded&, Emit&) -> Task<void> {
        const EditModeState& current = state();
        m_context.screen->showSaveNewPresetDialog(*this, current.oldPreset ? current.oldPreset->name() : "");
        co_return;
    });
    on<EditModeNewPresetSaved>([this](const EditModeNewPresetSaved& event, Emit& emit) -> Task<void> {
        co_await guarded(emit, [this, &event, &emit]() { return onNewPresetSaved(event, emit); });
    });
    on<EditModeSlotSelected>([this](const EditModeSlotSelected& event, Emit& emit) -> Task<void> {
        // onSlotSelected() is no coroutine, so this lambda wraps it in the task that guarded()
        // expects.
        co_await guarded(emit, [this, &event, &emit]() -> Task<void> {
            onSlotSelected(event, emit);
            co_return;
        });
    });
    on<EditModeSlotRemoved>([this](const EditModeSlotRemoved& event, Emit& emit) -> Task<void> {
        co_await guarded(emit, [this, &event, &emit]() -> Task<void> {
            onSlotRemoved(event, emit);
            co_return;
        });
    });
    on<EditModeSkinSelected>([this](const EditModeSkinSelected& event, Emit& emit) -> Task<void> {
        onSkinSelected(event, emit);
        co_return;
    });
    on<EditModeSoundPanelRenamed>([this](const EditModeSoundPanelRenamed& event, Emit& emit) -> Task<void> {
        const EditModeState& current = state();
        if (current.newPreset) {
            Preset::Changes changes;
            changes.soundPanelName = event.name;
            changes.scenes = m_sceneRepository->scenes();
            EditModeState::Changes next;
            next.newPreset = current.newPreset->copyWith(std::move(changes));
            publish(emit, current.copyWith(std::move(next)));
        }
        co_return;
    });

    Bloc<SelectionManagerStatePtr>& manager = *m_context.selectionManager;
    auto selectedOf = [](const SelectionManagerStatePtr& s) {
        return std::dynamic_pointer_cast<const SelectionManagerSelectedState>(s);
    };
    // A selection made before this bloc existed is queued as an event too, so it takes the same
    // path as later ones.
    if (auto selected = selectedOf(manager.state())) {
        add(EditModePresetSelected(selected));
    }
    // The callback captures this, so the subscription must not outlive the bloc; both close() and
    // the destructor cancel it.
    m_selectionSubscription = manager.stream().listen([this, selectedOf](const SelectionManagerStatePtr& s) {
        if (auto selected = selectedOf(s)) {
            add(EditModePresetSelected(selected));
        }
    });
}

EditModeBloc::~EditModeBloc() { m_selectionSubscription.cancel(); }

void EditModeBloc::close() { m_selectionSubscription.cancel(); }

// Answers whether the screen may be left. The user is asked only when edit mode is on, there are
// edits and the screen is mounted; otherwise the answer is true at once. No state changes here, so
// the edits are still there after a yes.
Task<bool> EditModeBloc::confirmLeavingEdits() {
    const EditModeState& current = state();
    if (!current.isEditMode || !current.isDirty() || !m_context.screen->isMounted()) {
        co_return true;
    }
    co_return co_await m_context.screen->quitWithoutSavingDialog();
}

std::vector<LocalAlias> EditModeBloc::localsCatalog() const { return sortedByName(m_aliasRepository->localAliases()); }

std::vector<SoundAlias> EditModeBloc::soundsCatalog() const { return sortedByName(m_aliasRepository->soundAliases()); }

// Looks the button up in the edited preset, not the selected one, and joins the slot with its
// alias by production code. Null means one of three things: no preset yet, no slot on that button,
// or a code that the catalogue does not hold, for example while the repository's list is empty.
// Each hit builds a new object, so compare contents, not pointers.
std::shared_ptr<Local> EditModeBloc::getLocalAtPositionIndex(std::int64_t buttonIndex) const {
    const std::optional<Preset>& edited = state().newPreset;
    if (!edited) {
        return nullptr;
    }
    const auto& slots = edited->data().locals();
    const auto slot =
        std::find_if(slots.begin(), slots.end(), [&](const LocalConfig& c) { return c.buttonIndex() == buttonIndex; });
    if (slot == slots.end()) {
        return nullptr;
    }
    for (const LocalAlias& alias : localsCatalog()) {
        if (alias.model().aliasProductionCode() == slot->aliasProductionCode()) {
            return std::make_shared<Local>(*slot, alias);
        }
    }
    return nullptr;
}

std::shared_ptr<Sound> EditModeBloc::getSoundAtPositionIndex(std::int64_t buttonIndex) const {
    const std::optional<Preset>& edited = state().newPreset;
    if (!edited) {
        return nullptr;
    }
    const auto& slots = edited->data().sounds();
    const auto slot =
        std::find_if(slots.begin(), slots.end(), [&](const SoundConfig& c) { return c.buttonIndex() == buttonIndex; });
    if (slot == slots.end()) {
        return nullptr;
    }
    for (const SoundAlias& alias : soundsCatalog()) {
        if (alias.model().aliasProductionCode() == slot->aliasProductionCode()) {
            return std::make_shared<Sound>(*slot, alias);
        }
    }
    return nullptr;
}

// Drops a state equal to the current one, so an event that changes nothing causes no emission.
void EditModeBloc::publish(Emit& emit, const EditModeState& next) {
    if (!(next == state())) {
        emit(next);
    }
}

// Runs a handler's work and turns a failure into errorMsg. body is taken by value so that the
// lambda and its captures live in this coroutine's frame until the awaited task ends; a coroutine
// lambda reads its captures from that object.
Task<void> EditModeBloc::guarded(Emit& emit, std::function<Task<void>()> body) {
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (const TaskCancelled&) {
        // Cancellation is not an error to show, so it goes on to the caller.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        EditModeState::Changes changes;
        changes.errorMsg = Error(failure).text();
        // state() is read only now, so the message joins whatever the body had already emitted.
        publish(emit, state().copyWith(std::move(changes)));
    }
}

// Waits until the preset bloc selects a preset of exactly this name. Callers create the task
// before they add the event that leads to the selection, and await it afterwards; keep that order,
// or the answer could come before there is a wait for it.
Task<std::optional<Preset>> EditModeBloc::waitForSelection(std::string name) {
    // Arguments are named first: g++ 12 mis-destroys temporaries of a co_await expression.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_limits.presetSaved).count();
    std::function<bool(const PresetStatePtr&)> test = [name](const PresetStatePtr& s) {
        const auto* selected = dynamic_cast<const PresetSelectedState*>(s.get());
        return selected != nullptr && selected->preset.name() == name;
    };
    std::string timeout =
        "The preset \"" + name + "\" was not saved: no answer within " + std::to_string(seconds) + " seconds.";
    Task<PresetStatePtr> wait = firstWhereWithin<PresetStatePtr>(m_context.presetBloc->stream(), std::move(test),
                                                                 m_limits.presetSaved, std::move(timeout));
    PresetStatePtr found = co_await std::move(wait);
    // The test lets nothing but a PresetSelectedState through, so the static cast holds.
    co_return static_cast<const PresetSelectedState&>(*found).preset;
}

// Starts a fresh edit of the selected preset: both presets are replaced, earlier edits other than
// the skin are dropped, and the mode flag stays as it is.
Task<void> EditModeBloc::onPresetSelected(const EditModePresetSelected& event, Emit& emit) {
    const Preset preset = event.selection->preset;
    co_await m_aliasRepository->getAllLocalAliases();
    co_await m_aliasRepository->getAllSoundAliases();
    const EditModeState& current = state();
    Preset edited = preset.copyWith(Preset::Changes{});
    // The same preset selected again, as the resume after a content update does: the skin
    // chosen for it and not stored with it (a factory preset's) is still the one shown, and
    // a later Save as must not put the preset's own skin back.
    if (current.oldPreset && current.newPreset && current.oldPreset->id() == preset.id()) {
        // A skin is carried over when it differs both from the one selected before and from the
        // one arriving now. Say a factory preset with skin A, on which B was chosen, comes back
        // with A: B differs from both, so the new edit starts with B. For a user preset
        // onSkinSelected() has put B into oldPreset too, so the first test fails and the arriving
        // preset decides.
        const std::optional<std::string>& chosen = current.newPreset->data().skinAliasProductionCode();
        if (chosen != current.oldPreset->data().skinAliasProductionCode() &&
            chosen != preset.data().skinAliasProductionCode()) {
            PresetData::Changes skin;
            skin.skinAliasProductionCode = chosen;
            Preset::Changes withSkin;
            withSkin.data = edited.data().copyWith(std::move(skin));
            edited = edited.copyWith(std::move(withSkin));
        }
    }
    EditModeState::Changes changes;
    changes.oldPreset = preset;
    changes.newPreset = std::move(edited);
    publish(emit, current.copyWith(std::move(changes)));
}

// Toggles edit mode. Off goes on at once, and on goes off at once when nothing is dirty. With
// edits the user has to confirm; a no, or a screen no longer mounted, leaves the mode and the
// edits alone.
Task<void> EditModeBloc::onSet(Emit& emit) {
    const EditModeState start = state();
    EditModeState::Changes changes;
    if (!start.isEditMode) {
        changes.isEditMode = true;
        publish(emit, start.copyWith(std::move(changes)));
        co_return;
    }
    if (!start.isDirty()) {
        changes.isEditMode = false;
        publish(emit, start.copyWith(std::move(changes)));
        co_return;
    }
    if (!m_context.screen->isMounted()) {
        co_return;
    }
    const bool quit = co_await m_context.screen->quitWithoutSavingDialog();
    if (!quit) {
        co_return;
    }
    const EditModeState& current = state();
    changes.isEditMode = false;
    changes.newPreset = current.oldPreset;
    publish(emit, current.copyWith(std::move(changes)));
}

// After the dialog there are three ways on: a dismissal changes nothing, Save as queues
// EditModeNewPresetAdded and stays in edit mode, and a plain save overrides the selected preset
// under its own name. If the wait for the saved preset throws, the lines after it do not run, so
// edit mode and the edits remain and guarded() adds the error.
Task<void> EditModeBloc::onSavePressed(Emit& emit) {
    if (!m_context.screen->isMounted()) {
        co_return;
    }
    // The dialog names this preset, so the save is of this preset and these edits, even
    // when another selection arrives while the dialog is open.
    const EditModeState start = state();
    if (!start.oldPreset) {
        throw std::logic_error("There is no selected preset to save.");
    }
    const std::string name = start.oldPreset->name();
    const std::optional<SaveChoice> choice =
        co_await m_context.screen->saveOptionsDialog(name, start.oldPreset->isFactory());
    if (!choice) {
        co_return;
    }
    if (*choice == SaveChoice::saveAs) {
        add(EditModeNewPresetAdded());
        co_return;
    }
    if (m_context.screen->isMounted() && start.newPreset) {
        Task<std::optional<Preset>> selection = waitForSelection(name);
        m_context.presetBloc->add(PresetOverrideSelectedEvent(*start.newPreset, name, *start.oldPreset));
        const std::optional<Preset> saved = co_await std::move(selection);
        if (saved && m_context.screen->isMounted()) {
            m_context.selectionManager->add(SelectionManagerSelectEvent(saved->universe(), *saved, true));
        }
    }
    // From the state as it is now: a selection that completed during the waits stays.
    const EditModeState& current = state();
    EditModeState::Changes changes;
    changes.isEditMode = false;
    // The edits leave the state here. The saved preset comes in through the selection manager:
    // once its stream reports the selection, onPresetSelected() replaces both presets.
    changes.newPreset = current.oldPreset;
    publish(emit, current.copyWith(std::move(changes)));
}

// Stores the edits under the given name, over an existing preset if the event carries one and as a
// copy otherwise. edited is a copy of the state's preset because it is used again after the wait.
Task<void> EditModeBloc::onNewPresetSaved(const EditModeNewPresetSaved& event, Emit& emit) {
    std::optional<Preset> edited = state().newPreset;
    if (!edited) {
        Logger::instance().warning(LogModule::edit, "no new preset");
        co_return;
    }
    edited = withSkinOnShow(*edited);
    Logger::instance().warning(LogModule::edit, "create copy of edited preset:" + event.name);
    Task<std::optional<Preset>> selection = waitForSelection(event.name);
    if (event.presetToOverride) {
        m_context.presetBloc->add(PresetOverrideSelectedEvent(*edited, event.name, *event.presetToOverride));
    } else {
        m_context.presetBloc->add(PresetCopySelectedEvent(*edited, event.name));
    }
    const std::optional<Preset> saved = co_await std::move(selection);
    if (saved && m_context.screen->isMounted()) {
        m_context.selectionManager->add(SelectionManagerSelectEvent(saved->universe(), *saved, false));
    }
    EditModeState::Changes changes;
    changes.isEditMode = false;
    // Unlike after a plain save, the edits stay as newPreset, together with the skin that
    // withSkinOnShow() may have put in.
    changes.newPreset = edited;
    publish(emit, state().copyWith(std::move(changes)));
}

// For example, with A as the preset's own skin and B on show, an edit still on A gets B. An edit
// that chose C keeps C, since C differs from A. Without a skin holder, a selected preset or a code
// on show, the preset comes back unchanged.
Preset EditModeBloc::withSkinOnShow(const Preset& edited) const {
    // A skin chosen for a factory preset is not stored with it: a soundboard built again
    // (back from a content update) starts from the preset's own skin while the chosen one
    // is still on show. The copy keeps what the game master sees, unless a skin was chosen
    // in this edit already.
    const EditModeState& current = state();
    if (!m_context.skins || !current.oldPreset ||
        edited.data().skinAliasProductionCode() != current.oldPreset->data().skinAliasProductionCode()) {
        return edited;
    }
    const auto* shown = dynamic_cast<const SkinSelectedState*>(m_context.skins->state().get());
    const std::optional<std::string> code = shown ? shown->skin.productionCodeTag() : std::nullopt;
    if (!code || code->empty() || code == edited.data().skinAliasProductionCode()) {
        return edited;
    }
    PresetData::Changes skin;
    skin.skinAliasProductionCode = code;
    Preset::Changes withSkin;
    withSkin.data = edited.data().copyWith(std::move(skin));
    return edited.copyWith(std::move(withSkin));
}

// Puts an alias on a button of the edited preset. The alias is looked up before the check for a
// preset, so an index outside the catalogue, sent without a production code, throws even when
// there is nothing to edit. A panel type other than sound counts as a location panel.
void EditModeBloc::onSlotSelected(const EditModeSlotSelected& event, Emit& emit) {
    const EditModeState& current = state();
    Preset::Changes presetChanges;
    if (event.panelType == PanelType::sound) {
        const std::vector<SoundAlias> catalogue = soundsCatalog();
        const SoundAlias& alias =
            event.aliasProductionCode
                ? catalogueChoice(catalogue, static_cast<int>(event.catalogIndex), *event.aliasProductionCode)
                : catalogueEntry(catalogue, event.catalogIndex, "sound");
        if (!current.newPreset) {
            return;
        }
        std::vector<SoundConfig> sounds = current.newPreset->data().sounds();
        // Removing first keeps one slot per button. The new slot goes to the end: with buttons 0,
        // 1, 2, a choice for 1 gives the order 0, 2, 1.
        std::erase_if(sounds, [&](const SoundConfig& c) { return c.buttonIndex() == event.buttonIndex; });
        sounds.emplace_back(alias.model().aliasProductionCode(), event.buttonIndex, alias.model().name());
        presetChanges.sounds = std::move(sounds);
    } else {
        const std::vector<LocalAlias> catalogue = localsCatalog();
        const LocalAlias& alias =
            event.aliasProductionCode
                ? catalogueChoice(catalogue, static_cast<int>(event.catalogIndex), *event.aliasProductionCode)
                : catalogueEntry(catalogue, event.catalogIndex, "location");
        if (!current.newPreset) {
            return;
        }
        std::vector<LocalConfig> locals = current.newPreset->data().locals();
        // The same replacement as for sounds, but here the resulting order also decides which slot
        // onSlotRemoved() makes the default.
        std::erase_if(locals, [&](const LocalConfig& c) { return c.buttonIndex() == event.buttonIndex; });
        locals.emplace_back(alias.model().aliasProductionCode(), event.buttonIndex, alias.model().name());
        presetChanges.locals = std::move(locals);
    }
    presetChanges.scenes = m_sceneRepository->scenes();
    EditModeState::Changes changes;
    changes.newPreset = current.newPreset->copyWith(std::move(presetChanges));
    publish(emit, current.copyWith(std::move(changes)));
}

// Takes the slot off a button of the edited preset. A location button without a slot ends the
// handler early; a sound button without one goes on with an unchanged list.
void EditModeBloc::onSlotRemoved(const EditModeSlotRemoved& event, Emit& emit) {
    const EditModeState& current = state();
    if (!current.newPreset) {
        return;
    }
    Preset::Changes presetChanges;
    if (event.panelType == PanelType::sound) {
        std::vector<SoundConfig> sounds = current.newPreset->data().sounds();
        std::erase_if(sounds, [&](const SoundConfig& c) { return c.buttonIndex() == event.buttonIndex; });
        presetChanges.sounds = std::move(sounds);
    } else {
        std::vector<LocalConfig> locals = current.newPreset->data().locals();
        const auto found = std::find_if(locals.begin(), locals.end(),
                                        [&](const LocalConfig& c) { return c.buttonIndex() == event.buttonIndex; });
        if (found == locals.end()) {
            return;
        }
        // Taken before the erase, which invalidates found.
        const std::size_t position = static_cast<std::size_t>(found - locals.begin());
        locals.erase(found);
        // The default moves to the entry that followed the removed one (the first after
        // the last), whichever entry was removed.
        if (!locals.empty()) {
            // With buttons 3, 5, 7, removing 5 (position 1) leaves two entries; 1 % 2 is 1, so 7
            // becomes the default. Removing 7 gives 2 % 2 = 0, so 3. The test for an empty list
            // also keeps the modulo from dividing by zero.
            presetChanges.defaultLocalButtonInt = locals[position % locals.size()].buttonIndex();
        }
        presetChanges.locals = std::move(locals);
    }
    presetChanges.scenes = m_sceneRepository->scenes();
    EditModeState::Changes changes;
    changes.newPreset = current.newPreset->copyWith(std::move(presetChanges));
    publish(emit, current.copyWith(std::move(changes)));
}

// Sets the skin of the edited preset. An event without a skin gives an empty code, which still
// counts as a choice; a skin without tags leaves code unset, and the event is ignored.
void EditModeBloc::onSkinSelected(const EditModeSkinSelected& event, Emit& emit) {
    const EditModeState& current = state();
    if (!current.newPreset) {
        return;
    }
    std::optional<std::string> code;
    if (!event.skin) {
        code = std::string();
    } else if (!event.skin->tags().items().empty()) {
        code = LWAliasTagGetter(event.skin->tags()).getValueAsString(LWAliasTag::aliasProductionCode).value_or("");
    }
    if (!code) {
        return;
    }
    auto withSkin = [&code](const Preset& preset) {
        PresetData::Changes skin;
        skin.skinAliasProductionCode = code;
        Preset::Changes changes;
        changes.data = preset.data().copyWith(std::move(skin));
        return preset.copyWith(std::move(changes));
    };
    EditModeState::Changes changes;
    // With skin B chosen, a user preset has B in both presets, a factory preset in newPreset
    // alone; onPresetSelected() relies on that difference to spot a choice that was not stored.
    changes.newPreset = withSkin(*current.newPreset);
    // The preset holder stores a user preset's skin at once, so for a user preset the
    // unedited preset takes the skin too and the choice is no edit.
    if (current.oldPreset && !current.oldPreset->isFactory()) {
        changes.oldPreset = withSkin(*current.oldPreset);
    }
    publish(emit, current.copyWith(std::move(changes)));
}

}  // namespace lw
