/*
 * Converts map entries to and from their stored form and prints the key type. The mapping loses
 * data one way: an entry written and read back has no priority or variantName.
 */
#include "catalogue/loc_sit_music_map.h"

namespace lw {

std::string LocSitIndex::toString() const {
    return "LocSitIndex{locationAliasProductionCode: " + locationAliasProductionCode + ", situation: " + situation +
           "}";
}

LocSitMusicMap LocSitMusicMapMapper::mapToA(const LocSitMusicMapSchema& record) const {
    LocSitMusicMap entry;
    entry.locationAliasProductionCode = record.locationAliasProductionCode;
    entry.situation = record.situation;
    entry.musicAliasProductionCode = record.musicAliasProductionCode;
    entry.distance = record.distance;
    entry.locationAliasName = record.locationAliasName;
    entry.musicAliasName = record.musicAliasName;
    return entry;
}

LocSitMusicMapSchema LocSitMusicMapMapper::mapToB(const LocSitMusicMap& model) const {
    // The values are matched by position, so their order must follow the schema's fields; two
    // swapped texts would still compile.
    return LocSitMusicMapSchema{model.locationAliasProductionCode, model.situation,
                                model.musicAliasProductionCode,    model.distance,
                                model.locationAliasName,           model.musicAliasName};
}

}  // namespace lw
