#pragma once

// Combines the entries of every installed music map into the one table the database
// keeps. Per location and situation one map wins: a private map over every public one
// while private assets are preferred, else the map of the highest priority, and among
// equal priorities the first variant name in code-unit order. All entries of the winning
// map for a key survive, so one map may give several music candidates for it.
//
// Stateless: one constant instance serves every caller, and the merge never waits.

#include <cstdint>
#include <vector>

#include "catalogue/loc_sit_music_map.h"

namespace lw {

class LocSitMusicMapMerger {
public:
    // The priority of an entry that carries none, as for a map without a priority tag.
    static constexpr std::int64_t fallbackPriority = -99;

    // Reads the program-wide "devPreferPrivateAssets" flag (GlobalData): while it is off,
    // private entries take no part.
    std::vector<LocSitMusicMap> merge(std::vector<LocSitMusicMap> privateEntries,
                                      std::vector<LocSitMusicMap> publicEntries) const;
};

}  // namespace lw
