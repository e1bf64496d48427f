/*
 * Plays the part of an output device in software: pump renders through the shared block renderer,
 * either into a caller's buffer or, from the paced thread, into a scratch block. A format has to
 * be set by initWithDevice before start has any effect, and pump refuses until both have run. The
 * format, the callback and the preview player change under m_section, which pump holds while it
 * renders.
 */
#include "audio/vyx_audio_device_null.h"

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "foundation/vyx_thread.h"

namespace Vyx::Cre {

class VyxAudioDeviceNull::PacedThread : public VyxThread {
public:
    explicit PacedThread(VyxAudioDeviceNull& device) : VyxThread("Null Output", 0), m_device(device) {}

protected:
    void run() override {
        const int channels = m_device.m_channels;
        const int frames = m_device.m_blockSize;
        // Sized once for the whole run, which works because initWithDevice and deinit call stop
        // before they change the format.
        std::vector<float> block(static_cast<size_t>(channels) * static_cast<size_t>(frames));
        const auto period = std::chrono::duration<double>(static_cast<double>(frames) / m_device.m_sampleRate);
        auto deadline = std::chrono::steady_clock::now();
        while (!threadShouldExit()) {
            m_device.pump(block.data(), frames);
            // Each deadline is counted from the previous one, not from the current time, so
            // rendering time does not add up to drift. At 480 frames and 48000 Hz the period is 10
            // ms; a pump that takes 3 ms leaves 7 ms of sleep.
            deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(deadline);
        }
    }

private:
    VyxAudioDeviceNull& m_device;
};

VyxAudioDeviceNull::VyxAudioDeviceNull() = default;

VyxAudioDeviceNull::~VyxAudioDeviceNull() { deinit(); }

bool VyxAudioDeviceNull::init(int channels, int sampleRate, int blockSize) {
    return initWithDevice(channels, sampleRate, blockSize, nullptr, 0);
}

bool VyxAudioDeviceNull::initWithDevice(int channels, int sampleRate, int blockSize, const uint8_t* deviceId,
                                        int idLength) {
    // Comes before the checks, so a refused format or id leaves the device closed instead of in
    // its earlier format.
    deinit();
    if (!VyxAudioFormatRange::supports(channels, sampleRate, blockSize)) {
        VyxAudioFormatRange::traceRefusal("VyxAudioDeviceNull", channels, sampleRate, blockSize);
        return false;
    }
    // All idLength bytes are compared, so an id that counts a terminating zero does not match.
    if (deviceId != nullptr && idLength > 0 &&
        std::string(reinterpret_cast<const char*>(deviceId), static_cast<size_t>(idLength)) != kDeviceName)
        return false;
    VyxScopedLock lock(m_section);
    m_renderer.prepare(channels, blockSize);
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_blockSize = blockSize;
    return true;
}

std::vector<VyxAudioDeviceInfo> VyxAudioDeviceNull::enumerateDevices() {
    VyxAudioDeviceInfo info;
    info.name = kDeviceName;
    info.id.assign(info.name.begin(), info.name.end());
    info.isDefault = true;
    return {info};
}

void VyxAudioDeviceNull::deinit() {
    stop();
    VyxScopedLock lock(m_section);
    m_renderer.release();
    m_channels = 0;
    m_sampleRate = -1;
    m_blockSize = -1;
}

void VyxAudioDeviceNull::start(Callback callback) {
    VyxScopedLock lock(m_section);
    m_callback = std::move(callback);
    // Without a format the callback is stored but the device stays stopped. A later initWithDevice
    // does not start it, so start has to be called again.
    m_started = m_channels > 0;
}

void VyxAudioDeviceNull::stop() {
    m_started = false;
    // The paced thread takes m_section inside pump, so it is stopped before this function takes
    // that lock; waiting for it with the lock held would block both.
    if (m_pacedThread) {
        m_pacedThread->stopThread(5000);
        m_pacedThread.reset();
    }
    // A manual pump in progress on another thread has finished once this is taken.
    VyxScopedLock lock(m_section);
}

std::string VyxAudioDeviceNull::toString() {
    std::ostringstream text;
    text << "{VyxAudioDeviceNull "
         << " ,sample rate:" << m_sampleRate << "}";
    return text.str();
}

void VyxAudioDeviceNull::setPreviewPlayer(VyxPreviewPlayer* player) {
    VyxScopedLock lock(m_section);
    m_previewPlayer = player;
}

bool VyxAudioDeviceNull::pump(float* interleaved, int frames) {
    VyxScopedLock lock(m_section);
    // A request for zero frames passes and returns true; a negative one is refused.
    if (!m_started || m_channels <= 0 || interleaved == nullptr || frames < 0) return false;
    m_renderer.render(m_callback, m_previewPlayer, interleaved, frames);
    // A running total for the life of the object: stop, deinit and a new format leave it as it is.
    m_pumpedFrames += frames;
    return true;
}

void VyxAudioDeviceNull::startPacedThread() {
    // A second call while the thread exists does nothing. stop destroys the thread, so pacing has
    // to be requested again after a restart.
    if (m_pacedThread || m_channels <= 0) return;
    m_pacedThread = std::make_unique<PacedThread>(*this);
    m_pacedThread->startThread();
}

}  // namespace Vyx::Cre
