#pragma once

// The output device on SDL2 audio. The device is opened with exactly the asked
// format - 32-bit float, the asked channel count, rate and block size - and SDL
// converts to the hardware's format behind it, so the callback always sees the values
// the engine was prepared with. A device is named by its UTF-8 name, which is also
// its identifier (stable across restarts).
//
// The audio callback runs on SDL's audio thread under m_section, which also guards
// the callback, the preview player and the end of stop(); control calls hold it only
// to swap a pointer, so the audio thread never waits long. See VyxAudioDevice for
// what the callback and the preview player may do there.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/vyx_audio_device.h"
#include "foundation/vyx_critical_section.h"

namespace Vyx::Cre {

class VyxAudioDeviceSdl : public VyxAudioDevice {
public:
    VyxAudioDeviceSdl() = default;
    ~VyxAudioDeviceSdl() override;

    bool init(int channels, int sampleRate, int blockSize) override;
    // With an id, the device of that name; without one, the system's default output.
    bool initWithDevice(int channels, int sampleRate, int blockSize, const uint8_t* deviceId, int idLength) override;
    std::vector<VyxAudioDeviceInfo> enumerateDevices() override;
    void deinit() override;
    void setLeakOnShutdown(bool leak) override { m_leakOnShutdown = leak; }
    void start(Callback callback) override;
    // No callback runs once stop() has returned.
    void stop() override;
    // The values given to initWithDevice; -1 before.
    int getSampleRate() override { return m_sampleRate; }
    int getBlockSize() override { return m_blockSize; }
    std::string toString() override;
    void setPreviewPlayer(VyxPreviewPlayer* player) override;

    // The SDL driver in use while the device is open, else the empty text.
    std::string getDriverName() const;

private:
    static void audioCallback(void* userData, uint8_t* stream, int length);

    VyxCriticalSection m_section;
    Callback m_callback;
    VyxPreviewPlayer* m_previewPlayer = nullptr;
    VyxAudioDeviceBlockRenderer m_renderer;
    uint32_t m_device = 0;
    int32_t m_sampleRate = -1;
    int32_t m_blockSize = -1;
    bool m_leakOnShutdown = false;
    bool m_subsystemStarted = false;
};

}  // namespace Vyx::Cre
