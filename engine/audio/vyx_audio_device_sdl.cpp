#include "audio/vyx_audio_device_sdl.h"

#include <SDL.h>

#include <cstring>
#include <sstream>

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

namespace {

// The longest name a device record carries.
constexpr size_t kMaxDeviceNameBytes = 255;

// SDL's audio subsystem starts its event subsystem, which by default turns SIGINT and
// SIGTERM into quit events that only an SDL event loop would read: the host program would
// then outlive a kill or the end of the desktop session. The signals keep their own meaning.
int startAudioSubsystem() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO);
}

// Keeps SDL's audio subsystem up for one listing when no device holds it.
class ScopedAudioSubsystem {
public:
    ScopedAudioSubsystem() : m_started(startAudioSubsystem() == 0) {}
    ~ScopedAudioSubsystem() {
        if (m_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool started() const { return m_started; }

private:
    bool m_started;
};

void traceSdlError(const std::string& what) {
    VYX_DEVICEclient->traces(VyxSeverity::Error, what + " failed: " + SDL_GetError());
}

}  // namespace

VyxAudioDeviceSdl::~VyxAudioDeviceSdl() {
    // A leaked device stays open, but no callback may reach this object once it is gone.
    if (m_leakOnShutdown && m_device != 0) SDL_PauseAudioDevice(m_device, 1);
    deinit();
}

bool VyxAudioDeviceSdl::init(int channels, int sampleRate, int blockSize) {
    return initWithDevice(channels, sampleRate, blockSize, nullptr, 0);
}

bool VyxAudioDeviceSdl::initWithDevice(int channels, int sampleRate, int blockSize, const uint8_t* deviceId,
                                       int idLength) {
    m_leakOnShutdown = false;
    deinit();
    if (!VyxAudioFormatRange::supports(channels, sampleRate, blockSize)) {
        VyxAudioFormatRange::traceRefusal("VyxAudioDeviceSdl", channels, sampleRate, blockSize);
        return false;
    }
    if (startAudioSubsystem() != 0) {
        traceSdlError("SDL_InitSubSystem(audio)");
        return false;
    }
    m_subsystemStarted = true;

    const bool named = deviceId != nullptr && idLength > 0;
    const std::string name =
        named ? std::string(reinterpret_cast<const char*>(deviceId), static_cast<size_t>(idLength)) : "";
    m_renderer.prepare(channels, blockSize);

    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = static_cast<Uint16>(blockSize);
    wanted.callback = &VyxAudioDeviceSdl::audioCallback;
    wanted.userdata = this;
    SDL_AudioSpec granted{};
    // No allowed changes: SDL converts internally and the callback sees exactly `wanted`.
    m_device = SDL_OpenAudioDevice(named ? name.c_str() : nullptr, 0, &wanted, &granted, 0);
    if (m_device == 0) {
        traceSdlError("SDL_OpenAudioDevice(" + (named ? name : std::string("default")) + ")");
        deinit();
        return false;
    }
    m_sampleRate = sampleRate;
    m_blockSize = blockSize;

    std::ostringstream text;
    text << "VyxAudioDeviceSdl opened device:" << (named ? name : "default") << " driver:" << getDriverName()
         << " channels:" << channels << " sampleRate:" << sampleRate << " blockSize:" << blockSize;
    VYX_DEVICEclient->traces(VyxSeverity::Info, text);
    return true;
}

std::vector<VyxAudioDeviceInfo> VyxAudioDeviceSdl::enumerateDevices() {
    ScopedAudioSubsystem subsystem;
    if (!subsystem.started()) {
        traceSdlError("SDL_InitSubSystem(audio)");
        return {};
    }
    // Drivers that cannot name their default (alsa, dummy) leave every device unmarked.
    std::string defaultName;
    char* queried = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&queried, &spec, 0) == 0 && queried) defaultName = queried;
    SDL_free(queried);

    std::vector<VyxAudioDeviceInfo> devices;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* deviceName = SDL_GetAudioDeviceName(i, 0);
        if (!deviceName) continue;
        VyxAudioDeviceInfo info;
        const std::string full(deviceName);
        info.id.assign(full.begin(), full.end());
        // A record cannot carry a longer name; the id still opens the device.
        if (full.size() <= kMaxDeviceNameBytes) info.name = full;
        info.isDefault = !defaultName.empty() && full == defaultName;
        devices.push_back(std::move(info));
    }
    return devices;
}

void VyxAudioDeviceSdl::deinit() {
    if (m_leakOnShutdown) return;
    if (m_device != 0) {
        // Waits for a callback in progress.
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    if (m_subsystemStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystemStarted = false;
    }
    m_renderer.release();
    m_sampleRate = -1;
    m_blockSize = -1;
}

void VyxAudioDeviceSdl::start(Callback callback) {
    {
        VyxScopedLock lock(m_section);
        m_callback = std::move(callback);
    }
    if (m_device != 0) SDL_PauseAudioDevice(m_device, 0);
}

void VyxAudioDeviceSdl::stop() {
    // Pausing takes the device lock that SDL holds around each callback.
    if (m_device != 0) SDL_PauseAudioDevice(m_device, 1);
    VyxScopedLock lock(m_section);
}

std::string VyxAudioDeviceSdl::toString() {
    std::ostringstream text;
    text << "{VyxAudioDeviceSdl "
         << " ,sample rate:" << m_sampleRate << "}";
    return text.str();
}

void VyxAudioDeviceSdl::setPreviewPlayer(VyxPreviewPlayer* player) {
    VyxScopedLock lock(m_section);
    m_previewPlayer = player;
}

std::string VyxAudioDeviceSdl::getDriverName() const {
    if (m_device == 0) return {};
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver ? driver : "";
}

void VyxAudioDeviceSdl::audioCallback(void* userData, uint8_t* stream, int length) {
    auto* self = static_cast<VyxAudioDeviceSdl*>(userData);
    VyxScopedLock lock(self->m_section);
    const int channels = self->m_renderer.getNumChannels();
    const int frameBytes = channels * static_cast<int>(sizeof(float));
    const int frames = frameBytes > 0 ? length / frameBytes : 0;
    // SDL's stream buffer is allocated for the float format the device was opened with.
    self->m_renderer.render(self->m_callback, self->m_previewPlayer, reinterpret_cast<float*>(stream), frames);
    const int written = frames * frameBytes;
    if (written < length) std::memset(stream + written, 0, static_cast<size_t>(length - written));
}

}  // namespace Vyx::Cre
