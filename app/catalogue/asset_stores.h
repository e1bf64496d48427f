#pragma once

// The stores of the installed asset variants, one per kind, on the shared encrypted
// database (taken from the service locator when a store is made, so the database must be
// open by then). They keep no cache: every operation reads the database, does all its work
// when called (one write transaction per write) and returns a completed task. Mapping and
// database failures reach the caller; a lookup that finds nothing gives none.
//
// Database order. "First" and "last" in database order, here and wherever the catalogue
// picks among several records, mean the order of the Vault's rows, which is the order in
// which records were first added. Adding a record whose id is already stored replaces it
// in place: it keeps its row (its place in that order) and every alias link to it. Only a
// delete followed by a new add moves a variant to the end.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/vyx_identity_objects.h"
#include "catalogue/asset_kinds.h"
#include "catalogue/asset_mappers.h"
#include "catalogue/asset_records.h"
#include "runtime/task.h"
#include "services/lw_exceptions.h"
#include "storage/vault.h"

namespace lw {

// Where a private (user-imported) variant is kept.
namespace PrivateAssets {
// The id with "-p" appended, unless it already ends with "-p".
UuidValue privateAssetUuid(const UuidValue& id);
// The folder of a variant relative to the content folder: "private/<dir>" for a private
// variant, else `dir`.
std::string assetDirectory(const std::string& dir, bool isPrivate);
}  // namespace PrivateAssets

// The page locations of an ambience that is not stored: "find no global <id>".
class AssetStoreException : public TextException {
public:
    explicit AssetStoreException(std::string message) : m_message(std::move(message)) {}
    std::string toString() const override { return m_message; }

private:
    std::string m_message;
};

// The page locations of a location or sound that is not stored.
class AssetVariantNotStoredException : public TextException {
public:
    std::string toString() const override { return "AssetVariantNotStoredException"; }
};

// What every store answers; the kinds add their list and page-location operations.
template <class Model>
class IAssetDataProvider {
public:
    virtual ~IAssetDataProvider() = default;
    // Stores the asset under its own id (the given id is not used), replacing a stored
    // record of that id in place. Fails with AssetNameEmptyException without an asset name.
    virtual Task<void> create(std::string id, Model asset) = 0;
    // Removes the record with that id and its embedded records; alias links to it read as
    // absent afterwards. An id that is not stored is no error.
    virtual Task<void> remove(std::string id) = 0;
    // The first record in database order with that backend id; a private one never matches.
    virtual Task<std::optional<Model>> getByVornAssetVariantId(std::int64_t assetVariantId) = 0;
    // The first private record with that production code, else the first of any.
    virtual Task<std::optional<Model>> getByVornAssetVariantProductionCode(std::string productionCode) = 0;
};

class IGlobalAssetDataProvider : public IAssetDataProvider<GlobalAsset> {
public:
    virtual Task<std::vector<GlobalAsset>> getAllGlobalAssets() = 0;
    virtual Task<VyxPageLocation> getPageLocation(std::string id) = 0;
};

class ILocalAssetDataProvider : public IAssetDataProvider<LocalAsset> {
public:
    virtual Task<std::vector<LocalAsset>> getAllLocalAssets() = 0;
    virtual Task<std::vector<LocalAsset>> listAll() = 0;
    // One per stored situation, in stored order, all in the asset's one model document.
    virtual Task<std::vector<VyxPageLocation>> getPageLocations(std::string id) = 0;
};

class IMusicAssetDataProvider : public IAssetDataProvider<MusicAsset> {
public:
    virtual Task<std::vector<MusicAsset>> getAllMusicAssets() = 0;
};

class ISoundAssetDataProvider : public IAssetDataProvider<SoundAsset> {
public:
    virtual Task<std::vector<SoundAsset>> getAllSoundAssets() = 0;
    virtual Task<std::vector<SoundAsset>> listAll() = 0;
    // One per stored density level, in stored order.
    virtual Task<std::vector<VyxPageLocation>> getPageLocations(std::string id) = 0;
};

class ISkinAssetDataProvider : public IAssetDataProvider<SkinAsset> {
public:
    virtual Task<std::vector<SkinAsset>> getAllSkinAssets() = 0;
};

namespace asset_store_detail {

// The database work every kind shares; `Interface` adds the kind's own operations.
template <class Interface, class Model, class Record, class Mapper>
class VaultAssetStore : public Interface {
public:
    Task<void> create(std::string id, Model asset) override;
    Task<void> remove(std::string id) override;
    Task<std::optional<Model>> getByVornAssetVariantId(std::int64_t assetVariantId) override;
    Task<std::optional<Model>> getByVornAssetVariantProductionCode(std::string productionCode) override;

protected:
    VaultAssetStore(const char* className, const char* kindName);

    std::vector<Model> all() const;
    // The stored record of that id, else the exception the kind raises.
    template <class Missing>
    Record require(const std::string& id, Missing missing) const;
    // "<folder>/<assetName>.vyxmodel", the folder private when the record has no backend id.
    static std::string modelPath(const Record& record);
    // The text a page location is made from; a text that is no UUID fails.
    static VyxUuid pageUuidOf(const std::string& text, const Record& record);

    std::shared_ptr<Vault> m_vault;
    Mapper m_mapper;

private:
    std::string logLine(const Record& record) const;

    const char* m_className;
    const char* m_kindName;
};

}  // namespace asset_store_detail

class VaultGlobalAssetDataProvider : public asset_store_detail::VaultAssetStore<IGlobalAssetDataProvider, GlobalAsset,
                                                                                GlobalAssetSchema, GlobalAssetMapper> {
public:
    VaultGlobalAssetDataProvider();
    Task<std::vector<GlobalAsset>> getAllGlobalAssets() override;
    // Fails with "find no global <id>" when the ambience is not stored.
    Task<VyxPageLocation> getPageLocation(std::string id) override;
};

class VaultLocalAssetDataProvider : public asset_store_detail::VaultAssetStore<ILocalAssetDataProvider, LocalAsset,
                                                                               LocalAssetSchema, LocalAssetMapper> {
public:
    VaultLocalAssetDataProvider();
    Task<std::vector<LocalAsset>> getAllLocalAssets() override;
    Task<std::vector<LocalAsset>> listAll() override;
    Task<std::vector<VyxPageLocation>> getPageLocations(std::string id) override;
};

class VaultMusicAssetDataProvider : public asset_store_detail::VaultAssetStore<IMusicAssetDataProvider, MusicAsset,
                                                                               MusicAssetSchema, MusicAssetMapper> {
public:
    VaultMusicAssetDataProvider();
    Task<std::vector<MusicAsset>> getAllMusicAssets() override;
};

class VaultSoundAssetDataProvider : public asset_store_detail::VaultAssetStore<ISoundAssetDataProvider, SoundAsset,
                                                                               SoundAssetSchema, SoundAssetMapper> {
public:
    VaultSoundAssetDataProvider();
    Task<std::vector<SoundAsset>> getAllSoundAssets() override;
    Task<std::vector<SoundAsset>> listAll() override;
    Task<std::vector<VyxPageLocation>> getPageLocations(std::string id) override;
};

class VaultSkinAssetDataProvider
    : public asset_store_detail::VaultAssetStore<ISkinAssetDataProvider, SkinAsset, SkinAssetSchema, SkinAssetMapper> {
public:
    VaultSkinAssetDataProvider();
    Task<std::vector<SkinAsset>> getAllSkinAssets() override;
};

}  // namespace lw
