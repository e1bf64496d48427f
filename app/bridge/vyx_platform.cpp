/*
 * Keeps the engine's process-wide objects in function-local statics and passes their native
 * results through vyxCheck, so a caller gets either a value or an exception. The output device and
 * filesystem handler are fixed statics, while the platform and the tracer sit in slots that can be
 * emptied and filled again. VyxPlatform::init has to run before tracer() is used, and the platform
 * then shares ownership of the tracer with the tracer's slot. The bridge calls are coroutines that
 * wait for the method channel's answer.
 */
#include "bridge/vyx_platform.h"

#include <stdexcept>

#include "bridge/vyx_method_channels.h"
#include "services/console.h"

namespace lw {

void vyxCheck(VyxNativeApiCallResult result, const std::string& label) {
    if (result != VyxNativeApiCallResult::success) {
        throw VyxApiErrorException("API call error (" + label + "): " + toString(result));
    }
}

// ---- output device ------------------------------------------------------------------------

VyxPlatformAudioDevice& VyxPlatformAudioDevice::instance() {
    static VyxPlatformAudioDevice device;
    return device;
}

void VyxPlatformAudioDevice::init(int channels, int sampleRate, int blockSize) {
    vyxCheck(m_native.init(channels, sampleRate, blockSize), "AudioDevice.init");
}

void VyxPlatformAudioDevice::initWithDevice(int channels, int sampleRate, int blockSize,
                                            const std::vector<std::uint8_t>& id) {
    // The native initWithDevice never receives an empty id, and a refusal on this path carries the
    // label AudioDevice.init.
    if (id.empty()) {
        init(channels, sampleRate, blockSize);
        return;
    }
    vyxCheck(m_native.initWithDevice(channels, sampleRate, blockSize, id), "AudioDevice.initWithDevice");
}

void VyxPlatformAudioDevice::start() { vyxCheck(m_native.start(), "AudioDevice.start"); }
void VyxPlatformAudioDevice::stop() { vyxCheck(m_native.stop(), "AudioDevice.stop"); }
void VyxPlatformAudioDevice::deInit() { vyxCheck(m_native.deInit(), "AudioDevice.deInit"); }

std::pair<int, int> VyxPlatformAudioDevice::getSampleRateAndBlockSize() {
    VyxNativeAnswer<std::pair<int, int>> answer = m_native.getSampleRateAndBlockSize();
    vyxCheck(answer.result, "PlatformAudioDevice.getSampleRateAndBlockSize");
    return answer.value;
}

std::vector<VyxAudioDeviceInfo> VyxPlatformAudioDevice::enumerateDevices() {
    VyxNativeAnswer<std::vector<VyxAudioDeviceInfo>> answer = m_native.enumerateDevices();
    vyxCheck(answer.result, "AudioDevice.enumerateDevices");
    // The value is a member of answer, not a local of its own, so without the move the return
    // would copy the whole list.
    return std::move(answer.value);
}

// ---- filesystem handler -----------------------------------------------------------------------

VyxPlatformFilesystemHandler& VyxPlatformFilesystemHandler::instance() {
    static VyxPlatformFilesystemHandler handler;
    return handler;
}

void VyxPlatformFilesystemHandler::setResourcesDirectory(const std::string& path) {
    vyxCheck(m_native.setResourcesDirectory(path), "PlatformFilesystemHandler.setResourcesDirectory");
}

// ---- tracer ----------------------------------------------------------------------------------------

namespace {
// Returns the slot by reference so that instance can fill it and resetInstance can empty it.
std::shared_ptr<VyxPlatformTracer>& tracerSlot() {
    static std::shared_ptr<VyxPlatformTracer> tracer;
    return tracer;
}
}  // namespace

// Keeps a reference to the logger, which therefore has to outlive the tracer. The listener
// captures this, and its subscription is a member of the same object.
VyxPlatformTracer::VyxPlatformTracer(Logger& logger) : m_logger(logger) {
    m_traceReceivePortSubscription = m_traceReceivePort.listen([this](const VyxPortValue& message) {
        // Messages that hold anything but a string are dropped without a log entry.
        if (const auto* line = std::get_if<std::string>(&message)) {
            m_logger.write(*line);
        }
    });
}

std::shared_ptr<VyxPlatformTracer> VyxPlatformTracer::instance(Logger& logger) {
    auto& slot = tracerSlot();
    // The logger counts only when the slot is empty; a later call with another logger still
    // returns the tracer bound to the first one.
    if (!slot) {
        slot.reset(new VyxPlatformTracer(logger));
    }
    return slot;
}

void VyxPlatformTracer::setTraceOutputCallback() {
    VyxNativeRuntimeIntegration::setTraceOutputCallback(m_traceReceivePort.nativePort());
}

void VyxPlatformTracer::resetInstance() { tracerSlot().reset(); }

// ---- platform --------------------------------------------------------------------------------------

namespace {
std::unique_ptr<VyxPlatform>& platformSlot() {
    static std::unique_ptr<VyxPlatform> platform;
    return platform;
}
}  // namespace

// Binds to the two static objects, so a platform made after resetInstance uses the same device and
// filesystem handler as the one before it.
VyxPlatform::VyxPlatform()
    : audioDevice(VyxPlatformAudioDevice::instance()), filesystemHandler(VyxPlatformFilesystemHandler::instance()) {}

VyxPlatform& VyxPlatform::instance() {
    auto& slot = platformSlot();
    if (!slot) {
        slot.reset(new VyxPlatform());
    }
    return *slot;
}

void VyxPlatform::init(Logger& logger) {
    if (m_tracer) {
        throw std::logic_error("LateInitializationError: Field 'tracer' has already been initialized.");
    }
    m_tracer = VyxPlatformTracer::instance(logger);
}

void VyxPlatform::startup() {
    vyxCheck(m_native.startup(), "Platform.startup");
    // The const_cast is there because runtimeApi gives a pointer to const while the native call
    // takes a plain pointer.
    VyxNativeRuntimeIntegration::initRuntimeApiDL(const_cast<VyxRuntimeApi*>(VyxMessagePorts::runtimeApi()));
}

VyxPlatformTracer& VyxPlatform::tracer() {
    if (!m_tracer) {
        throw std::logic_error("LateInitializationError: Field 'tracer' has not been initialized.");
    }
    return *m_tracer;
}

void VyxPlatform::resetInstance() {
    // The platform and the tracer slot each hold a share of the tracer, so both have to let go
    // before a new one can take its place. References obtained from instance() earlier dangle from
    // here on.
    platformSlot().reset();
    VyxPlatformTracer::resetInstance();
}

// ---- method channel ---------------------------------------------------------------------------------

Task<void> VyxBridge::loadPlatformIntegration() {
    console().print("Loading VYX platform integration libraries.");
    // If the call fails, its exception leaves through the co_await and the success line is not
    // printed.
    co_await VyxMethodChannels::instance().invokeMethod(kChannel, "loadPlatformIntegration");
    console().print("Successfully loaded VYX platform integration libraries.");
}

Task<void> VyxBridge::initPlatformIntegration() {
    console().print("Initializing VYX platform integration libraries.");
    co_await VyxMethodChannels::instance().invokeMethod(kChannel, "initPlatformIntegration");
    console().print("Successfully initialized VYX platform integration libraries.");
}

// The sink goes to the same process-wide logger that the playback stacks write their trace and
// error lines to.
void VyxBridge::initLogger(DILogger::Sink sink) { DILogger::instance().setSink(std::move(sink)); }

}  // namespace lw
