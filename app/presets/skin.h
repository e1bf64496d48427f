#pragma once

// Skins: the accent colours (with a background image and an icon) of an installed skin
// asset, offered once per alias that names the asset. Several skins can therefore share
// one id; they differ in their alias and its tags.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/vyx_integration_service.h"
#include "catalogue/alias_repository.h"
#include "catalogue/asset_kinds.h"
#include "catalogue/asset_stores.h"
#include "model/lw_alias_tag.h"
#include "runtime/task.h"

namespace lw {

class Skin {
public:
    struct Fields {
        std::string id;
        std::string name;
        std::string assetName;
        std::string backgroundImage;
        std::optional<std::string> iconImage;
        double backgroundOpacity = 1.0;
        std::vector<SkinColors> colors;
        std::optional<std::int64_t> assetVariantId;
        std::string aliasProductionCode;
        std::vector<std::string> tags;
    };

    // Parses the tags; their reports name the asset variant id and the skin's name.
    explicit Skin(Fields fields);

    const std::string& id() const { return m_fields.id; }
    const std::string& name() const { return m_fields.name; }
    const std::string& assetName() const { return m_fields.assetName; }
    // Full paths of the files that were found.
    const std::string& backgroundImage() const { return m_fields.backgroundImage; }
    const std::optional<std::string>& iconImage() const { return m_fields.iconImage; }
    double backgroundOpacity() const { return m_fields.backgroundOpacity; }
    // Only the first colour set is applied.
    const std::vector<SkinColors>& colors() const { return m_fields.colors; }
    const std::optional<std::int64_t>& assetVariantId() const { return m_fields.assetVariantId; }
    const std::string& aliasProductionCode() const { return m_fields.aliasProductionCode; }
    const LWAliasTagItemList& tags() const { return m_tags; }

    // The values of the "aliasProductionCode" and "universe" tags; none (and not reported)
    // when missing.
    std::optional<std::string> productionCodeTag() const;
    std::optional<std::string> universeTag() const;

    std::string toString() const;

private:
    Fields m_fields;
    LWAliasTagItemList m_tags;
};

using SkinList = std::shared_ptr<const std::vector<Skin>>;

class ISkinMetadataRepository {
public:
    virtual ~ISkinMetadataRepository() = default;
    // Rebuilds the skin list from the installed skin assets and their aliases. Never fails:
    // a broken asset is reported and skipped, a broken load reported and answered empty.
    virtual Task<SkinList> loadSkins() = 0;
    // A read-only view of the current list.
    virtual SkinList skins() const = 0;
    // A file inside the content folder.
    virtual std::filesystem::path loadExternalFile(const std::string& relativePath) const = 0;
};

class SkinMetadataRepository : public ISkinMetadataRepository {
public:
    SkinMetadataRepository(std::shared_ptr<IAliasDataProvider> aliasStore,
                           std::shared_ptr<ISkinAssetDataProvider> skinAssetStore,
                           std::shared_ptr<IAssetFileManager> contentFolder);

    Task<SkinList> loadSkins() override;
    SkinList skins() const override { return m_skins; }
    std::filesystem::path loadExternalFile(const std::string& relativePath) const override;

private:
    Task<void> rebuild();
    void addSkinsOf(const SkinAsset& asset, const std::vector<Alias>& aliases);

    std::shared_ptr<std::vector<Skin>> m_skins = std::make_shared<std::vector<Skin>>();
    std::shared_ptr<IAliasDataProvider> m_aliasStore;
    std::shared_ptr<ISkinAssetDataProvider> m_skinAssetStore;
    std::shared_ptr<IAssetFileManager> m_contentFolder;
};

}  // namespace lw
