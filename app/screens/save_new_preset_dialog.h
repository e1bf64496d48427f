#pragma once

// Edit mode's save-as dialog: names the new preset, refuses a factory preset's name and
// offers to overwrite a user preset of the typed name. Its answer goes to edit mode
// through the `saved` operation (the opener binds it to the edit mode holder), then the
// dialog closes.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "presets/preset.h"
#include "presets/preset_bloc.h"
#include "runtime/reactive.h"
#include "uikit/popup.h"

namespace lw {

class GradientElevatedButton;
class NameField;
class WarningRow;

// The part of `name` before the first "#", trimmed, then " #" and the number of presets
// whose display name starts with it.
QString generateName(const std::vector<Preset>& presets, const QString& name);

class SaveNewPresetDialog : public PopupDialogLayout {
public:
    using SavedFunction = std::function<void(const QString& name, const std::optional<Preset>& presetToOverride)>;

    // The scene list's copy of a factory preset asks the same way under its own title.
    SaveNewPresetDialog(QString startingName, std::shared_ptr<PresetBloc> presetBloc, SavedFunction saved,
                        QString title = QStringLiteral("Save new preset"));

    NameField* nameField() const { return m_field; }
    GradientElevatedButton* actionButton() const { return m_button; }
    const QString& newDisplayName() const { return m_newDisplayName; }
    const std::optional<Preset>& presetToOverride() const { return m_presetToOverride; }
    bool isFactoryPresetName() const { return m_isFactoryPresetName; }
    QString buttonText() const;
    bool isButtonDisabled() const;
    QString warningText() const;
    bool showsLoading() const;
    void press();

private:
    struct Parts;
    SaveNewPresetDialog(Parts parts, QString startingName, std::shared_ptr<PresetBloc> presetBloc, SavedFunction saved,
                        QString title);
    void nameListener(const QString& text);
    void classify(const QString& name);
    void refresh();
    const PresetLoadedState* loaded() const;

    QString m_startingName;
    std::shared_ptr<PresetBloc> m_presetBloc;
    SavedFunction m_saved;
    Subscription m_subscription;
    QWidget* m_content;
    QWidget* m_loading;
    NameField* m_field;
    QWidget* m_warningBox;
    WarningRow* m_warning;
    GradientElevatedButton* m_button;
    QString m_newDisplayName;
    std::optional<Preset> m_presetToOverride;
    bool m_isFactoryPresetName = false;
    bool m_started = false;
};

}  // namespace lw
