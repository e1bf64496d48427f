/*
 * Brings up the program's basic parts step by step, each step a coroutine that either finishes or
 * throws. The steps hand their results on through shared places, not return values: the service
 * locator, the global data object and static switches. So their order matters: the file manager
 * and engine steps ask for the preferences that PreferencesStartup registers, and the engine step
 * also takes an asset file manager out of the locator. The window steps share the DesktopWindow
 * singleton, which accepts calls even while it has no window. The orientation step goes on working
 * after start-up, because it listens to the window's events.
 */
#include "shell/startup_steps.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <memory>

#include "bridge/audio_device_service.h"
#include "bridge/vyx_integration_service.h"
#include "bridge/vyx_platform.h"
#include "content/content_install_service.h"
#include "content/file_manager_factory.h"
#include "content/install_bloc.h"
#include "model/formula.h"
#include "runtime/time_source.h"
#include "screens/playback_controls.h"
#include "services/asset_loader.h"
#include "services/build_info.h"
#include "services/cloud_platform.h"
#include "services/cloud_uploads.h"
#include "services/date_time.h"
#include "services/device_info.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/lorewell_bloc_observer.h"
#include "services/service_locator.h"
#include "services/shutdown.h"
#include "services/util.h"
#include "storage/asset_file_manager.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "uikit/colors.h"
#include "uikit/responsive_builder.h"
#include "update/update_orchestration_bloc.h"

