#pragma once

// The scene list of the selected preset: a tap applies a scene; the create button stores
// the current soundboard state as a new scene (copying a factory preset first); the
// selected row of a user preset renames, overwrites or deletes its scene and can be
// dragged to a new place. The editor never changes a list itself: every change is an
// event to the scene holder, and the list is redrawn from the holder's states.

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presets/preset_bloc.h"
#include "presets/scene_bloc.h"
#include "presets/scene_config_service.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "runtime/time_source.h"
#include "uikit/navigator.h"
#include "uikit/tap.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lw {

class IAssetFileManager;
class IGlobalAssetMetadataRepository;
class ILocationAssetMetadataRepository;
class SceneDetailsConfig;
class SceneRow;
class SelectionManagerBloc;

class SceneListEditor : public QWidget {
public:
    struct Context {
        std::shared_ptr<SceneBloc> sceneBloc;
        std::shared_ptr<PresetBloc> presetBloc;
        // The create-preset dialog names the copy for the selected universe.
        std::shared_ptr<UniverseBloc> universeBloc;
        // Selects the copy of a preset; by default through the selection manager with the
        // stored recovery snapshot.
        std::shared_ptr<SelectionManagerBloc> selectionManager;
        std::function<void(const Universe&, const Preset&)> selectPreset;
        std::shared_ptr<SceneDetailsConfig> config;
        std::shared_ptr<const ISoundboardStateProvider> soundboard;
        std::shared_ptr<const SituationRepository> situations;
        std::shared_ptr<const ILocationAssetMetadataRepository> locations;
        // Whether the preset has a location at a slot; by default asks `locations`.
        std::function<bool(std::int64_t slot)> hasLocationAt;
        std::shared_ptr<const IGlobalAssetMetadataRepository> globals;
        std::shared_ptr<IAssetFileManager> files;
        bool developer = false;
        // How long a copy of a preset may take to be stored and selected before the
        // create flow gives up and says so.
        std::chrono::milliseconds presetSelectionLimit = std::chrono::seconds(20);
    };

    explicit SceneListEditor(Context context, QWidget* parent = nullptr);
    ~SceneListEditor() override;

    // The scenes the filters let through, in list order.
    std::vector<SceneConfigRef> shownScenes() const;
    bool isSceneBroken(const SceneConfig& scene) const;
    QString presetName() const { return m_presetName; }
    // The owner of the flows the editor starts; they end when the editor goes.
    const Lifetime& lifetime() const { return m_lifetime; }
    std::vector<SceneRow*> rows() const;
    // The dragged row's picture that follows the pointer; none while nothing is dragged.
    const QWidget* dragProxy() const;
    // Where the dragged row lands when dropped now, among the shown rows; −1 without a drag.
    int dropIndex() const;
    // How far the list scrolled.
    int scrollOffset() const;

    // A finished drag in the shown list: `newIndex` counts the rows before the dragged one
    // is taken out. Positions are mapped to the whole list, so a filtered list moves the
    // scene that was dragged.
    void handleSceneReorder(int oldIndex, int newIndex);
    // The create flow; ends when its last dialog has closed.
    Task<void> handleCreateScene();
    Task<void> handleRenameScene(SceneConfigRef scene);
    Task<void> handleOverwriteScene(SceneConfigRef scene);
    Task<void> handleDeleteScene(SceneConfigRef scene);
    Task<void> showDetailsSettingsDialog();

    // The create-preset operations the copy dialog calls: send the preset event, then wait
    // for the selection of the new preset and select it for the soundboard. None when no
    // such selection came within the limit.
    Task<std::optional<Preset>> createCopyOfSelectedPresetCopy(Universe universe, std::string newPresetName);
    Task<std::optional<Preset>> overwriteOfSelectedPresetCopy(Universe universe, std::string newPresetName,
                                                              Preset presetToOverwrite);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class SceneRow;
    const SceneLoadedState* loadedState() const;
    std::optional<Preset> listPreset() const;
    void rebuild();
    QWidget* buildSceneViewHeader();
    QWidget* buildSceneItem(const SceneConfigRef& scene, int position, bool selected, bool factory);
    QWidget* buildToolbar();
    Parameters getCurrentParameters() const;
    Task<std::optional<Preset>> waitForPresetSelection(std::string name);
    Task<std::optional<Preset>> afterPresetEvent(Task<std::optional<Preset>> wait, Universe universe);
    Task<bool> waitForScenesOf(std::string presetId);
    Task<void> showFailure(QString text);
    Task<RouteResult> showCreatePresetDialog();
    Task<void> runCopy(std::shared_ptr<Completer<std::optional<Preset>>> pending, Universe universe,
                       std::string newName, std::optional<Preset> presetToOverride);
    void startDrag(SceneRow* row, QPointF globalPoint);
    void dragTo(QPointF globalPoint);
    void endDrag(QPointF globalPoint);
    void cancelDrag();
    void placeDragged();
    void autoScroll();

    Context m_context;
    std::unique_ptr<SceneConfigService> m_sceneService;
    QString m_presetName;
    Subscription m_sceneSubscription;
    Subscription m_configSubscription;
    QWidget* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    std::vector<SceneRow*> m_rows;
    QPointer<SceneRow> m_dragged;
    QLabel* m_dragProxy = nullptr;
    // The pointer's height over the dragged row's top when it was lifted.
    double m_grabOffset = 0;
    QPointF m_dragPoint;
    Timer m_autoScroll;
    SteadyTime m_lastScrollTick;
    // The copy that the create-preset dialog started; the create flow waits for it.
    std::shared_ptr<Completer<std::optional<Preset>>> m_pendingCopy;
    Lifetime m_lifetime;
};

// One scene of the list: the name, the details while they show, the three actions on the
// selected row of a user preset. A tap applies the scene; the selected row drags.
class SceneRow : public QWidget {
public:
    SceneRow(SceneListEditor* editor, SceneConfigRef scene, int position, bool selected, QWidget* content);
    const SceneConfigRef& scene() const { return m_scene; }
    int position() const { return m_position; }
    bool isSelected() const { return m_selected; }
    void tap();
    // A lifted row leaves an empty slot where it will land.
    void setLifted(bool lifted);
    bool isLifted() const { return m_lifted; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SceneListEditor* m_editor;
    SceneConfigRef m_scene;
    int m_position;
    bool m_selected;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_lifted = false;
    QPointF m_pressPoint;
    QWidget* m_content;
    TapTracker m_tap;
};

}  // namespace lw
