/*
 * Converts typed settings to and from the texts of a secure key/value store. PersistentStorage
 * does the conversion and hands each access to StorageImplementation, whose primitives hold the
 * lock for one store call each. The general boolean and integer readers fail on a malformed text,
 * while the switch loaders and the time loader fall back to a value instead.
 * LWProviderPersistentData lists and edits, by default, the same platform store without taking
 * that lock.
 */
#include "storage/persistent_storage.h"

#include <charconv>
#include <stdexcept>

#include <QString>

#include "services/lw_exceptions.h"
#include "storage/secret_service_store.h"

namespace lw {

namespace {

// parseBoolStrict and loadSwitch compare with exactly these spellings, so the three have to change
// together.
const char* boolText(bool value) { return value ? "true" : "false"; }

// Case and blanks count: "True", "true " and an empty text all fail.
bool parseBoolStrict(const std::string& text) {
    if (text == "true") {
        return true;
    }
    if (text == "false") {
        return false;
    }
    throw FormatException("Invalid boolean: \"" + text + "\"");
}

std::int64_t parseDecimal(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes a leading minus but no plus and no blanks. Comparing stop with end rejects
    // a leftover: "12a" stops at the "a" and fails. A number beyond 64 bits fails through the
    // error code.
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        throw FormatException("Invalid radix-10 number: \"" + text + "\"");
    }
    return value;
}

std::unique_ptr<PersistentStorage>& instanceSlot() {
    static std::unique_ptr<PersistentStorage> storage;
    return storage;
}

// An absent store is replaced before StorageImplementation is built, because its primitives call
// m_store without a check.
std::shared_ptr<ISecureKeyValueStore> orSecretService(std::shared_ptr<ISecureKeyValueStore> store) {
    return store ? std::move(store) : std::make_shared<SecretServiceStore>();
}

}  // namespace

StorageImplementation::StorageImplementation(std::shared_ptr<ISecureKeyValueStore> store) : m_store(std::move(store)) {}

Task<std::optional<std::string>> StorageImplementation::read(std::string key) {
    // The guard lives in the coroutine's frame, so the lock stays held while the store call is
    // suspended and is released when the coroutine ends, by result or by exception.
    auto guard = co_await m_lock.lock();
    co_return co_await m_store->read(std::move(key));
}

Task<void> StorageImplementation::write(std::string key, std::string value) {
    auto guard = co_await m_lock.lock();
    co_await m_store->write(std::move(key), std::move(value));
}

Task<bool> StorageImplementation::containsKey(std::string key) {
    auto guard = co_await m_lock.lock();
    co_return co_await m_store->containsKey(std::move(key));
}

Task<void> StorageImplementation::remove(std::string key) {
    auto guard = co_await m_lock.lock();
    co_await m_store->remove(std::move(key));
}

PersistentStorage& PersistentStorage::instance() {
    auto& slot = instanceSlot();
    if (!slot) {
        slot = std::make_unique<PersistentStorage>(nullptr);
    }
    return *slot;
}

// The assignment destroys the previous object with its lock. References taken from instance() end
// here, so no operation on the old object may still be pending.
void PersistentStorage::resetInstance(std::shared_ptr<ISecureKeyValueStore> store) {
    instanceSlot() = std::make_unique<PersistentStorage>(std::move(store));
}

PersistentStorage::PersistentStorage(std::shared_ptr<ISecureKeyValueStore> store)
    : m_implementation(orSecretService(std::move(store))) {}

Task<void> PersistentStorage::writeString(std::string key, std::string value) {
    co_await m_implementation.write(std::move(key), std::move(value));
}

Task<void> PersistentStorage::writeBool(std::string key, bool value) {
    co_await m_implementation.write(std::move(key), boolText(value));
}

Task<void> PersistentStorage::writeInt(std::string key, std::int64_t value) {
    co_await m_implementation.write(std::move(key), std::to_string(value));
}

// The two steps take the lock separately, so the key can vanish between them; the check of the
// second answer then gives false instead of failing. The key is copied into the first call because
// the second still needs it.
Task<bool> PersistentStorage::readBool(std::string key) {
    const bool exists = co_await m_implementation.containsKey(key);
    if (!exists) {
        co_return false;
    }
    const std::optional<std::string> text = co_await m_implementation.read(key);
    if (!text) {
        co_return false;
    }
    co_return parseBoolStrict(*text);
}

