#pragma once

// The preset as a record of the encrypted database, with its embedded slot, scene and
// situation-name records, the preset family's class list and the mapper between the
// record and PresetData.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/i_mapper.h"
#include "model/preset_data.h"
#include "model/scene_config.h"
#include "model/slot_configs.h"
#include "services/json_readers.h"
#include "storage/record_schema.h"

namespace lw {

// A top-level record, primary key "id". The member defaults are the values a new record
// starts with.
struct PresetDataSchema {
    std::string id;
    std::optional<std::string> aliasProductionCode;
    std::optional<std::int64_t> assetVariantId;
    std::optional<std::string> vornAssetVariantHash;
    std::optional<std::string> vornAssetVariantProductionCode;
    std::int64_t defaultLocal = 0;
    std::string soundPanelName = "Sounds";
    std::string locsitPanelName = "Locations";
    std::string defaultSituation = "relaxed";
    std::string defaultDisplayName = "My Preset";
    std::optional<std::string> skinAliasProductionCode;
    // Tag texts (key=value) as PresetData renders them.
    std::vector<std::string> tags;
    std::vector<LocalConfigSchema> locals;
    std::vector<GlobalConfigSchema> globals;
    std::vector<SoundConfigSchema> sounds;
    std::vector<SceneConfigSchema> scenes;
    std::vector<SpecialConfigSchema> special;
    std::vector<SituationMappingConfigSchema> situationMapping;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("aliasProductionCode", self.aliasProductionCode);
        visit("assetVariantId", self.assetVariantId);
        visit("vornAssetVariantHash", self.vornAssetVariantHash);
        visit("vornAssetVariantProductionCode", self.vornAssetVariantProductionCode);
        visit("defaultLocal", self.defaultLocal);
        visit("soundPanelName", self.soundPanelName);
        visit("locsitPanelName", self.locsitPanelName);
        visit("defaultSituation", self.defaultSituation);
        visit("defaultDisplayName", self.defaultDisplayName);
        visit("skinAliasProductionCode", self.skinAliasProductionCode);
        visit("tags", self.tags);
        visit("locals", self.locals);
        visit("globals", self.globals);
        visit("sounds", self.sounds);
        visit("scenes", self.scenes);
        visit("special", self.special);
        visit("situationMapping", self.situationMapping);
    }

    // The developer view: all eighteen properties, embedded lists as their records' views.
    OrderedJson toMap() const;
    // What a linking record shows of it: {"id": id}.
    OrderedJson toShortMap() const { return OrderedJson{{"id", id}}; }
    bool operator==(const PresetDataSchema& other) const = default;
};

// PresetDataSchema, LocalConfigSchema, GlobalConfigSchema, SoundConfigSchema,
// SceneConfigSchema, ParametersSchema, SpecialConfigSchema, SituationMappingConfigSchema.
const std::vector<const RecordSchema*>& presetDataSchemaConfig();

class IPresetDataMapper : public IMapper<PresetData, PresetDataSchema> {};

class PresetDataMapper : public IPresetDataMapper {
public:
    // Fails on a scene without parameters or a combat music record of an unknown type.
    PresetData mapToA(const PresetDataSchema& record) const override;
    PresetDataSchema mapToB(const PresetData& model) const override;

private:
    LocalConfigMapper m_localMapper;
    GlobalConfigMapper m_globalMapper;
    SoundConfigMapper m_soundMapper;
    SceneConfigMapper m_sceneMapper;
    SpecialConfigMapper m_specialMapper;
    SituationMappingConfigMapper m_situationMappingMapper;
};

}  // namespace lw
