/*
 * Reads the five playable asset kinds from their JSON descriptors. Each reader takes the
 * production code from the "meta" block and the rest from a body block named after the kind,
 * collects them in a Fields value and moves that into the finished asset. A field that breaks its
 * rule throws, so no partly filled asset is returned. Reads run in a fixed order, which decides
 * the error reported for a descriptor with several faults.
 */
#include "catalogue/asset_kinds.h"

#include <set>

#include "catalogue/asset_meta_blocks.h"
#include "catalogue/descriptor_fields.h"
#include "services/ascii_text.h"

namespace lw {

namespace {

using namespace descriptor_fields;

// Every kind reads its meta block first, then its body block; both must be objects.
struct Blocks {
    AssetMetaBlock meta;
    // Refers into the caller's descriptor, so a Blocks value must not outlive it.
    const OrderedJson& body;
};

Blocks blocksOf(const OrderedJson& descriptor, const char* bodyKey) {
    const OrderedJson& document = objectOf(&descriptor);
    // Read before the body is looked up, so a descriptor with both blocks broken reports the meta
    // block.
    AssetMetaBlock meta = AssetMetaBlock::fromJson(objectAt(document, "meta"));
    return Blocks{std::move(meta), objectAt(document, bodyKey)};
}

// The block name is passed along to the field reader; for local assets it is "situation", as their
// layers sit inside each situation.
std::vector<Layer> layersOf(const OrderedJson& block, const char* blockName) {
    return LayersConverter::convert(getJsonObjectListField(block, "layers", blockName));
}

// A missing name and one of nothing but blanks both give the fallback; " night.png " gives
// "night.png".
std::string imageName(const std::optional<std::string>& name, const char* fallback) {
    const std::string trimmedName = name ? asciiTrimmed(*name) : std::string();
    return trimmedName.empty() ? std::string(fallback) : trimmedName;
}

}  // namespace

GlobalAsset GlobalAsset::fromJson(const OrderedJson& descriptor) {
    constexpr const char* block = "global";
    const Blocks blocks = blocksOf(descriptor, block);
    Fields fields;
    fields.vornAssetVariantProductionCode = blocks.meta.productionCode();
    fields.id = getJsonUuidField(blocks.body, "id", block);
    fields.pageUuid = getJsonUuidField(blocks.body, "pageUuid", block);
    fields.defaultDisplayName = lateText(blocks.body, "defaultDisplayName", block);
    fields.layers = layersOf(blocks.body, block);
    return GlobalAsset(std::move(fields));
}

LocalAsset LocalAsset::fromJson(const OrderedJson& descriptor) {
    constexpr const char* block = "local";
    constexpr const char* situationBlock = "situation";
    const Blocks blocks = blocksOf(descriptor, block);
    Fields fields;
    fields.vornAssetVariantProductionCode = blocks.meta.productionCode();
    fields.id = getJsonUuidField(blocks.body, "id", block);
    fields.defaultDisplayName = getJsonField<std::string>(blocks.body, "defaultDisplayName", block);
    fields.description = lateOptionalText(blocks.body, "description");
    // Collects the names seen, for the check after the loop.
    std::set<std::string> names;
    for (const OrderedJson& situation : getJsonObjectListField(blocks.body, "situations", block)) {
        LocalSituation entry{lateText(situation, "situation", situationBlock),
                             getJsonUuidField(situation, "pageUuid", situationBlock),
                             layersOf(situation, situationBlock)};
        // Must come before the push below, which moves the entry and its name away.
        names.insert(entry.situation);
        fields.situations.push_back(std::move(entry));
    }
    // All four names must be present, spelled exactly so: "Combat" does not count as "combat".
    // Additional names are accepted, and a repeated name keeps all its entries in the list.
    for (const char* required : {"combat", "relaxed", "mystical", "sinister"}) {
        if (!names.contains(required)) {
            throw AssetDescriptorException("Missing for one or more situation on " + fields.id.text() + ".lwasset.");
        }
    }
    return LocalAsset(std::move(fields));
}

// Compares exactly and returns the first match, so a later entry with the same name is not found
// here. The pointer leads into this asset's own list and is valid only while that list is; an
// unknown name gives null.
const LocalSituation* LocalAsset::situation(std::string_view name) const {
    for (const LocalSituation& candidate : m_fields.situations) {
        if (candidate.situation == name) {
            return &candidate;
        }
    }
    return nullptr;
}

// Unlike a global asset, a music asset reads a description and no display name.
MusicAsset MusicAsset::fromJson(const OrderedJson& descriptor) {
    constexpr const char* block = "music";
    const Blocks blocks = blocksOf(descriptor, block);
    Fields fields;
    fields.vornAssetVariantProductionCode = blocks.meta.productionCode();
    fields.id = getJsonUuidField(blocks.body, "id", block);
    fields.pageUuid = getJsonUuidField(blocks.body, "pageUuid", block);
    fields.description = lateOptionalText(blocks.body, "description");
    fields.layers = layersOf(blocks.body, block);
    return MusicAsset(std::move(fields));
}

SoundAsset SoundAsset::fromJson(const OrderedJson& descriptor) {
    constexpr const char* block = "sound";
    constexpr const char* densityBlock = "densityLevels[_]";
    const Blocks blocks = blocksOf(descriptor, block);
    Fields fields;
    fields.vornAssetVariantProductionCode = blocks.meta.productionCode();
    fields.id = getJsonUuidField(blocks.body, "id", block);
    fields.defaultDisplayName = getJsonField<std::string>(blocks.body, "defaultDisplayName", block);
    fields.description = lateOptionalText(blocks.body, "description");
    for (const OrderedJson& level : getJsonObjectListField(blocks.body, "densityLevels", block)) {
        // Case is ignored here, unlike for situation names: "High" gives high. A name outside low,
        // medium and high rejects the whole asset.
        const auto density = SoundDensities::fromNameIgnoringCase(lateText(level, "density", densityBlock));
        if (!density) {
            throw AssetDescriptorException("Invalid density value");
        }
        // Levels keep the order of the descriptor; no density is required and repeats are kept.
        fields.densityLevels.push_back(SoundDensityLevel{*density, getJsonUuidField(level, "pageUuid", densityBlock)});
    }
    return SoundAsset(std::move(fields));
}

SkinAsset SkinAsset::fromJson(const OrderedJson& descriptor) {
    constexpr const char* block = "skin";
    const Blocks blocks = blocksOf(descriptor, block);
    const OrderedJson& body = blocks.body;
    Fields fields;
    fields.vornAssetVariantProductionCode = blocks.meta.productionCode();
    fields.id = getJsonUuidField(body, "id", block);
    // Checked for its type, not kept: the skin's tags travel with its alias.
    if (const OrderedJson* tags = detail::findField(body, "tags");
        tags != nullptr && !tags->is_null() && !tags->is_array()) {
        // Missing and null tags pass, as does any array, whatever its elements; a plain string
        // such as "dark" ends up here.
        throw UnexceptedFieldTypeException("tags", block, "list", jsonKindName(*tags));
    }
    fields.defaultDisplayName = lateText(body, "defaultDisplayName", block);
    fields.backgroundOpacity = getJsonDoubleField(body, "backgroundOpacity", block);
    // Both image names go through imageName, so a skin always ends up with a non-empty name for
    // each.
    fields.backgroundImage =
        imageName(getJsonOptionalField<std::string>(body, "backgroundImage", block), "background.png");
    fields.iconImage = imageName(getJsonOptionalField<std::string>(body, "iconImage", block), "icon.png");
    const OrderedJson& colors = objectAt(body, "colors");
    // The colors object becomes a single entry in the list; its first two colors are read as text,
    // and the foreground color is optional.
    fields.colors.push_back(SkinColors{castText(detail::findField(colors, "color1")),
                                       castText(detail::findField(colors, "color2")),
                                       castOptionalText(detail::findField(colors, "foregroundColor"))});
    // The skin is the one kind here that also takes its backend id, hash and asset name from the
    // body; a caller may later replace the asset name with the file's.
    fields.vornAssetVariantId = castOptionalInteger(detail::findField(body, "vornAssetVariantId"));
    fields.vornAssetVariantHash = castOptionalText(detail::findField(body, "vornAssetVariantHash"));
    fields.assetName = castOptionalText(detail::findField(body, "assetName"));
    return SkinAsset(std::move(fields));
}

}  // namespace lw
