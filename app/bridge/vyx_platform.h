#pragma once

// The App's objects for the engine's process-wide parts: the platform with its output
// device, filesystem handler and trace receiver, and the entry that talks to the
// plug-in's method channel. Each operation calls one native wrapper and turns a refused
// call into VyxApiErrorException ("API call error (<label>): <result>"). All of it runs
// on the UI thread; engine trace lines arrive there as port messages.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/di_logger.h"
#include "bridge/vyx_message_ports.h"
#include "bridge/vyx_native_wrappers.h"
#include "runtime/task.h"
#include "services/logger.h"

namespace lw {

// Throws VyxApiErrorException "API call error (<label>): <result>" unless success.
void vyxCheck(VyxNativeApiCallResult result, const std::string& label);

class VyxPlatformAudioDevice {
public:
    static VyxPlatformAudioDevice& instance();

    // The system's default output device.
    void init(int channels, int sampleRate, int blockSize);
    // An empty id opens the default device, exactly as init.
    void initWithDevice(int channels, int sampleRate, int blockSize, const std::vector<std::uint8_t>& id);
    void start();
    void stop();
    void deInit();
    // (sample rate, block size) the open device really runs at.
    std::pair<int, int> getSampleRateAndBlockSize();
    std::vector<VyxAudioDeviceInfo> enumerateDevices();

private:
    VyxNativePlatformAudioDevice m_native;
};

class VyxPlatformFilesystemHandler {
public:
    static VyxPlatformFilesystemHandler& instance();
    void setResourcesDirectory(const std::string& path);

private:
    VyxNativePlatformFilesystemHandler m_native;
};

// Receives the engine's trace lines on its port and writes each to the log unchanged.
class VyxPlatformTracer {
public:
    static constexpr const char* kPortName = "VYX Native Trace Output Port";

    // The existing tracer, or a new one listening on a new port.
    static std::shared_ptr<VyxPlatformTracer> instance(Logger& logger);

    // From now on the plug-in posts every engine trace line to this tracer's port.
    void setTraceOutputCallback();
    std::int64_t nativePort() const { return m_traceReceivePort.nativePort(); }

    // Tests: forgets the process-wide tracer.
    static void resetInstance();

private:
    explicit VyxPlatformTracer(Logger& logger);

    VyxReceivePort m_traceReceivePort{kPortName};
    Subscription m_traceReceivePortSubscription;
    Logger& m_logger;
};

class VyxPlatform {
public:
    static VyxPlatform& instance();

    VyxPlatformAudioDevice& audioDevice;
    VyxPlatformFilesystemHandler& filesystemHandler;

    // Creates the tracer with the logger; a second call fails, the tracer is set once.
    void init(Logger& logger);
    // Starts the engine platform and hands the runtime's messaging interface to the
    // plug-in; a refusal raises "Platform.startup" and hands nothing over.
    void startup();
    VyxPlatformTracer& tracer();
    // Whether init has run: the engine's lines reach the log from then on.
    bool hasTracer() const { return m_tracer != nullptr; }

    // Tests: a fresh platform object (and tracer).
    static void resetInstance();

private:
    VyxPlatform();
    std::shared_ptr<VyxPlatformTracer> m_tracer;
    VyxNativePlatform m_native;
};

// The plug-in's method channel "vyx_bridge" and the bridge's logger.
class VyxBridge {
public:
    static constexpr const char* kChannel = "vyx_bridge";

    static Task<void> loadPlatformIntegration();
    static Task<void> initPlatformIntegration();
    static void initLogger(DILogger::Sink sink);
};

}  // namespace lw
