#pragma once

// The user's own settings: the legacy palette, the background blur, the pulsating play
// button, the automatic content update check, and the way to the output device choice.
// Each switch is stored in the secure store at once; the palette offers a restart.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "bridge/audio_device_service.h"
#include "uikit/navigator.h"

class QScrollArea;

namespace lw {

class GradientSwitch;
class MenuColumn;
class PersistentStorage;
class SceneDetailsConfig;

struct SettingsScreenContext {
    // The process-wide storage when none.
    PersistentStorage* storage = nullptr;
    SceneDetailsConfig* sceneDetails = nullptr;
    Bloc<AudioDeviceStatePtr>* audioDevices = nullptr;
    // Ends the application for the palette's restart; Util::killApp when none.
    std::function<void()> killApp;
    // Ends the application for the output device's restart; Util::shutDown when none.
    std::function<void()> shutDown;
};

class SettingsScreen : public QWidget {
public:
    enum class Setting { legacyColors, blur, pulsatingPlayButton, autoContentUpdateCheck };

    explicit SettingsScreen(SettingsScreenContext context, QWidget* parent = nullptr);

    static Task<RouteResult> show(const QWidget* context, SettingsScreenContext screenContext);

    bool isLoaded() const { return m_loaded; }
    bool value(Setting setting) const;
    GradientSwitch* switchOf(Setting setting) const;
    // A tap on a row: the row's change action with the negated value.
    void toggle(Setting setting);
    void openAudioOutput();
    QWidget* audioOutputRow() const { return m_audioRow; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Task<void> loadFromStorage();
    void build();
    void set(Setting setting, bool value);
    void showRestartDialog();
    PersistentStorage& storage() const;

    SettingsScreenContext m_context;
    bool m_values[4];
    bool m_loaded = false;
    QWidget* m_bar;
    QScrollArea* m_scroll;
    MenuColumn* m_body;
    QWidget* m_audioRow = nullptr;
    GradientSwitch* m_switches[4] = {nullptr, nullptr, nullptr, nullptr};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace lw
