#pragma once

// The content folder: the one folder that holds every installed variant's folder (public
// variants directly, private ones inside "private"). The engine reads its resources from
// it and the catalogue deletes variant folders in it. Paths given to it are relative to
// that folder.

#include <filesystem>
#include <string>

#include "runtime/task.h"

namespace lw {

class IAssetFileManager {
public:
    virtual ~IAssetFileManager() = default;
    // The content folder itself; the engine's resources directory.
    virtual std::string resourcesDirectoryPath() const = 0;
    // The file at that relative path.
    virtual Task<std::filesystem::path> getFile(std::string relativePath) = 0;
    // The folder at that relative path; it is not created.
    virtual std::filesystem::path getDirectory(std::string relativePath) const = 0;
    // Whether a file or folder exists at that relative path.
    virtual Task<bool> existsFile(std::string relativePath) = 0;
    // Deletes what is at that relative path, with all its content when `isRecursive`.
    virtual Task<void> remove(std::string relativePath, bool isRecursive) = 0;
};

}  // namespace lw
