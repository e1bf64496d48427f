#pragma once

// The start-up steps other than the service registrations and the database: each brings
// one part of the program to life, in the order the runner fixes, and fails by throwing.
// Steps log a "begin" and an "end" line under the start-up module.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/i_startup.h"
#include "services/text_map.h"

namespace lw {

// The desktop window as the start-up and the screens reach it: the host's main window,
// handed over by the entry point. Without one (tests, tools) the size requests go nowhere.
class DesktopWindow {
public:
    static DesktopWindow& instance();

    void setMainWindow(QWidget* window) { m_window = window; }
    QWidget* mainWindow() const { return m_window; }

    // Waits until the window can take requests: the window system has created it.
    Task<void> ensureInitialized();
    // Width and height in logical pixels; the ratio says how the window system scales them.
    void setMinimumSize(int width, int height, double devicePixelRatio);
    // The main view's size in logical pixels; empty without a window.
    QSizeF viewSize() const;

private:
    QPointer<QWidget> m_window;
};

// The allowed screen orientations a rotating device would be told about.
enum class DeviceOrientation { portraitUp, landscapeLeft, portraitDown, landscapeRight };

// The application-wide display switches of the developer settings, read at start.
struct DisplaySwitches {
    static inline bool showCompactSliders = false;
    static inline bool enablePulsatingPlayButton = true;
};

class WidgetsToolkitBindingStartup : public IStartup {
public:
    Task<void> start() override;
};

class DesktopWindowStartup : public IStartup {
public:
    static constexpr int kMinimumWidth = 375;
    static constexpr int kMinimumHeight = 667;
    Task<void> start() override;
};

class PreferencesStartup : public IStartup {
public:
    Task<void> start() override;
};

// Creates the application path provider, binds it to the preferences and registers it.
Task<void> registerLWIAppPathProvider();

class FileManagerStartup : public IStartup {
public:
    Task<void> start() override;
};

class LoggerStartup : public IStartup {
public:
    Task<void> start() override;
    // "{key: value, key: value}"
    static std::string describeDeviceInfo(const TextMap& info);
};

// Also the observer of the main window's metrics for the rest of the process.
class SystemOrientationStartup : public QObject, public IStartup {
public:
    Task<void> start() override;
    // Any change of the window's size or scale.
    void didChangeMetrics();

    // False for an empty size; else true exactly when the shorter side is at least 600.
    static bool mayRotate(QSizeF logicalSize);
    static std::vector<DeviceOrientation> allowedOrientations(bool mayRotate);
    const std::vector<DeviceOrientation>& requestedOrientations() const { return m_requested; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Task<void> update();

    std::optional<bool> m_lastMayRotate;
    std::vector<DeviceOrientation> m_requested;
};

class EngineStartup : public IStartup {
public:
    Task<void> start() override;
    // The stored device id's bytes, or none for no choice (absent, empty or undecodable;
    // the last one logs a warning).
    static std::optional<std::vector<std::uint8_t>> decodeSelectedDeviceId(const std::optional<std::string>& base64);
};

class FiresbaseStartup : public IStartup {
public:
    Task<void> start() override;
};

class BlocObserverStartup : public IStartup {
public:
    Task<void> start() override;
};

class IosDisableBackupStartup : public IStartup {
public:
    Task<void> start() override;
};

class MiscellaneousStartup : public IStartup {
public:
    static constexpr const char* kLauncherIconAsset = "assets/images/ic_launcher.png";
    // The launcher icon's bytes, shown by the splash page.
    static inline QByteArray launcherIcon;
    Task<void> start() override;
};

class IosIntentStartup : public IStartup {
public:
    Task<void> start() override;
};

}  // namespace lw
