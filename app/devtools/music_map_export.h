#pragma once

// The developer export of the location-by-situation music map as a table file in the
// user's Downloads folder. The file is written so that the music-map reader takes it back:
// a double quote inside a value is doubled, as that reader expects.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/loc_sit_music_map_schema.h"
#include "runtime/time_source.h"
#include "storage/vault.h"

namespace lw {

namespace MusicMapExport {
// The header line and one line per record, each ended by a line feed.
std::string csvText(const std::vector<LocSitMusicMapSchema>& records);
// "lwmap_export_<yyyy>-<MM>-<dd>_<HH>-<mm>-<ss>.csv" in local time.
std::string fileName(WallTime now);
// Writes every record of the vault's table to `folder`/fileName(now), replacing a file of
// that name, and returns the full path. File errors are raised.
std::filesystem::path write(const Vault& vault, const std::filesystem::path& folder, WallTime now);
// The user's Downloads folder, none when the platform names none or no folder is there.
std::optional<std::filesystem::path> downloadsFolder();
}  // namespace MusicMapExport

}  // namespace lw