namespace lw {

namespace {

void startupLog(const std::string& text) { Logger::instance().info(LogModule::startup, text); }
void generalLog(const std::string& text) { Logger::instance().info(LogModule::general, text); }
std::string startupStepsBoolText(bool value) { return value ? "true" : "false"; }

// "2026-12-16 20:22:07.123456Z": the ISO form with a space between date and time.
std::string timeText(const DateTime& time) {
    std::string text = time.toIso8601String();
    // Only the first 'T' is replaced, which in the ISO form is the one between date and time; a
    // text without one comes back unchanged.
    if (const auto t = text.find('T'); t != std::string::npos) {
        text[t] = ' ';
    }
    return text;
}

}  // namespace

DesktopWindow& DesktopWindow::instance() {
    static DesktopWindow window;
    return window;
}

Task<void> DesktopWindow::ensureInitialized() {
    // m_window is a QPointer, so it also turns null when the widget is destroyed, not only when
    // none was set. The checks in this class cover both cases.
    if (m_window != nullptr) {
        // The native window exists from here on, so size requests reach the window system.
        m_window->winId();
    }
    co_return;
}

void DesktopWindow::setMinimumSize(int width, int height, double devicePixelRatio) {
    (void)devicePixelRatio;  // Qt takes logical pixels and scales them itself
    if (m_window != nullptr) {
        m_window->setMinimumSize(width, height);
    }
}

QSizeF DesktopWindow::viewSize() const {
    if (m_window == nullptr) {
        // A default QSizeF measures -1 by -1, and isEmpty() is true for it. mayRotate() relies on
        // that to answer false without a window.
        return {};
    }
    return QSizeF(m_window->size());
}

Task<void> WidgetsToolkitBindingStartup::start() {
    // The step creates nothing: it checks that the entry point has already constructed the
    // application object, which widgets cannot exist without.
    if (QCoreApplication::instance() == nullptr) {
        throw LWException("The widget toolkit has no application object");
    }
    co_return;
}

Task<void> DesktopWindowStartup::start() {
    DesktopWindow& window = DesktopWindow::instance();
    co_await window.ensureInitialized();
    // Read after ensureInitialized(), so the ratio comes from a window that exists natively.
    // Without a window 1.0 is passed, and setMinimumSize() then does nothing.
    const double ratio = window.mainWindow() != nullptr ? window.mainWindow()->devicePixelRatioF() : 1.0;
    window.setMinimumSize(kMinimumWidth, kMinimumHeight, ratio);
}

Task<void> PreferencesStartup::start() {
    startupLog("PreferencesBooster begin");
    // Registered before it is loaded, because the load goes through the locator. Until the load
    // has finished, the registered object can be reached without its stored values.
    ServiceLocator::instance().registerSingleton<Preferences>(std::make_shared<Preferences>());
    co_await ServiceLocator::instance().get<Preferences>()->load();

    PersistentStorage& storage = PersistentStorage::instance();
    // Seven reads at once; each task starts as it is made.
    Task<bool> devMenu = storage.loadDevMenuState();
    Task<bool> formula8 = storage.loadUseAlternativeFormula8();
    Task<bool> standardLayout = storage.loadForceStandardLayout();
    Task<bool> compactSliders = storage.loadShowCompactSliders();
    Task<bool> pulsating = storage.loadEnablePulsatingPlayButton();
    Task<bool> preferPrivate = storage.loadPreferPrivateAssets();
    Task<bool> legacyPalette = storage.loadUseOldColorPalette();
    // The reads are already running, so awaiting them in turn takes about as long as the slowest
    // one, not the sum. None of the values is applied before the last await has returned: if a
    // read throws, all switches keep their former state.
    const bool devMenuValue = co_await std::move(devMenu);
    const bool formula8Value = co_await std::move(formula8);
    const bool standardLayoutValue = co_await std::move(standardLayout);
    const bool compactSlidersValue = co_await std::move(compactSliders);
    const bool pulsatingValue = co_await std::move(pulsating);
    const bool preferPrivateValue = co_await std::move(preferPrivate);
    const bool legacyPaletteValue = co_await std::move(legacyPalette);

    GlobalData::instance().general.setDevMenuEnabled(devMenuValue);
    // Logs what Util answers after the flag was set, not the loaded value itself, so the line
    // shows the mode that the rest of the program will see.
    generalLog("DevMode : " + startupStepsBoolText(Util::isDeveloper()));
    useAlternativeFormula8 = formula8Value;
    generalLog("Formula8 alternative: " + startupStepsBoolText(formula8Value));
    ResponsiveBuilder::setForceStandardLayout(standardLayoutValue);
    generalLog("Force standard layout: " + startupStepsBoolText(standardLayoutValue));
    DisplaySwitches::showCompactSliders = compactSlidersValue;
    generalLog("Show compact sliders: " + startupStepsBoolText(compactSlidersValue));
    // Two separate variables hold this switch, this one and the free variable set below. They have
    // to be written together, or the settings and the button would disagree.
    DisplaySwitches::enablePulsatingPlayButton = pulsatingValue;
    // What the play button itself reads.
    enablePulsatingPlayButton = pulsatingValue;
    generalLog("Pulsating play button: " + startupStepsBoolText(pulsatingValue));
    GlobalData::instance().general.setPreferPrivateAssets(preferPrivateValue);
    generalLog("Prefer private assets: " + startupStepsBoolText(preferPrivateValue));
    MainColors::applyPalette(legacyPaletteValue);
    generalLog("Use legacy color palette: " + startupStepsBoolText(legacyPaletteValue));
    startupLog("PreferencesBooster end");
}

Task<void> registerLWIAppPathProvider() {
    // The provider needs the loaded preferences; asking for them fails before step 3 ran.
    (void)Preferences::instance();
    // Registered under the interface type, so lookups must ask for LWIAppPathProvider; the
    // concrete class is not a key in the locator.
    ServiceLocator::instance().registerSingleton<LWIAppPathProvider>(std::make_shared<LWAppPathProvider>());
    co_return;
}

Task<void> FileManagerStartup::start() {
    // The provider has to be in the locator first, as the factory built next takes it from there.
    co_await registerLWIAppPathProvider();
    ServiceLocator::instance().registerSingleton<FileManagerFactory>(
        std::make_shared<FileManagerFactory>(ServiceLocator::instance().get<LWIAppPathProvider>()));
    // Extraction folders outlive only a run that was killed: nothing installs yet, so all
    // that is left in the extraction root is stale, and it may be large.
    const std::filesystem::path extractionRoot = ContentInstallService::defaultExtractionRoot();
    // The deletion runs on a thread pool thread, so a large folder does not block the caller's
    // thread. The path is captured by copy for that thread. The error_code overload reports file
    // system errors without throwing, and a folder that does not exist counts as success. The step
    // waits for the result, so it does not end while the deletion is still going on.
    auto removal = whenFinished(QtConcurrent::run([extractionRoot] {
        std::error_code error;
        std::filesystem::remove_all(extractionRoot, error);
        return error.message();
    }));
    const std::string problem = co_await removal;
    // The worker returns only the message text, so success is recognised by comparing it with the
    // message of an untouched error_code. A failure is just logged: leftover folders cost disk
    // space but do not stop the start-up.
    if (problem != std::error_code().message()) {
        Logger::instance().warning(LogModule::startup, "Could not remove stale extraction folders " +
                                                           extractionRoot.string() + ": " + problem);
    }
}

// Keeps the order of the entries and puts the separator before every entry but the first. The
// pairs (os, linux) and (cores, 8) give "{os: linux, cores: 8}"; an empty map gives "{}".
std::string LoggerStartup::describeDeviceInfo(const TextMap& info) {
    std::string text = "{";
    for (std::size_t i = 0; i < info.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += info[i].first + ": " + info[i].second;
    }
    return text + "}";
}

Task<void> LoggerStartup::start() {
    // A named argument: g++ 12 destroys a defaulted coroutine argument made in a coroutine twice.
    const DeviceInfoSources sources;
    std::shared_ptr<IDeviceInfoProvider> provider = co_await DeviceInfoProviderFactory::instance().create(sources);
    // The logger is initialised with the provider, so the provider has to be created first. The
    // version, device and time lines follow once init() has finished.
    co_await Logger::instance().init(provider);
    generalLog("Lorewell version: " + BuildInfoProvider::appVersion());
    Logger::instance().level(Level::info).log("DeviceInfo: " + describeDeviceInfo(provider->deviceInfo()));
    // The clock is read once and converted twice, so the UTC and the local line name the same
    // instant and their difference is exactly the zone offset.
    const DateTime now = DateTime::fromWallTime(timeSource().wallNow());
    generalLog("UTC time   : " + timeText(now.toUtc()) + " ");
    generalLog("Local time : " + timeText(now.toLocal()) + " ");
}

// The shorter side decides, so turning the screen does not change the answer. 1280x720 gives 720
// and true; 1024x599 gives 599 and false; the minimum window of 375x667 gives 375 and false. A
// size with either side at zero or below counts as empty.
bool SystemOrientationStartup::mayRotate(QSizeF logicalSize) {
    if (logicalSize.isEmpty()) {
        return false;
    }
    return std::min(logicalSize.width(), logicalSize.height()) >= 600;
}

std::vector<DeviceOrientation> SystemOrientationStartup::allowedOrientations(bool mayRotate) {
    if (mayRotate) {
        return {DeviceOrientation::portraitUp, DeviceOrientation::landscapeLeft, DeviceOrientation::portraitDown,
                DeviceOrientation::landscapeRight};
    }
    return {DeviceOrientation::portraitUp, DeviceOrientation::portraitDown};
}

Task<void> SystemOrientationStartup::start() {
    startupLog("SystemOrientationBooster begin");
    // The filter is installed before the first update, so a later change of size is noticed. The
    // filter works only while this object lives, because Qt drops a filter when its object is
    // destroyed; the step must therefore be kept after start() returns. Without a window the
    // update still runs once, with an empty size.
    if (QWidget* window = DesktopWindow::instance().mainWindow()) {
        window->installEventFilter(this);
    }
    co_await update();
    startupLog("SystemOrientationBooster end");
}

// Nobody waits for this update. It contains no await of its own, so it does not overlap with the
// update of a following event.
void SystemOrientationStartup::didChangeMetrics() { update().detach(); }

bool SystemOrientationStartup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::ScreenChangeInternal) {
        didChangeMetrics();
    }
    // The base class returns false, so the event still reaches the window. Returning true here
    // would swallow its resize events.
    return QObject::eventFilter(watched, event);
}

