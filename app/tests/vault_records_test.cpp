// The record classes as the database stores them: each visits its fields in its layout's
// order, the class lists hold the classes in start-up order, and the developer views show
// what they promise.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "backend/user_schema.h"
#include "catalogue/alias_production_code_parser.h"
#include "catalogue/alias_schema.h"
#include "catalogue/asset_records.h"
#include "catalogue/loc_sit_music_map_schema.h"
#include "catalogue/universe_schema.h"
#include "database/vault_old_layouts.h"
#include "database/vault_startup.h"
#include "model/configuration_asset.h"
#include "model/preset_data_schema.h"

namespace lw::test {
namespace {

std::vector<std::string> keysOf(const OrderedJson& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

std::vector<std::string> propertyNames(const RecordSchema& schema) {
    std::vector<std::string> names;
    for (const RecordProperty& property : schema.properties) {
        names.push_back(property.name);
    }
    return names;
}

template <class... Records>
void expectFieldsFollowTheirLayouts(Vault& vault) {
    (
        [&] {
            SCOPED_TRACE(Records::schema().name);
            EXPECT_EQ(keysOf(vault.encode(Records{})), propertyNames(Records::schema()));
        }(),
        ...);
}

TEST(VaultRecords, EveryRecordVisitsItsFieldsInTheOrderOfItsLayout) {
    QTemporaryDir dir;
    VaultConfiguration config;
    config.schemas = VaultStartup::latestSchemaList();
    config.path = dir.filePath("records.vault").toStdString();
    config.schemaVersion = VaultStartup::latestValidSchemaVersion;
    config.encryptionKey = {1};
    auto vault = Vault::open(config);
    expectFieldsFollowTheirLayouts<
        VaultMetaSchema, AliasSchema, UniverseSchema, PresetDataSchema, LocalConfigSchema, GlobalConfigSchema,
        SoundConfigSchema, SceneConfigSchema, ParametersSchema, SpecialConfigSchema, SituationMappingConfigSchema,
        GlobalAssetSchema, LayerSchema, FormulaSchema, LocalAssetSchema, LocalSituationSchema,
        LocalSituationMusicSchema, MusicAssetSchema, SoundAssetSchema, SoundDensityLevelSchema, SkinAssetSchema,
        ColorSchema, LocSitMusicMapSchema, LocSitMusicMapAssetSchema, ConfigurationSchema, AppPlaybackConfigSchema,
        AppPlaybackDecisiveTransitionsConfigSchema, AppPlaybackIndecisiveTransitionsConfigSchema,
        AppPlaybackShuffleConfigSchema, AppPlaybackSmoothingConfigSchema, AppPlaybackStackVolumeConfigSchema,
        AppPlaybackMaxAmountConfigSchema, TargetCurvesSchema, UserSchema, AliasSchemaOld, PresetDataSchemaOld,
        SceneConfigSchemaOld, ParametersSchemaOld, SceneConfigSchemaTemp, LocalConfigSchemaOld, GlobalConfigSchemaOld,
        SoundConfigSchemaOld, SpecialConfigSchemaOld, UniverseSchemaOld, LocSitMusicMapSchemaOld,
        LocalSituationMusicSchemaOld>(*vault);
}

TEST(VaultRecords, TheCurrentClassListNamesEachClassOnceInStartUpOrder) {
    std::vector<std::string> names;
    for (const RecordSchema* schema : VaultStartup::latestSchemaList()) {
        names.push_back(schema->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"VaultMetaSchema",
                                               "AliasSchema",
                                               "UniverseSchema",
                                               "PresetDataSchema",
                                               "LocalConfigSchema",
                                               "GlobalConfigSchema",
                                               "SoundConfigSchema",
                                               "SceneConfigSchema",
                                               "ParametersSchema",
                                               "SpecialConfigSchema",
                                               "SituationMappingConfigSchema",
                                               "GlobalAssetSchema",
                                               "LayerSchema",
                                               "FormulaSchema",
                                               "LocalAssetSchema",
                                               "LocalSituationSchema",
                                               "LocalSituationMusicSchema",
                                               "MusicAssetSchema",
                                               "SoundAssetSchema",
                                               "SoundDensityLevelSchema",
                                               "SkinAssetSchema",
                                               "ColorSchema",
                                               "LocSitMusicMapSchema",
                                               "LocSitMusicMapAssetSchema",
                                               "ConfigurationSchema",
                                               "AppPlaybackConfigSchema",
                                               "AppPlaybackDecisiveTransitionsConfigSchema",
                                               "AppPlaybackIndecisiveTransitionsConfigSchema",
                                               "AppPlaybackShuffleConfigSchema",
                                               "AppPlaybackSmoothingConfigSchema",
                                               "AppPlaybackStackVolumeConfigSchema",
                                               "AppPlaybackMaxAmountConfigSchema",
                                               "TargetCurvesSchema",
                                               "UserSchema"}));
    const auto kindOf = [](const char* name) {
        for (const RecordSchema* schema : VaultStartup::latestSchemaList()) {
            if (schema->name == name) {
                return schema->kind;
            }
        }
        return RecordKind::embedded;
    };
    for (const char* topLevel : {"VaultMetaSchema", "AliasSchema", "UniverseSchema", "PresetDataSchema",
                                 "GlobalAssetSchema", "LocalAssetSchema", "MusicAssetSchema", "SoundAssetSchema",
                                 "SkinAssetSchema", "LocSitMusicMapSchema", "ConfigurationSchema", "UserSchema"}) {
        EXPECT_EQ(kindOf(topLevel), RecordKind::topLevel) << topLevel;
    }
    EXPECT_EQ(kindOf("LocSitMusicMapAssetSchema"), RecordKind::embedded);
}

TEST(VaultRecords, TheRepairClassListHasNoMetaSituationNamesOrConfiguration) {
    std::vector<std::string> names;
    for (const RecordSchema* schema : VaultStartup::repairSchemaList()) {
        names.push_back(schema->name);
    }
    EXPECT_EQ(names.front(), "SceneConfigSchemaTemp");
    EXPECT_EQ(names[1], "AliasSchema");
    EXPECT_EQ(names.back(), "UserSchema");
    for (const char* absent :
         {"VaultMetaSchema", "SituationMappingConfigSchema", "ConfigurationSchema", "TargetCurvesSchema"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "LayerSchema"), 1);
}

TEST(VaultRecords, DeveloperViewsShowTheirFieldsInOrder) {
    EXPECT_EQ(keysOf(LocalAssetSchema{}.toMap()),
              (std::vector<std::string>{"id", "vornAssetVariantId", "vornAssetVariantHash",
                                        "vornAssetVariantProductionCode", "assetName", "defaultDisplayName",
                                        "description", "localSituations", "musicAliasIds"}));
    EXPECT_EQ(keysOf(LocSitMusicMapSchema{}.toMap()),
              (std::vector<std::string>{"locationAliasName", "situation", "musicAliasName",
                                        "locationAliasProductionCode", "musicAliasProductionCode", "distance"}));
    EXPECT_EQ(keysOf(UserSchema{}.toMap()), (std::vector<std::string>{"id", "email", "userName", "timestamp"}));

    AliasSchema alias;
    alias.aliasProductionCode = "MAP-1";
    alias.locSitMusicAssetVariant = LocSitMusicMapAssetSchema{12, "hash", "PC-1", "Variant", "Variant"};
    alias.presetAssetVariant = PresetDataSchema{};
    const OrderedJson map = alias.toMap();
    EXPECT_EQ(keysOf(map),
              (std::vector<std::string>{"aliasProductionCode", "aliasIsPrivate", "name", "comment", "tags",
                                        "assetVariantProductionCode", "assetVariantIsPrivate", "packageIds",
                                        "globalAssetVariant", "localAssetVariant", "musicAssetVariant",
                                        "soundAssetVariant", "presetAssetVariant", "skinAssetVariant",
                                        "locSitMusicAssetVariant", "universeAssetVariant"}));
    EXPECT_EQ(map["locSitMusicAssetVariant"], (OrderedJson{{"vornAssetVariantId", 12},
                                                           {"productionCode", "PC-1"},
                                                           {"variantName", "Variant"},
                                                           {"assetName", "Variant"}}));
    EXPECT_EQ(map["presetAssetVariant"], (OrderedJson{{"id", ""}}));
    EXPECT_TRUE(map["globalAssetVariant"].is_null());
    EXPECT_EQ(keysOf(AliasSchemaOld{}.toMap()).size(), 14u);
}

TEST(VaultRecords, TheAliasProductionCodeComesFromTheFirstWellFormedTag) {
    struct Case {
        const char* name;
        std::vector<std::string> tags;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"plain", {"aliasProductionCode=A1"}, "A1"},
        {"trimmed on both sides", {" AliasProductionCode =  A1 "}, "A1"},
        {"first match wins", {"category=Music", "aliasproductioncode=A1", "aliasProductionCode=A2"}, "A1"},
        {"two equals signs do not count", {"aliasProductionCode=A=1", "aliasProductionCode=B"}, "B"},
        {"empty value", {"aliasProductionCode="}, ""},
        {"no tag", {"universe=Ravenhold"}, ""},
        {"no tags at all", {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AliasProductionCodeParser::parse(c.tags), c.code) << c.name;
    }
}

}  // namespace
}  // namespace lw::test
