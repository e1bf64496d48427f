/*
 * Translates each asset kind between its in-memory value and its database record, in both
 * directions. On reading, mapToA wraps the stored id texts as UuidValue, rebuilds the nested lists
 * and hands one braced field list to the asset's constructor; on writing, mapToB first checks the
 * name, then turns ids back into text. Layers pass through two shared helpers around LayerMapper,
 * while situations, densities and colours are converted inside the mappers. The braced lists are
 * positional, so their order must follow the member order of the structs they fill.
 */
#include "catalogue/asset_mappers.h"

#include <stdexcept>

namespace lw {

namespace {

// Returns a reference into the model's own optional rather than a copy, so it holds only while the
// model lives; the mapToB methods copy the text into the record before they return. It is a
// template because the five kinds derive from different AssetKind instantiations and assetName()
// is declared there.
template <class Model>
const std::string& requireAssetName(const Model& model) {
    if (!model.assetName()) {
        throw AssetNameEmptyException();
    }
    return *model.assetName();
}

// Shared by the global, music and local writers, the last calling it once per situation. The
// mapper is a parameter because a free function cannot reach the private m_layerMapper. No layers
// in gives an empty list, not an error.
std::vector<LayerSchema> layerRecords(const LayerMapper& mapper, const std::vector<Layer>& layers) {
    std::vector<LayerSchema> records;
    records.reserve(layers.size());
    for (const Layer& layer : layers) {
        records.push_back(mapper.mapToB(layer));
    }
    return records;
}

// The reading counterpart of layerRecords. An exception from mapToA on one record leaves through
// here, so the asset being read is not built with part of its layers.
std::vector<Layer> assetMappersLayersOf(const LayerMapper& mapper, const std::vector<LayerSchema>& records) {
    std::vector<Layer> layers;
    layers.reserve(records.size());
    for (const LayerSchema& record : records) {
        layers.push_back(mapper.mapToA(record));
    }
    return layers;
}

}  // namespace

// The braces fill a GlobalAssetFields in declaration order. The hash and the production code are
// neighbours of the same type, so swapping them would still compile and silently exchange the two
// values.
GlobalAsset GlobalAssetMapper::mapToA(const GlobalAssetSchema& record) const {
    return GlobalAsset({UuidValue(record.id), record.vornAssetVariantId, record.vornAssetVariantHash,
                        record.vornAssetVariantProductionCode, UuidValue(record.pageUuid), record.assetName,
                        record.defaultDisplayName, assetMappersLayersOf(m_layerMapper, record.layers)});
}

// Reads through fields() because the record needs members such as the hash by reference, whereas
// the AssetVariant getters return copies.
GlobalAssetSchema GlobalAssetMapper::mapToB(const GlobalAsset& model) const {
    const std::string& assetName = requireAssetName(model);
    const auto& fields = model.fields();
    return GlobalAssetSchema{fields.id.text(),
                             fields.vornAssetVariantId,
                             fields.vornAssetVariantHash,
                             fields.vornAssetVariantProductionCode,
                             fields.pageUuid.text(),
                             assetName,
                             fields.defaultDisplayName,
                             layerRecords(m_layerMapper, fields.layers)};
}

// Situation names are copied unchecked. The demand for the four named situations is made when a
// descriptor is read, not here, so a record without "mystical" still loads and
// situation("mystical") then returns null.
LocalAsset LocalAssetMapper::mapToA(const LocalAssetSchema& record) const {
    std::vector<LocalSituation> situations;
    situations.reserve(record.localSituations.size());
    for (const LocalSituationSchema& situation : record.localSituations) {
        situations.push_back(LocalSituation{situation.situation, UuidValue(situation.pageUuid),
                                            assetMappersLayersOf(m_layerMapper, situation.layers)});
    }
    return LocalAsset({UuidValue(record.id), record.vornAssetVariantId, record.vornAssetVariantHash,
                       record.vornAssetVariantProductionCode, record.assetName, record.defaultDisplayName,
                       record.description, std::move(situations)});
}

// Situations are built before the record so that the finished list can be moved in; each takes its
// own layers with it.
LocalAssetSchema LocalAssetMapper::mapToB(const LocalAsset& model) const {
    const std::string& assetName = requireAssetName(model);
    const auto& fields = model.fields();
    std::vector<LocalSituationSchema> situations;
    situations.reserve(fields.situations.size());
    for (const LocalSituation& situation : fields.situations) {
        situations.push_back(LocalSituationSchema{situation.situation, situation.pageUuid.text(),
                                                  layerRecords(m_layerMapper, situation.layers)});
    }
    // The closing empty braces fill the record's last member. Situation music is not part of the
    // model, so a caller that must keep what an earlier record held has to carry it over itself.
    return LocalAssetSchema{fields.id.text(),
                            fields.vornAssetVariantId,
                            fields.vornAssetVariantHash,
                            fields.vornAssetVariantProductionCode,
                            assetName,
                            fields.defaultDisplayName,
                            fields.description,
                            std::move(situations),
                            {}};
}

// Differs from the global kind in one slot: the optional description stands where the global asset
// has its required display name. Code copied between the two mappers must change that position.
MusicAsset MusicAssetMapper::mapToA(const MusicAssetSchema& record) const {
    return MusicAsset({UuidValue(record.id), record.vornAssetVariantId, record.vornAssetVariantHash,
                       record.vornAssetVariantProductionCode, UuidValue(record.pageUuid), record.assetName,
                       record.description, assetMappersLayersOf(m_layerMapper, record.layers)});
}

MusicAssetSchema MusicAssetMapper::mapToB(const MusicAsset& model) const {
    const std::string& assetName = requireAssetName(model);
    const auto& fields = model.fields();
    return MusicAssetSchema{fields.id.text(),
                            fields.vornAssetVariantId,
                            fields.vornAssetVariantHash,
                            fields.vornAssetVariantProductionCode,
                            fields.pageUuid.text(),
                            assetName,
                            fields.description,
                            layerRecords(m_layerMapper, fields.layers)};
}

// Density levels are stored as text and become enum members here, so this is the reader in this
// group that can reject a record for its own reasons.
SoundAsset SoundAssetMapper::mapToA(const SoundAssetSchema& record) const {
    std::vector<SoundDensityLevel> levels;
    levels.reserve(record.densityLevels.size());
    for (const SoundDensityLevelSchema& level : record.densityLevels) {
        const auto density = SoundDensities::fromNameIgnoringCase(level.density);
        // One unknown density fails the whole sound instead of dropping the level, which would
        // leave a sound with fewer levels than were stored. The message carries the record id so
        // the bad row can be found.
        if (!density) {
            throw std::invalid_argument("The stored density \"" + level.density + "\" of sound " + record.id +
                                        " names no density");
        }
        levels.push_back(SoundDensityLevel{*density, UuidValue(level.pageUuid)});
    }
    return SoundAsset({UuidValue(record.id), record.vornAssetVariantId, record.vornAssetVariantHash,
                       record.vornAssetVariantProductionCode, record.assetName, record.defaultDisplayName,
                       record.description, std::move(levels)});
}

// Densities are written by their member name, so a level stored as "LOW" is read as
// SoundDensity::low and goes back in the spelling that SoundDensities::name gives.
SoundAssetSchema SoundAssetMapper::mapToB(const SoundAsset& model) const {
    const std::string& assetName = requireAssetName(model);
    const auto& fields = model.fields();
    std::vector<SoundDensityLevelSchema> levels;
    levels.reserve(fields.densityLevels.size());
    for (const SoundDensityLevel& level : fields.densityLevels) {
        levels.push_back(SoundDensityLevelSchema{SoundDensities::name(level.density), level.pageUuid.text()});
    }
    return SoundAssetSchema{
        fields.id.text(), fields.vornAssetVariantId, fields.vornAssetVariantHash, fields.vornAssetVariantProductionCode,
        assetName,        fields.defaultDisplayName, fields.description,          std::move(levels)};
}

// The foreground colour is optional on both sides: an absent one stays absent and no default is
// chosen here.
SkinColors SkinColorsMapper::mapToA(const ColorSchema& record) const {
    return SkinColors{record.color1, record.color2, record.foregroundColor};
}

ColorSchema SkinColorsMapper::mapToB(const SkinColors& model) const {
    return ColorSchema{model.color1, model.color2, model.foregroundColor};
}

// Colours keep their list form, so a record may hold none or several, although the descriptor
// reader produces exactly one.
SkinAsset SkinAssetMapper::mapToA(const SkinAssetSchema& record) const {
    std::vector<SkinColors> colors;
    colors.reserve(record.colors.size());
    for (const ColorSchema& color : record.colors) {
        colors.push_back(m_colorsMapper.mapToA(color));
    }
    // value_or replaces only an absent image name; a stored empty text stays empty, while the
    // descriptor reader replaces that too. The opacity is passed on without a range check.
    return SkinAsset({UuidValue(record.id), record.vornAssetVariantId, record.vornAssetVariantHash,
                      record.vornAssetVariantProductionCode, record.assetName, record.defaultDisplayName,
                      record.backgroundOpacity, record.backgroundImage.value_or("background.png"),
                      record.iconImage.value_or("icon.png"), std::move(colors)});
}

// Image names are written as the model has them, with no default. A record without an icon is
// therefore read as "icon.png" and, if mapped back, then names "icon.png" explicitly.
SkinAssetSchema SkinAssetMapper::mapToB(const SkinAsset& model) const {
    const std::string& assetName = requireAssetName(model);
    const auto& fields = model.fields();
    std::vector<ColorSchema> colors;
    colors.reserve(fields.colors.size());
    for (const SkinColors& color : fields.colors) {
        // Repeats the field list of SkinColorsMapper::mapToB instead of calling it, so a field
        // added to the colours must be added in both places.
        colors.push_back(ColorSchema{color.color1, color.color2, color.foregroundColor});
    }
    return SkinAssetSchema{
        fields.id.text(), fields.vornAssetVariantId, fields.vornAssetVariantHash, fields.vornAssetVariantProductionCode,
        assetName,        fields.defaultDisplayName, fields.backgroundOpacity,    fields.backgroundImage,
        fields.iconImage, std::move(colors)};
}

}  // namespace lw
