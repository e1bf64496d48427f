#pragma once

// The application's folders as file managers: each resolves names relative to its own
// root folder, fixed at creation, and offers the few file operations the rest of the
// system uses. Disk work (copies, recursive deletes) runs on Qt's worker pool, never on
// the event thread; the tasks resume on the event thread. File-system errors reach the
// caller unchanged. Names are not checked against leaving the root: every caller passes
// names the system built itself (variant UUIDs, content hashes, preset ids).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/task.h"
#include "storage/asset_file_manager.h"

namespace lw {

class IFileManager {
public:
    virtual ~IFileManager() = default;
    // Nothing is checked or created.
    virtual Task<std::filesystem::path> getFile(std::string relativePath) = 0;
    virtual std::filesystem::path getDirectory(std::string relativePath) const = 0;
    // True for a file as well as a folder; the empty path names the root.
    virtual Task<bool> existsFile(std::string relativePath) = 0;
    // Creates the file and missing parent folders; an existing file is kept.
    virtual Task<std::filesystem::path> createFile(std::string relativePath) = 0;
    virtual Task<void> createDirectory(std::string relativePath) = 0;
    // Without `isRecursive` only a plain file can be deleted; deleting nothing fails.
    virtual Task<void> remove(std::string relativePath, bool isRecursive) = 0;
};

class BaseFileManager : public virtual IFileManager {
public:
    explicit BaseFileManager(std::filesystem::path root) : m_root(std::move(root)) {}

    const std::filesystem::path& rootDirectory() const { return m_root; }
    Task<std::filesystem::path> getFile(std::string relativePath) override;
    std::filesystem::path getDirectory(std::string relativePath) const override;
    Task<bool> existsFile(std::string relativePath) override;
    Task<std::filesystem::path> createFile(std::string relativePath) override;
    Task<void> createDirectory(std::string relativePath) override;
    Task<void> remove(std::string relativePath, bool isRecursive) override;

protected:
    std::filesystem::path resolve(const std::string& relativePath) const;

private:
    std::filesystem::path m_root;
};

// The content folder: one folder per installed variant, named by its UUID; private
// variants inside "private".
class AssetFileManager : public BaseFileManager, public IAssetFileManager {
public:
    explicit AssetFileManager(std::filesystem::path root) : BaseFileManager(std::move(root)) {}

    std::string resourcesDirectoryPath() const override { return rootDirectory().string(); }
    Task<std::filesystem::path> getFile(std::string relativePath) override {
        return BaseFileManager::getFile(std::move(relativePath));
    }
    std::filesystem::path getDirectory(std::string relativePath) const override {
        return BaseFileManager::getDirectory(std::move(relativePath));
    }
    Task<bool> existsFile(std::string relativePath) override {
        return BaseFileManager::existsFile(std::move(relativePath));
    }
    Task<void> remove(std::string relativePath, bool isRecursive) override {
        return BaseFileManager::remove(std::move(relativePath), isRecursive);
    }

    // Replaces the variant folder of `code` (inside "private" when `isPrivate`) by copies
    // of the package's files; descriptors (.lwasset, .lwalias, .lwaliases) stay behind.
    //
    // The copies go to a staging folder beside the target first and take the target's
    // place by a rename, so a copy that fails half-way leaves the old folder (or none)
    // rather than a variant folder with part of the files.
    virtual Task<void> store(std::vector<std::filesystem::path> packageFiles, std::string code, bool isPrivate);

    // Removes the staging folders that stores cut off before their rename (a crash, a kill)
    // left in `folder`: a folder under a staging name that holds nothing but regular files of
    // one link, as a store's copies are. Anything else under such a name stays. Gives the
    // folders removed. Call it where no store can be under way.
    static std::vector<std::filesystem::path> removeLeftoverStaging(const std::filesystem::path& folder);
    // The same in the content folder and its "private" folder, on the worker pool.
    Task<std::vector<std::filesystem::path>> removeLeftoverStaging();
};

class IDownloadFileManager : public virtual IFileManager {};
class ILocalInstallFileManager : public virtual IFileManager {};
class IFeedbackFileManager : public virtual IFileManager {
public:
    virtual Task<std::filesystem::path> storeScreenshot(std::string name, std::vector<std::uint8_t> bytes) = 0;
};

class DownloadFileManager : public BaseFileManager, public IDownloadFileManager {
public:
    using BaseFileManager::BaseFileManager;
};

class LocalInstallFileManager : public BaseFileManager, public ILocalInstallFileManager {
public:
    using BaseFileManager::BaseFileManager;
};

class FeedbackFileManager : public BaseFileManager, public IFeedbackFileManager {
public:
    using BaseFileManager::BaseFileManager;
    // Writes Lorewell/feedbacks/<name>.png below the feedback folder.
    Task<std::filesystem::path> storeScreenshot(std::string name, std::vector<std::uint8_t> bytes) override;
};

}  // namespace lw
