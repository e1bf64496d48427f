#pragma once

// Reading the tables of one music-map package, shared by the download and import workers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/alias_production_code_resolver.h"
#include "catalogue/loc_sit_music_map.h"
#include "catalogue/loc_sit_music_map_factory.h"
#include "runtime/task.h"

namespace lw::LWMapPackageTables {

// The package files whose name ends in ".csv", in package order.
std::vector<std::filesystem::path> csvFilesOf(const std::vector<std::filesystem::path>& packageFiles);

// The entries of every table, table after table. Each table's line-end copy is written
// to a temporary folder of its own, removed when the call ends: the tables' folder may be
// the user's own. `readLine` opens the info
// line of each table ("Read lwmap. "). An error in any table fails the whole call.
Task<std::vector<LocSitMusicMap>> processCsvFiles(LocSitMusicMapFactory& factory,
                                                  std::vector<std::filesystem::path> csvFiles, std::int64_t priority,
                                                  std::string variantName, AliasProductionCodeResolver resolver,
                                                  std::string readLine);

}  // namespace lw::LWMapPackageTables