Task<std::string> PersistentStorage::readString(std::string key) {
    const std::optional<std::string> text = co_await m_implementation.read(std::move(key));
    // A missing key and a stored empty text look the same to the caller.
    co_return text.value_or("");
}

Task<std::int64_t> PersistentStorage::readInt(std::string key) {
    const bool exists = co_await m_implementation.containsKey(key);
    if (!exists) {
        co_return 0;
    }
    const std::optional<std::string> text = co_await m_implementation.read(key);
    if (!text) {
        co_return 0;
    }
    co_return parseDecimal(*text);
}

// An existing key keeps its text, even one that readBool would reject.
Task<bool> PersistentStorage::createBoolIfNotExisting(std::string key) {
    const bool exists = co_await m_implementation.containsKey(key);
    if (!exists) {
        co_await m_implementation.write(key, boolText(false));
    }
    co_return true;
}

Task<void> PersistentStorage::createStringIfNotExisting(std::string key) {
    const bool exists = co_await m_implementation.containsKey(key);
    if (!exists) {
        co_await m_implementation.write(key, "");
    }
}

Task<void> PersistentStorage::createIntIfNotExisting(std::string key, std::int64_t value) {
    const bool exists = co_await m_implementation.containsKey(key);
    if (!exists) {
        co_await m_implementation.write(key, std::to_string(value));
    }
}

// The coroutine keeps only the pointer to the key, so the characters have to outlive the task; the
// PersistentStorageKeys constants do.
Task<void> PersistentStorage::saveSwitch(const char* key, bool value) {
    co_await m_implementation.write(key, boolText(value));
}

// A single read tells missing from present, so this takes one lock turn where readBool takes two.
// `absent` counts only for a missing key: with `absent` true, no entry gives true, but "false" and
// "1" both give false.
Task<bool> PersistentStorage::loadSwitch(const char* key, bool absent) {
    const std::optional<std::string> text = co_await m_implementation.read(key);
    if (!text) {
        co_return absent;
    }
    co_return *text == "true";
}

// Each save and load pair passes on the inner task and must name the same key. The second argument
// of loadSwitch is the setting's default until a first save.
Task<void> PersistentStorage::saveDevMenuState(bool value) { return saveSwitch(PersistentStorageKeys::devMenu, value); }
Task<bool> PersistentStorage::loadDevMenuState() { return loadSwitch(PersistentStorageKeys::devMenu, false); }

Task<void> PersistentStorage::saveUseAlternativeFormula8(bool value) {
    return saveSwitch(PersistentStorageKeys::devUseAlternativeFormula8, value);
}
Task<bool> PersistentStorage::loadUseAlternativeFormula8() {
    return loadSwitch(PersistentStorageKeys::devUseAlternativeFormula8, false);
}

Task<void> PersistentStorage::saveForceStandardLayout(bool value) {
    return saveSwitch(PersistentStorageKeys::devForceStandardLayout, value);
}
Task<bool> PersistentStorage::loadForceStandardLayout() {
    return loadSwitch(PersistentStorageKeys::devForceStandardLayout, false);
}

Task<void> PersistentStorage::saveShowCompactSliders(bool value) {
    return saveSwitch(PersistentStorageKeys::devShowCompactSliders, value);
}
Task<bool> PersistentStorage::loadShowCompactSliders() {
    return loadSwitch(PersistentStorageKeys::devShowCompactSliders, false);
}

Task<void> PersistentStorage::saveEnablePulsatingPlayButton(bool value) {
    return saveSwitch(PersistentStorageKeys::devEnablePulsatingPlayButton, value);
}
Task<bool> PersistentStorage::loadEnablePulsatingPlayButton() {
    // This switch is on until someone saves false, as are those for private assets, the content
    // update check and scene blur.
    return loadSwitch(PersistentStorageKeys::devEnablePulsatingPlayButton, true);
}

Task<void> PersistentStorage::savePreferPrivateAssets(bool value) {
    return saveSwitch(PersistentStorageKeys::devPreferPrivateAssets, value);
}
Task<bool> PersistentStorage::loadPreferPrivateAssets() {
    return loadSwitch(PersistentStorageKeys::devPreferPrivateAssets, true);
}

Task<void> PersistentStorage::saveUseOldColorPalette(bool value) {
    return saveSwitch(PersistentStorageKeys::useOldColorPalette, value);
}
Task<bool> PersistentStorage::loadUseOldColorPalette() {
    return loadSwitch(PersistentStorageKeys::useOldColorPalette, false);
}

