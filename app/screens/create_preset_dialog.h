#pragma once

// The dialog that names a new preset: it proposes a free variant of a seed name, warns
// when the typed name is taken, refuses the names of factory presets and hands the name
// to its opener as a creation or as an overwrite of the user preset of that name. It
// stores nothing; the opener's callbacks send the events.

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/universe_bloc.h"
#include "presets/preset_bloc.h"
#include "runtime/reactive.h"
#include "uikit/popup.h"

namespace lw {

class GradientElevatedButton;
class MyTabView;
class NameField;
class WarningRow;

using CreatePresetAction = std::function<void(const Universe& universe, const QString& newPresetName)>;
using OverwritePresetAction =
    std::function<void(const Universe& universe, const QString& newPresetName, const Preset& presetToOverwrite)>;

// The name editor: a loading indicator until the preset holder has a list, then the name
// field, the warning row and the Save or Overwrite button.
class CreatePresetTabPanel : public QWidget {
public:
    CreatePresetTabPanel(std::shared_ptr<PresetBloc> presetBloc, std::shared_ptr<UniverseBloc> universeBloc,
                         QString seedName, CreatePresetAction create, OverwritePresetAction overwrite,
                         QWidget* parent = nullptr);

    NameField* nameField() const { return m_field; }
    GradientElevatedButton* actionButton() const { return m_button; }
    QString text() const;
    void setText(const QString& text);
    bool showsLoading() const;
    bool isFactoryPresetName() const { return m_isFactoryPresetName; }
    const std::optional<Preset>& presetToOverwrite() const { return m_presetToOverwrite; }
    QString buttonText() const;
    bool isButtonDisabled() const;
    // Empty while no warning shows.
    QString warningText() const;
    // What a press of the enabled button does; nothing while it is disabled.
    void press();

private:
    const PresetLoadedState* loaded() const;
    void start();
    void nameListener();
    void refresh();

    std::shared_ptr<PresetBloc> m_presetBloc;
    std::shared_ptr<UniverseBloc> m_universeBloc;
    QString m_seedName;
    CreatePresetAction m_create;
    OverwritePresetAction m_overwrite;
    Subscription m_subscription;
    QWidget* m_loading;
    QWidget* m_content;
    NameField* m_field;
    QWidget* m_warningBox;
    WarningRow* m_warning;
    GradientElevatedButton* m_button;
    std::optional<Preset> m_presetToOverwrite;
    bool m_isFactoryPresetName = false;
    bool m_started = false;
};

// The dialog frame: an untitled kit dialog whose one tab, labelled with the title, holds
// the name editor. Either action closes it with the result true.
class CreatePresetScreen : public PopupDialogLayout {
public:
    CreatePresetScreen(QString title, QString seedName, std::shared_ptr<PresetBloc> presetBloc,
                       std::shared_ptr<UniverseBloc> universeBloc, CreatePresetAction create,
                       OverwritePresetAction overwrite, double width = 560);

    const std::vector<QString>& titleNames() const { return m_titleNames; }
    CreatePresetTabPanel* panel() const { return m_panel; }

    // Opens the dialog over `context`'s window; ends with true after an action, with no
    // result when it was dismissed.
    static Task<RouteResult> show(const QWidget* context, CreatePresetScreen* screen);

private:
    struct Parts {
        CreatePresetTabPanel* panel;
        std::shared_ptr<QPointer<QWidget>> frame;
    };
    static Parts makeParts(QString seedName, std::shared_ptr<PresetBloc> presetBloc,
                           std::shared_ptr<UniverseBloc> universeBloc, CreatePresetAction create,
                           OverwritePresetAction overwrite);
    CreatePresetScreen(QString title, Parts parts, double width);

    std::vector<QString> m_titleNames;
    CreatePresetTabPanel* m_panel;
};

}  // namespace lw
