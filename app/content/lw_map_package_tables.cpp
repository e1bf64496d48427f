/*
 * Picks the CSV tables out of a package and turns them into one list of music map entries. Tables
 * are read one after another, each through its own copy in a temporary folder, and their rows go
 * to the factory with the same priority, variant name and resolver. Results are gathered locally,
 * so an exception leaves the caller with no partial list.
 */
#include "content/lw_map_package_tables.h"

#include <QDir>
#include <QTemporaryDir>

#include <stdexcept>

#include "services/contracts.h"
#include "services/logger.h"
#include "services/uuid_value.h"

namespace lw::LWMapPackageTables {

std::vector<std::filesystem::path> csvFilesOf(const std::vector<std::filesystem::path>& packageFiles) {
    std::vector<std::filesystem::path> csvFiles;
    for (const std::filesystem::path& file : packageFiles) {
        const std::string name = file.filename().string();
        // The size check comes first because the subtraction is unsigned and would wrap for names
        // under four characters. A name of just ".csv" passes.
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".csv") == 0) {
            csvFiles.push_back(file);
        }
    }
    return csvFiles;
}

Task<std::vector<LocSitMusicMap>> processCsvFiles(LocSitMusicMapFactory& factory,
                                                  std::vector<std::filesystem::path> csvFiles, std::int64_t priority,
                                                  std::string variantName, AliasProductionCodeResolver resolver,
                                                  std::string readLine) {
    std::vector<LocSitMusicMap> entries;
    // The line-end copies never go beside the tables: a folder given for import is the
    // user's own, and a copy left there would be installed by the next import.
    const QTemporaryDir copies(QDir::tempPath() + "/lw_lwmap_XXXXXX");
    if (!copies.isValid()) {
        throw std::runtime_error("Cannot create a temporary folder for the lwmap tables: " +
                                 copies.errorString().toStdString());
    }
    const std::filesystem::path copyFolder = copies.path().toStdString();
    for (const std::filesystem::path& file : csvFiles) {
        // A fresh name for each table keeps copies apart even when tables from different folders
        // share a file name.
        const std::filesystem::path copy = copyFolder / UuidValue::generateTimeBased().text();
        std::vector<CsvRow> rows = co_await LocSitMusicMapFactory::readTableFile(file, copy);
        // The first row is not data, so two rows are the minimum; the count logged below includes
        // that first row.
        Contracts::require(rows.size() >= 2, "LWMap table has no data row: " + file.string());
        Logger::instance().info(LogModule::installer,
                                readLine + file.string() + ", Entries: " + std::to_string(rows.size()));
        // The rows are moved because they are done with, but the name and resolver are passed
        // unmoved, as the next table needs them too.
        std::vector<LocSitMusicMap> read =
            co_await factory.createFromCsv(std::move(rows), priority, variantName, resolver);
        entries.insert(entries.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    }
    co_return entries;
}

}  // namespace lw::LWMapPackageTables
