/*
 * Lists directories, tests and normalises paths, and finds the folder that relative resource paths
 * start from. The constructor fills the App and Working slots of one directory array,
 * setResourcesDirectory fills the Custom slot, and m_selectedType picks the slot
 * getResourceAbsolutePath joins a relative path to before passing it through resolve.
 * Normalisation is purely textual, so a path need not exist to be resolved. Filesystem queries
 * pass a std::error_code, whose failures become an empty or false result.
 */
#include "foundation/vyx_filesystem_handler.h"

#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/vyx_string_conversion.h"

namespace fs = std::filesystem;

namespace Vyx::Cre {

namespace {

std::string::size_type lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string afterLastSeparator(const std::string& path) {
    const auto separator = lastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Adds a slash only where one is missing: "/" and "a" give "/a", not "//a". An empty directory
// gives the bare name, which stays relative.
std::string appendPathComponent(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

// Byte-wise ASCII folding: names in other scripts still sort stably by their bytes.
bool lessIgnoringCase(const std::string& a, const std::string& b) {
    // Not std::tolower: the C library's follows the desktop's locale.
    const auto fold = [](unsigned char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                   [&](char x, char y) { return fold(x) < fold(y); });
    if (less) return true;
    const bool greater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                      [&](char x, char y) { return fold(x) < fold(y); });
    // Names that fold to the same text are ordered by their raw bytes, so "B" (66) comes before
    // "b" (98). Without this tie-break the two would count as equivalent and std::sort could leave
    // them in either order.
    return !greater && a < b;
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd record {};
    struct passwd* result = nullptr;
    char buffer[4096];
    // The record's strings live in the local buffer, so pw_dir must be copied into the returned
    // string before this function ends.
    if (getpwuid_r(getuid(), &record, buffer, sizeof(buffer), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

bool isDirectory(const fs::path& path) {
    // With the error code, a missing or unreadable path counts as no directory instead of
    // throwing. Symbolic links are followed.
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace

VyxFilesystemEntry::VyxFilesystemEntry(const std::string& path, bool isDirectory)
    : m_path(path), m_isDirectory(isDirectory) {}

VyxFilesystemEntry::VyxFilesystemEntry(const std::wstring& path, bool isDirectory)
    : m_path(convertToUtf8(path)), m_isDirectory(isDirectory) {}

const std::string& VyxFilesystemEntry::getDirectoryPath() const {
    if (!m_directoryPath) {
        const auto separator = lastSeparator(m_path);
        m_directoryPath = separator == std::string::npos ? m_path : m_path.substr(0, separator);
    }
    return *m_directoryPath;
}

const std::string& VyxFilesystemEntry::getDirectoryName() const {
    // Works on the directory part, not the whole path: "/a/b/c.txt" first gives "/a/b", then "b".
    if (!m_directoryName) m_directoryName = afterLastSeparator(getDirectoryPath());
    return *m_directoryName;
}

const std::string& VyxFilesystemEntry::getFileName() const {
    if (!m_fileName) m_fileName = afterLastSeparator(m_path);
    return *m_fileName;
}

void VyxFilesystemHandler::setResourcesDirectory(const std::string& directory) {
    m_resourcesDirectories[ResourcesDirectoryCustom] = directory;
    m_selectedType = ResourcesDirectoryCustom;
}

std::string VyxFilesystemHandler::getResourceAbsolutePath(const std::string& path) {
    if (!pathIsRelative(path)) return path;
    // The selected type indexes a three-element array, so a value outside the enumerators gives an
    // empty base instead of reading past it.
    const bool known = m_selectedType >= ResourcesDirectoryCustom && m_selectedType <= ResourcesDirectoryWorking;
    const std::string base = known ? m_resourcesDirectories[m_selectedType] : std::string();
    if (path.empty()) return base;
    return resolve(base + "/" + path);
}

std::string VyxFilesystemHandler::getFileName(const std::string& path, bool withExtension) {
    const auto separator = path.rfind('/');
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    if (withExtension) return name;
    const auto dot = name.rfind('.');
    // Only the last extension goes: "a.tar.gz" becomes "a.tar".
    return dot == std::string::npos ? name : name.substr(0, dot);
}

VyxFilesystemHandlerLinux::VyxFilesystemHandlerLinux() {
    m_resourcesDirectories[ResourcesDirectoryApp] = findAppResourcesDirectory();
    std::error_code error;
    m_resourcesDirectories[ResourcesDirectoryWorking] = fs::current_path(error).string();
}

std::string VyxFilesystemHandlerLinux::findAppResourcesDirectory() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return fs::current_path(error).string();
    const fs::path executableDirectory = executable.parent_path();

    // The order of the candidates is their priority. An executable in /opt/x/bin yields
    // /opt/x/share/lorewell first, ahead of every XDG entry.
    std::vector<fs::path> candidates{(executableDirectory / ".." / "share" / "lorewell").lexically_normal()};
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string searchPath = dataDirs && *dataDirs ? dataDirs : "/usr/local/share/:/usr/share/";
    for (const std::string& directory : split(searchPath, ':')) {
        // Relative entries are invalid in the XDG rules and are ignored.
        if (!directory.empty() && directory.front() == '/') candidates.push_back(fs::path(directory) / "lorewell");
    }
    for (const fs::path& candidate : candidates) {
        if (isDirectory(candidate)) return candidate.lexically_normal().string();
    }
    return executableDirectory.string();
}

std::vector<VyxFilesystemEntry> VyxFilesystemHandlerLinux::getDirectoryEntries(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator iterator(directory, error);
    if (error) return {};
    for (const fs::directory_entry& item : iterator) {
        names.push_back(item.path().filename().string());
    }
    // Sorting the bare names, before the directory is prepended, keeps the comparison to the part
    // that differs.
    std::sort(names.begin(), names.end(), lessIgnoringCase);

    std::vector<VyxFilesystemEntry> entries;
    entries.reserve(names.size());
    for (const std::string& name : names) {
        const std::string path = appendPathComponent(directory, name);
        entries.emplace_back(path, isDirectory(path));
    }
    return entries;
}

bool VyxFilesystemHandlerLinux::tryGetDirectoryEntry(const std::string& directory, const std::string& name,
                                                     VyxFilesystemEntry& entry) {
    const std::string path = appendPathComponent(directory, name);
    std::error_code error;
    // One status query answers both whether the name exists and whether it is a directory. It
    // follows links, so a link whose target is gone counts as absent.
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return false;
    entry = VyxFilesystemEntry(path, fs::is_directory(status));
    return true;
}

bool VyxFilesystemHandlerLinux::fileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::exists(path, error);
}

bool VyxFilesystemHandlerLinux::pathIsRelative(const std::string& path) { return path.empty() || path.front() != '/'; }

std::string VyxFilesystemHandlerLinux::resolve(const std::string& path) {
    if (path.empty()) return path;
    std::string expanded = path;
    // Only "~" and "~/..." are expanded; "~name/x" keeps its tilde. substr(1) keeps the slash, so
    // "~/a" with home /home/u becomes "/home/u/a".
    if (path == "~" || path.rfind("~/", 0) == 0) expanded = homeDirectory() + path.substr(1);

    // Collapses "." and ".." without consulting the disk: "/a/b/../c/" becomes "/a/c/", and the
    // loop below makes it "/a/c". The size test there keeps the root "/" from becoming empty.
    std::string normal = fs::path(expanded).lexically_normal().string();
    // A standardised path names a directory without its trailing separator.
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

}  // namespace Vyx::Cre