Task<void> PersistentStorage::saveAutoContentUpdateCheckEnabled(bool value) {
    return saveSwitch(PersistentStorageKeys::autoContentUpdateCheckEnabled, value);
}
Task<bool> PersistentStorage::loadAutoContentUpdateCheckEnabled() {
    return loadSwitch(PersistentStorageKeys::autoContentUpdateCheckEnabled, true);
}

Task<void> PersistentStorage::saveSceneBlurEnabled(bool value) {
    return saveSwitch(PersistentStorageKeys::sceneBlurEnabled, value);
}
Task<bool> PersistentStorage::loadSceneBlurEnabled() {
    return loadSwitch(PersistentStorageKeys::sceneBlurEnabled, true);
}

Task<void> PersistentStorage::saveLastContentEnforcementCheck(QDateTime time) {
    // Converting first makes the text independent of the local zone: 14:00 at two hours ahead of
    // UTC is stored as 12:00 with a "Z". An invalid time becomes an empty text, which the loader
    // reads as none.
    const std::string text = time.toUTC().toString(Qt::ISODateWithMs).toStdString();
    co_await m_implementation.write(PersistentStorageKeys::lastContentEnforcementCheck, text);
}

Task<std::optional<QDateTime>> PersistentStorage::loadLastContentEnforcementCheck() {
    const std::optional<std::string> text =
        co_await m_implementation.read(PersistentStorageKeys::lastContentEnforcementCheck);
    if (!text || text->empty()) {
        co_return std::nullopt;
    }
    const QDateTime time = QDateTime::fromString(QString::fromStdString(*text), Qt::ISODateWithMs);
    // An unreadable text counts like a missing one, so the caller sees no recorded check rather
    // than a failure.
    if (!time.isValid()) {
        co_return std::nullopt;
    }
    co_return time.toUTC();
}

Task<void> PersistentStorage::saveConfirmedDownloadPlan(std::string plan) {
    co_await m_implementation.write(PersistentStorageKeys::confirmedDownloadPlan, std::move(plan));
}

Task<std::optional<std::string>> PersistentStorage::loadConfirmedDownloadPlan() {
    co_return co_await m_implementation.read(PersistentStorageKeys::confirmedDownloadPlan);
}

Task<void> PersistentStorage::clearConfirmedDownloadPlan() {
    co_await m_implementation.remove(PersistentStorageKeys::confirmedDownloadPlan);
}

// The provider shares ownership of the store it finds now; a later resetInstance does not redirect
// it to the new store.
LWProviderPersistentData::LWProviderPersistentData(std::shared_ptr<ISecureKeyValueStore> store)
    : m_store(store ? std::move(store) : PersistentStorage::instance().implementation().platformStore()) {}

Task<LWDevDataItems> LWProviderPersistentData::getItems() {
    // The map is sorted by key, and the list keeps that order.
    const std::map<std::string, std::string> all = co_await m_store->readAll();
    LWDevDataItems items;
    items.reserve(all.size());
    for (const auto& [key, text] : all) {
        if (key == PersistentStorageKeys::appUtilStartDateTime) {
            // A text that is no decimal number throws here and fails the whole listing, not just
            // this entry.
            items.emplace_back(key, QDateTime::fromMSecsSinceEpoch(parseDecimal(text)));
        } else if (key == PersistentStorageKeys::preDemoUserCubitUserPassword) {
            // UCS-4 counts code points, not UTF-8 bytes: "aé" takes three bytes but gives two
            // stars.
            const auto characters = QString::fromStdString(text).toUcs4().size();
            items.emplace_back(key, std::string(static_cast<std::size_t>(characters), '*'));
        } else {
            items.emplace_back(key, text);
        }
    }
    co_return items;
}

Task<void> LWProviderPersistentData::removeValue(std::string key) { co_await m_store->remove(std::move(key)); }

// The kind of the value decides the stored form, not the key. Milliseconds are what getItems turns
// back into a date-time for appUtilStartDateTime; under another key they would be listed as plain
// digits.
Task<void> LWProviderPersistentData::changeValue(std::string key, LWDevDataValue value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        co_await m_store->write(std::move(key), *text);
    } else if (const auto* time = std::get_if<QDateTime>(&value)) {
        co_await m_store->write(std::move(key), std::to_string(time->toMSecsSinceEpoch()));
    } else {
        // The key is still whole here, since only the branches that write move it away.
        throw std::invalid_argument("Persistent data takes a text or a date-time for \"" + key + "\"");
    }
}

}  // namespace lw
