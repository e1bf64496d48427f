#pragma once

// A content folder on the local disk for tests: every operation works at once on the
// folder given, so a test can look at the folder right after the call.

#include <filesystem>
#include <string>

#include "storage/asset_file_manager.h"

namespace lw::test {

class FolderAssetFileManager : public IAssetFileManager {
public:
    explicit FolderAssetFileManager(std::string root) : m_root(std::move(root)) {}

    std::string resourcesDirectoryPath() const override { return m_root; }
    Task<std::filesystem::path> getFile(std::string relativePath) override {
        co_return std::filesystem::path(m_root) / relativePath;
    }
    std::filesystem::path getDirectory(std::string relativePath) const override {
        return std::filesystem::path(m_root) / relativePath;
    }
    Task<bool> existsFile(std::string relativePath) override {
        co_return std::filesystem::exists(std::filesystem::path(m_root) / relativePath);
    }
    Task<void> remove(std::string relativePath, bool isRecursive) override {
        ++removals;
        const std::filesystem::path path = std::filesystem::path(m_root) / relativePath;
        if (isRecursive) {
            std::filesystem::remove_all(path);
        } else {
            std::filesystem::remove(path);
        }
        co_return;
    }

    int removals = 0;

private:
    std::string m_root;
};

}  // namespace lw::test
