#pragma once

// Rewrites the user's older preset documents (format before version 2, aliases named by
// old integer ids) to version 2 with the translation from old alias id to production code
// that the database migration collected. Each document is replaced through a temporary
// file and a rename, so a failure never leaves a half-written document.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "runtime/task.h"

namespace lw {

struct UserPresetFileUpgradeResult {
    int upgraded = 0;
    int skipped = 0;
    int failed = 0;

    // "upgraded: U, skipped: S, failed: F".
    std::string toString() const;
    bool operator==(const UserPresetFileUpgradeResult& other) const = default;
};

class UserPresetFileUpgrader {
public:
    // Every ".lwpreset" file directly in the folder (extension in any letter case), in name
    // order. Never fails because of a single document.
    static Task<UserPresetFileUpgradeResult> upgradeDirectory(std::filesystem::path folder,
                                                              std::map<std::int64_t, std::string> translation);

    // Writes the text to a temporary file beside the file, flushed to disk, then renames it
    // over the file.
    static Task<void> _writeAtomically(std::filesystem::path file, std::string text);
};

}  // namespace lw
