#pragma once

// The private-install guard over the real catalogue: a private package must bring at least
// one alias descriptor, the aliases whose codes it brings are replaced, and a private music
// map may not take a public asset's production code while that asset keeps its alias.

#include <memory>

#include "catalogue/alias_repository.h"
#include "content/file_managers.h"
#include "content/install_contracts.h"
#include "presets/alias_service.h"

namespace lw {

class CataloguePrivateInstallGuard : public PrivateInstallGuard {
public:
    CataloguePrivateInstallGuard(std::shared_ptr<IAliasRepository> aliasRepository,
                                 std::shared_ptr<IAliasService> aliasService,
                                 std::shared_ptr<ILocalInstallFileManager> privateInstallFolder);

    // Runs before a private asset writes anything: the package's aliases must exist, and
    // the aliases they replace go first.
    virtual Task<void> prepareBeforeStore(std::filesystem::path descriptorFile,
                                          std::vector<std::filesystem::path> packageFiles);

    Task<std::vector<LocalInstallAliasModel>> readRequiredAliasModels(
        std::filesystem::path descriptorFile, std::vector<std::filesystem::path> packageFiles) override;
    std::set<std::string> aliasCodesOf(const std::vector<LocalInstallAliasModel>& models) override;
    Task<void> ensureNoSurvivingPublicAssetCollision(std::set<std::string> aliasCodes,
                                                     std::string productionCode) override;
    Task<void> deleteOverwrittenAliases(std::vector<LocalInstallAliasModel> models) override;

    std::filesystem::path privateInstallFolder() const;

private:
    std::shared_ptr<IAliasRepository> m_aliasRepository;
    std::shared_ptr<IAliasService> m_aliasService;
    std::shared_ptr<ILocalInstallFileManager> m_privateInstallFolder;
};

// Every stored alias, linked ones first, then the unlinked ones.
Task<std::vector<Alias>> allStoredAliases(IAliasRepository& repository);

}  // namespace lw
