#include "storage/preferences_store.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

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

FileRead readFile(const std::filesystem::path& file) {
    const StateFileRead read = readStateFile(file, PreferencesFileStore::kMaxFileBytes);
    FileRead result;
    switch (read.outcome) {
        case StateFileRead::Outcome::missing: return result;
        case StateFileRead::Outcome::failed:
            throw PreferencesFileException("The preferences file " + file.string() +
                                           " could not be read: " + read.reason);
        case StateFileRead::Outcome::refused:
            if (!read.setAsideAs) {
                throw PreferencesFileException("The preferences file " + file.string() + " could not be set aside (" +
                                               read.reason + ")");
            }
            result.setAside = "The preferences file " + file.string() + " was set aside as " +
                              read.setAsideAs->string() + " (" + read.reason + "); starting with default settings";
            return result;
        case StateFileRead::Outcome::read: break;
    }
    try {
        result.json = parseJsonDocument(read.text);
    } catch (const nlohmann::json::exception& parseError) {
        throw PreferencesFileException("The preferences file " + file.string() +
                                       " is not valid JSON: " + parseError.what());
    }
    if (!result.json.is_object()) {
        throw PreferencesFileException("The preferences file " + file.string() + " does not hold a JSON object");
    }
    return result;
}

void noteSetAside(const std::optional<std::string>& note) {
    if (note) Logger::instance().warning(LogModule::startup, *note);
}

void writeFile(const std::filesystem::path& file, const nlohmann::ordered_json& json) {
    std::filesystem::create_directories(file.parent_path());
    const std::string text = json.dump(4);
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

QFuture<std::optional<std::string>> changeLater(std::filesystem::path file,
                                                std::function<void(nlohmann::ordered_json&)> edit) {
    return onFileQueue([file = std::move(file), edit = std::move(edit)] {
        FileRead read = readFile(file);
        edit(read.json);
        writeFile(file, read.json);
        return read.setAside;
    });
}

Task<nlohmann::ordered_json> awaitRead(QFuture<FileRead> future) {
    FileRead read = co_await whenFinished(std::move(future));
    noteSetAside(read.setAside);
    co_return std::move(read.json);
}

Task<void> awaitDone(QFuture<std::optional<std::string>> future) {
    const std::optional<std::string> note = co_await whenFinished(std::move(future));
    noteSetAside(note);
}

Task<void> awaitDone(QFuture<void> future) { co_await whenFinished(std::move(future)); }

}  // namespace

PreferencesFileStore::PreferencesFileStore()
    : PreferencesFileStore(AppPaths::getApplicationSupportDirectory() / kFileName) {}

PreferencesFileStore::PreferencesFileStore(std::filesystem::path file) : m_file(std::move(file)) {}

Task<nlohmann::ordered_json> PreferencesFileStore::readAll() {
    return awaitRead(onFileQueue([file = m_file] {
        // What a write cut off before its rename left (a crash, a kill): file jobs run one
        // after another, so no write of the file is under way.
        OwnFiles::removeLeftoverTemporaries(file);
        return readFile(file);
    }));
}

Task<void> PreferencesFileStore::set(std::string key, nlohmann::ordered_json value) {
    return awaitDone(changeLater(
        m_file, [key = std::move(key), value = std::move(value)](nlohmann::ordered_json& json) { json[key] = value; }));
}

Task<void> PreferencesFileStore::remove(std::string key) {
    return awaitDone(changeLater(m_file, [key = std::move(key)](nlohmann::ordered_json& json) { json.erase(key); }));
}

Task<void> PreferencesFileStore::removeWithPrefix(std::string prefix) {
    return awaitDone(changeLater(m_file, [prefix = std::move(prefix)](nlohmann::ordered_json& json) {
        for (auto it = json.begin(); it != json.end();) {
            if (it.key().starts_with(prefix)) {
                it = json.erase(it);
            } else {
                ++it;
            }
        }
    }));
}

Task<void> PreferencesFileStore::deleteFile() {
    return awaitDone(onFileQueue([file = m_file] { std::filesystem::remove(file); }));
}

void PreferencesFileStore::setWriteInterruptionForTesting(std::function<void()> interruption) {
    std::lock_guard lock(interruptionMutex());
    interruptionSlot() = std::move(interruption);
}

Task<std::map<std::string, nlohmann::ordered_json>> LegacyPreferencesStore::reload() {
    const nlohmann::ordered_json json = co_await m_store.readAll();
    const std::string_view prefix = kKeyPrefix;
    std::map<std::string, nlohmann::ordered_json> values;
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it.key().starts_with(prefix)) {
            values.emplace(it.key().substr(prefix.size()), it.value());
        }
    }
    co_return values;
}

Task<void> LegacyPreferencesStore::clear() { co_await m_store.removeWithPrefix(kKeyPrefix); }

}  // namespace lw
