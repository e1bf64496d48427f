/*
 * Supplies the storage schema and the map form of the catalogue records, and groups the schemas by
 * asset kind. One macro defines schema() and toMap() for each record, both working from the
 * record's own field declaration. The AssetSchemaConfig lists then collect pointers to those
 * schemas, together with the layer and formula schemas where a kind has layers. Schemas and lists
 * are function-local statics, built once on first use.
 */
#include "catalogue/asset_records.h"

#include "storage/record_derivation.h"

namespace lw {

namespace {

using record_derivation::deriveSchema;

}  // namespace

// Each record's layout and developer map are read off its vaultFields declaration.
#define LW_DERIVED_RECORD(Record, kind, primaryKey)                                                     \
    const RecordSchema& Record::schema() {                                                              \
        static const RecordSchema schema = deriveSchema<Record>(#Record, RecordKind::kind, primaryKey); \
        return schema;                                                                                  \
    }                                                                                                   \
    OrderedJson Record::toMap() const { return record_derivation::fieldsMap(*this); }

// The macro turns the type's name into the schema's name text, here "LocalSituationSchema", so
// renaming a struct also changes the name passed to deriveSchema. Top-level records give "id" as
// their primary key, the member the mappers fill from the asset's id.
LW_DERIVED_RECORD(LocalSituationSchema, embedded, "")
LW_DERIVED_RECORD(LocalSituationMusicSchema, embedded, "")
LW_DERIVED_RECORD(LocalAssetSchema, topLevel, "id")
LW_DERIVED_RECORD(GlobalAssetSchema, topLevel, "id")
LW_DERIVED_RECORD(MusicAssetSchema, topLevel, "id")
LW_DERIVED_RECORD(SoundDensityLevelSchema, embedded, "")
LW_DERIVED_RECORD(SoundAssetSchema, topLevel, "id")
LW_DERIVED_RECORD(ColorSchema, embedded, "")
LW_DERIVED_RECORD(SkinAssetSchema, topLevel, "id")

#undef LW_DERIVED_RECORD

const std::vector<const RecordSchema*>& AssetSchemaConfig::global() {
    // Building the list calls each schema(), which creates that schema if needed, so nothing
    // depends on the initialisation order of source files. The pointers stay valid because they
    // point to statics, not temporaries.
    static const std::vector<const RecordSchema*> list = {&GlobalAssetSchema::schema(), &LayerSchema::schema(),
                                                          &FormulaSchema::schema()};
    return list;
}

const std::vector<const RecordSchema*>& AssetSchemaConfig::local() {
    // Layers sit inside the situations here, so the layer schemas are needed as for the global
    // kind. The list is kept by hand: a new nested record type must be added to it.
    static const std::vector<const RecordSchema*> list = {&LocalAssetSchema::schema(), &LocalSituationSchema::schema(),
                                                          &LocalSituationMusicSchema::schema(), &LayerSchema::schema(),
                                                          &FormulaSchema::schema()};
    return list;
}

const std::vector<const RecordSchema*>& AssetSchemaConfig::music() {
    static const std::vector<const RecordSchema*> list = {&MusicAssetSchema::schema(), &LayerSchema::schema(),
                                                          &FormulaSchema::schema()};
    return list;
}

const std::vector<const RecordSchema*>& AssetSchemaConfig::sound() {
    // Sounds hold density levels and no layers, hence no layer or formula schema.
    static const std::vector<const RecordSchema*> list = {&SoundAssetSchema::schema(),
                                                          &SoundDensityLevelSchema::schema()};
    return list;
}

const std::vector<const RecordSchema*>& AssetSchemaConfig::skin() {
    // Colours are the only nested records a skin is mapped with.
    static const std::vector<const RecordSchema*> list = {&SkinAssetSchema::schema(), &ColorSchema::schema()};
    return list;
}

}  // namespace lw
