#pragma once

// The database record of a universe: table "UniverseSchema", primary key "id".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/json_readers.h"
#include "storage/record_schema.h"

namespace lw {

struct UniverseSchema {
    std::string id;
    std::optional<std::int64_t> vornAssetVariantId;
    std::optional<std::string> vornAssetVariantHash;
    std::optional<std::string> productionCode;
    std::vector<std::string> tags;
    std::string defaultDisplayName;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("vornAssetVariantId", self.vornAssetVariantId);
        visit("vornAssetVariantHash", self.vornAssetVariantHash);
        visit("productionCode", self.productionCode);
        visit("tags", self.tags);
        visit("defaultDisplayName", self.defaultDisplayName);
    }
    OrderedJson toMap() const;
    // The form shown where an alias links to it: {"id": id}.
    OrderedJson toReferenceMap() const { return OrderedJson{{"id", id}}; }
    bool operator==(const UniverseSchema& other) const = default;
};

}  // namespace lw
