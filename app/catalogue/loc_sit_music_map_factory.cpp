/*
 * Reads a music-map table file and turns its rows into entries. readTableFile checks the encoding,
 * writes a copy with Windows line ends and parses that copy; createFromCsv then locates the
 * columns by the header and builds one entry per usable row. Production codes come from the row
 * itself or, failing that, from a resolver asked by alias id. The column positions are members,
 * refilled for each table and read again after every suspension, so one factory must finish a
 * table before it starts the next.
 */
#include "catalogue/loc_sit_music_map_factory.h"

#include <QFile>
#include <QString>
#include <QtConcurrent>

#include <stdexcept>

#include "services/contracts.h"
#include "services/logger.h"
#include "services/lw_exceptions.h"
#include "services/util.h"

namespace lw {

namespace {

bool isAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Trimmed like any text of the program: white space of every script, not just ASCII.
std::string trimmedText(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isAsciiBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isAsciiBlank(text[end - 1])) {
        --end;
    }
    // White space outside ASCII consists of bytes from 0x80 up in UTF-8. If both ends are ASCII by
    // now nothing is left to trim, and the costlier trip through QString is needed only otherwise.
    // The test for an empty rest comes first because it has no end bytes to look at.
    if (begin < end &&
        (static_cast<unsigned char>(text[begin]) >= 0x80 || static_cast<unsigned char>(text[end - 1]) >= 0x80)) {
        return QString::fromStdString(text.substr(begin, end - begin)).trimmed().toStdString();
    }
    return text.substr(begin, end - begin);
}

std::string cellOrNull(const CsvCell* cell) { return cell ? LWMapCsv::cellText(*cell) : std::string("null"); }

// A missing column, a short row and a blank cell all give no name, so a name that is present is
// never empty.
std::optional<std::string> nameOf(const CsvCell* cell) {
    if (!cell) {
        return std::nullopt;
    }
    std::string name = trimmedText(LWMapCsv::cellText(*cell));
    return name.empty() ? std::nullopt : std::optional<std::string>(std::move(name));
}

// Builds the exception for the caller to throw and tells two cases apart: the header lacks the
// column, or the row is too short. Positions are counted from 1, so index 7 in a row of five cells
// reads "is cell 8, row 2 has 5 cells".
std::out_of_range missingCell(const char* column, std::optional<std::size_t> index, std::size_t rowNumber,
                              std::size_t cells, const std::string& variantName) {
    if (!index) {
        return std::out_of_range(std::string("Index out of range: the header has no column \"") + column +
                                 "\". VariantName: " + variantName);
    }
    return std::out_of_range(std::string("Index out of range: the column \"") + column + "\" is cell " +
                             std::to_string(*index + 1) + ", row " + std::to_string(rowNumber) + " has " +
                             std::to_string(cells) + " cells. VariantName: " + variantName);
}

QByteArray locSitMusicMapFactoryReadWhole(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Cannot open " + path.string() + ": " + file.errorString().toStdString());
    }
    return file.readAll();
}

// Kept outside the coroutine: the work items own their own copies of the paths.
QFuture<void> checkUtf8(const std::filesystem::path& tableFile) {
    return QtConcurrent::run([tableFile] {
        // The decoder knows only the line, so the path is added here. The exception then travels
        // in the future to whoever awaits it.
        try {
            LWMapCsv::decodeStrictUtf8(locSitMusicMapFactoryReadWhole(tableFile));
        } catch (const FormatException& error) {
            throw FormatException(error.message() + " of " + tableFile.string());
        }
    });
}

QFuture<std::vector<CsvRow>> parseCopy(const std::filesystem::path& copy) {
    return QtConcurrent::run([copy] { return LWMapCsv::parseBytes(locSitMusicMapFactoryReadWhole(copy)); });
}

}  // namespace

