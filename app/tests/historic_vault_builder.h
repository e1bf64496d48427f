#pragma once

// Builds database files in the layouts of older schema versions, so that the start-up's
// repair and migrations can be driven over real old files. Records go in untyped (values
// by property name; links as the target's row id), exactly as those versions stored them.
//
//   3   the early layout: scenes are records of their own that presets link to
//   4   the repair layout (scenes still linked, plus the temporary scene table)
//   9   scenes embedded in their preset, universes as id, displayName and one tag
//  11   universes in their current layout, scene parameters with a music alias id
//  12   aliases and presets keyed as today; scenes without an id
//  13   today's layout; scene ids may be empty

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/user_schema.h"
#include "catalogue/alias_schema.h"
#include "catalogue/asset_records.h"
#include "catalogue/loc_sit_music_map_schema.h"
#include "catalogue/universe_schema.h"
#include "database/vault_old_layouts.h"
#include "database/vault_startup.h"
#include "model/configuration_asset.h"
#include "model/preset_data_schema.h"
#include "storage/vault.h"

namespace lw::test {

class HistoricVaultBuilder {
public:
    static std::vector<const RecordSchema*> layout(int version) {
        if (version <= 3) {
            std::vector<const RecordSchema*> list;
            for (const RecordSchema* schema : VaultStartup::repairSchemaList()) {
                if (schema->name != "SceneConfigSchemaTemp") {
                    list.push_back(schema);
                }
            }
            return list;
        }
        if (version == 4) {
            return VaultStartup::repairSchemaList();
        }
        if (version <= 11) {
            std::vector<const RecordSchema*> list = {
                &AliasSchemaOld::schema(),
                version <= 9 ? &UniverseSchemaOld::schema() : &UniverseSchema::schema(),
                &presetV9(),
                &LocalConfigSchemaOld::schema(),
                &GlobalConfigSchemaOld::schema(),
                &SoundConfigSchemaOld::schema(),
                &sceneV9(),
                version == 11 ? &parametersV11() : &ParametersSchemaOld::schema(),
                &SpecialConfigSchemaOld::schema()};
            append(list, AssetSchemaConfig::global());
            append(list, {&LocalAssetSchema::schema(), &LocalSituationSchema::schema(),
                          &LocalSituationMusicSchemaOld::schema(), &LayerSchema::schema(), &FormulaSchema::schema()});
            append(list, AssetSchemaConfig::music());
            append(list, AssetSchemaConfig::sound());
            append(list, AssetSchemaConfig::skin());
            append(list,
                   {&LocSitMusicMapSchemaOld::schema(), &LocSitMusicMapAssetSchema::schema(), &UserSchema::schema()});
            return list;
        }
        if (version == 12) {
            std::vector<const RecordSchema*> list;
            for (const RecordSchema* schema : VaultStartup::latestSchemaList()) {
                list.push_back(schema->name == "SceneConfigSchema" ? &sceneV12() : schema);
            }
            return list;
        }
        if (version == 13) {
            return VaultStartup::latestSchemaList();
        }
        throw std::invalid_argument("no historic layout for version " + std::to_string(version));
    }

    static std::shared_ptr<Vault> create(const std::string& path, int version, const std::vector<int>& key) {
        VaultConfiguration config;
        config.schemas = layout(version);
        config.path = path;
        config.schemaVersion = version;
        config.encryptionKey = key;
        return Vault::open(config);
    }

private:
    static void append(std::vector<const RecordSchema*>& list, const std::vector<const RecordSchema*>& more) {
        for (const RecordSchema* schema : more) {
            bool known = false;
            for (const RecordSchema* present : list) {
                known = known || present->name == schema->name;
            }
            if (!known) {
                list.push_back(schema);
            }
        }
    }

    // The preset of versions 5 to 11: the old layout with its scenes embedded.
    static const RecordSchema& presetV9() {
        static const RecordSchema schema = [] {
            RecordSchema built = PresetDataSchemaOld::schema();
            for (RecordProperty& property : built.properties) {
                if (property.name == "scenes") {
                    property.type = PropertyType::embeddedObject;
                }
            }
            return built;
        }();
        return schema;
    }
    static const RecordSchema& sceneV9() {
        static const RecordSchema schema = [] {
            RecordSchema built = SceneConfigSchemaOld::schema();
            built.kind = RecordKind::embedded;
            return built;
        }();
        return schema;
    }
    static const RecordSchema& parametersV11() {
        static const RecordSchema schema = [] {
            RecordSchema built = ParametersSchemaOld::schema();
            built.properties.push_back({"musicAliasId", PropertyType::integer, true});
            return built;
        }();
        return schema;
    }
    static const RecordSchema& sceneV12() {
        static const RecordSchema schema = [] {
            RecordSchema built = SceneConfigSchema::schema();
            built.properties.erase(built.properties.begin());
            return built;
        }();
        return schema;
    }
};

}  // namespace lw::test
