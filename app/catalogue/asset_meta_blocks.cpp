/*
 * Reads and writes the small JSON records that accompany content. Each fromJson does its work in a
 * lambda given to ModelJson::wrapFailures, so an error in any field leaves by the same route. The
 * two meta blocks use typed field readers and parse enum texts into optionals, which toJson turns
 * back into names. The download link instead looks up its fields and casts them, then brings its
 * hash to one form.
 */
#include "catalogue/asset_meta_blocks.h"

#include "catalogue/descriptor_fields.h"
#include "model/model_json.h"
#include "services/outside_input.h"

namespace lw {

namespace {
using namespace descriptor_fields;
using ModelJson::orNull;

constexpr const char* kMetaBlock = "meta";
constexpr const char* kMetaTypeBlock = "metaType";

// A default-constructed OrderedJson is JSON null, so an absent value keeps its key in the output.
// The naming function is a parameter, which lets one template serve the asset, document and meta
// sub types.
template <class E, class Name>
OrderedJson nameOrNull(const std::optional<E>& value, Name name) {
    return value ? OrderedJson(name(*value)) : OrderedJson();
}
}  // namespace

// The block is returned only after the last field has been read, so a failure part-way never hands
// out a half-filled one. The private constructor makes this the way to obtain a block from
// outside.
AssetMetaBlock AssetMetaBlock::fromJson(const OrderedJson& json) {
    return ModelJson::wrapFailures(json, [&] {
        AssetMetaBlock block;
        block.m_documentType = DocumentTypes::tryParse(getJsonField<std::string>(json, "documentType", kMetaBlock));
        block.m_documentFormatVersion = getJsonOptionalField<std::int64_t>(json, "documentFormatVersion", kMetaBlock);
        block.m_assetType = AssetTypes::tryParse(getJsonField<std::string>(json, "assetType", kMetaBlock));
        block.m_productionCode = getJsonOptionalField<std::string>(json, "productionCode", kMetaBlock);
        block.m_variantName = getJsonOptionalField<std::string>(json, "variantName", kMetaBlock);
        block.m_assetName = getJsonOptionalField<std::string>(json, "assetName", kMetaBlock);
        return block;
    });
}

// The original text of an unknown type is not kept: a "documentType" that named no member was read
// as none and is written as null, so reading and writing back can lose it.
OrderedJson AssetMetaBlock::toJson() const {
    return OrderedJson{{"assetType", nameOrNull(m_assetType, &AssetTypes::name)},
                       {"documentType", nameOrNull(m_documentType, &DocumentTypes::name)},
                       {"documentFormatVersion", orNull(m_documentFormatVersion)},
                       {"productionCode", orNull(m_productionCode)},
                       {"variantName", orNull(m_variantName)},
                       {"assetName", orNull(m_assetName)}};
}

// A missing "type" is an error, but an unknown one is not; callers must check type() before using
// it.
AssetSpecificMetaBlock AssetSpecificMetaBlock::fromJson(const OrderedJson& json) {
    return ModelJson::wrapFailures(json, [&] {
        AssetSpecificMetaBlock block;
        block.m_type = MetaSubTypes::tryParse(getJsonField<std::string>(json, "type", kMetaTypeBlock));
        block.m_version = getJsonOptionalField<std::int64_t>(json, "version", kMetaTypeBlock);
        return block;
    });
}

// Both keys are written even when neither value is present.
OrderedJson AssetSpecificMetaBlock::toJson() const {
    return OrderedJson{{"type", nameOrNull(m_type, &MetaSubTypes::name)}, {"version", orNull(m_version)}};
}

// Because the digest's case is settled here, two links that differ only in that case compare equal
// under the defaulted operator==, which compares the hash as plain text.
AssetVariantDownloadLink AssetVariantDownloadLink::fromJson(const OrderedJson& json) {
    return ModelJson::wrapFailures(json, [&] {
        const OrderedJson& object = objectOf(&json);
        AssetVariantDownloadLink link;
        link.assetVariantId = castInteger(detail::findField(object, "assetVariantId"));
        link.productionCode = castText(detail::findField(object, "productionCode"));
        link.link = castText(detail::findField(object, "link"));
        link.hash = castText(detail::findField(object, "hash"));
        // The hash names the package file in the download folder: a digest in upper-case
        // digits is the same digest and is kept in the lower-case form. Any other text is
        // kept as read, for the update planning to refuse that one link: refusing it here
        // would fail the backend's whole list, and with it every other package.
        if (std::optional<std::string> digest = OutsideNames::lowerHexDigest(link.hash)) {
            link.hash = std::move(*digest);
        }
        return link;
    });
}

OrderedJson AssetVariantDownloadLink::toJson() const {
    return OrderedJson{
        {"assetVariantId", assetVariantId}, {"productionCode", productionCode}, {"link", link}, {"hash", hash}};
}

// Leaves out the link itself, so links with different targets can give the same text. Id 7, code
// "A1" and hash "ff" give "{ AVId:7, PC:A1, Hash: ff,  }".
std::string AssetVariantDownloadLink::toString() const {
    return "{ AVId:" + std::to_string(assetVariantId) + ", PC:" + productionCode + ", Hash: " + hash + ",  }";
}

}  // namespace lw