Task<void> SystemOrientationStartup::update() {
    const QSizeF size = DesktopWindow::instance().viewSize();
    const bool result = mayRotate(size);
    // The optional is empty before the first call and so differs from either answer: the first
    // update always goes through. After that only crossing the limit of 600 counts. Going from
    // 900x700 to 800x700 does nothing, while going on to 590x700 logs the change and leaves only
    // the two portrait orientations. This keeps dragging the window edge from filling the log.
    if (m_lastMayRotate == result) {
        co_return;
    }
    m_lastMayRotate = result;
    Logger::instance().info(LogModule::general, "Screen " + std::to_string(std::lround(size.width())) + "x" +
                                                    std::to_string(std::lround(size.height())) +
                                                    ": may rotate: " + startupStepsBoolText(result));
    // A desktop window has no orientation to lock; the request is kept for what asks.
    m_requested = allowedOrientations(result);
}

// Every way of having no usable choice ends in nullopt, which EngineStartup passes to the engine
// load as "no device selected". Only undecodable text is logged, since a missing or empty setting
// is the normal case.
std::optional<std::vector<std::uint8_t>> EngineStartup::decodeSelectedDeviceId(
    const std::optional<std::string>& base64) {
    if (!base64 || base64->empty()) {
        return std::nullopt;
    }
    // The settings screen's own decoder: a text the screen shows as the system default
    // must open the default device here too.
    std::optional<std::vector<std::uint8_t>> decoded = vyxDecodeBase64(*base64);
    if (!decoded) {
        Logger::instance().warning(
            LogModule::startup,
            "Selected audio device id could not be decoded, using default: FormatException: Invalid base64 text");
        return std::nullopt;
    }
    // A text can decode correctly to zero bytes. Returned as it is, it would look like a chosen
    // device with an empty id, so it counts as no choice.
    if (decoded->empty()) {
        return std::nullopt;
    }
    return decoded;
}

