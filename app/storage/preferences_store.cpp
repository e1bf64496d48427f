#include "storage/preferences_store.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>

#include "services/app_paths.h"
#include "services/json_document.h"
#include "services/logger.h"
#include "services/own_files.h"
#include "services/state_file.h"

namespace lw {

namespace {

// One thread, so file jobs run strictly in the order they were queued.
QThreadPool& fileQueue() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool();
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

std::mutex& interruptionMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& interruptionSlot() {
    static std::function<void()> interruption;
    return interruption;
}

// The file's object, and a note for the log when the file was set aside.
struct FileRead {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    std::optional<std::string> setAside;
};

// The form every write gives the file. Compact: the size of what was read bounds what is
// written back (pretty-printed, deep lists and long flat ones grow several times over).
std::string writtenForm(const nlohmann::ordered_json& json) { return json.dump(); }

// A file the program cannot use is renamed beside itself, never deleted: the user keeps its
// bytes, the next start does not meet it again, and this one goes on with default settings.
FileRead setAside(const std::filesystem::path& file, const std::string& reason) {
    const std::optional<std::filesystem::path> aside = setStateFileAside(file);
    if (!aside) {
        throw PreferencesFileException("The preferences file " + file.string() + " could not be set aside (" + reason +
                                       ")");
    }
    FileRead result;
    result.setAside = "The preferences file " + file.string() + " was set aside as " + aside->string() + " (" + reason +
                      "); starting with default settings";
    return result;
}

// Failures of the process rather than of the file (out of descriptors or memory): they pass,
// and the file reads again as it is.
bool failedInTheProcess(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

// What is read must write back as the load's carry-over leaves it. That change adds at most
// the mark (a legacy value replaces its own key and a longer entry goes), so only a file near
// the bound is carried over on a copy to be measured.
bool writesBack(const nlohmann::ordered_json& json) {
    const std::size_t size = writtenForm(json).size();
    // Beside the braces: the mark's member, and a comma before it when the object holds others.
    const std::size_t markRoom =
        json.contains(LegacyPreferencesStore::kCarriedOverKey)
            ? 0
            : writtenForm(nlohmann::ordered_json{{LegacyPreferencesStore::kCarriedOverKey, true}}).size() - 2 +
                  (json.empty() ? 0 : 1);
    if (size + markRoom <= PreferencesFileStore::kMaxFileBytes) return true;
    nlohmann::ordered_json carried = json;
    LegacyPreferencesStore::carryOverIn(carried);
    return writtenForm(carried).size() <= PreferencesFileStore::kMaxFileBytes;
}

// What a read that fails does to the file: the load sets it aside, so that the settings start
// afresh beside it; a change keeps it, since a failure that passes (a disk that answers again)
// must not trade every stored setting for the one being changed.
enum class FailedRead { setAside, keep };

FileRead readFile(const std::filesystem::path& file, FailedRead failedRead) {
    const StateFileRead read = readStateFile(file, PreferencesFileStore::kMaxFileBytes, RefusedStateFile::keep);
    switch (read.outcome) {
        case StateFileRead::Outcome::missing: return {};
        case StateFileRead::Outcome::failed:
            // A file that cannot be opened or read (no permission, as after a start with
            // another user's rights; a failing disk; a socket) would fail every change of the
            // settings for good. It goes out of the way like the other unusable kinds, its bytes
            // kept under the new name, and the settings start afresh beside it.
            if (failedRead == FailedRead::setAside && !failedInTheProcess(read.error))
                return setAside(file, read.reason);
            throw PreferencesFileException("The preferences file " + file.string() +
                                           " could not be read: " + read.reason);
        case StateFileRead::Outcome::refused: return setAside(file, read.reason);
        case StateFileRead::Outcome::read: break;
    }
    FileRead result;
    try {
        result.json = parseJsonDocument(read.text);
    } catch (const nlohmann::json::exception& parseError) {
        return setAside(file, std::string("it is not valid JSON: ") + parseError.what());
    }
    if (!result.json.is_object()) return setAside(file, "it does not hold a JSON object");
    // A file kept that no write could replace would fail every change, the start's own among
    // them, and its legacy keys would never be carried over.
    if (!writesBack(result.json)) {
        return setAside(file, "written again it would be larger than " +
                                  std::to_string(PreferencesFileStore::kMaxFileBytes) + " bytes");
    }
    return result;
}

void noteSetAside(const std::optional<std::string>& note) {
    if (note) Logger::instance().warning(LogModule::startup, *note);
}

void writeFile(const std::filesystem::path& file, const nlohmann::ordered_json& json) {
    std::filesystem::create_directories(file.parent_path());
    const std::string text = writtenForm(json);
    // What is written must read again: a file past the bound would be set aside at the next
    // start with every setting in it.
    if (text.size() > PreferencesFileStore::kMaxFileBytes) {
        throw PreferencesFileException("The preferences file " + file.string() + " would grow beyond " +
                                       std::to_string(PreferencesFileStore::kMaxFileBytes) + " bytes");
    }
    std::function<void()> interruption;
    {
        std::lock_guard lock(interruptionMutex());
        interruption = interruptionSlot();
    }
    // A complete temporary file renamed over the file: a link there is replaced, not followed.
    if (const std::optional<std::string> error = OwnFiles::replace(file, text, {}, interruption)) {
        throw PreferencesFileException("The preferences file " + file.string() + " could not be written: " + *error);
    }
}

// Closures are built in plain functions and only the futures are awaited: g++ 12 does not
// copy closures made inside a coroutine from its parameters reliably.
template <class F>
auto onFileQueue(F&& job) {
    return QtConcurrent::run(&fileQueue(), std::forward<F>(job));
}

// What a change did: whether it wrote the file, and the note for the log when it set the file
// aside first.
struct ChangeDone {
    bool written = false;
    std::optional<std::string> setAside;
};

QFuture<ChangeDone> changeLater(std::filesystem::path file, std::function<void(nlohmann::ordered_json&)> edit,
                                FailedRead failedRead = FailedRead::keep) {
    return onFileQueue([file = std::move(file), edit = std::move(edit), failedRead] {
        FileRead read = readFile(file, failedRead);
        const nlohmann::ordered_json before = read.json;
        edit(read.json);
        ChangeDone done;
        done.setAside = std::move(read.setAside);
        // An edit that changes nothing leaves the file as it is.
        if (read.json != before) {
            writeFile(file, read.json);
            done.written = true;
        }
        return done;
    });
}

Task<nlohmann::ordered_json> awaitRead(QFuture<FileRead> future) {
    FileRead read = co_await whenFinished(std::move(future));
    noteSetAside(read.setAside);
    co_return std::move(read.json);
}

Task<bool> awaitDone(QFuture<ChangeDone> future) {
    const ChangeDone done = co_await whenFinished(std::move(future));
    noteSetAside(done.setAside);
    co_return done.written;
}

Task<void> awaitDone(QFuture<void> future) { co_await whenFinished(std::move(future)); }

}  // namespace

PreferencesFileStore::PreferencesFileStore()
    : PreferencesFileStore(AppPaths::getApplicationSupportDirectory() / kFileName) {}

PreferencesFileStore::PreferencesFileStore(std::filesystem::path file) : m_file(std::move(file)) {}

Task<nlohmann::ordered_json> PreferencesFileStore::readAtLoad() {
    return awaitRead(onFileQueue([file = m_file] {
        // What a write cut off before its rename left (a crash, a kill): file jobs run one
        // after another, so no write of the file is under way.
        OwnFiles::removeLeftoverTemporaries(file);
        return readFile(file, FailedRead::setAside);
    }));
}

Task<nlohmann::ordered_json> PreferencesFileStore::readAll() {
    return awaitRead(onFileQueue([file = m_file] { return readFile(file, FailedRead::keep); }));
}

Task<bool> PreferencesFileStore::change(std::function<void(nlohmann::ordered_json&)> edit) {
    return awaitDone(changeLater(m_file, std::move(edit)));
}

Task<bool> PreferencesFileStore::changeAtLoad(std::function<void(nlohmann::ordered_json&)> edit) {
    return awaitDone(changeLater(m_file, std::move(edit), FailedRead::setAside));
}

Task<bool> PreferencesFileStore::set(std::string key, nlohmann::ordered_json value) {
    return awaitDone(changeLater(
        m_file, [key = std::move(key), value = std::move(value)](nlohmann::ordered_json& json) { json[key] = value; }));
}

Task<bool> PreferencesFileStore::remove(std::string key) {
    return awaitDone(changeLater(m_file, [key = std::move(key)](nlohmann::ordered_json& json) { json.erase(key); }));
}

Task<void> PreferencesFileStore::deleteFile() {
    return awaitDone(onFileQueue([file = m_file] { std::filesystem::remove(file); }));
}

void PreferencesFileStore::setWriteInterruptionForTesting(std::function<void()> interruption) {
    std::lock_guard lock(interruptionMutex());
    interruptionSlot() = std::move(interruption);
}

bool PreferencesFileStore::isStorable(const nlohmann::ordered_json& value) {
    if (value.is_boolean() || value.is_number() || value.is_string()) return true;
    if (!value.is_array()) return false;
    for (const auto& element : value) {
        if (!element.is_string()) return false;
    }
    return true;
}

std::map<std::string, nlohmann::ordered_json> LegacyPreferencesStore::valuesIn(const nlohmann::ordered_json& json) {
    const std::string_view prefix = kKeyPrefix;
    std::map<std::string, nlohmann::ordered_json> values;
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it.key().starts_with(prefix)) {
            values.emplace(it.key().substr(prefix.size()), it.value());
        }
    }
    return values;
}

void LegacyPreferencesStore::clearIn(nlohmann::ordered_json& json) {
    for (auto it = json.begin(); it != json.end();) {
        if (it.key().starts_with(kKeyPrefix)) {
            it = json.erase(it);
        } else {
            ++it;
        }
    }
}

void LegacyPreferencesStore::carryOverIn(nlohmann::ordered_json& json) {
    if (!json.contains(kCarriedOverKey)) {
        for (const auto& [key, value] : valuesIn(json)) {
            // Anything else the legacy store held is left behind.
            if (PreferencesFileStore::isStorable(value)) json[key] = value;
        }
        json[kCarriedOverKey] = true;
    }
    clearIn(json);
}

}  // namespace lw
