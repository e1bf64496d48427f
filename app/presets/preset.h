#pragma once

// The application's view of one preset: its record plus, when it was loaded for one, the
// universe it was loaded for. A view is made anew whenever a preset is read or changed;
// two views are equal when their records are.
//
// Factory presets come installed with content and are never written over; every other
// preset is the user's own and carries "category=User".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/universe.h"
#include "model/preset_data.h"
#include "services/lw_exceptions.h"

namespace lw {

class Preset {
public:
    explicit Preset(PresetData data, std::optional<Universe> universe = std::nullopt);

    // What copyWith may replace. `data` wins over everything else.
    struct Changes {
        std::optional<PresetData> data{};
        std::optional<std::int64_t> defaultLocalButtonInt{};
        std::optional<std::vector<GlobalConfig>> globals{};
        std::optional<UuidValue> id{};
        std::optional<std::vector<LocalConfig>> locals{};
        std::optional<std::string> newPresetName{};
        std::optional<std::vector<SceneConfigRef>> scenes{};
        std::optional<std::string> soundPanelName{};
        std::optional<std::vector<SoundConfig>> sounds{};
    };

    const PresetData& data() const { return m_data; }
    const std::string& id() const { return m_data.id().text(); }
    const std::string& name() const { return m_data.defaultDisplayName(); }
    // The universe the preset was loaded for, when it was.
    const std::optional<Universe>& storedUniverse() const { return m_universe; }
    // The stored universe, else one made from the preset's own tags (a missing "universe"
    // tag is reported).
    Universe universe() const;
    // The "category" tag says "factory" in any letter case.
    bool isFactory() const;
    // The first combat special of that type; null when the preset has none.
    SpecialConfigRef winCombat() const;
    SpecialConfigRef loseCombat() const;
    const std::vector<SceneConfigRef>& scenes() const { return m_data.scenes(); }

    // Keeps the universe. Without `data` the record is copied with the given values; its
    // tags are parsed again and everything not named stays as it was.
    Preset copyWith(Changes changes) const;
    // The source's content under this preset's id.
    Preset overWriteWith(const Preset& source) const;

    // "preset aliasPC:…,  ,avId:…,  ,aliasName:…,  ,displayName:…,  ,id:…".
    std::string toString() const;
    // "AliasPC:…, AVId:…, AliasName:…, DisplayName:…, AV:…", the form of the store's log lines.
    std::string summary() const;

    bool operator==(const Preset& other) const { return m_data == other.m_data; }

private:
    PresetData m_data;
    std::optional<Universe> m_universe;
};

namespace PresetHelper {
// Makes the preset a user preset by setting its "category" tag to "User". A preset without
// that tag fails with LWException "Factory tag not found in preset:" + the preset's text.
void convertToUserPreset(Preset& preset);
}  // namespace PresetHelper

// Writing over a factory preset was asked for; nothing was written.
class OverwriteFactoryPresetException : public TextException {
public:
    std::string toString() const override { return defaultObjectText(typeid(*this)); }
};

}  // namespace lw
