#pragma once

// The platform's standard directories (XDG on Linux) and the application path provider.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lw {

namespace AppPaths {
std::filesystem::path getTemporaryDirectory();
// The user's documents folder (XDG user directory "DOCUMENTS"): only the folder "Lorewell"
// that users open themselves goes there, none of the program's own files.
std::filesystem::path getApplicationDocumentsDirectory();
// None when the platform names no downloads folder.
std::optional<std::filesystem::path> getDownloadsDirectory();
// $XDG_DATA_HOME/lorewell (default ~/.local/share/lorewell).
std::filesystem::path getApplicationSupportDirectory();
// $XDG_CACHE_HOME/lorewell (default ~/.cache/lorewell).
std::filesystem::path getApplicationCacheDirectory();
// The database file's name and the names of the journal files SQLite keeps beside it.
std::vector<std::string> databaseFileNames(const std::string& path);
// $XDG_STATE_HOME/lorewell (default ~/.local/state/lorewell): what the program keeps of its
// runs, its logs and feedback screenshots.
std::filesystem::path getApplicationStateDirectory();
// Removes a database file and the journal files SQLite keeps beside it; absent files are
// no error. Here rather than in the vault, so that the shutdown path needs no storage code.
void removeDatabaseFiles(const std::string& path);
}  // namespace AppPaths

class LWIAppPathProvider {
public:
    virtual ~LWIAppPathProvider() = default;
    // Appends "Lorewell" unless it is the last component already; the result is normalised.
    virtual std::filesystem::path addLorewellToPath(const std::filesystem::path& directory) const = 0;
    // Repeated separators, "." and ".." resolved; an empty path stays empty.
    virtual std::filesystem::path normalizePath(const std::filesystem::path& path) const = 0;
};

// The one application path provider; creating a second one while it lives fails.
class LWAppPathProvider : public LWIAppPathProvider {
public:
    LWAppPathProvider();
    ~LWAppPathProvider() override;
    LWAppPathProvider(const LWAppPathProvider&) = delete;
    LWAppPathProvider& operator=(const LWAppPathProvider&) = delete;

    std::filesystem::path addLorewellToPath(const std::filesystem::path& directory) const override;
    std::filesystem::path normalizePath(const std::filesystem::path& path) const override;
};

}  // namespace lw
