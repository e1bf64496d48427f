#pragma once

// Builds music-map entries from the parsed rows of one table. The column positions of the
// table being read are the factory's own state, so one factory reads one table at a time;
// every install worker and private map reader has a factory of its own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/alias_production_code_resolver.h"
#include "catalogue/loc_sit_music_map.h"
#include "catalogue/loc_sit_music_map_csv.h"
#include "runtime/task.h"

namespace lw {

class LocSitMusicMapFactory {
public:
    // The entries of a table (`rows`, header first), each with `priority` and
    // `variantName`, which also names the map in messages. Rows with fewer than four cells
    // and rows whose production codes cannot be found are skipped; a numeric situation, a
    // distance that is no number (FormatException) or a row without a situation or
    // distance cell (std::out_of_range) fails the whole table. Each distinct alias id is
    // resolved once per table.
    Task<std::vector<LocSitMusicMap>> createFromCsv(std::vector<CsvRow> rows, std::int64_t priority,
                                                    std::string variantName, AliasProductionCodeResolver resolver);

    // The rows of a table file: its copy with CRLF line ends is written to
    // `temporaryPath` (the caller chooses and owns it) and parsed. The file work runs on a
    // worker thread. Invalid UTF-8 fails with a FormatException
    // "Invalid UTF-8 sequence in line <n> of <file>"; file errors reach the caller.
    static Task<std::vector<CsvRow>> readTableFile(std::filesystem::path tableFile,
                                                   std::filesystem::path temporaryPath);

private:
    using ResolvedIds = std::unordered_map<std::int64_t, std::optional<std::string>>;

    void checkFieldIndexs(const CsvRow& header);
    static const CsvCell* cellAt(const CsvRow& row, std::optional<std::size_t> index);
    Task<std::optional<std::string>> productionCodeOf(const CsvRow& row, std::optional<std::size_t> codeIndex,
                                                      std::optional<std::size_t> secondCodeIndex,
                                                      std::optional<std::size_t> idIndex, ResolvedIds& resolved,
                                                      const AliasProductionCodeResolver& resolver);

    std::optional<std::size_t> m_locationAliasProductionCodeIndex;
    std::optional<std::size_t> m_locationProductionCodeIndex;
    std::optional<std::size_t> m_locationAliasIdIndex;
    std::optional<std::size_t> m_situationIndex;
    std::optional<std::size_t> m_musicAliasProductionCodeIndex;
    std::optional<std::size_t> m_musicProductionCodeIndex;
    std::optional<std::size_t> m_musicAliasIdIndex;
    std::optional<std::size_t> m_distanceIndex;
    std::optional<std::size_t> m_locationAliasNameIndex;
    std::optional<std::size_t> m_musicAliasNameIndex;
};

}  // namespace lw
