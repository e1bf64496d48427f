#pragma once

// The music-map records: one row per merged location/situation/music entry (table
// "LocSitMusicMapSchema", no primary key; rows are found by location production code and
// situation), and the installed music-map package, embedded in its alias record.

#include <cstdint>
#include <optional>
#include <string>

#include "services/json_readers.h"
#include "storage/record_schema.h"

namespace lw {

struct LocSitMusicMapSchema {
    std::string locationAliasProductionCode;
    std::string situation;
    std::string musicAliasProductionCode;
    double distance = 0.0;
    std::optional<std::string> locationAliasName;
    std::optional<std::string> musicAliasName;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("locationAliasProductionCode", self.locationAliasProductionCode);
        visit("situation", self.situation);
        visit("musicAliasProductionCode", self.musicAliasProductionCode);
        visit("distance", self.distance);
        visit("locationAliasName", self.locationAliasName);
        visit("musicAliasName", self.musicAliasName);
    }
    // locationAliasName, situation, musicAliasName, locationAliasProductionCode,
    // musicAliasProductionCode, distance.
    OrderedJson toMap() const;
    bool operator==(const LocSitMusicMapSchema& other) const = default;
};

struct LocSitMusicMapAssetSchema {
    std::optional<std::int64_t> vornAssetVariantId;
    std::optional<std::string> vornAssetVariantHash;
    std::string productionCode;
    std::string variantName;
    std::string assetName;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("vornAssetVariantId", self.vornAssetVariantId);
        visit("vornAssetVariantHash", self.vornAssetVariantHash);
        visit("productionCode", self.productionCode);
        visit("variantName", self.variantName);
        visit("assetName", self.assetName);
    }
    OrderedJson toMap() const;
    // As an alias record shows it: without the hash.
    OrderedJson toAliasMap() const;
    bool operator==(const LocSitMusicMapAssetSchema& other) const = default;
};

}  // namespace lw
