/*
 * Lists the audio devices, matches them against the choice saved in the preferences and stores a
 * new choice. A device is identified by its raw id bytes, which are kept as Base64 text, so saving
 * encodes and resolving decodes before comparing. The state holder drives the service: a load
 * event enumerates, resolves and emits both results, while a select event stores the choice and
 * then emits a pending state.
 */
#include "bridge/audio_device_service.h"

#include "bridge/vyx_platform.h"
#include "services/logger.h"
#include "storage/preferences.h"

namespace lw {

namespace {

// The position of a character is its 6-bit value, and base64Value must stay the exact inverse.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives 0 to 63, for example 26 for 'a' and 61 for '9'. The padding sign also gives -1, so the
// decoder has to handle it before calling this.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::string vyxEncodeBase64(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Rounds up to whole groups of three before multiplying: 4 bytes give (4 + 2) / 3 = 2 groups,
    // hence 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // Bytes past the end count as zero and are never read. The single byte 0x4D gives the
        // group 0x4D0000, whose upper 6-bit values 19 and 16 become "TQ", followed by "==".
        const std::uint32_t group = (std::uint32_t(bytes[i]) << 16) |
                                    (left > 1 ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
                                    (left > 2 ? std::uint32_t(bytes[i + 2]) : 0);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        text += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> vyxDecodeBase64(std::string_view text) {
    // Empty text passes this test and skips the loop, so it decodes to an empty vector and not to
    // none.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // Only the last group may hold padding; with two signs, positions 2 and 3 count as
            // zero. A padding sign elsewhere, such as the second character of "T===", reaches
            // base64Value and fails.
            const bool padded = last && j >= 4 - padding;
            const int value = padded ? 0 : base64Value(text[i + j]);
            if (value < 0) {
                return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // The first byte is complete in each group, while the other two depend on the padding of
        // the last one. "TQ==" gives 0x4D0000 and yields just 0x4D.
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (!last || padding < 2) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        }
        if (!last || padding < 1) {
            bytes.push_back(static_cast<std::uint8_t>(group));
        }
    }
    return bytes;
}

std::string SelectedAudioDevice::toString() const {
    return "SelectedAudioDevice(device: " + (device ? device->toString() : std::string("null")) +
           ", savedName: " + savedName.value_or("null") + ", missing: " + (missing ? "true" : "false") + ")";
}

// ---- service ------------------------------------------------------------------------------------

std::vector<VyxAudioDeviceInfo> AudioDeviceService::enumerateDevices() {
    return VyxPlatformAudioDevice::instance().enumerateDevices();
}

// There are three outcomes: no usable stored id gives an empty selection that is not missing, a
// match gives the device, and a valid id without a match is reported as missing.
SelectedAudioDevice AudioDeviceService::resolveSelection(const std::vector<VyxAudioDeviceInfo>& devices) {
    const std::optional<std::string> storedId = m_preferences.selectedAudioDeviceIdBase64();
    if (!storedId || storedId->empty()) {
        return {};
    }
    const std::optional<std::vector<std::uint8_t>> id = vyxDecodeBase64(*storedId);
    if (!id) {
        return {};
    }
    const std::optional<std::string> savedName = m_preferences.selectedAudioDeviceName();
    for (const VyxAudioDeviceInfo& device : devices) {
        // Only the id decides, so a renamed device is still found, and savedName may then differ
        // from the name in the device.
        if (device.idBytes == *id) {
            return SelectedAudioDevice{device, savedName, false};
        }
    }
    return SelectedAudioDevice{std::nullopt, savedName, true};
}

// Without a device both entries are cleared, so the next resolveSelection finds no stored id and
// returns the empty selection.
Task<void> AudioDeviceService::persistSelection(std::optional<VyxAudioDeviceInfo> device) {
    if (!device) {
        co_await m_preferences.clearSelectedAudioDeviceId();
        co_await m_preferences.clearSelectedAudioDeviceName();
        co_return;
    }
    co_await m_preferences.setSelectedAudioDeviceIdBase64(vyxEncodeBase64(device->idBytes));
    co_await m_preferences.setSelectedAudioDeviceName(device->name);
}

// ---- state holder ---------------------------------------------------------------------------------

AudioDeviceBloc::AudioDeviceBloc(std::shared_ptr<IAudioDeviceService> service)
    : Bloc<AudioDeviceStatePtr>(std::make_shared<const AudioDeviceInitialState>()), m_service(std::move(service)) {
    on<AudioDeviceLoad>([this](const AudioDeviceLoad&, Emit& emit) { return onLoad(emit); });
    on<AudioDeviceSelect>([this](const AudioDeviceSelect& event, Emit& emit) { return onSelect(event.device, emit); });
}

// The handler never waits, so the enumeration runs to its end on the calling thread.
Task<void> AudioDeviceBloc::onLoad(Emit& emit) {
    Logger::instance().logFunctionEntered(Level::debug);
    std::vector<VyxAudioDeviceInfo> devices = m_service->enumerateDevices();
    SelectedAudioDevice selected = m_service->resolveSelection(devices);
    // The list can be moved only now that the selection is resolved; the selection holds its own
    // copy of the device.
    emit(std::make_shared<const AudioDeviceLoadedState>(std::move(devices), std::move(selected)));
    Logger::instance().logFunctionLeaving(Level::debug);
    co_return;
}

// The device is taken by value so that it lives in the coroutine across the wait, independent of
// the event.
Task<void> AudioDeviceBloc::onSelect(std::optional<VyxAudioDeviceInfo> device, Emit& emit) {
    Logger::instance().logFunctionEntered(Level::debug);
    // The name is copied before the device is moved away below; none stands for the system
    // default.
    std::optional<std::string> name = device ? std::optional<std::string>(device->name) : std::nullopt;
    co_await m_service->persistSelection(std::move(device));
    // Emitted only after both preference writes have finished; if storing throws, no pending state
    // appears.
    emit(std::make_shared<const AudioDeviceSelectionPendingState>(std::move(name)));
    Logger::instance().logFunctionLeaving(Level::debug);
}

}  // namespace lw
