#pragma once

// The system's audio output as the engine sees it. The device calls the stored
// callback on the system's real-time audio thread for every buffer the output needs;
// the callback and the preview player then run there and must not allocate, do file
// I/O or wait on a lock that a control call may hold for long.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/vyx_audio_buffer.h"

namespace Vyx::Cre {

class VyxPreviewPlayer;

// The formats a device is opened with and an engine is started with: one set of ranges
// for both, so that a device that opens always has an engine that can feed it. Every
// buffer of the top render grows with the channels times its internal block (the device
// block at 48000 Hz, so six times the device block at 8000 Hz), and the internal block
// is an int: the ranges keep both far from what a machine holds, and still cover every
// rate and block an output device runs at. They also bound how long one block lasts
// (about 2 s at most), which a paced device thread sleeps through before it can close.
struct VyxAudioFormatRange {
    static constexpr int kMaxChannels = 32;
    static constexpr int kMinSampleRate = 8000;
    static constexpr int kMaxSampleRate = 384000;
    static constexpr int kMaxBlockSize = 16384;

    static bool supports(int channels, int sampleRate, int blockSize);
    // "channels 1 to 32, sample rate 8000 to 384000, block size 1 to 16384"
    static std::string describe();
    // The Error line of a device that refuses a format. It reaches the host even before
    // the first engine has installed the device's trace channel.
    static void traceRefusal(const std::string& device, int channels, int sampleRate, int blockSize);
};

// One output device as listed by enumerateDevices.
struct VyxAudioDeviceInfo {
    std::string name;         // UTF-8
    std::vector<uint8_t> id;  // the device class's own identifier form
    bool isDefault = false;   // the system's current default output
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

// The device callback's work, shared by every device that delivers interleaved
// float frames: the engine fills non-interleaved blocks, the preview player adds its
// sound to them, and the result is interleaved into the device's buffer. A request
// larger than the prepared block is served in several blocks.
//
// render() runs on the audio thread; it never allocates and never throws. prepare()
// allocates and is called while no callback can run.
class VyxAudioDeviceBlockRenderer {
public:
    void prepare(int channels, int blockSize);
    void release();
    int getNumChannels() const { return m_block.getNumChannels(); }

    // Fills `frames` interleaved frames of the prepared channel count. Without a
    // callback the engine's share is silence.
    void render(const VyxAudioDevice::Callback& callback, VyxPreviewPlayer* previewPlayer, float* interleaved,
                int frames);

private:
    VyxAudioBuffer<float> m_block;
};

}  // namespace Vyx::Cre
