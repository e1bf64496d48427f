#pragma once

// The engine's one access point to the operating system. One platform is current
// per process: started by the host before the engine and, as a rule, never shut
// down. The current pointer is written only by startup()/shutdown() while no engine
// thread runs, and read without a lock from every engine thread.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_tracer.h"

namespace Vyx::Cre {

class VyxPlatformConfig {
public:
    void setAudioDeviceType(int32_t type) { m_audioDeviceType = type; }
    int32_t getAudioDeviceType() const { return m_audioDeviceType; }
    void setAudioDeviceBufferLayout(int32_t layout) { m_audioDeviceBufferLayout = layout; }
    int32_t getAudioDeviceBufferLayout() const { return m_audioDeviceBufferLayout; }
    void setListenSocketPort(uint16_t port) { m_listenSocketPort = port; }
    uint16_t getListenSocketPort() const { return m_listenSocketPort; }

private:
    int32_t m_audioDeviceType = 0;
    int32_t m_audioDeviceBufferLayout = 0;
    uint16_t m_listenSocketPort = 23121;
};

class VyxPlatform {
public:
    virtual ~VyxPlatform() = default;

    // Makes a new platform current; the caller refuses a second start beforehand.
    static void startup(const VyxPlatformConfig& config);
    static std::unique_ptr<VyxPlatform> createPlatform(const VyxPlatformConfig& config);
    static void shutdown();
    static VyxPlatform* getCurrent() { return s_current; }

    virtual FILE* openFile(const std::string& path, const std::string& mode);
    virtual bool closeFile(FILE* file);
    virtual std::string getLastErrorMessage(int32_t errorNumber) const;

    VyxTraceCallback getTraceOutputCallback() const;
    // An empty function clears the callback.
    void setTraceOutputCallback(VyxTraceCallback callback);

    VyxTraceOutputDisplay& getDisplayOutput() { return m_displayOutput; }

private:
    static VyxPlatform* s_current;

    VyxTraceOutputDisplay m_displayOutput;
    VyxCriticalSection m_callbackSection;
    VyxTraceCallback m_traceOutputCallback;
};

class VyxPlatformLinux : public VyxPlatform {
public:
    std::string getLastErrorMessage(int32_t errorNumber) const override;
};

}  // namespace Vyx::Cre
