#include "storage/preferences_store.h"

#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "services/app_paths.h"
#include "services/json_document.h"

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

nlohmann::ordered_json readFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        return nlohmann::ordered_json::object();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw PreferencesFileException("The preferences file " + file.string() + " could not be opened");
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::ordered_json json;
    try {
        json = parseJsonDocument(text);
    } catch (const nlohmann::json::exception& parseError) {
        throw PreferencesFileException("The preferences file " + file.string() +
                                       " is not valid JSON: " + parseError.what());
    }
    if (!json.is_object()) {
        throw PreferencesFileException("The preferences file " + file.string() + " does not hold a JSON object");
    }
    return json;
}

void writeFile(const std::filesystem::path& file, const nlohmann::ordered_json& json) {
    std::filesystem::create_directories(file.parent_path());
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly)) {
        throw PreferencesFileException("The preferences file " + file.string() +
                                       " could not be written: " + out.errorString().toStdString());
    }
    const std::string text = json.dump(4);
    const std::size_t half = text.size() / 2;
    out.write(text.data(), static_cast<qint64>(half));
    {
        std::function<void()> interruption;
        {
            std::lock_guard lock(interruptionMutex());
            interruption = interruptionSlot();
        }
        if (interruption) {
            out.flush();
            interruption();
        }
    }
    out.write(text.data() + half, static_cast<qint64>(text.size() - half));
    if (!out.commit()) {
        throw PreferencesFileException("The preferences file " + file.string() +
                                       " could not be written: " + out.errorString().toStdString());
    }
}

// Closures are built in plain functions and only the futures are awaited: g++ 12 does not
// copy closures made inside a coroutine from its parameters reliably.
template <class F>
auto onFileQueue(F&& job) {
    return QtConcurrent::run(&fileQueue(), std::forward<F>(job));
}

QFuture<void> changeLater(std::filesystem::path file, std::function<void(nlohmann::ordered_json&)> edit) {
    return onFileQueue([file = std::move(file), edit = std::move(edit)] {
        nlohmann::ordered_json json = readFile(file);
        edit(json);
        writeFile(file, json);
    });
}

template <class T>
Task<T> awaitFuture(QFuture<T> future) {
    co_return co_await whenFinished(std::move(future));
}

Task<void> awaitDone(QFuture<void> future) { co_await whenFinished(std::move(future)); }

}  // namespace

PreferencesFileStore::PreferencesFileStore()
    : PreferencesFileStore(AppPaths::getApplicationSupportDirectory() / kFileName) {}

PreferencesFileStore::PreferencesFileStore(std::filesystem::path file) : m_file(std::move(file)) {}

Task<nlohmann::ordered_json> PreferencesFileStore::readAll() {
    return awaitFuture(onFileQueue([file = m_file] { return readFile(file); }));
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
