#pragma once

// The system's audio output as the engine sees it. The device calls the stored
// callback on the system's real-time audio thread for every buffer the output needs;
// the callback and the preview player then run there and must not allocate, do file
// I/O or wait on a lock that a control call may hold for long.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vyx::Cre {

class VyxPreviewPlayer;

// One output device as listed by enumerateDevices.
struct VyxAudioDeviceInfo {
    std::string name;           // UTF-8
    std::vector<uint8_t> id;    // the device class's own identifier form
    bool isDefault = false;     // the system's current default output
};

class VyxAudioDevice {
public:
    // Fills each of the non-interleaved float channels with the given number of frames.
    using Callback = std::function<void(int channels, float** channelData, int frames)>;

    virtual ~VyxAudioDevice() = default;

    virtual bool init(int channels, int sampleRate, int blockSize) = 0;
    virtual bool initWithDevice(int channels, int sampleRate, int blockSize, const uint8_t* deviceId, int idLength) = 0;
    virtual std::vector<VyxAudioDeviceInfo> enumerateDevices() = 0;
    virtual void deinit() = 0;
    virtual void setLeakOnShutdown(bool) {}
    virtual void start(Callback callback) = 0;
    virtual void stop() = 0;
    virtual int getSampleRate() = 0;
    virtual int getBlockSize() = 0;
    virtual std::string toString() = 0;
    // Not owned; the player must outlive its use by the device.
    virtual void setPreviewPlayer(VyxPreviewPlayer* player) = 0;
};

}  // namespace Vyx::Cre
