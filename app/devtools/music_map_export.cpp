/*
 * Turns the music map records of the vault into CSV text and writes them to a file named after the
 * local time. write joins the steps: it builds the whole text first, then the path, then replaces
 * the file. downloadsFolder is separate, so the caller picks the target folder and deals with a
 * missing one before calling write.
 */
#include "devtools/music_map_export.h"

#include <QStandardPaths>

#include <ctime>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "catalogue/loc_sit_music_map_csv.h"
#include "services/own_files.h"

namespace lw {

namespace MusicMapExport {

namespace {

// Wraps the value in quotes and doubles each quote inside it, so a"b becomes "a""b". Commas and
// line breaks need no further escaping within the quotes.
std::string musicMapExportQuoted(const std::string& value) {
    std::string text = "\"";
    for (const char c : value) {
        text += c;
        if (c == '"') {
            text += '"';
        }
    }
    return text + "\"";
}

}  // namespace

std::string csvText(const std::vector<LocSitMusicMapSchema>& records) {
    std::string text =
        "locationAliasProductionCode,situation,musicAliasProductionCode,distance,locationAliasName,musicAliasName\n";
    for (const LocSitMusicMapSchema& record : records) {
        // The cell order must match the header line above. The distance goes out unquoted, and a
        // missing name becomes an empty quoted cell.
        text += musicMapExportQuoted(record.locationAliasProductionCode) + "," +
                musicMapExportQuoted(record.situation) + "," + musicMapExportQuoted(record.musicAliasProductionCode) +
                "," + LWMapCsv::cellText(CsvCell(record.distance)) + "," +
                musicMapExportQuoted(record.locationAliasName.value_or(std::string())) + "," +
                musicMapExportQuoted(record.musicAliasName.value_or(std::string())) + "\n";
    }
    return text;
}

std::string fileName(WallTime now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[64];
    // tm_year counts from 1900 and tm_mon from 0: the values 124 and 2 with day 5 give
    // "2024-03-05". The zero padding makes names sort by time.
    std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string("lwmap_export_") + stamp + ".csv";
}

std::filesystem::path write(const Vault& vault, const std::filesystem::path& folder, WallTime now) {
    const std::string text = csvText(vault.all<LocSitMusicMapSchema>());
    const std::filesystem::path path = folder / fileName(now);
    // A name of the same second already there may be anything: it is replaced, never written
    // through.
    if (const std::optional<std::string> error = OwnFiles::replace(path, text)) {
        throw std::runtime_error("Cannot write " + path.string() + ": " + *error);
    }
    return path;
}

std::optional<std::filesystem::path> downloadsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    // The platform names the folder whether or not it is there; the export does not make it.
    const std::filesystem::path path(folder.toStdString());
    // With an error code passed in, a path that cannot be examined counts as no folder instead of
    // throwing.
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace MusicMapExport

}  // namespace lw
