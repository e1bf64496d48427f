/*
 * Readies the stored aliases for a private package. Preparation reads the package's alias
 * descriptors together with the loose ones in the private install folder, throws when that gives
 * none, and deletes the stored aliases whose production codes they bring. Because reading comes
 * first, a package refused for lack of descriptors leaves the stored aliases as they were. The
 * collision check is a separate step that takes its code set from the caller and changes nothing.
 */
#include "content/catalogue_private_install_guard.h"

#include "catalogue/alias_production_code_parser.h"
#include "content/local_install_alias_reader.h"
#include "services/logger.h"
#include "services/lw_exceptions.h"

namespace lw {

namespace fs = std::filesystem;

// The two lists are joined without comparing them, so an alias present in both would appear twice.
Task<std::vector<Alias>> allStoredAliases(IAliasRepository& repository) {
    std::vector<Alias> aliases = co_await repository.getAllAliases();
    for (Alias& alias : repository.getUnlinkedAliases()) {
        aliases.push_back(std::move(alias));
    }
    co_return aliases;
}

CataloguePrivateInstallGuard::CataloguePrivateInstallGuard(
    std::shared_ptr<IAliasRepository> aliasRepository, std::shared_ptr<IAliasService> aliasService,
    std::shared_ptr<ILocalInstallFileManager> privateInstallFolder)
    : m_aliasRepository(std::move(aliasRepository)),
      m_aliasService(std::move(aliasService)),
      m_privateInstallFolder(std::move(privateInstallFolder)) {}

fs::path CataloguePrivateInstallGuard::privateInstallFolder() const {
    return m_privateInstallFolder ? m_privateInstallFolder->getDirectory("") : fs::path();
}

Task<void> CataloguePrivateInstallGuard::prepareBeforeStore(fs::path descriptorFile,
                                                            std::vector<fs::path> packageFiles) {
    std::vector<LocalInstallAliasModel> models = co_await readRequiredAliasModels(descriptorFile, packageFiles);
    co_await deleteOverwrittenAliases(std::move(models));
}

Task<std::vector<LocalInstallAliasModel>> CataloguePrivateInstallGuard::readRequiredAliasModels(
    fs::path descriptorFile, std::vector<fs::path> packageFiles) {
    const std::vector<fs::path> loose = LocalInstallAliasReader::collectLooseLWaliasFiles(privateInstallFolder());
    std::vector<LocalInstallAliasModel> models = LocalInstallAliasReader::read(descriptorFile, packageFiles, loose);
    if (models.empty()) {
        throw LWException("No .lwalias found for \"" + descriptorFile.filename().string() +
                          "\" - the zip is not installed");
    }
    co_return models;
}

std::set<std::string> CataloguePrivateInstallGuard::aliasCodesOf(const std::vector<LocalInstallAliasModel>& models) {
    std::set<std::string> codes;
    for (const LocalInstallAliasModel& model : models) {
        // Descriptors without a code are left out: an empty entry would match stored aliases with
        // an empty code, and those would be deleted. Codes "A", "A" and "" give the set {"A"}.
        if (std::string code = AliasProductionCodeParser::parse(model.tags); !code.empty()) {
            codes.insert(std::move(code));
        }
    }
    return codes;
}

Task<void> CataloguePrivateInstallGuard::ensureNoSurvivingPublicAssetCollision(std::set<std::string> aliasCodes,
                                                                               std::string productionCode) {
    // Without a code there is nothing to share; going on would match public assets whose own code
    // is empty.
    if (productionCode.empty()) {
        co_return;
    }
    const std::vector<Alias> linked = co_await m_aliasRepository->getAllAliases();
    for (const Alias& alias : linked) {
        if (!alias.av() || !alias.av()->vornAssetVariantId()) {
            continue;
        }
        const std::string& code = alias.model().aliasProductionCode();
        // An alias in the set is about to be replaced, so it does not count. For production code P
        // and a public alias A1 on an asset with code P, the set {A1} passes and {A2} throws.
        if (aliasCodes.count(code) == 0 && alias.av()->vornAssetVariantProductionCode() == productionCode) {
            throw LWException("Private install reuses the asset production code of the public asset \"" +
                              alias.model().name() + "\" (PC:" + productionCode + ") without overwriting its alias \"" +
                              code +
                              "\" - give the private .lwasset its own productionCode, or take over the alias "
                              "production code");
        }
    }
}

Task<void> CataloguePrivateInstallGuard::deleteOverwrittenAliases(std::vector<LocalInstallAliasModel> models) {
    const std::set<std::string> codes = aliasCodesOf(models);
    // Unlinked aliases count here, unlike in the collision check. The list is fetched once, before
    // the first deletion, so the loop does not depend on what deleteAlias removes.
    const std::vector<Alias> existing = co_await allStoredAliases(*m_aliasRepository);
    for (const Alias& alias : existing) {
        const std::string code = alias.model().aliasProductionCode();
        if (codes.count(code) == 0) {
            continue;
        }
        Logger::instance().info(LogModule::installer,
                                "Private install overwrites alias: " + alias.model().name() + " (code: " + code + ")");
        // An exception here ends the loop, and the aliases deleted so far stay deleted.
        co_await m_aliasService->deleteAlias(code);
    }
}

}  // namespace lw
