#pragma once

// The platform's preferences store on Linux: one JSON object in "preferences.json" in
// the application support directory, keys to booleans, integers, real numbers, texts and
// lists of texts.
//
// Every change rewrites the file through OwnFiles::replace: the new content goes to a temporary
// file that replaces the old one only once it is complete, so a write cut off half-way
// leaves the previous file as it was. All file work runs, one job after another in the
// order asked, on one worker thread shared by every store of the process; a change reads
// the file afresh and changes only its own key, so two stores over the same file (the
// application's and the developer tools') never undo each other's changes.
//
// The legacy store is a view of the same file: the keys that carry its prefix "lw.".

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/task.h"
#include "services/lw_exceptions.h"

namespace lw {

class PreferencesFileException : public LWException {
public:
    explicit PreferencesFileException(std::string message) : LWException(std::move(message)) {}
};

class PreferencesFileStore {
public:
    static constexpr const char* kFileName = "preferences.json";
    // Some twenty short settings and the session snapshot need a few kilobytes. A larger
    // file (or anything but a regular file) is not read but set aside, renamed beside
    // itself, and the store starts empty; no change writes a file past it.
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    // The store in the application support directory.
    PreferencesFileStore();
    explicit PreferencesFileStore(std::filesystem::path file);

    const std::filesystem::path& file() const { return m_file; }

    // The whole object; an empty one when the file does not exist or was set aside (which
    // the log tells). A file that is not a JSON object fails with PreferencesFileException.
    Task<nlohmann::ordered_json> readAll();
    Task<void> set(std::string key, nlohmann::ordered_json value);
    Task<void> remove(std::string key);
    // Removes every key that starts with `prefix`, in one write.
    Task<void> removeWithPrefix(std::string prefix);
    // Deletes the file when it exists.
    Task<void> deleteFile();

    // Tests: called on the worker after the first half of a new file has been written,
    // before it replaces the old one; throwing there stands for a write cut off.
    static void setWriteInterruptionForTesting(std::function<void()> interruption);

private:
    std::filesystem::path m_file;
};

// The store's older form, kept in the same file under prefixed keys.
class LegacyPreferencesStore {
public:
    static constexpr const char* kKeyPrefix = "lw.";

    explicit LegacyPreferencesStore(PreferencesFileStore store) : m_store(std::move(store)) {}

    // Its keys (without the prefix) and values, read afresh from the file.
    Task<std::map<std::string, nlohmann::ordered_json>> reload();
    Task<void> clear();

private:
    PreferencesFileStore m_store;
};

}  // namespace lw
