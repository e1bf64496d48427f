#pragma once

// Brings the stored universes in line with the installed presets: a plain universe is made
// for every universe tag of an installed preset that no universe carries yet, and plain
// universes that no installed preset names any more are deleted. Universes installed from a
// package (those with a content hash) are never deleted here.
//
// It lives beside the preset store because it reads the preset records; the universes it
// manages belong to the catalogue.

#include <memory>
#include <string>
#include <vector>

#include "catalogue/universe_repository.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "runtime/task.h"

namespace lw {

class UniverseService {
public:
    UniverseService(std::shared_ptr<IPresetDataDataProvider> presetStore,
                    std::shared_ptr<IUniverseDataProvider> universeStore,
                    std::shared_ptr<IUniverseRepository> universeRepository);

    // `aliasProductionCodes`: the codes of all installed aliases; presets of other codes
    // are not installed and make no universe required.
    Task<void> createAllUniverses(std::vector<std::string> aliasProductionCodes);

private:
    std::shared_ptr<IPresetDataDataProvider> m_presetStore;
    std::shared_ptr<IUniverseDataProvider> m_universeStore;
    std::shared_ptr<IUniverseRepository> m_universeRepository;
};

}  // namespace lw
