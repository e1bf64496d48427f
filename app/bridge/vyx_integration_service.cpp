/*
 * Brings the audio integration up and down in a fixed order and reports the unload as a state.
 * Loading goes from the platform to the output device, then to the engine and its stacks, and
 * starts the device last; unloading stops the device first and deinitialises it last. The device
 * decides the sample rate and block size the engine gets. m_loaded guards both directions: a
 * second load or an unload without a load throws.
 */
#include "bridge/vyx_integration_service.h"

#include "bridge/di_logger.h"
#include "bridge/vyx_engine.h"
#include "bridge/vyx_platform.h"
#include "services/contracts.h"
#include "services/logger.h"
#include "services/lw_error.h"
#include "services/util.h"

namespace lw {

namespace {

// load creates the stacks by position in this array and unload destroys them by name, so a new
// entry also needs its own create call in load.
constexpr const char* kStacks[] = {"locals", "Globals", "Music", "Sounds"};

Level loggerLevel(DILoggerLevel level) {
    switch (level) {
        case DILoggerLevel::error: return Level::error;
        case DILoggerLevel::warning: return Level::warning;
        case DILoggerLevel::info: return Level::info;
        case DILoggerLevel::trace: return Level::trace;
        case DILoggerLevel::debug: return Level::debug;
    }
    // A number outside the enum is logged at debug level.
    return Level::debug;
}

// The bridge's own lines go to the application log as engine lines, tagged with the
// class of the object that logged them.
DILogger::Sink bridgeLoggerSink() {
    return [](const std::string& typeName, DILoggerLevel level, const std::string& message) {
        Logger::instance().atClass(typeName).level(loggerLevel(level)).write(message);
    };
}

std::string errorText(std::exception_ptr error) { return Error(std::move(error)).text(); }

void vyxIntegrationServiceWarn(const std::string& text) { Logger::instance().warning(LogModule::vyx, text); }

// Clears the platform field however load ends.
class PlatformField {
public:
    // Holds a reference to the service's own pointer, so the service must outlive the load. The
    // destructor also runs when an exception leaves load, so m_platform is set only while load is
    // running.
    explicit PlatformField(VyxPlatform*& field) : m_field(field) {}
    ~PlatformField() { m_field = nullptr; }
    PlatformField(const PlatformField&) = delete;
    PlatformField& operator=(const PlatformField&) = delete;

private:
    VyxPlatform*& m_field;
};

}  // namespace

Task<void> VyxIntegrationService::load(std::optional<std::vector<std::uint8_t>> preferredDeviceId) {
    Logger::instance().logFunctionEntered(Level::debug);
    if (m_loaded) {
        throw VyxException("Cannot load integration - it is already loaded.");
    }
    m_channels = 2;
    m_sampleRate = 48000;
    m_blockSize = 1024;
    m_preferredDeviceId = std::move(preferredDeviceId);
    PlatformField clearPlatform(m_platform);

    co_await VyxBridge::loadPlatformIntegration();
    // Installed before the platform is initialised and started, so bridge lines from those steps
    // already reach the application log.
    VyxBridge::initLogger(bridgeLoggerSink());
    VyxPlatform& platform = VyxPlatform::instance();
    platform.init(Logger::instance());
    m_platform = &platform;

    std::exception_ptr startFailure;
    try {
        m_platform->startup();
    } catch (const std::exception&) {
        startFailure = std::current_exception();
    }
    if (startFailure) {
        // The case is recognised by the error's text, so a change to that wording would turn this
        // tolerated error into a failed load.
        const std::string text = errorText(startFailure);
        // A platform started before (in this process) is the one to use.
        if (text.find("VyxNativeApiCallResult.platformAlreadyInitialized") == std::string::npos) {
            std::rethrow_exception(startFailure);
        }
        vyxIntegrationServiceWarn("ignore: " + text);
    }

    co_await VyxBridge::initPlatformIntegration();
    Contracts::require(m_platform != nullptr);
    m_platform->tracer().setTraceOutputCallback();

    const std::pair<int, int> granted = co_await setUpOutputDevice();

    m_platform->filesystemHandler.setResourcesDirectory(assetFileManager->resourcesDirectoryPath());

    // Uses the granted values, not the requested ones: if the device answers 44100 and 512 to a
    // request for 48000 and 1024, the engine is built with 2, 44100 and 512. The device must
    // therefore be open before this point.
    std::shared_ptr<VyxEngine> engine = VyxEngine::create(m_channels, granted.first, granted.second);
    engine->startup();
    engine->setLogLevel();

    engine->playbackStackFactory.create(kStacks[0], false);
    engine->playbackStackFactory.create(kStacks[1], false);
    engine->playbackStackFactory.create(kStacks[2], true);
    engine->playbackStackFactory.create(kStacks[3], false);

    // The engine runs and its four stacks exist before the device starts.
    m_platform->audioDevice.start();

    // Set only after every step has succeeded; until then unload refuses to run.
    m_loaded = true;
    Logger::instance().logFunctionLeaving(Level::debug);
}

Task<std::pair<int, int>> VyxIntegrationService::setUpOutputDevice() {
    Contracts::assert_(m_platform != nullptr);
    m_fellBackToDefaultDevice = false;
    VyxPlatformAudioDevice& device = VyxPlatformAudioDevice::instance();

    bool openDefault = true;
    // A missing id and an empty one both lead straight to the default device, without counting as
    // a fallback.
    if (m_preferredDeviceId && !m_preferredDeviceId->empty()) {
        std::exception_ptr failure;
        try {
            device.initWithDevice(m_channels, m_sampleRate, m_blockSize, *m_preferredDeviceId);
            openDefault = false;
        } catch (const TaskCancelled&) {
            // Cancellation must end the load and not be mistaken for an unavailable device, which
            // would open the default one.
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            vyxIntegrationServiceWarn("Preferred audio device unavailable, falling back to default: " +
                                      errorText(failure));
            m_fellBackToDefaultDevice = true;
        }
    }
    if (openDefault) {
        co_await openDefaultDevice();
    }

    const std::pair<int, int> granted = device.getSampleRateAndBlockSize();
    // A different rate or block size is only logged; the granted pair is returned and used.
    if (granted.first != m_sampleRate) {
        vyxIntegrationServiceWarn("actualSampleRate is different: " + std::to_string(granted.first) + " / " +
                                  std::to_string(m_sampleRate));
    }
    if (granted.second != m_blockSize) {
        vyxIntegrationServiceWarn("actualBlockSize is different: " + std::to_string(granted.second) + " / " +
                                  std::to_string(m_blockSize));
    }
    co_return granted;
}

Task<void> VyxIntegrationService::openDefaultDevice() {
    VyxPlatformAudioDevice& device = VyxPlatformAudioDevice::instance();
    // Tries up to kDeviceAttempts times, pausing between attempts. Only VyxApiErrorException leads
    // to a retry; any other exception leaves at once.
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            device.init(m_channels, m_sampleRate, m_blockSize);
        } catch (const VyxApiErrorException&) {
            // The error is kept for later because C++ does not allow co_await inside a catch
            // block, and the pause below needs it.
            failure = std::current_exception();
        }
        if (!failure) {
            if (attempt > 1) {
                vyxIntegrationServiceWarn("Audio device init succeeded on attempt " + std::to_string(attempt) + "/" +
                                          std::to_string(kDeviceAttempts));
            }
            co_return;
        }
        // The last failure is passed on to the caller without another pause.
        if (attempt >= kDeviceAttempts) {
            std::rethrow_exception(failure);
        }
        vyxIntegrationServiceWarn("Audio device init failed (attempt " + std::to_string(attempt) + "/" +
                                  std::to_string(kDeviceAttempts) + "), retrying: " + errorText(failure));
        co_await delay(kDeviceRetryPause);
    }
}

