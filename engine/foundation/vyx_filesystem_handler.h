#pragma once

// The engine's view of the filesystem: where its resources live and how paths are
// listed, tested and normalised. The directories are written only by
// setResourcesDirectory, which the application calls before it loads content; every
// other operation only reads them and may run on any engine thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Vyx::Cre {

// One entry of a directory. The derived parts of the path are computed on first
// request and kept; an entry is used by one thread at a time.
class VyxFilesystemEntry {
public:
    VyxFilesystemEntry() = default;
    VyxFilesystemEntry(const std::string& path, bool isDirectory);
    // Wide text is UTF-16; malformed text throws std::range_error as convertToUtf8 does.
    VyxFilesystemEntry(const std::wstring& path, bool isDirectory);

    const std::string& getPath() const { return m_path; }
    bool isDirectory() const { return m_isDirectory; }
    // "/" and "\\" both separate; a part without separator is returned whole.
    const std::string& getDirectoryPath() const;
    const std::string& getDirectoryName() const;
    const std::string& getFileName() const;

private:
    std::string m_path;
    mutable std::optional<std::string> m_directoryPath;
    mutable std::optional<std::string> m_directoryName;
    mutable std::optional<std::string> m_fileName;
    bool m_isDirectory = false;
};

class VyxFilesystemHandler {
public:
    enum ResourcesDirectoryType : int32_t {
        ResourcesDirectoryCustom = 0,
        ResourcesDirectoryApp = 1,
        ResourcesDirectoryWorking = 2,
    };

    virtual ~VyxFilesystemHandler() = default;

    // Sorted by name, ignoring case; empty for a missing or unreadable directory.
    virtual std::vector<VyxFilesystemEntry> getDirectoryEntries(const std::string& directory) = 0;
    // Fills the entry and returns true when the name exists in the directory;
    // otherwise leaves the entry unchanged.
    virtual bool tryGetDirectoryEntry(const std::string& directory, const std::string& name,
                                      VyxFilesystemEntry& entry) = 0;
    virtual bool fileExists(const std::string& path) = 0;
    virtual bool pathIsRelative(const std::string& path) = 0;
    // Tilde expansion followed by normalisation.
    virtual std::string resolve(const std::string& path) = 0;

    static std::string getPathSeparator() { return "/"; }
    const std::string& getAppResourcesDirectoryPath() const { return m_resourcesDirectories[ResourcesDirectoryApp]; }
    const std::string& getAppWorkingDirectoryPath() const { return m_resourcesDirectories[ResourcesDirectoryWorking]; }
    // Stores the directory as the custom one and selects it.
    void setResourcesDirectory(const std::string& directory);
    void setResourcesDirectory(ResourcesDirectoryType type) { m_selectedType = type; }
    ResourcesDirectoryType getSelectedResourcesDirectoryType() const { return m_selectedType; }

    // Absolute paths are returned unchanged; relative ones are resolved against the
    // selected resources directory, and the empty path gives that directory as it is.
    std::string getResourceAbsolutePath(const std::string& path);
    static std::string getFileName(const std::string& path, bool withExtension);

protected:
    std::string m_resourcesDirectories[3];
    ResourcesDirectoryType m_selectedType = ResourcesDirectoryApp;
};

// std::filesystem with the XDG base directories. The application's resources are the
// first "lorewell" folder of an installed layout (<executable>/../share, then the
// XDG data directories), else the executable's own directory; the working directory
// is the process's current directory at construction.
class VyxFilesystemHandlerLinux : public VyxFilesystemHandler {
public:
    VyxFilesystemHandlerLinux();

    std::vector<VyxFilesystemEntry> getDirectoryEntries(const std::string& directory) override;
    bool tryGetDirectoryEntry(const std::string& directory, const std::string& name,
                              VyxFilesystemEntry& entry) override;
    bool fileExists(const std::string& path) override;
    bool pathIsRelative(const std::string& path) override;
    std::string resolve(const std::string& path) override;

    static std::string findAppResourcesDirectory();
};

}  // namespace Vyx::Cre
