#pragma once

// The small dialogs with which the scene list names, overwrites and deletes scenes. The
// name dialogs share SceneDialog: a focused name field, a clash check against the other
// scenes of the preset and a "Save" that is enabled only for a free, non-empty name. A
// dialog closed with its close button calls nothing.

#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "model/scene_config.h"
#include "uikit/popup.h"

namespace lw {

class GradientElevatedButton;
class NameField;
class WarningRow;

// "Scene #" and n + 1 for a list of n scenes, counting up while a scene bears the name.
QString generateDefaultSceneName(const std::vector<SceneConfigRef>& scenes);
// Whether a scene other than `editedId` bears exactly `trimmedName` (case and every
// character compared).
bool sceneNameClashes(const std::vector<SceneConfigRef>& scenes, const QString& trimmedName,
                      const std::optional<UuidValue>& editedId);

class SceneDialog : public PopupDialogLayout {
public:
    using SaveFunction = std::function<void(const QString& name)>;

    NameField* nameField() const { return m_field; }
    GradientElevatedButton* saveButton() const { return m_save; }
    const QString& errorText() const { return m_errorText; }
    bool isClash() const { return m_clash; }
    bool isSaveEnabled() const;
    // Calls the save operation with the trimmed name and closes, when enabled.
    void save();

protected:
    struct Kind {
        QString clashMessage;
        std::optional<QString> fieldKey;
    };
    SceneDialog(const QString& title, const QString& message, SaveFunction save, std::vector<SceneConfigRef> scenes,
                SceneConfigRef edited, Kind kind, QString startText);

private:
    struct Parts;
    SceneDialog(Parts parts, SaveFunction save, std::vector<SceneConfigRef> scenes, SceneConfigRef edited, Kind kind,
                QString startText);
    void check(const QString& text);

    SaveFunction m_saveFunction;
    std::vector<SceneConfigRef> m_scenes;
    SceneConfigRef m_edited;
    Kind m_kind;
    NameField* m_field;
    QWidget* m_errorBox;
    WarningRow* m_errorRow;
    GradientElevatedButton* m_save;
    QString m_errorText;
    bool m_clash = false;
};

class CreateSceneDialog : public SceneDialog {
public:
    CreateSceneDialog(const QString& title, const QString& message, SaveFunction save,
                      std::vector<SceneConfigRef> scenes);
};

class EditOverrideDialog : public SceneDialog {
public:
    EditOverrideDialog(const QString& title, const QString& message, SaveFunction save,
                       std::vector<SceneConfigRef> scenes, SceneConfigRef scene);
};

class SceneRenameDialog : public SceneDialog {
public:
    SceneRenameDialog(const QString& title, const QString& message, SaveFunction save,
                      std::vector<SceneConfigRef> scenes, SceneConfigRef scene);
};

class SceneDeleteDialog : public PopupDialogLayout {
public:
    SceneDeleteDialog(const QString& message, std::function<void()> confirm);
    GradientElevatedButton* yesButton() const { return m_yes; }

private:
    SceneDeleteDialog(const QString& message, std::function<void()> confirm, GradientElevatedButton* placeholder);
    GradientElevatedButton* m_yes = nullptr;
};

}  // namespace lw
