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

FileRead readFile(const std::filesystem::path& file) {
    const StateFileRead read = readStateFile(file, PreferencesFileStore::kMaxFileBytes, RefusedStateFile::keep);
    switch (read.outcome) {
        case StateFileRead::Outcome::missing: return {};
        case StateFileRead::Outcome::failed: {
            // What cannot even be opened at the name (a socket, a link, a loop of links) is no
            // settings file. A regular file that failed to read is kept: the failure may pass,
            // and no write replaces the file before it has been read.
            std::error_code error;
            const std::filesystem::file_type kind = std::filesystem::symlink_status(file, error).type();
            if (!error && kind != std::filesystem::file_type::regular &&
                kind != std::filesystem::file_type::not_found) {
                return setAside(file, read.reason);
            }
            throw PreferencesFileException("The preferences file " + file.string() +
                                           " could not be read: " + read.reason);
        }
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
    // What is read must write back: a file kept that no write could replace would fail every
    // change, the start's own among them.
    if (writtenForm(result.json).size() > PreferencesFileStore::kMaxFileBytes) {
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

QFuture<std::optional<std::string>> changeLater(std::filesystem::path file,
                                                std::function<void(nlohmann::ordered_json&)> edit) {
    return onFileQueue([file = std::move(file), edit = std::move(edit)] {
        FileRead read = readFile(file);
        const nlohmann::ordered_json before = read.json;
        edit(read.json);
        // An edit that changes nothing leaves the file as it is.
        if (read.json != before) writeFile(file, read.json);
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

Task<void> PreferencesFileStore::change(std::function<void(nlohmann::ordered_json&)> edit) {
    return awaitDone(changeLater(m_file, std::move(edit)));
}

Task<void> PreferencesFileStore::set(std::string key, nlohmann::ordered_json value) {
    return awaitDone(changeLater(
        m_file, [key = std::move(key), value = std::move(value)](nlohmann::ordered_json& json) { json[key] = value; }));
}

Task<void> PreferencesFileStore::remove(std::string key) {
    return awaitDone(changeLater(m_file, [key = std::move(key)](nlohmann::ordered_json& json) { json.erase(key); }));
}

Task<void> PreferencesFileStore::deleteFile() {
    return awaitDone(onFileQueue([file = m_file] { std::filesystem::remove(file); }));
}

void PreferencesFileStore::setWriteInterruptionForTesting(std::function<void()> interruption) {
    std::lock_guard lock(interruptionMutex());
    interruptionSlot() = std::move(interruption);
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

}  // namespace lw
