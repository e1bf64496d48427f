/*
 * Works out the directories the program uses and normalises paths given to it. Data, cache and
 * state folders come from XDG environment variables, with a default below the home directory,
 * while documents, downloads and temporary folders come from Qt. The lookups here only compute
 * paths and create no directory, so a returned path may not exist yet. The path provider works on
 * text alone and allows one living instance, tracked by a static flag.
 */
#include "services/app_paths.h"

#include <QDir>
#include <QStandardPaths>

#include <cstdlib>
#include <stdexcept>

namespace lw {

namespace {

constexpr const char* kApplicationFolder = "lorewell";

std::filesystem::path homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    return QDir::homePath().toStdString();
}

std::filesystem::path xdgDirectory(const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    // The XDG rules ignore relative paths.
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    // Reached when the variable is unset, empty or relative: XDG_CACHE_HOME set to "cache" still
    // gives ~/.cache.
    return homeDirectory() / fallbackBelowHome;
}

bool& providerExists() {
    static bool exists = false;
    return exists;
}

}  // namespace

std::filesystem::path AppPaths::getTemporaryDirectory() { return QDir::tempPath().toStdString(); }

std::filesystem::path AppPaths::getApplicationDocumentsDirectory() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) {
        throw std::runtime_error("The documents directory is not known");
    }
    return documents.toStdString();
}

std::optional<std::filesystem::path> AppPaths::getDownloadsDirectory() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty()) {
        return std::nullopt;
    }
    return downloads.toStdString();
}

std::filesystem::path AppPaths::getApplicationSupportDirectory() {
    return xdgDirectory("XDG_DATA_HOME", ".local/share") / kApplicationFolder;
}

std::filesystem::path AppPaths::getApplicationCacheDirectory() {
    return xdgDirectory("XDG_CACHE_HOME", ".cache") / kApplicationFolder;
}

std::vector<std::string> AppPaths::databaseFileNames(const std::string& path) {
    return {path, path + "-journal", path + "-wal", path + "-shm"};
}

std::filesystem::path AppPaths::getApplicationStateDirectory() {
    return xdgDirectory("XDG_STATE_HOME", ".local/state") / kApplicationFolder;
}

void AppPaths::removeDatabaseFiles(const std::string& path) {
    // With an error code the removal does not throw for a file that is missing or cannot be
    // deleted, so the loop goes on to the others.
    std::error_code ignored;
    for (const std::string& name : databaseFileNames(path)) {
        std::filesystem::remove(name, ignored);
    }
}

LWAppPathProvider::LWAppPathProvider() {
    // A throwing constructor runs no destructor, so a refused second provider leaves the first
    // one's flag set.
    if (providerExists()) {
        throw std::logic_error("LWAppPathProvider already exists");
    }
    providerExists() = true;
}

LWAppPathProvider::~LWAppPathProvider() { providerExists() = false; }

std::filesystem::path LWAppPathProvider::addLorewellToPath(const std::filesystem::path& directory) const {
    std::filesystem::path normalised = normalizePath(directory);
    std::filesystem::path last =
        normalised.has_filename() ? normalised.filename() : normalised.parent_path().filename();
    // The comparison is case-sensitive: /data/Lorewell/ comes back as /data/Lorewell, but
    // /data/lorewell becomes /data/lorewell/Lorewell.
    if (last == "Lorewell") {
        return normalised;
    }
    return normalizePath(normalised / "Lorewell");
}

std::filesystem::path LWAppPathProvider::normalizePath(const std::filesystem::path& path) const {
    if (path.empty()) {
        return path;
    }
    // This looks at the text, not the disk: a/link/.. becomes a even if link is a symbolic link.
    std::filesystem::path normal = path.lexically_normal();
    // "a/b/" normalises to "a/b/"; drop the trailing separator like the other forms.
    std::string text = normal.string();
    // The size check keeps the root "/" from shrinking to an empty path.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

}  // namespace lw
