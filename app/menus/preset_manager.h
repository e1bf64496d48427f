#pragma once

// The preset manager: the presets of the selected universe by category, with load,
// create (a copy or an empty preset), overwrite, rename, delete and share, and in
// developer mode the deletion of every user preset of the universe.
//
// Two presets matter: the loaded one (what the soundboard plays, taken from the selection
// manager when the screen opens) and the highlighted one (the preset holder's selection,
// which a tap moves). Load hands the highlighted preset to the selection manager; closing
// without Load puts the loaded preset's universe and preset back into their holders.
//
// Every wait for a holder's answer is bounded: an answer that does not come in time ends
// the wait, and the failure is shown in the window's message bar instead of leaving the
// screen or its follow-up hanging.

#include <QString>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/universe_bloc.h"
#include "menus/expansion_list.h"
#include "presets/category_bloc.h"
#include "presets/preset_bloc.h"
#include "presets/selection_manager_bloc.h"
#include "presets/user_preset_file_manager.h"
#include "runtime/reactive.h"
#include "runtime/time_source.h"
#include "uikit/navigator.h"

class QLabel;

namespace lw {

class GradientElevatedButton;
class LoadingIndicator;

struct PresetManagerHolders {
    std::shared_ptr<UniverseBloc> universes;
    std::shared_ptr<CategoryBloc> categories;
    std::shared_ptr<PresetBloc> presets;
    std::shared_ptr<SelectionManagerBloc> selection;
    std::shared_ptr<IUserPresetFileManager> presetFiles;
};

struct PresetManagerOptions {
    // How long the screen waits for the universe and preset holders to answer.
    Microseconds holderAnswer = std::chrono::seconds(10);
    // Asks where a shared preset goes; none when the person cancels. Unset: the system's
    // folder dialog.
    std::function<std::optional<std::filesystem::path>(QWidget* context)> chooseShareFolder;
};

// The file name a shared copy takes: letters, digits, blanks, "-" and "_" of the preset's
// name are kept, every other character becomes "_", so the name can never leave the
// chosen folder; a name with nothing left reads "preset".
QString safePresetFileName(const QString& displayName);

// Copies the preset document `source` into `folder` as the safe name + ".lwpreset",
// replacing an earlier copy of that name, and returns the new file's path. Throws
// std::runtime_error naming what failed.
std::filesystem::path writeSharedPresetCopy(const std::filesystem::path& source, const std::filesystem::path& folder,
                                            const QString& displayName);

class ScenePresetScreen : public QWidget {
public:
    ScenePresetScreen(PresetManagerHolders holders, std::function<void()> onLoaded, PresetManagerOptions options = {},
                      QWidget* parent = nullptr);
    ~ScenePresetScreen() override;

    // Shows the screen over `context`'s window: a dialog in landscape, where a tap beside
    // it restores and closes; a page of its own otherwise.
    static Task<RouteResult> show(const QWidget* context, ScenePresetScreen* screen);

    // The operations of the screen's controls.
    void onSelect(const Preset& preset);
    void load();
    void onLoadSelected();
    Task<void> onExit();
    // A system back request or a tap beside the dialog.
    void requestBack();
    Task<void> onDelete(Preset preset);
    Task<void> onRename(Universe universe, Preset preset, QString newName);
    Task<void> share(Preset preset);
    void onCreateCopy(const Universe& universe, const QString& newPresetName);
    void onCreateEmpty(const Universe& universe, const QString& newPresetName);
    void onOverwriteCopy(const Universe& universe, const QString& newPresetName, const Preset& presetToOverwrite);
    void onOverwriteEmpty(const Universe& universe, const QString& newPresetName, const Preset& presetToOverwrite);
    // The delete confirmation's "Delete": refuses the universe's last preset.
    void confirmDelete(const Preset& preset, std::size_t listedPresets);
    void deleteAllUserPresets();
    Task<RouteResult> showCreatePresetDialog(bool empty);
    Task<RouteResult> showDeletePresetDialog(const Preset& preset);
    Task<RouteResult> showDeleteAllPresetsDialog();

    std::vector<ExpansionListItemViewModel> getPresetsAsList();
    bool selectionChanged() const;
    bool isSelected(const Preset& preset) const;
    const std::optional<Preset>& loadedPreset() const;
    const std::optional<Preset>& highlightedPreset() const { return m_selected; }
    QString loadLabel() const;
    // "none", "loading" or "list": what the list region shows.
    QString listRegionState() const;
    // The selected universe has no presets: the holder stays at its loaded state.
    bool universeWithoutPresets() const;
    ExpansionList* list() const { return m_list; }
    bool isClosed() const { return m_closed; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Core;
    void rebuild();
    void closeScreen();

    std::shared_ptr<Core> m_core;
    std::function<void()> m_onLoaded;
    std::optional<Preset> m_selected;
    bool m_exitInProgress = false;
    bool m_closed = false;
    Subscription m_presetSubscription;
    Subscription m_universeSubscription;
    Subscription m_categorySubscription;
    QWidget* m_header;
    QLabel* m_noUniverse;
    LoadingIndicator* m_loading;
    ExpansionList* m_list;
    QWidget* m_loadRow;
    GradientElevatedButton* m_loadButton = nullptr;
};

}  // namespace lw
