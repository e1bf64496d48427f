#pragma once

// The user preset folder: the user's own presets as "<preset id>.lwpreset" documents,
// reached only by names relative to the folder. File system errors reach the caller.

#include <filesystem>
#include <string>

#include "runtime/task.h"

namespace lw {

class IUserPresetFileManager {
public:
    virtual ~IUserPresetFileManager() = default;

    virtual const std::filesystem::path& rootDirectory() const = 0;
    // Creates the file and missing parent folders; an existing file is kept as it is.
    virtual Task<std::filesystem::path> createFile(std::string name) = 0;
    // The file's path; nothing is created.
    virtual std::filesystem::path getFile(const std::string& name) const = 0;
    // True when anything exists at that name.
    virtual Task<bool> existsFile(std::string name) = 0;
    virtual Task<void> deleteFile(std::string name) = 0;
    // Creates missing parent folders and replaces the file's content as a whole: a write
    // that fails leaves the previous content readable.
    virtual Task<void> writeFile(std::string name, std::string text) = 0;
};

class UserPresetFileManager : public IUserPresetFileManager {
public:
    explicit UserPresetFileManager(std::filesystem::path folder);

    const std::filesystem::path& rootDirectory() const override { return m_folder; }
    Task<std::filesystem::path> createFile(std::string name) override;
    std::filesystem::path getFile(const std::string& name) const override;
    Task<bool> existsFile(std::string name) override;
    Task<void> deleteFile(std::string name) override;
    Task<void> writeFile(std::string name, std::string text) override;

private:
    std::filesystem::path m_folder;
};

}  // namespace lw