Task<void> EngineStartup::start() {
    startupLog("EngineBooster begin");
    // Needs the preferences step to have run, and the line below needs a registered
    // IAssetFileManager.
    const auto deviceId = decodeSelectedDeviceId(Preferences::instance().selectedAudioDeviceIdBase64());
    auto service = std::make_shared<VyxIntegrationService>(ServiceLocator::instance().get<IAssetFileManager>());
    // The log names the engine's lines as soon as the platform's tracer is made, early in
    // the load: the failures of the device and of the engine start that follow must be able
    // to send that log.
    CrashReports::setEnginePlatformCheck([] { return VyxPlatform::instance().hasTracer(); });
    co_await service->load(deviceId);
    // Falling back is not an error: the step only warns and start-up continues on the default
    // device.
    if (service->fellBackToDefaultDevice()) {
        Logger::instance().warning(LogModule::startup,
                                   "Selected audio device was not available at startup; fell back to system default.");
    }
    // From here on the forced shut-down has a device to stop.
    DesktopShutdown::setAudioDeviceStopper([] { VyxPlatformAudioDevice::instance().stop(); });
    // Registered only after the load has succeeded, so whoever finds the service in the locator
    // gets a loaded one. If load() throws, nothing is registered.
    ServiceLocator::instance().registerSingleton<IVyxIntegrationService>(service);
    startupLog("EngineBooster end");
}

Task<void> FiresbaseStartup::start() {
    startupLog("FiresbaseBooster begin");
    // The platform of this build keeps its records in the application's data folder; it
    // exists once asked for.
    if (!cloudPlatform()) {
        throw LWException("The cloud platform could not be set up");
    }
    GlobalCloud& cloud = GlobalData::instance().cloud;
    // Set only after the platform is known to exist; when the step throws above, the flags stay as
    // they were.
    cloud.auth = cloud.core = cloud.storage = cloud.crashReports = cloud.analytics = true;
    startupLog("FiresbaseBooster end");
    co_return;
}

Task<void> BlocObserverStartup::start() {
    startupLog("BlocObserverBooster begin");
    // Run evaluations and install progress change too often to be worth a log line each.
    BlocBase::setObserver(std::make_shared<LorewellBlocObserver>(std::vector<std::type_index>{
        std::type_index(typeid(EvaluateFlowEvent)), std::type_index(typeid(InstallState))}));
    startupLog("BlocObserverBooster end");
    co_return;
}

Task<void> IosDisableBackupStartup::start() {
    startupLog("IosDisableBackupStartup: nothing to do on this platform");
    co_return;
}

Task<void> MiscellaneousStartup::start() {
    startupLog("Misc startup begin");
    const auto icon = assetLoader().loadString(kLauncherIconAsset);
    if (!icon) {
        // A missing icon ends this step with an exception, before the certificate step is tried.
        throw LWException(std::string("Unable to load asset: \"") + kLauncherIconAsset + "\".");
    }
    // This constructor copies the bytes, so the static icon stays valid after the loaded string is
    // gone. It is stored before the await below, so the icon is available while that is still
    // running.
    launcherIcon = QByteArray(icon->data(), static_cast<qsizetype>(icon->size()));
    startupLog("Try the HTTP certificate fix ");
    co_await Util::tryHttpCertificateFix();
    startupLog("Misc startup end");
}

Task<void> IosIntentStartup::start() {
    startupLog("IosIntentStartup: nothing to do on this platform");
    co_return;
}

}  // namespace lw
