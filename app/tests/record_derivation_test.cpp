// Layouts and developer maps read off a record's field declaration.

#include "storage/record_derivation.h"

#include <gtest/gtest.h>

#include "catalogue/asset_records.h"

namespace lw {
namespace {

// The smallest record a link can point to: a named schema, a field list, and the map that stands
// for the record where it is linked.
struct ProbeTarget {
    std::string id;
    static const RecordSchema& schema() {
        static const RecordSchema schema =
            record_derivation::deriveSchema<ProbeTarget>("ProbeTarget", RecordKind::topLevel, "id");
        return schema;
    }
    // Self is a template parameter so that one list can serve both const and mutable records.
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
    }
    OrderedJson toReferenceMap() const { return OrderedJson{{"id", id}}; }
    bool operator==(const ProbeTarget& other) const = default;
};

// One field for each case the tests tell apart: plain, optional and repeated values, embedded
// records and a link. The derivation cannot see the members themselves; the visits below give it
// their names and order.
struct ProbeRecord {
    std::string key;
    std::optional<std::int64_t> count;
    double level = 0.5;
    bool on = false;
    // Value-initialised, which the map test sees as 0.
    DateTime when{};
    std::vector<std::string> names;
    std::vector<ColorSchema> colors;
    std::optional<ColorSchema> accent;
    VaultLink<ProbeTarget> target;

    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("key", self.key);
        visit("count", self.count);
        visit("level", self.level);
        visit("on", self.on);
        visit("when", self.when);
        visit("names", self.names);
        visit("colors", self.colors);
        visit("accent", self.accent);
        visit("target", self.target);
    }
};

TEST(RecordDerivation, FieldTypesDecideEachProperty) {
    const RecordSchema schema = record_derivation::deriveSchema<ProbeRecord>("Probe", RecordKind::topLevel, "key");
    EXPECT_EQ(schema.name, "Probe");
    EXPECT_EQ(schema.kind, RecordKind::topLevel);
    // After the name and type, the flags stand for optional and for list, then come the embedded
    // or linked record's name and the mark of the id field. count is optional, hence true for the
    // first flag; names is a vector, hence false and true; key was passed as the id field, hence
    // the last true.
    const std::vector<lw::RecordProperty> expected = {
        {"key", PropertyType::text, false, false, {}, true},
        {"count", PropertyType::integer, true},
        {"level", PropertyType::real},
        {"on", PropertyType::boolean},
        {"when", PropertyType::timestamp},
        {"names", PropertyType::text, false, true},
        {"colors", PropertyType::embeddedObject, false, true, "ColorSchema"},
        {"accent", PropertyType::embeddedObject, true, false, "ColorSchema"},
        {"target", PropertyType::link, false, false, "ProbeTarget"},
    };
    EXPECT_EQ(schema.properties, expected);
}

TEST(RecordDerivation, MapsShowEmbeddedRecordsNestedLinksByReferenceAndAbsentValuesAsNull) {
    // count and accent stay unset, so their keys must appear with null rather than be left out.
    // The link shows the target's reference map, which is its id.
    ProbeRecord record;
    record.key = "k";
    record.names = {"a", "b"};
    record.colors = {ColorSchema{"1", "2", std::nullopt}};
    record.target = ProbeTarget{"t-1"};
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(record_derivation::fieldsMap(record).dump(),
              R"({"key":"k","count":null,"level":0.5,"on":false,"when":0,"names":["a","b"],)"
              R"("colors":[{"color1":"1","color2":"2","foregroundColor":null}],"accent":null,"target":{"id":"t-1"}})");
}

// The stored file depends on these names and types: the location record's layout, spelled
// out, guards the derivation against a change that would force a migration.
TEST(RecordDerivation, TheLocationRecordKeepsItsStoredLayout) {
    const std::vector<lw::RecordProperty> expected = {
        {"id", PropertyType::text, false, false, {}, true},
        {"vornAssetVariantId", PropertyType::integer, true},
        {"vornAssetVariantHash", PropertyType::text, true},
        {"vornAssetVariantProductionCode", PropertyType::text, true},
        {"assetName", PropertyType::text},
        {"defaultDisplayName", PropertyType::text},
        {"description", PropertyType::text, true},
        {"localSituations", PropertyType::embeddedObject, false, true, "LocalSituationSchema"},
        {"musicAliasIds", PropertyType::embeddedObject, false, true, "LocalSituationMusicSchema"},
    };
    EXPECT_EQ(LocalAssetSchema::schema().properties, expected);
    EXPECT_EQ(LocalAssetSchema::schema().kind, RecordKind::topLevel);
    const std::vector<lw::RecordProperty> skinTail = {
        {"backgroundOpacity", PropertyType::real},
        {"backgroundImage", PropertyType::text, true},
        {"iconImage", PropertyType::text, true},
        {"colors", PropertyType::embeddedObject, false, true, "ColorSchema"},
    };
    const auto& skin = SkinAssetSchema::schema().properties;
    // Just the last four properties are pinned here; taking end() - 4 needs a schema with at least
    // four.
    EXPECT_EQ(std::vector<lw::RecordProperty>(skin.end() - 4, skin.end()), skinTail);
    EXPECT_EQ(SoundDensityLevelSchema::schema().kind, RecordKind::embedded);
}

}  // namespace
}  // namespace lw
