#pragma once

// One entry of the location-by-situation music map and its key. Several entries may share
// a location and situation: together they are the music candidates of that pair.

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/loc_sit_music_map_schema.h"
#include "model/i_mapper.h"

namespace lw {

// A plain value without an equality of its own: the merge tells entries apart by identity.
// `priority` and `variantName` name the map an entry was read from; they are not stored,
// so entries read back from the database have neither.
struct LocSitMusicMap {
    std::string locationAliasProductionCode;
    std::string situation;
    std::string musicAliasProductionCode;
    double distance = 0.0;
    std::optional<std::string> locationAliasName;
    std::optional<std::string> musicAliasName;
    std::optional<std::int64_t> priority;
    std::optional<std::string> variantName;

    // "<locationAliasProductionCode>-<situation>", without escaping: the text entries are
    // grouped by.
    std::string keyText() const { return locationAliasProductionCode + "-" + situation; }
};

struct LocSitIndex {
    std::string locationAliasProductionCode;
    std::string situation;

    // "LocSitIndex{locationAliasProductionCode: <code>, situation: <situation>}".
    std::string toString() const;
    std::string keyText() const { return locationAliasProductionCode + "-" + situation; }
    bool operator==(const LocSitIndex& other) const = default;
};

class LocSitMusicMapMapper : public IMapper<LocSitMusicMap, LocSitMusicMapSchema> {
public:
    // The six stored fields; no priority and no variant name.
    LocSitMusicMap mapToA(const LocSitMusicMapSchema& record) const override;
    LocSitMusicMapSchema mapToB(const LocSitMusicMap& model) const override;
};

}  // namespace lw
