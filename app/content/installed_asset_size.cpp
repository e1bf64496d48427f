/*
 * Finds an installed variant's folder and sums the sizes of the files in it. `of` derives the
 * folder, starts one pool measurement per folder and keeps its future in a process-wide map, so
 * concurrent and later callers await the same result. The map has no lock, so `of`, `clearCache`
 * and `cachedCount` must stay on the event loop's thread; `measure` and `sumFiles` touch no shared
 * state and can run on the pool.
 */
#include "content/installed_asset_size.h"

#include <QFuture>
#include <QtConcurrent>

#include <map>
#include <system_error>

#include "catalogue/asset_stores.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

// Only the event loop's thread touches the cache; the measurements run on the pool.
std::map<fs::path, QFuture<std::optional<std::uint64_t>>>& cache() {
    static std::map<fs::path, QFuture<std::optional<std::uint64_t>>> entries;
    return entries;
}

// The sum of the regular files under an existing folder; none on the first failure.
std::optional<std::uint64_t> sumFiles(const fs::path& folder) {
    std::error_code error;
    std::uint64_t total = 0;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
    if (error) return std::nullopt;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) return std::nullopt;
        const fs::file_status status = it->symlink_status(error);
        if (error) return std::nullopt;
        if (!fs::is_regular_file(status)) continue;
        const std::uintmax_t size = it->file_size(error);
        if (error) return std::nullopt;
        total += size;
    }
    // An increment that fails turns the iterator into the end iterator, so the loop just stops;
    // without this check a partial sum would be returned as the total.
    if (error) return std::nullopt;
    return total;
}

}  // namespace

std::optional<fs::path> InstalledAssetSize::folderOf(const Alias& alias, const fs::path& contentFolder) {
    if (!alias.av()) return std::nullopt;
    const std::optional<UuidValue> id = alias.av()->uuid();
    if (!id) return std::nullopt;
    const bool isPrivate = !alias.av()->vornAssetVariantId().has_value();
    return contentFolder / PrivateAssets::assetDirectory(id->text(), isPrivate);
}

Task<std::optional<std::uint64_t>> InstalledAssetSize::of(Alias alias, fs::path contentFolder) {
    const std::optional<fs::path> folder = folderOf(alias, contentFolder);
    if (!folder) co_return std::nullopt;
    auto found = cache().find(*folder);
    if (found == cache().end()) {
        // Stored before the first suspension, so a second caller finds the future while the pool
        // still measures. A result of none is kept too: a folder missing now stays none until
        // clearCache.
        found = cache().emplace(*folder, QtConcurrent::run([path = *folder] { return measure(path); })).first;
    }
    // Named locals: g++ 12 mishandles temporaries inside a co_await.
    auto measuring = whenFinished(found->second);
    std::optional<std::uint64_t> size = co_await std::move(measuring);
    co_return size;
}

void InstalledAssetSize::clearCache() { cache().clear(); }

std::size_t InstalledAssetSize::cachedCount() { return cache().size(); }

std::optional<std::uint64_t> InstalledAssetSize::measure(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::nullopt;
    return sumFiles(folder);
}

std::optional<std::uint64_t> contentFolderBytes(const fs::path& folder) {
    std::error_code error;
    // A missing path is no error to `exists`, so it gives 0, while a query that fails gives none.
    if (!fs::exists(folder, error)) return error ? std::nullopt : std::optional<std::uint64_t>(0);
    return sumFiles(folder);
}

}  // namespace lw
