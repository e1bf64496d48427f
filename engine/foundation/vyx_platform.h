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

class VyxAudioDevice;
class VyxFilesystemHandler;
class VyxInputStream;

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
    virtual ~VyxPlatform();

    // Makes a new platform current; the caller refuses a second start beforehand.
    static void startup(const VyxPlatformConfig& config);
    static std::unique_ptr<VyxPlatform> createPlatform(const VyxPlatformConfig& config);
    static void shutdown();
    static VyxPlatform* getCurrent() { return s_current; }

    // A stream over the whole file.
    virtual std::unique_ptr<VyxInputStream> createInputStream(const std::string& path);
    // A stream over the window of `length` bytes that starts at byte `offset` of the file.
    virtual std::unique_ptr<VyxInputStream> createInputStream(const std::string& path, uint64_t offset,
                                                              uint64_t length);
    // A file opened only to read must be a regular file: anything else at the path (a
    // folder, a pipe, a device) gives nullptr at once.
    virtual FILE* openFile(const std::string& path, const std::string& mode);
    virtual bool closeFile(FILE* file);
    virtual std::string getLastErrorMessage(int32_t errorNumber) const;

    VyxTraceCallback getTraceOutputCallback() const;
    // An empty function clears the callback.
    void setTraceOutputCallback(VyxTraceCallback callback);

    VyxTraceOutputDisplay& getDisplayOutput() { return m_displayOutput; }

    // Owned by the platform and valid as long as it is; null only when none was given.
    VyxAudioDevice* getAudioDevice() const { return m_audioDevice.get(); }
    VyxFilesystemHandler* getFilesystemHandler() const { return m_filesystemHandler.get(); }

protected:
    VyxPlatform(std::unique_ptr<VyxAudioDevice> audioDevice, std::unique_ptr<VyxFilesystemHandler> filesystemHandler);

private:
    static VyxPlatform* s_current;

    std::unique_ptr<VyxAudioDevice> m_audioDevice;
    std::unique_ptr<VyxFilesystemHandler> m_filesystemHandler;

    VyxTraceOutputDisplay m_displayOutput;
    VyxCriticalSection m_callbackSection;
    VyxTraceCallback m_traceOutputCallback;
};

class VyxPlatformLinux : public VyxPlatform {
public:
    VyxPlatformLinux(std::unique_ptr<VyxAudioDevice> audioDevice,
                     std::unique_ptr<VyxFilesystemHandler> filesystemHandler);
    std::string getLastErrorMessage(int32_t errorNumber) const override;
};

}  // namespace Vyx::Cre
