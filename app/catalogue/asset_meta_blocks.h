#pragma once

// The small JSON records that travel with content: the meta block of an asset descriptor,
// the meta-asset block ("metaType") and the backend's download link of an asset variant.
// Each reader fails as an LWWrappedException around the first error, with the object's
// text as data.

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/asset_enums.h"
#include "services/json_readers.h"

namespace lw {

class AssetMetaBlock {
public:
    // "documentType" and "assetType" are required texts; a text that names no member
    // reads as none (the installer judges it). The other keys are optional.
    static AssetMetaBlock fromJson(const OrderedJson& json);
    // "assetType", "documentType", "documentFormatVersion", "productionCode",
    // "variantName", "assetName"; members by name, absent values as null.
    OrderedJson toJson() const;

    const std::optional<AssetType>& assetType() const { return m_assetType; }
    const std::optional<DocumentType>& documentType() const { return m_documentType; }
    const std::optional<std::int64_t>& documentFormatVersion() const { return m_documentFormatVersion; }
    const std::optional<std::string>& productionCode() const { return m_productionCode; }
    const std::optional<std::string>& variantName() const { return m_variantName; }
    const std::optional<std::string>& assetName() const { return m_assetName; }

private:
    AssetMetaBlock() = default;

    std::optional<AssetType> m_assetType;
    std::optional<DocumentType> m_documentType;
    std::optional<std::int64_t> m_documentFormatVersion;
    std::optional<std::string> m_productionCode;
    std::optional<std::string> m_variantName;
    std::optional<std::string> m_assetName;
};

class AssetSpecificMetaBlock {
public:
    // "type" a required text (a text that names no member reads as none), "version" an
    // optional whole number.
    static AssetSpecificMetaBlock fromJson(const OrderedJson& json);
    // "type", "version".
    OrderedJson toJson() const;

    const std::optional<MetaSubType>& type() const { return m_type; }
    const std::optional<std::int64_t>& version() const { return m_version; }

private:
    AssetSpecificMetaBlock() = default;

    std::optional<MetaSubType> m_type;
    std::optional<std::int64_t> m_version;
};

struct AssetVariantDownloadLink {
    std::int64_t assetVariantId = 0;
    std::string productionCode;
    std::string link;
    std::string hash;

    // All four keys required.
    static AssetVariantDownloadLink fromJson(const OrderedJson& json);
    // "assetVariantId", "productionCode", "link", "hash".
    OrderedJson toJson() const;
    // "{ AVId:<id>, PC:<code>, Hash: <hash>,  }".
    std::string toString() const;

    bool operator==(const AssetVariantDownloadLink& other) const = default;
};

}  // namespace lw
