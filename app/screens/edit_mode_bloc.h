#pragma once

// The soundboard's edit mode: whether it is on, the selected preset as it was selected and
// as edited so far, the slot editor's choices, and the road from "save" to the saved
// preset being selected. Saving itself is the preset holder's work; this holder asks for
// it, waits until the preset holder selects the saved name and then has the selection
// manager switch the soundboard to it.
//
// The wait for the preset holder is bounded: a save the preset holder refuses (writing
// over a factory preset, a write error) never announces the saved name, and the game
// master must learn that the save failed rather than sit in edit mode without a word. The
// edits stay, so nothing is lost.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "catalogue/alias_repository.h"
#include "catalogue/alias_views.h"
#include "presets/preset.h"
#include "presets/preset_bloc.h"
#include "presets/scene_repository.h"
#include "presets/selection_manager_bloc.h"
#include "presets/skin.h"
#include "presets/skin_bloc.h"
#include "runtime/time_source.h"
#include "screens/panel_type.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"
#include "soundboard/local.h"
#include "soundboard/sound.h"

namespace lw {

inline constexpr const char* kEditModeBlocLabel = "Bloc:EditModeBloc";

// The answer of the save options dialog.
enum class SaveChoice { save, saveAs };

struct EditModeState {
    bool isEditMode = false;
    std::optional<std::string> errorMsg;
    std::optional<Preset> newPreset;
    std::optional<Preset> oldPreset;

    // Absent fields keep the current value, so a set field is never cleared this way.
    struct Changes {
        std::optional<bool> isEditMode{};
        std::optional<std::string> errorMsg{};
        std::optional<Preset> newPreset{};
        std::optional<Preset> oldPreset{};
    };
    EditModeState copyWith(Changes changes) const;

    bool isDirty() const { return oldPreset != newPreset; }
    bool operator==(const EditModeState& other) const = default;
    std::string toString() const;
};

struct EditModeEvent : LWBaseEvent {
    explicit EditModeEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kEditModeBlocLabel, where) {}
};

struct EditModeSet : EditModeEvent {
    explicit EditModeSet(std::source_location where = std::source_location::current()) : EditModeEvent(where) {}
};

struct EditModeSavePressed : EditModeEvent {
    explicit EditModeSavePressed(std::source_location where = std::source_location::current()) : EditModeEvent(where) {}
};

struct EditModeNewPresetAdded : EditModeEvent {
    explicit EditModeNewPresetAdded(std::source_location where = std::source_location::current())
        : EditModeEvent(where) {}
};

struct EditModeNewPresetSaved : EditModeEvent {
    EditModeNewPresetSaved(std::string name, std::optional<Preset> presetToOverride = std::nullopt,
                           std::source_location where = std::source_location::current())
        : EditModeEvent(where), name(std::move(name)), presetToOverride(std::move(presetToOverride)) {}
    std::string name;
    std::optional<Preset> presetToOverride;
};

struct EditModeSlotSelected : EditModeEvent {
    EditModeSlotSelected(PanelType panelType, std::int64_t buttonIndex, std::int64_t catalogIndex,
                         std::source_location where = std::source_location::current())
        : EditModeEvent(where), panelType(panelType), buttonIndex(buttonIndex), catalogIndex(catalogIndex) {}
    // With the chosen alias's production code, which decides over the position: the
    // repository may have reloaded its list since the catalogue list computed it.
    EditModeSlotSelected(PanelType panelType, std::int64_t buttonIndex, std::int64_t catalogIndex,
                         std::string aliasProductionCode, std::source_location where = std::source_location::current())
        : EditModeEvent(where),
          panelType(panelType),
          buttonIndex(buttonIndex),
          catalogIndex(catalogIndex),
          aliasProductionCode(std::move(aliasProductionCode)) {}
    // The catalogue lists name the catalogue position first.
    static EditModeSlotSelected main(std::int64_t catalogIndex, std::int64_t buttonIndex,
                                     std::source_location where = std::source_location::current()) {
        return EditModeSlotSelected(PanelType::main, buttonIndex, catalogIndex, where);
    }
    static EditModeSlotSelected sound(std::int64_t catalogIndex, std::int64_t buttonIndex,
                                      std::source_location where = std::source_location::current()) {
        return EditModeSlotSelected(PanelType::sound, buttonIndex, catalogIndex, where);
    }
    PanelType panelType;
    std::int64_t buttonIndex;
    std::int64_t catalogIndex;
    std::optional<std::string> aliasProductionCode;
};

struct EditModeSlotRemoved : EditModeEvent {
    EditModeSlotRemoved(PanelType panelType, std::int64_t buttonIndex,
                        std::source_location where = std::source_location::current())
        : EditModeEvent(where), panelType(panelType), buttonIndex(buttonIndex) {}
    PanelType panelType;
    std::int64_t buttonIndex;
};

