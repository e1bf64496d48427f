/*
 * Rebuilds the music map entries of privately installed maps from the csv files stored for them.
 * readAllPrivateEntries goes through the aliases, groups those of private maps by production code
 * and passes each group to readLWMap. That finds the map's tables, derives one priority from the
 * group's aliases and has m_factory turn each table into entries. The results are strung together
 * without merging, and a map that fails is reported and left out while the others go on.
 */
#include "content/private_lw_map_reader.h"

#include <QDir>

#include <algorithm>
#include <filesystem>

#include "catalogue/asset_stores.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/uuid_value.h"

namespace lw {

namespace {

namespace fs = std::filesystem;

// The aliases that share one production code. The asset comes from the first of them, so its
// variant name stands for the whole group in entries and log lines.
struct MapGroup {
    std::shared_ptr<const LocSitMusicMapAsset> asset;
    std::vector<Alias> aliases;
};

std::string privateLwMapReaderQuoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

PrivateLWMapReader::PrivateLWMapReader(std::shared_ptr<IAliasRepository> aliasRepository,
                                       std::shared_ptr<IAliasService> aliasService,
                                       std::shared_ptr<IAssetFileManager> fileManager)
    : m_aliasRepository(std::move(aliasRepository)),
      m_aliasService(std::move(aliasService)),
      m_fileManager(std::move(fileManager)) {}

Task<std::optional<std::string>> PrivateLWMapReader::resolveAliasProductionCode(std::int64_t backendAliasId) {
    co_return co_await m_aliasService->resolveAliasProductionCode(backendAliasId);
}

// Captures the service's shared pointer rather than `this`, so a resolver stays usable even after
// the reader is gone.
AliasProductionCodeResolver PrivateLWMapReader::resolver() {
    return [service = m_aliasService](std::int64_t id) { return service->resolveAliasProductionCode(id); };
}

Task<std::vector<LocSitMusicMap>> PrivateLWMapReader::readAllPrivateEntries(
    std::set<std::string> excludeProductionCodes) {
    std::vector<MapGroup> groups;
    for (const Alias& alias : co_await m_aliasRepository->getAllAliases()) {
        // The cast gives null for an alias of another asset type. Maps with a vornAssetVariantId
        // are passed over as well, as are those the caller excludes.
        auto map = std::dynamic_pointer_cast<const LocSitMusicMapAsset>(alias.av());
        if (!map || map->vornAssetVariantId() || excludeProductionCodes.count(map->productionCode()) > 0) {
            continue;
        }
        // A search through a vector keeps the groups in the order their first alias appeared:
        // codes A, B, A give group A with two aliases, then B with one.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const MapGroup& candidate) {
            return candidate.asset->productionCode() == map->productionCode();
        });
        if (group == groups.end()) {
            groups.push_back({map, {}});
            // push_back may move the vector's storage, so the iterator is taken anew.
            group = groups.end() - 1;
        }
        group->aliases.push_back(alias);
    }

    std::vector<LocSitMusicMap> entries;
    for (const MapGroup& group : groups) {
        // One try for each map. readLWMap hands over its entries only once all tables are read, so
        // a map that fails halfway adds none.
        try {
            std::vector<LocSitMusicMap> read = co_await readLWMap(*group.asset, group.aliases);
            entries.insert(entries.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
        } catch (...) {
            LWExceptionHandler::instance().reportError(
                Error(std::current_exception()),
                "Could not read private lwmap " + privateLwMapReaderQuoted(group.asset->variantName()));
        }
    }
    co_return entries;
}

Task<std::vector<LocSitMusicMap>> PrivateLWMapReader::readLWMap(const LocSitMusicMapAsset& asset,
                                                                const std::vector<Alias>& aliases) {
    const fs::path folder = m_fileManager->getDirectory(PrivateAssets::assetDirectory(asset.productionCode(), true));
    std::error_code error;
    // With the error_code form, a folder that is missing or cannot be examined gives a warning and
    // no entries instead of an exception.
    if (!fs::is_directory(folder, error)) {
        Logger::instance().warning(LogModule::installer, "Private lwmap " +
                                                             privateLwMapReaderQuoted(asset.variantName()) +
                                                             " has no stored csv directory: " + folder.string());
        co_return std::vector<LocSitMusicMap>{};
    }
    std::vector<fs::path> tables;
    // Subfolders are searched too. This form throws when listing fails, which the caller's catch
    // reports for this map alone.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The size check comes first because `size() - 4` would wrap around for a shorter name.
        // The comparison is case-sensitive, so "a.CSV" is not taken.
        if (entry.is_regular_file() && name.size() >= 4 && name.compare(name.size() - 4, 4, ".csv") == 0) {
            tables.push_back(entry.path());
        }
    }
    if (tables.empty()) {
        Logger::instance().warning(LogModule::installer, "Private lwmap " +
                                                             privateLwMapReaderQuoted(asset.variantName()) +
                                                             " has no stored csv files: " + folder.string());
        co_return std::vector<LocSitMusicMap>{};
    }
    // The file system lists a folder in no fixed order; a fixed order keeps the merge's
    // input, and so its winners among equal entries, the same from one run to the next.
    std::sort(tables.begin(), tables.end());

    // The highest priority among the aliases applies to every entry of the map. The first value
    // replaces the initial 0 instead of being compared with it: -5 and -2 would give -2, not 0.
    // Without aliases it stays 0.
    std::int64_t priority = 0;
    bool first = true;
    for (const Alias& alias : aliases) {
        const std::int64_t aliasPriority = LWAliasTagGetter(alias.model().tagItemList()).getLWMapPriority(false);
        priority = first ? aliasPriority : std::max(priority, aliasPriority);
        first = false;
    }

    std::vector<LocSitMusicMap> entries;
    for (const fs::path& table : tables) {
        // A fresh UUID in the name gives each table its own temporary copy, so that reads do not
        // collide.
        const fs::path copy = fs::path(QDir::tempPath().toStdString()) /
                              ("lw_private_lwmap_" + UuidValue::generateTimeBased().text() + ".csv");
        // The exception is held back until the copy has been removed, so the file goes on success
        // and failure alike. Rethrowing then drops the entries gathered from earlier tables.
        std::exception_ptr failure;
        std::vector<LocSitMusicMap> read;
        try {
            std::vector<CsvRow> rows = co_await LocSitMusicMapFactory::readTableFile(table, copy);
            read = co_await m_factory.createFromCsv(std::move(rows), priority, asset.variantName(), resolver());
        } catch (...) {
            failure = std::current_exception();
        }
        // The outcome is ignored: there may be no copy if reading failed early, and a leftover
        // must not cost the entries.
        fs::remove(copy, error);
        if (failure) {
            std::rethrow_exception(failure);
        }
        entries.insert(entries.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    }
    Logger::instance().info(LogModule::installer, "Read private lwmap " +
                                                      privateLwMapReaderQuoted(asset.variantName()) +
                                                      " (prio:" + std::to_string(priority) +
                                                      ", entries:" + std::to_string(entries.size()) + ") from disk");
    co_return entries;
}

}  // namespace lw