// Finds each column by exact, case-sensitive name; the first match wins and unknown columns are
// ignored. A missing column is not reported here: situation and distance fail at the first row
// that needs them, the others count as absent cells.
void LocSitMusicMapFactory::checkFieldIndexs(const CsvRow& header) {
    struct Column {
        const char* name;
        std::optional<std::size_t>* index;
    };
    const Column columns[] = {{"locationAliasProductionCode", &m_locationAliasProductionCodeIndex},
                              {"locationProductionCode", &m_locationProductionCodeIndex},
                              {"locationAliasId", &m_locationAliasIdIndex},
                              {"situation", &m_situationIndex},
                              {"musicAliasProductionCode", &m_musicAliasProductionCodeIndex},
                              {"musicProductionCode", &m_musicProductionCodeIndex},
                              {"musicAliasId", &m_musicAliasIdIndex},
                              {"distance", &m_distanceIndex},
                              {"locationAliasName", &m_locationAliasNameIndex},
                              {"musicAliasName", &m_musicAliasNameIndex}};
    for (const Column& column : columns) {
        // Positions from an earlier table must go, or a column missing from this header would be
        // read at its old place.
        column.index->reset();
        for (std::size_t i = 0; i < header.size(); ++i) {
            const auto* text = std::get_if<std::string>(&header[i]);
            if (text && *text == column.name) {
                *column.index = i;
                break;
            }
        }
    }
}

// Gives null both for a column the header lacks and for a row that ends before it. The pointer
// refers into the row, which must outlive its use.
const CsvCell* LocSitMusicMapFactory::cellAt(const CsvRow& row, std::optional<std::size_t> index) {
    if (!index || *index >= row.size()) {
        return nullptr;
    }
    return &row[*index];
}

// Tries the two code columns in order, then the alias id. A blank code cell counts as absent, so a
// table may fill one column on some rows and another on the rest.
Task<std::optional<std::string>> LocSitMusicMapFactory::productionCodeOf(
    const CsvRow& row, std::optional<std::size_t> codeIndex, std::optional<std::size_t> secondCodeIndex,
    std::optional<std::size_t> idIndex, ResolvedIds& resolved, const AliasProductionCodeResolver& resolver) {
    const std::optional<std::size_t> codeIndexes[] = {codeIndex, secondCodeIndex};
    for (const std::optional<std::size_t>& index : codeIndexes) {
        if (const CsvCell* cell = cellAt(row, index)) {
            std::string code = trimmedText(LWMapCsv::cellText(*cell));
            if (!code.empty()) {
                co_return code;
            }
        }
    }
    const CsvCell* idCell = cellAt(row, idIndex);
    // Only a cell read as an integer is an id. A quoted number is text and gives no code.
    const auto* id = idCell ? std::get_if<std::int64_t>(idCell) : nullptr;
    if (!id) {
        co_return std::nullopt;
    }
    // A table repeats its locations on many rows: one lookup per id, misses included.
    if (auto known = resolved.find(*id); known != resolved.end()) {
        co_return known->second;
    }
    const std::int64_t backendAliasId = *id;
    std::optional<std::string> code = co_await resolver(backendAliasId);
    // A lookup without result is stored as well, so an unknown id on a hundred rows asks the
    // resolver once. The same map serves locations and music.
    resolved.emplace(backendAliasId, code);
    co_return code;
}

