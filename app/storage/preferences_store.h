#pragma once

// The platform's preferences store on Linux: one JSON object in "preferences.json" in
// the application support directory, keys to booleans, integers, real numbers, texts and
// lists of texts.
//
// Every change rewrites the file through OwnFiles::replace: the new content goes to a temporary
// file that replaces the old one only once it is complete, so a write cut off half-way
// leaves the previous file as it was. A change that changes nothing writes nothing. All file work runs, one job after
// another in the order asked, on one worker thread shared by every store of the process; a change reads the file afresh
// and changes only its own key, so two stores over the same file (the application's and the developer tools') never
// undo each other's changes.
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
    // Some twenty short settings and the session snapshot need a few kilobytes. The file is
    // written compact, and no change writes it past this bound. A file that cannot be used
    // (larger than the bound or too large to write back with the load's carry-over mark, no
    // JSON object, one that cannot be opened or read at the load, anything but a regular
    // file) is not read but set aside, renamed beside itself, and the store starts empty; the
    // log says what was set aside and why. A read that fails during a run fails its change
    // and keeps the file: the failure may pass, and the file holds every other setting.
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    // The store in the application support directory.
    PreferencesFileStore();
    explicit PreferencesFileStore(std::filesystem::path file);

    const std::filesystem::path& file() const { return m_file; }

    // The kinds of value the store keeps: booleans, numbers, texts and lists of texts.
    static bool isStorable(const nlohmann::ordered_json& value);

    // The load's read of the whole object; an empty one when the file does not exist or was
    // set aside (which the log tells). A file that cannot be set aside, or one that cannot be
    // read for want of descriptors or memory, fails with PreferencesFileException.
    Task<nlohmann::ordered_json> readAtLoad();
    // A read during the run: as the load's, but a file that cannot be read stays where it is
    // and the read fails with PreferencesFileException.
    Task<nlohmann::ordered_json> readAll();
    // Reads the object, lets `edit` change it and writes it back, in one job: no other
    // change of the file comes between. Each gives whether the file was written (a change
    // that changes nothing writes nothing).
    Task<bool> change(std::function<void(nlohmann::ordered_json&)> edit);
    // The load's change, made before its read: a file that cannot be read is set aside as
    // the read would.
    Task<bool> changeAtLoad(std::function<void(nlohmann::ordered_json&)> edit);
    Task<bool> set(std::string key, nlohmann::ordered_json value);
    Task<bool> remove(std::string key);
    // Deletes the file when it exists.
    Task<void> deleteFile();

    // Tests: called on the worker after the first half of a new file has been written,
    // before it replaces the old one; throwing there stands for a write cut off.
    static void setWriteInterruptionForTesting(std::function<void()> interruption);

private:
    std::filesystem::path m_file;
};

// The store's older form, kept in the same file under prefixed keys: it is read and cleared
// inside one change of the file.
class LegacyPreferencesStore {
public:
    static constexpr const char* kKeyPrefix = "lw.";
    // Set once the legacy store has been carried over: from then on it is only cleared.
    static constexpr const char* kCarriedOverKey = "migrationCompleted";

    // Its keys (without the prefix) and values in the file's object.
    static std::map<std::string, nlohmann::ordered_json> valuesIn(const nlohmann::ordered_json& json);
    static void clearIn(nlohmann::ordered_json& json);
    // The load's change of the file: until the mark is set, each legacy value of a kind the
    // store keeps is copied to its key without the prefix, and the mark is set; then the
    // legacy keys are cleared.
    static void carryOverIn(nlohmann::ordered_json& json);
};

}  // namespace lw
