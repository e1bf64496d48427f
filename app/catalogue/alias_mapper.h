#pragma once

// The conversion between an alias record and an Alias. A record links at most one variant
// record, of the kind its variant has; the other properties come from the alias model.

#include "catalogue/alias_model.h"
#include "catalogue/alias_schema.h"
#include "catalogue/asset_mappers.h"
#include "catalogue/loc_sit_music_map_asset.h"
#include "catalogue/universe.h"
#include "model/configuration_asset.h"
#include "model/i_mapper.h"
#include "model/preset_data_schema.h"

namespace lw {

class AliasMapper : public IMapper<Alias, AliasSchema> {
public:
    // The first link that is set, in the record's link order, gives the variant and the
    // kind text; the model is built anew (its tags parsed again), without backend ids.
    Alias mapToA(const AliasSchema& record) const override;
    // Sets the one link of the variant's kind (none for other kinds or no variant);
    // assetVariantIsPrivate is whether the variant lacks a backend id, whatever the model says.
    AliasSchema mapToB(const Alias& alias) const override;

private:
    GlobalAssetMapper m_globalMapper;
    LocalAssetMapper m_localMapper;
    MusicAssetMapper m_musicMapper;
    SoundAssetMapper m_soundMapper;
    PresetDataMapper m_presetMapper;
    SkinAssetMapper m_skinMapper;
    LocSitMusicMapAssetMapper m_mapMapper;
    ConfigurationMapper m_configurationMapper;
    UniverseMapper m_universeMapper;
};

}  // namespace lw
