#pragma once

// Keeps the catalogue's aliases in step with what is installed. During an installation
// run it holds the alias records the run downloaded or imported and the backend variant id
// of every downloaded file; once a variant is installed it turns the record into a stored
// alias; and it deletes aliases together with the variant folders and records that no
// remaining alias uses.
//
// It sits beside the alias factory, above the preset store it deletes preset variants
// from. Every operation runs on the event thread; each caller awaits one call before the
// next. Errors of the file system and of the stores reach the caller.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_production_code_resolver.h"
#include "catalogue/alias_repository.h"
#include "catalogue/vorn_asset_metadata_service.h"
#include "presets/alias_factory.h"
#include "storage/asset_file_manager.h"

namespace lw {

// The answer of a downloaded-file lookup.
struct AVFileHashAndId {
    std::string fileHash;
    std::int64_t vornAssetVariantId = 0;
};

class IAliasService : public IAliasProductionCodeResolver {
public:
    virtual Task<void> saveDownloadedOwnedAliasModels(std::vector<AliasModel> models) = 0;
    virtual Task<void> clearDownloadedOwnedAliasModels() = 0;
    virtual Task<std::optional<AliasModel>> getDownloadedOwnedAliasModel(std::int64_t vornAssetVariantId) = 0;
    virtual Task<std::optional<AliasModel>> getDownloadedAliasModelByAliasId(std::int64_t vornAliasId) = 0;
    virtual Task<void> saveImportedOwnedAliasModels(std::vector<AliasModel> models) = 0;
    virtual Task<void> clearImportedOwnedAliasModels() = 0;
    virtual std::vector<AliasModel> importedOwnedAliasModels() const = 0;
    virtual Task<void> saveDownloadedAssetVariantFileHashAndId(std::string fileHash,
                                                               std::int64_t vornAssetVariantId) = 0;
    // The entry of the downloaded file's name (its hash), or none.
    virtual Task<std::optional<AVFileHashAndId>> getDownloadedAssetVariantFileHashAndId(std::string fileHash) = 0;
    // The lwmapPriority tag of the first downloaded record of that variant id (-99,
    // reported, when absent or no integer); fails with "AVId '<id>' not found" when no
    // downloaded record has that id.
    virtual Task<std::int64_t> getLWMapPriority(std::int64_t vornAssetVariantId) = 0;
    virtual Task<std::vector<Alias>> getAllAliases() = 0;
    virtual Task<Alias> createAndAddAlias(AliasModel model) = 0;
    virtual Task<std::vector<Alias>> linkAndLoadAllImportedAliasModels() = 0;
    // Deletes the alias and its variant when no other alias shares it; always true.
    virtual Task<bool> deleteAlias(std::string aliasProductionCode) = 0;
    virtual Task<void> bulkDeleteAliases(std::vector<std::string> aliasProductionCodes) = 0;
    virtual Task<void> deleteAllPrivateAliases() = 0;
    // Deletes the folders and records of the deleted aliases' variants that no remaining
    // alias shares.
    virtual Task<void> deleteAssetVariant(std::vector<Alias> remaining, std::vector<Alias> deleted) = 0;
};

class AliasService : public IAliasService {
public:
    // `mapAliasRepository` is the same repository seen by the music maps (to mark the
    // public maps for rebuilding); `metadata` may be null while the backend has none.
    AliasService(std::shared_ptr<AliasFactory> factory, std::shared_ptr<IAliasRepository> repository,
                 std::shared_ptr<IAssetFileManager> fileManager,
                 std::shared_ptr<ILocSitMapAliasRepository> mapAliasRepository,
                 std::shared_ptr<IVornAssetMetadataService> metadata = nullptr);

    Task<void> saveDownloadedOwnedAliasModels(std::vector<AliasModel> models) override;
    Task<void> clearDownloadedOwnedAliasModels() override;
    Task<std::optional<AliasModel>> getDownloadedOwnedAliasModel(std::int64_t vornAssetVariantId) override;
    Task<std::optional<AliasModel>> getDownloadedAliasModelByAliasId(std::int64_t vornAliasId) override;
    Task<void> saveImportedOwnedAliasModels(std::vector<AliasModel> models) override;
    Task<void> clearImportedOwnedAliasModels() override;
    std::vector<AliasModel> importedOwnedAliasModels() const override { return m_importedOwnedAliasModels; }
    Task<void> saveDownloadedAssetVariantFileHashAndId(std::string fileHash, std::int64_t vornAssetVariantId) override;
    Task<std::optional<AVFileHashAndId>> getDownloadedAssetVariantFileHashAndId(std::string fileHash) override;
    Task<std::int64_t> getLWMapPriority(std::int64_t vornAssetVariantId) override;
    Task<std::vector<Alias>> getAllAliases() override;
    Task<Alias> createAndAddAlias(AliasModel model) override;
    Task<std::vector<Alias>> linkAndLoadAllImportedAliasModels() override;
    Task<bool> deleteAlias(std::string aliasProductionCode) override;
    Task<void> bulkDeleteAliases(std::vector<std::string> aliasProductionCodes) override;
    Task<void> deleteAllPrivateAliases() override;
    Task<void> deleteAssetVariant(std::vector<Alias> remaining, std::vector<Alias> deleted) override;
    // The backend catalogue's code first, then the downloaded records'; none for an empty code.
    Task<std::optional<std::string>> resolveAliasProductionCode(std::int64_t backendAliasId) override;

private:
    Task<void> deletePrivateLWMapFiles(const std::vector<Alias>& remaining, const Alias& alias);
    Task<void> deleteVariantRecords(const std::string& id);

    std::shared_ptr<AliasFactory> m_factory;
    std::shared_ptr<IAliasRepository> m_repository;
    std::shared_ptr<IAssetFileManager> m_fileManager;
    std::shared_ptr<ILocSitMapAliasRepository> m_mapAliasRepository;
    std::shared_ptr<IVornAssetMetadataService> m_metadata;
    std::vector<AliasModel> m_downloadedOwnedAliasModels;
    std::vector<AliasModel> m_importedOwnedAliasModels;
    std::map<std::string, std::int64_t> m_downloadedFiles;
};

}  // namespace lw
