/*
 * Converts aliases to and from their records by passing the linked variant to the mapper for its
 * kind and copying the remaining values through AliasModel. Reading picks the kind from whichever
 * link is set, while writing picks it from the variant's own type, so a new kind needs a branch in
 * both directions. The round trip is not exact: some values are derived again on each side rather
 * than copied.
 */
#include "catalogue/alias_mapper.h"

namespace lw {

namespace {

// The result is held as a shared pointer to the const base class, so the branches of mapToA can
// all assign to one variable whatever Model they build.
template <class Model, class Mapper, class Record>
std::shared_ptr<const AssetVariant> variantOf(const Mapper& mapper, const Record& record) {
    return std::make_shared<const Model>(mapper.mapToA(record));
}

// The cast is to a reference, so a variant whose reported type does not match its class throws
// std::bad_cast instead of yielding null.
template <class Model>
const Model& as(const AssetVariant& variant) {
    return dynamic_cast<const Model&>(variant);
}

}  // namespace

// The record's aliasProductionCode is not read here: the AliasModel constructor takes the code
// from the tags again. A record without a link gives an alias with a null variant and no kind
// text.
Alias AliasMapper::mapToA(const AliasSchema& record) const {
    std::shared_ptr<const AssetVariant> variant;
    std::optional<std::string> kind;
    if (record.globalAssetVariant) {
        variant = variantOf<GlobalAsset>(m_globalMapper, *record.globalAssetVariant);
        // AliasModel turns these kind texts back into a type with AssetVariantTypes::tryParse, so
        // they must stay spellings it accepts. The model built here has no alias id, so
        // getAssetType skips the backend lookup and relies on this text.
        kind = "Global";
    } else if (record.localAssetVariant) {
        variant = variantOf<LocalAsset>(m_localMapper, *record.localAssetVariant);
        kind = "Location";
    } else if (record.musicAssetVariant) {
        variant = variantOf<MusicAsset>(m_musicMapper, *record.musicAssetVariant);
        kind = "Music";
    } else if (record.soundAssetVariant) {
        variant = variantOf<SoundAsset>(m_soundMapper, *record.soundAssetVariant);
        kind = "Sound";
    } else if (record.presetAssetVariant) {
        variant = variantOf<PresetData>(m_presetMapper, *record.presetAssetVariant);
        kind = "Preset";
    } else if (record.skinAssetVariant) {
        variant = variantOf<SkinAsset>(m_skinMapper, *record.skinAssetVariant);
        kind = "Skin";
    } else if (record.locSitMusicAssetVariant) {
        variant = variantOf<LocSitMusicMapAsset>(m_mapMapper, *record.locSitMusicAssetVariant);
        kind = "LWMap";
    } else if (record.configurationAssetVariant) {
        variant = variantOf<ConfigurationAsset>(m_configurationMapper, *record.configurationAssetVariant);
        kind = "LWConfig";
    } else if (record.universeAssetVariant) {
        variant = variantOf<Universe>(m_universeMapper, *record.universeAssetVariant);
        kind = "Universe";
    }
    AliasModel::Named named;
    named.aliasIsPrivate = record.aliasIsPrivate;
    named.assetVariantIsPrivate = record.assetVariantIsPrivate;
    named.comment = record.comment;
    named.assetTypeAsString = kind;
    return Alias(AliasModel(record.assetVariantProductionCode, record.name, record.packageIds, record.tags, named),
                 std::move(variant));
}

AliasSchema AliasMapper::mapToB(const Alias& alias) const {
    AliasSchema record;
    if (const std::shared_ptr<const AssetVariant>& variant = alias.av()) {
        switch (variant->getAssetVariantType()) {
            case AssetVariantType::global:
                record.globalAssetVariant = m_globalMapper.mapToB(as<GlobalAsset>(*variant));
                break;
            case AssetVariantType::local:
                record.localAssetVariant = m_localMapper.mapToB(as<LocalAsset>(*variant));
                break;
            case AssetVariantType::music:
                record.musicAssetVariant = m_musicMapper.mapToB(as<MusicAsset>(*variant));
                break;
            case AssetVariantType::sound:
                record.soundAssetVariant = m_soundMapper.mapToB(as<SoundAsset>(*variant));
                break;
            case AssetVariantType::preset:
                record.presetAssetVariant = m_presetMapper.mapToB(as<PresetData>(*variant));
                break;
            case AssetVariantType::skin: record.skinAssetVariant = m_skinMapper.mapToB(as<SkinAsset>(*variant)); break;
            case AssetVariantType::lwmap:
                record.locSitMusicAssetVariant = m_mapMapper.mapToB(as<LocSitMusicMapAsset>(*variant));
                break;
            case AssetVariantType::lwconfig:
                record.configurationAssetVariant = m_configurationMapper.mapToB(as<ConfigurationAsset>(*variant));
                break;
            case AssetVariantType::universe:
                record.universeAssetVariant = m_universeMapper.mapToB(as<Universe>(*variant));
                break;
            // These types have no link in the record, so the variant is dropped and mapping the
            // record back gives an alias without one. Listing them instead of using a default lets
            // the compiler warn when a new type is not handled.
            case AssetVariantType::unknown:
            case AssetVariantType::meta:
            case AssetVariantType::BEGIN_META_SUB_TYPES:
            case AssetVariantType::END_META_SUB_TYPES: break;
        }
    }
    const AliasModel& model = alias.model();
    record.aliasProductionCode = model.aliasProductionCode();
    record.name = model.name();
    record.assetVariantProductionCode = model.assetVariantProductionCode();
    record.aliasIsPrivate = model.aliasIsPrivate();
    record.comment = model.comment();
    record.tags = model.tags();
    // Missing package ids become an empty list. After a round trip the model therefore holds an
    // empty list where it held none.
    record.packageIds = model.packageIds().value_or(std::vector<std::int64_t>{});
    // An alias without a variant gets false, not true. A variant without a backend id gets true
    // even if the model's own flag is false.
    record.assetVariantIsPrivate = alias.av() != nullptr && !alias.av()->vornAssetVariantId();
    return record;
}

}  // namespace lw
