#pragma once

// The size that an installed asset's files take on disk, measured on the worker pool once
// per folder and kept until the cache is cleared, so a list of many rows measures each
// folder once; and the sum of a whole folder, for the content folder's total.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "catalogue/alias_model.h"
#include "runtime/task.h"

namespace lw {

class InstalledAssetSize {
public:
    // The installed folder of the alias's variant under `contentFolder`: "private/<uuid>"
    // for a privately imported variant, "<uuid>" otherwise; none without a variant or id.
    static std::optional<std::filesystem::path> folderOf(const Alias& alias,
                                                         const std::filesystem::path& contentFolder);
    // The bytes of all files under the alias's folder; none when it has no folder or the
    // folder is missing. Callers of the same folder share one measurement.
    static Task<std::optional<std::uint64_t>> of(Alias alias, std::filesystem::path contentFolder);
    static void clearCache();
    // Measurements started since the last clearing (for tests).
    static std::size_t cachedCount();

    // Blocking: the sum of the lengths of the regular files under `folder`, links not
    // followed and adding nothing; none when the folder is missing or cannot be read.
    static std::optional<std::uint64_t> measure(const std::filesystem::path& folder);
};

// The content folder's total for the content library: 0 for a missing folder, none when
// listing it or reading a length fails. Blocking.
std::optional<std::uint64_t> contentFolderBytes(const std::filesystem::path& folder);

}  // namespace lw
