/*
 * Describes the universe record to the database and renders it as the JSON map that the trace
 * lines print. Both list the same six field names, in the same order as vaultFields.
 */
#include "catalogue/universe_schema.h"

#include "model/model_json.h"

namespace lw {

const RecordSchema& UniverseSchema::schema() {
    // Built on the first call and shared by later ones, so the returned reference outlives the
    // call.
    static const RecordSchema schema{"UniverseSchema",
                                     RecordKind::topLevel,
                                     {{"id", PropertyType::text, false, false, {}, true},
                                      {"vornAssetVariantId", PropertyType::integer, true},
                                      {"vornAssetVariantHash", PropertyType::text, true},
                                      {"productionCode", PropertyType::text, true},
                                      {"tags", PropertyType::text, false, true},
                                      {"defaultDisplayName", PropertyType::text}}};
    return schema;
}

OrderedJson UniverseSchema::toMap() const {
    // All six keys are written, even when an optional field holds no value.
    return OrderedJson{{"id", id},
                       {"vornAssetVariantId", ModelJson::orNull(vornAssetVariantId)},
                       {"vornAssetVariantHash", ModelJson::orNull(vornAssetVariantHash)},
                       {"productionCode", ModelJson::orNull(productionCode)},
                       {"tags", tags},
                       {"defaultDisplayName", defaultDisplayName}};
}

}  // namespace lw