struct EditModePresetSelected : EditModeEvent {
    explicit EditModePresetSelected(std::shared_ptr<const SelectionManagerSelectedState> selection,
                                    std::source_location where = std::source_location::current())
        : EditModeEvent(where), selection(std::move(selection)) {}
    std::shared_ptr<const SelectionManagerSelectedState> selection;
};

struct EditModeSkinSelected : EditModeEvent {
    // Without a skin: the default skin was chosen.
    explicit EditModeSkinSelected(std::optional<Skin> skin,
                                  std::source_location where = std::source_location::current())
        : EditModeEvent(where), skin(std::move(skin)) {}
    std::optional<Skin> skin;
};

struct EditModeSoundPanelRenamed : EditModeEvent {
    explicit EditModeSoundPanelRenamed(std::string name, std::source_location where = std::source_location::current())
        : EditModeEvent(where), name(std::move(name)) {}
    std::string name;
};

class EditModeBloc;

// What edit mode needs of the soundboard screen it belongs to: whether the screen is still
// shown, and the screen's dialogs.
class IEditModeScreen {
public:
    virtual ~IEditModeScreen() = default;
    virtual bool isMounted() const = 0;
    // True only when the game master confirmed throwing the changes away.
    virtual Task<bool> quitWithoutSavingDialog() = 0;
    // None when the dialog was closed without a choice.
    virtual Task<std::optional<SaveChoice>> saveOptionsDialog(std::string presetName, bool isFactory) = 0;
    // The save-as dialog; it answers with EditModeNewPresetSaved to `bloc`.
    virtual void showSaveNewPresetDialog(EditModeBloc& bloc, std::string presetName) = 0;
};

// The screen and the holders edit mode reads through it: the preset holder (`PresetBloc`)
// and the selection manager (`SelectionManagerBloc`), as the screen holds them.
struct EditModeContext {
    std::shared_ptr<IEditModeScreen> screen;
    std::shared_ptr<Bloc<PresetStatePtr>> presetBloc;
    std::shared_ptr<Bloc<SelectionManagerStatePtr>> selectionManager;
    // The skin on show; may be null.
    std::shared_ptr<Bloc<SkinStatePtr>> skins;
};

struct EditModeWaitLimits {
    // From the save request to the preset holder selecting the saved name. Writing a
    // preset is a few small files; half a minute means it will not come.
    Microseconds presetSaved = std::chrono::seconds(30);
};

class EditModeBloc : public Bloc<EditModeState> {
public:
    EditModeBloc(std::shared_ptr<IAliasRepository> aliasRepository, EditModeContext context,
                 std::shared_ptr<SceneRepository> sceneRepository, EditModeWaitLimits limits = {});
    ~EditModeBloc() override;

    // Sorted by alias name (plain character order), equal names in the repository's order;
    // the catalogue lists sort the same way, so positions travel between them.
    std::vector<LocalAlias> localsCatalog() const;
    std::vector<SoundAlias> soundsCatalog() const;

    // The slot of the edited preset with its catalogue entry; null when either is missing.
    std::shared_ptr<Local> getLocalAtPositionIndex(std::int64_t buttonIndex) const;
    std::shared_ptr<Sound> getSoundAtPositionIndex(std::int64_t buttonIndex) const;

    // True when leaving would lose nothing (edit mode off, or no unsaved change), else the
    // answer to the question that leaving edit mode asks.
    Task<bool> confirmLeavingEdits();

    // Cancels the subscription to the selection manager.
    void close();

private:
    // Publishes `next` unless it equals the current state.
    void publish(Emit& emit, const EditModeState& next);
    // Any failure of `body` becomes the state's error text; nothing else changes.
    Task<void> guarded(Emit& emit, std::function<Task<void>()> body);
    // The preset the preset holder selects under `name` after this call starts; none when
    // the holder goes first. Fails with WaitTimedOut after the limit.
    Task<std::optional<Preset>> waitForSelection(std::string name);

    Task<void> onPresetSelected(const EditModePresetSelected& event, Emit& emit);
    Task<void> onSet(Emit& emit);
    Task<void> onSavePressed(Emit& emit);
    Task<void> onNewPresetSaved(const EditModeNewPresetSaved& event, Emit& emit);
    void onSlotSelected(const EditModeSlotSelected& event, Emit& emit);
    void onSlotRemoved(const EditModeSlotRemoved& event, Emit& emit);
    void onSkinSelected(const EditModeSkinSelected& event, Emit& emit);

    // `edited` with the skin on show when it differs and none was chosen in this edit.
    Preset withSkinOnShow(const Preset& edited) const;

    std::shared_ptr<IAliasRepository> m_aliasRepository;
    EditModeContext m_context;
    std::shared_ptr<SceneRepository> m_sceneRepository;
    EditModeWaitLimits m_limits;
    Subscription m_selectionSubscription;
};

}  // namespace lw
