#pragma once

// The user's choice of output device: listed through the engine, stored in the
// preferences (the id bytes as Base64 text and the name), and read at the next start by
// the integration service. A new choice does not switch the running engine. UI thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/vyx_native_wrappers.h"
#include "runtime/task.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"

namespace lw {

class Preferences;

// RFC 4648 Base64 with the standard alphabet and padding.
std::string vyxEncodeBase64(const std::vector<std::uint8_t>& bytes);
// Strict: a length that is not a multiple of 4, a character outside the alphabet or
// padding anywhere but at the end gives none.
std::optional<std::vector<std::uint8_t>> vyxDecodeBase64(std::string_view text);

struct SelectedAudioDevice {
    std::optional<VyxAudioDeviceInfo> device;
    std::optional<std::string> savedName;
    bool missing = false;

    bool operator==(const SelectedAudioDevice&) const = default;
    std::string toString() const;
};

class IAudioDeviceService {
public:
    virtual ~IAudioDeviceService() = default;
    virtual std::vector<VyxAudioDeviceInfo> enumerateDevices() = 0;
    virtual SelectedAudioDevice resolveSelection(const std::vector<VyxAudioDeviceInfo>& devices) = 0;
    virtual Task<void> persistSelection(std::optional<VyxAudioDeviceInfo> device) = 0;
};

class AudioDeviceService : public IAudioDeviceService {
public:
    explicit AudioDeviceService(Preferences& preferences) : m_preferences(preferences) {}

    std::vector<VyxAudioDeviceInfo> enumerateDevices() override;
    SelectedAudioDevice resolveSelection(const std::vector<VyxAudioDeviceInfo>& devices) override;
    Task<void> persistSelection(std::optional<VyxAudioDeviceInfo> device) override;

private:
    Preferences& m_preferences;
};

// ---- state holder --------------------------------------------------------------------------

class AudioDeviceState : public LWBaseState {
public:
    explicit AudioDeviceState(std::source_location where) : LWBaseState("Bloc:AudioDeviceBloc", where) {}
};

class AudioDeviceInitialState : public AudioDeviceState {
public:
    explicit AudioDeviceInitialState(std::source_location where = std::source_location::current())
        : AudioDeviceState(where) {}
};

class AudioDeviceLoadedState : public AudioDeviceState {
public:
    AudioDeviceLoadedState(std::vector<VyxAudioDeviceInfo> devices, SelectedAudioDevice selected,
                           std::source_location where = std::source_location::current())
        : AudioDeviceState(where), devices(std::move(devices)), selected(std::move(selected)) {}
    const std::vector<VyxAudioDeviceInfo> devices;
    const SelectedAudioDevice selected;
};

class AudioDeviceSelectionPendingState : public AudioDeviceState {
public:
    explicit AudioDeviceSelectionPendingState(std::optional<std::string> deviceName,
                                              std::source_location where = std::source_location::current())
        : AudioDeviceState(where), deviceName(std::move(deviceName)) {}
    const std::optional<std::string> deviceName;
};

class AudioDeviceEvent : public LWBaseEvent {
public:
    explicit AudioDeviceEvent(std::source_location where) : LWBaseEvent("Bloc:AudioDeviceBloc", where) {}
};

class AudioDeviceLoad : public AudioDeviceEvent {
public:
    explicit AudioDeviceLoad(std::source_location where = std::source_location::current()) : AudioDeviceEvent(where) {}
};

class AudioDeviceSelect : public AudioDeviceEvent {
public:
    // None stands for the system default.
    explicit AudioDeviceSelect(std::optional<VyxAudioDeviceInfo> device,
                               std::source_location where = std::source_location::current())
        : AudioDeviceEvent(where), device(std::move(device)) {}
    const std::optional<VyxAudioDeviceInfo> device;
};

using AudioDeviceStatePtr = std::shared_ptr<const AudioDeviceState>;

class AudioDeviceBloc : public Bloc<AudioDeviceStatePtr> {
public:
    explicit AudioDeviceBloc(std::shared_ptr<IAudioDeviceService> service);

private:
    Task<void> onLoad(Emit& emit);
    Task<void> onSelect(std::optional<VyxAudioDeviceInfo> device, Emit& emit);

    std::shared_ptr<IAudioDeviceService> m_service;
};

}  // namespace lw