Task<std::vector<LocSitMusicMap>> LocSitMusicMapFactory::createFromCsv(std::vector<CsvRow> rows, std::int64_t priority,
                                                                       std::string variantName,
                                                                       AliasProductionCodeResolver resolver) {
    const CsvRow noHeader;
    // A table without rows is given an empty header, which clears the positions; the call then
    // ends at the check for entries below.
    checkFieldIndexs(rows.empty() ? noHeader : rows.front());
    std::vector<LocSitMusicMap> entries;
    ResolvedIds resolved;
    bool tooFewColumns = false;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const CsvRow& row = rows[r];
        // A short row does not stop the loop but makes the whole table fail after it. An empty
        // line between rows is such a row, with its one empty cell.
        if (row.size() < 4) {
            tooFewColumns = true;
            continue;
        }
        const CsvCell* situationCell = cellAt(row, m_situationIndex);
        if (!situationCell) {
            // The number passed is that of the table row with the header as row 1, so the first
            // data row is 2. It can differ from the line in the file when quoted cells contain
            // line ends.
            throw missingCell("situation", m_situationIndex, r + 1, row.size(), variantName);
        }
        const CsvCell* distanceCell = cellAt(row, m_distanceIndex);
        if (!distanceCell) {
            throw missingCell("distance", m_distanceIndex, r + 1, row.size(), variantName);
        }
        std::optional<std::string> location =
            co_await productionCodeOf(row, m_locationAliasProductionCodeIndex, m_locationProductionCodeIndex,
                                      m_locationAliasIdIndex, resolved, resolver);
        std::optional<std::string> music = co_await productionCodeOf(
            row, m_musicAliasProductionCodeIndex, m_musicProductionCodeIndex, m_musicAliasIdIndex, resolved, resolver);
        // Both codes are required. Such a row is only logged and left out, and as this comes
        // before the type checks below, a wrong situation or distance in it does not fail the
        // table.
        if (!location || !music) {
            Logger::instance().warning(
                LogModule::installer,
                "LWMap row skipped - no production code column and the alias id cannot be resolved. LocationAliasId:" +
                    cellOrNull(cellAt(row, m_locationAliasIdIndex)) +
                    ", MusicAliasId:" + cellOrNull(cellAt(row, m_musicAliasIdIndex)) + ", VariantName:" + variantName);
            continue;
        }
        const auto* situation = std::get_if<std::string>(situationCell);
        // An unquoted situation that reads as a number, such as 12, is refused; written in quotes
        // it is text and accepted.
        if (!situation) {
            throw FormatException("Situation is not a text: " + LWMapCsv::cellText(*situationCell) +
                                  ". VariantName: " + variantName);
        }
        double distance = 0.0;
        // Whole distances arrive as integers and others as reals, so "3" and "3.0" both give 3.0.
        // A quoted number is text and is refused.
        if (const auto* integer = std::get_if<std::int64_t>(distanceCell)) {
            distance = static_cast<double>(*integer);
        } else if (const auto* real = std::get_if<double>(distanceCell)) {
            distance = *real;
        } else {
            throw FormatException("Value is not a valid number: " + LWMapCsv::cellText(*distanceCell));
        }
        LocSitMusicMap entry;
        entry.locationAliasProductionCode = std::move(*location);
        entry.situation = *situation;
        entry.musicAliasProductionCode = std::move(*music);
        entry.distance = distance;
        entry.locationAliasName = nameOf(cellAt(row, m_locationAliasNameIndex));
        entry.musicAliasName = nameOf(cellAt(row, m_musicAliasNameIndex));
        entry.priority = priority;
        entry.variantName = variantName;
        entries.push_back(std::move(entry));
    }
    // Checked before the column count, so a table made up only of short rows is reported as having
    // no entries. A single short row still fails a table whose other rows are good.
    Contracts::require(!entries.empty(), "LWMap file contains no parseable entries. VariantName: " + variantName);
    Contracts::require(!tooFewColumns, "At least one line contains too few columns. VariantName: " + variantName);
    co_return entries;
}

Task<std::vector<CsvRow>> LocSitMusicMapFactory::readTableFile(std::filesystem::path tableFile,
                                                               std::filesystem::path temporaryPath) {
    // The copy is checked again when it is read, but only the table itself can say in
    // which of its lines a broken byte sits.
    co_await whenFinished(checkUtf8(tableFile));
    // Awaited to its end before parsing starts, because the parser reads the file that this step
    // writes.
    co_await Util::convertToWindowsEOL(tableFile, temporaryPath);
    co_return co_await whenFinished(parseCopy(temporaryPath));
}

}  // namespace lw
