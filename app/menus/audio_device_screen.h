#pragma once

// The output device choice: the system default or one of the devices the engine lists.
// The engine opens its device once at start, so a choice is stored at once and ends with
// a restart prompt whose "Close" ends the application.

#include <QString>

#include <functional>

#include "bridge/audio_device_service.h"
#include "runtime/reactive.h"
#include "uikit/popup.h"

namespace lw {

class MenuColumn;
class RadioRow;

struct AudioDeviceScreenContext {
    Bloc<AudioDeviceStatePtr>* bloc = nullptr;
    // The forced shut-down; Util::shutDown when none.
    std::function<void()> shutDown;
};

namespace AudioDeviceRules {
// The label of a device row.
QString rowLabel(const VyxAudioDeviceInfo& device);
bool isSelected(const VyxAudioDeviceInfo& device, const SelectedAudioDevice& selected);
bool systemDefaultSelected(const SelectedAudioDevice& selected);
// The notice of a stored device that is not listed; empty when none is missing.
QString missingNotice(const SelectedAudioDevice& selected);
QString restartText(const std::optional<std::string>& deviceName);
}  // namespace AudioDeviceRules

class AudioDeviceScreen : public PopupDialogLayout {
public:
    explicit AudioDeviceScreen(AudioDeviceScreenContext context, QWidget* parent = nullptr);

    static Task<RouteResult> show(const QWidget* context, AudioDeviceScreenContext screenContext);

    std::vector<RadioRow*> rows() const;
    QString bodyText() const;
    bool restartPromptShown() const { return m_prompt != nullptr; }
    PopupDialogLayout* restartPrompt() const { return m_prompt; }

private:
    // `changed`: the holder has just reached the state, rather than held it when the
    // screen opened.
    void onState(const AudioDeviceStatePtr& state, bool changed);
    void showRestartPrompt(const std::optional<std::string>& name);

    AudioDeviceScreenContext m_context;
    MenuColumn* m_body;
    QPointer<PopupDialogLayout> m_prompt;
    Subscription m_subscription;
};

}  // namespace lw
