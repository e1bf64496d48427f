#pragma once

// The conversions between the five asset kinds and their database records. Writing
// requires an asset name (AssetNameEmptyException before anything is built); reading
// lower-cases every UUID text; lists keep their order. Mappers hold no state.

#include "catalogue/asset_kinds.h"
#include "catalogue/asset_records.h"
#include "model/formula.h"
#include "model/i_mapper.h"

namespace lw {

class GlobalAssetMapper : public IMapper<GlobalAsset, GlobalAssetSchema> {
public:
    GlobalAsset mapToA(const GlobalAssetSchema& record) const override;
    GlobalAssetSchema mapToB(const GlobalAsset& model) const override;

private:
    LayerMapper m_layerMapper;
};

class LocalAssetMapper : public IMapper<LocalAsset, LocalAssetSchema> {
public:
    // The stored situation music (musicAliasIds) is not read into the model.
    LocalAsset mapToA(const LocalAssetSchema& record) const override;
    // musicAliasIds is written empty.
    LocalAssetSchema mapToB(const LocalAsset& model) const override;

private:
    LayerMapper m_layerMapper;
};

class MusicAssetMapper : public IMapper<MusicAsset, MusicAssetSchema> {
public:
    MusicAsset mapToA(const MusicAssetSchema& record) const override;
    MusicAssetSchema mapToB(const MusicAsset& model) const override;

private:
    LayerMapper m_layerMapper;
};

class SoundAssetMapper : public IMapper<SoundAsset, SoundAssetSchema> {
public:
    // A stored density is matched without regard to case; one that names no member fails.
    SoundAsset mapToA(const SoundAssetSchema& record) const override;
    SoundAssetSchema mapToB(const SoundAsset& model) const override;
};

class SkinColorsMapper : public IMapper<SkinColors, ColorSchema> {
public:
    SkinColors mapToA(const ColorSchema& record) const override;
    ColorSchema mapToB(const SkinColors& model) const override;
};

class SkinAssetMapper : public IMapper<SkinAsset, SkinAssetSchema> {
public:
    // An absent background image reads as "background.png", an absent icon as "icon.png".
    SkinAsset mapToA(const SkinAssetSchema& record) const override;
    SkinAssetSchema mapToB(const SkinAsset& model) const override;

private:
    SkinColorsMapper m_colorsMapper;
};

}  // namespace lw
