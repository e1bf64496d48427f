#pragma once

// An output device without hardware, for deterministic tests and machines without
// sound. Blocks are pulled by hand with pump(), or, once startPacedThread() was
// called, by a thread of its own at real-time pace. The callback algorithm is the
// one every device uses (VyxAudioDeviceBlockRenderer), so what a test sees through
// pump() is what the system's output would receive.
//
// pump() and the paced thread run the callback under m_section, which control calls
// hold only to swap a pointer; stop() returns once no callback runs any more.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/vyx_audio_device.h"
#include "foundation/vyx_critical_section.h"

namespace Vyx::Cre {

class VyxAudioDeviceNull : public VyxAudioDevice {
public:
    static constexpr const char* kDeviceName = "Null Output";

    VyxAudioDeviceNull();
    ~VyxAudioDeviceNull() override;

    bool init(int channels, int sampleRate, int blockSize) override;
    // Accepts no id or the id of its one device.
    bool initWithDevice(int channels, int sampleRate, int blockSize, const uint8_t* deviceId, int idLength) override;
    std::vector<VyxAudioDeviceInfo> enumerateDevices() override;
    void deinit() override;
    void start(Callback callback) override;
    void stop() override;
    int getSampleRate() override { return m_sampleRate; }
    int getBlockSize() override { return m_blockSize; }
    std::string toString() override;
    void setPreviewPlayer(VyxPreviewPlayer* player) override;

    // Pulls `frames` frames as the system would and writes them interleaved into
    // `interleaved` (frames x channels floats). False, with nothing written, while
    // the device is not initialised or not started.
    bool pump(float* interleaved, int frames);
    // Pulls one block of the initialised block size every block duration until
    // stop() or deinit(); the output is discarded.
    void startPacedThread();
    int64_t getPumpedFrames() const { return m_pumpedFrames.load(); }
    bool isStarted() const { return m_started.load(); }

private:
    class PacedThread;

    VyxCriticalSection m_section;
    Callback m_callback;
    VyxPreviewPlayer* m_previewPlayer = nullptr;
    VyxAudioDeviceBlockRenderer m_renderer;
    int32_t m_channels = 0;
    int32_t m_sampleRate = -1;
    int32_t m_blockSize = -1;
    std::atomic<bool> m_started{false};
    std::atomic<int64_t> m_pumpedFrames{0};
    std::unique_ptr<PacedThread> m_pacedThread;
};

}  // namespace Vyx::Cre
