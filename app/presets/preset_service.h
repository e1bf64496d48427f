#pragma once

// Saving presets as the user's own: a copy under a new name, or one preset's content
// written over another. Factory presets are never written over. Names are not checked
// here; the dialogs that ask for them check them against the names in use.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_repository.h"
#include "presets/preset.h"
#include "presets/preset_metadata_repository.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "runtime/task.h"

namespace lw {

class IPresetService {
public:
    virtual ~IPresetService() = default;

    // A copy of the preset as a new user preset with a new id and the given name, holding
    // the first twelve ambiences of its universe; stored, written and listed first.
    virtual Task<Preset> tryCreatePreset(Preset preset, std::string name) = 0;
    // The source's content under the target's id; fails with OverwriteFactoryPresetException
    // for a factory target before anything is written.
    virtual Task<void> overwrite(Preset target, Preset source) = 0;
    // The first stored preset whose "aliasProductionCode" tag equals the code; reported and
    // none when there is none.
    virtual Task<std::optional<Preset>> existsPresetByProductionCode(std::string code) = 0;
};

class PresetService : public IPresetService {
public:
    PresetService(std::shared_ptr<IPresetMetadataRepository> repository,
                  std::shared_ptr<IPresetDataDataProvider> presetStore, std::shared_ptr<IAliasRepository> aliases);

    Task<Preset> tryCreatePreset(Preset preset, std::string name) override;
    Task<void> overwrite(Preset target, Preset source) override;
    Task<std::optional<Preset>> existsPresetByProductionCode(std::string code) override;

    // How many ambiences a new or overwritten preset gets from its universe.
    static constexpr std::size_t maxUniverseAmbiences = 12;

private:
    Task<std::vector<GlobalConfig>> getGlobalAmbiencesWithSameUniverse(const Preset& preset);

    std::shared_ptr<IPresetMetadataRepository> m_repository;
    std::shared_ptr<IPresetDataDataProvider> m_presetStore;
    std::shared_ptr<IAliasRepository> m_aliases;
};

}  // namespace lw
