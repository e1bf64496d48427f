#pragma once

// Edit mode's view of the soundboard screen: the screen widget while it exists, and the
// two dialogs of the mode shown over it.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "screens/edit_mode_bloc.h"

namespace lw {

class EditModeScreenContext : public IEditModeScreen {
public:
    explicit EditModeScreenContext(QWidget* screen) : m_screen(screen) {}

    // The save-as dialog belongs to the preset dialogs; they install it here.
    std::function<void(QWidget* screen, EditModeBloc& bloc, std::string presetName)> saveNewPresetDialog;

    bool isMounted() const override { return !m_screen.isNull(); }
    Task<bool> quitWithoutSavingDialog() override;
    Task<std::optional<SaveChoice>> saveOptionsDialog(std::string presetName, bool isFactory) override;
    void showSaveNewPresetDialog(EditModeBloc& bloc, std::string presetName) override;

    // The save options' text: the preset's name in bold between two "”".
    static QString saveOptionsText(const QString& presetName);

private:
    QPointer<QWidget> m_screen;
};

}  // namespace lw
