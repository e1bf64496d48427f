#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/audio_device_service.h"

namespace lw::test {

// The engine's list, by default as SDL gives it with its disk and dummy drivers; the choice is
// kept in memory the way the preferences keep it.
class ListedDeviceService : public IAudioDeviceService {
public:
    std::vector<VyxAudioDeviceInfo> enumerateDevices() override { return devices; }
    SelectedAudioDevice resolveSelection(const std::vector<VyxAudioDeviceInfo>& list) override {
        SelectedAudioDevice selected;
        selected.savedName = storedName;
        if (storedId) {
            for (const auto& d : list) {
                if (d.idBytes == *storedId) selected.device = d;
            }
            selected.missing = !selected.device;
        }
        return selected;
    }
    Task<void> persistSelection(std::optional<VyxAudioDeviceInfo> device) override {
        stored.push_back(device ? device->name : "system default");
        storedId = device ? std::optional(device->idBytes) : std::nullopt;
        storedName = device ? std::optional(device->name) : std::nullopt;
        co_return;
    }
    std::vector<VyxAudioDeviceInfo> devices = {{"disk", {'d', 'i', 's', 'k'}, true}, {"dummy", {'d', 'u'}, false}};
    std::optional<std::vector<std::uint8_t>> storedId;
    std::optional<std::string> storedName;
    std::vector<std::string> stored;
};

}  // namespace lw::test
