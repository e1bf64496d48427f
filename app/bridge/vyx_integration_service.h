#pragma once

// Brings the audio engine to life once per process: the engine platform, the callback
// plug-in and the engine's trace output, the output device (the stored choice, else the
// system default with retries), the content folder, the engine at the granted rate and
// block size, the four playback stacks, and the device start. UI thread only; the
// waits (channel calls, retry pauses) are on the injected time source.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "runtime/task.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"
#include "storage/asset_file_manager.h"

namespace lw {

class VyxPlatform;

class IVyxIntegrationService {
public:
    virtual ~IVyxIntegrationService() = default;
    virtual Task<void> load(std::optional<std::vector<std::uint8_t>> preferredDeviceId) = 0;
    virtual void unload() = 0;
    virtual bool fellBackToDefaultDevice() const = 0;
};

class VyxIntegrationService : public IVyxIntegrationService {
public:
    static constexpr int kDeviceAttempts = 5;
    static constexpr std::chrono::milliseconds kDeviceRetryPause{400};

    explicit VyxIntegrationService(std::shared_ptr<IAssetFileManager> assetFileManager)
        : assetFileManager(std::move(assetFileManager)) {}

    Task<void> load(std::optional<std::vector<std::uint8_t>> preferredDeviceId) override;
    void unload() override;
    bool fellBackToDefaultDevice() const override { return m_fellBackToDefaultDevice; }

    bool loaded() const { return m_loaded; }
    int channels() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }
    int blockSize() const { return m_blockSize; }
    const std::optional<std::vector<std::uint8_t>>& preferredDeviceId() const { return m_preferredDeviceId; }

    const std::shared_ptr<IAssetFileManager> assetFileManager;

private:
    // Opens the device; answers the granted (sample rate, block size).
    Task<std::pair<int, int>> setUpOutputDevice();
    Task<void> openDefaultDevice();

    bool m_loaded = false;
    VyxPlatform* m_platform = nullptr;
    int m_channels = 0;
    int m_sampleRate = 0;
    int m_blockSize = 0;
    std::optional<std::vector<std::uint8_t>> m_preferredDeviceId;
    bool m_fellBackToDefaultDevice = false;
};

class VyxIntegrationState : public LWBaseState {
public:
    explicit VyxIntegrationState(std::source_location where) : LWBaseState("Bloc:VyxIntegrationBloc", where) {}
};

class VyxIntegrationInitialState : public VyxIntegrationState {
public:
    explicit VyxIntegrationInitialState(std::source_location where = std::source_location::current())
        : VyxIntegrationState(where) {}
};

class VyxIntegrationUnloadedState : public VyxIntegrationState {
public:
    explicit VyxIntegrationUnloadedState(std::source_location where = std::source_location::current())
        : VyxIntegrationState(where) {}
};

class VyxIntegrationEvent : public LWBaseEvent {
public:
    explicit VyxIntegrationEvent(std::source_location where) : LWBaseEvent("Bloc:VyxIntegrationBloc", where) {}
};

// Declared for completeness; nothing sends it and it has no effect.
class VyxIntegrationLoad : public VyxIntegrationEvent {
public:
    explicit VyxIntegrationLoad(std::source_location where = std::source_location::current())
        : VyxIntegrationEvent(where) {}
};

class VyxIntegrationUnload : public VyxIntegrationEvent {
public:
    explicit VyxIntegrationUnload(std::source_location where = std::source_location::current())
        : VyxIntegrationEvent(where) {}
};

using VyxIntegrationStatePtr = std::shared_ptr<const VyxIntegrationState>;

class VyxIntegrationBloc : public Bloc<VyxIntegrationStatePtr> {
public:
    explicit VyxIntegrationBloc(std::shared_ptr<IVyxIntegrationService> service);

private:
    Task<void> onUnload(Emit& emit);

    std::shared_ptr<IVyxIntegrationService> m_service;
};

}  // namespace lw