void VyxIntegrationService::unload() {
    Logger::instance().logFunctionEntered(Level::debug);
    if (!m_loaded) {
        throw VyxException("Cannot unload integration - it is already unloaded.");
    }
    VyxEngine& engine = VyxEngine::instance();
    VyxPlatformAudioDevice& device = VyxPlatformAudioDevice::instance();
    try {
        // A failing stop is only logged, so the rest of the teardown still runs.
        device.stop();
    } catch (const std::exception&) {
        vyxIntegrationServiceWarn("Audio device stop in unload (may already be stopped): " +
                                  errorText(std::current_exception()));
    }
    for (const char* name : kStacks) {
        engine.playbackStackFactory.destroy(name);
    }
    // Closes the state streams of all filed playbacks, so nobody goes on waiting for a state from
    // a destroyed stack.
    VyxRegistries::instance().invalidatePlaybacks();
    engine.shutdown();
    // The slot may hold the last owner, so the engine reference must not be used after this line.
    VyxEngine::release(&engine);
    device.deInit();

    // Clears what load and the device setup stored, so the next load starts afresh.
    m_channels = 0;
    m_sampleRate = 0;
    m_blockSize = 0;
    m_preferredDeviceId.reset();
    m_fellBackToDefaultDevice = false;
    m_loaded = false;
    Logger::instance().logFunctionLeaving(Level::debug);
    Util::delayOneEventLoopIteration();
}

// ---- state holder -----------------------------------------------------------------------------

VyxIntegrationBloc::VyxIntegrationBloc(std::shared_ptr<IVyxIntegrationService> service)
    : Bloc<VyxIntegrationStatePtr>(std::make_shared<const VyxIntegrationInitialState>()),
      m_service(std::move(service)) {
    // The load event is accepted but does nothing and emits no state.
    on<VyxIntegrationLoad>([](const VyxIntegrationLoad&, Emit&) -> Task<void> { co_return; });
    on<VyxIntegrationUnload>([this](const VyxIntegrationUnload&, Emit& emit) { return onUnload(emit); });
}

Task<void> VyxIntegrationBloc::onUnload(Emit& emit) {
    Logger::instance().logFunctionEntered(Level::debug);
    m_service->unload();
    // Emitted only after unload has returned; if it throws, the state stays as it was.
    emit(std::make_shared<const VyxIntegrationUnloadedState>());
    Logger::instance().logFunctionLeaving(Level::debug);
    co_return;
}

}  // namespace lw
