#include "storage/preferences.h"

#include <functional>
#include <limits>
#include <vector>

#include "services/build_info.h"
#include "services/date_time.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"

namespace lw {

namespace {

Preferences*& preferencesSlot() {
    static Preferences* instance = nullptr;
    return instance;
}

enum class Kind { boolean, integer, text, dateText };

// Every key of the vocabulary with the kind its getter reads.
struct KnownKey {
    const char* key;
    Kind kind;
};

constexpr KnownKey kKnownKeys[] = {
    {PreferenceKeys::hasInstalledOnce, Kind::boolean},
    {PreferenceKeys::tosAccepted, Kind::boolean},
    {PreferenceKeys::tosVersion, Kind::text},
    {PreferenceKeys::selectedVornEnvironment, Kind::text},
    {PreferenceKeys::selectedSkin, Kind::text},
    {PreferenceKeys::deeplinkSkin, Kind::text},
    {PreferenceKeys::deeplinkSkinProductionCode, Kind::text},
    {PreferenceKeys::deeplinkPreset, Kind::text},
    {PreferenceKeys::deeplinkPresetProductionCode, Kind::text},
    {PreferenceKeys::deeplinkSceneName, Kind::text},
    {PreferenceKeys::deeplinkSceneIndex, Kind::integer},
    {PreferenceKeys::demoDownloaded, Kind::boolean},
    {PreferenceKeys::snapshot, Kind::text},
    {PreferenceKeys::schemaVersion, Kind::integer},
    {PreferenceKeys::appOpenCount, Kind::integer},
    {PreferenceKeys::firstAppOpenDate, Kind::dateText},
    {PreferenceKeys::defaultConfigUpdated, Kind::text},
    {PreferenceKeys::selectedAudioDeviceId, Kind::text},
    {PreferenceKeys::selectedAudioDeviceName, Kind::text},
};

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::boolean: return "a boolean";
        case Kind::integer: return "a 64-bit integer";
        case Kind::text: return "a text";
        case Kind::dateText: return "an ISO-8601 date text";
    }
    return "a value";
}

std::string valueName(const nlohmann::ordered_json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "a boolean";
    if (value.is_number_float()) return "a real number";
    if (value.is_number()) return "an integer";
    if (value.is_string()) return "a text";
    if (value.is_array()) return "a list";
    if (value.is_object()) return "an object";
    return "a value";
}

bool holdsKind(const nlohmann::ordered_json& value, Kind kind) {
    switch (kind) {
        case Kind::boolean: return value.is_boolean();
        case Kind::integer:
            return value.is_number_integer() &&
                   !(value.is_number_unsigned() &&
                     value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
        case Kind::text: return value.is_string();
        case Kind::dateText:
            if (!value.is_string()) return false;
            try {
                (void)DateTime::parse(value.get<std::string>());
                return true;
            } catch (const std::exception&) {
                return false;
            }
    }
    return false;
}

// What the application read a key of the wrong kind as would depend on which reader met it
// first; every reader waiting on one that failed would wait for good. So such a key is
// taken out of the cache once, at the load: it reads as unset (its getter's default), the
// file keeps it until a setter writes the key, and the other settings are read as they are.
void dropWrongKinds(nlohmann::ordered_json& cache) {
    for (const KnownKey& known : kKnownKeys) {
        auto it = cache.find(known.key);
        if (it == cache.end() || holdsKind(*it, known.kind)) continue;
        Logger::instance().warning(LogModule::startup, std::string("Preference \"") + known.key + "\" holds " +
                                                           valueName(*it) + " where " + kindName(known.kind) +
                                                           " belongs; it reads as unset");
        cache.erase(it);
    }
}

// The load runs before the logger has opened its file, and until then the handler drops its
// own lines. The logger holds what is logged before and writes it first, so what the load
// reports is logged here as well, and the log tells why a start came up with the defaults.
void report(std::exception_ptr failure, const std::string& message) {
    Logger& logger = Logger::instance();
    if (!logger.isInitialised()) logger.error(LogModule::startup, message + ": " + Error(failure).text());
    LWExceptionHandler::instance().reportError(failure, message);
}

}  // namespace

Preferences::Preferences() = default;

Preferences::Preferences(PreferencesFileStore store) : m_store(std::move(store)) {}

Preferences::~Preferences() {
    if (preferencesSlot() == this) {
        preferencesSlot() = nullptr;
    }
}

Preferences& Preferences::instance() {
    if (preferencesSlot() == nullptr) {
        throw LWException("Preferences instance has not been created yet.");
    }
    return *preferencesSlot();
}

bool Preferences::hasInstance() { return preferencesSlot() != nullptr; }

void Preferences::resetInstance() { preferencesSlot() = nullptr; }

// The legacy store carried over and cleared as one change of the file: the store takes a file
// only when this change of it fits within the bound, so what was read can be written.
Task<void> Preferences::carryOverLegacyStore() { co_await m_store.changeAtLoad(&LegacyPreferencesStore::carryOverIn); }

Task<void> Preferences::load() {
    // Nothing the file holds ends the application or costs a setting: a file that cannot be
    // used has been set aside by the store, and what fails besides is reported while the
    // start goes on with the settings read (the defaults when none could be). The file
    // stays as it was: no write replaces it before it has been read.
    try {
        co_await carryOverLegacyStore();
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        report(std::current_exception(), "The preferences' legacy store could not be carried over");
    }
    try {
        m_cache = co_await m_store.readAtLoad();
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        m_cache = nlohmann::ordered_json::object();
        report(std::current_exception(), "The preferences could not be read; starting with default settings");
    }
    dropWrongKinds(m_cache);
    // The mark is the load's own bookkeeping: one of another kind counts as not set.
    const nlohmann::ordered_json* mark = find(PreferenceKeys::migrationCompleted);
    if (mark != nullptr && mark->is_boolean() && mark->get<bool>()) {
        std::vector<std::string> legacyKeys;
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
            if (it.key().starts_with(LegacyPreferencesStore::kKeyPrefix)) {
                legacyKeys.push_back(it.key());
            }
        }
        try {
            for (const std::string& key : legacyKeys) {
                co_await removeValue(key);
            }
        } catch (const TaskCancelled&) {
            throw;
        } catch (...) {
            report(std::current_exception(), "The preferences' legacy keys could not be removed");
        }
    }
    preferencesSlot() = this;
}

Task<void> Preferences::resetSharedPreferencesFile() { co_await m_store.deleteFile(); }

const nlohmann::ordered_json* Preferences::find(const char* key) const {
    auto it = m_cache.find(key);
    return it == m_cache.end() ? nullptr : &*it;
}

// After the load the cache holds every known key in its own kind; a value of another kind
// can only be one that was never loaded, and reads as unset too.
std::optional<bool> Preferences::getBool(const char* key) const {
    const auto* value = find(key);
    if (value == nullptr || !holdsKind(*value, Kind::boolean)) {
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<std::int64_t> Preferences::getInt(const char* key) const {
    const auto* value = find(key);
    if (value == nullptr || !holdsKind(*value, Kind::integer)) {
        return std::nullopt;
    }
    return value->get<std::int64_t>();
}

std::optional<std::string> Preferences::getString(const char* key) const {
    const auto* value = find(key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

bool Preferences::hasInstalledOnce() const { return getBool(PreferenceKeys::hasInstalledOnce).value_or(true); }
bool Preferences::hasInstalledOnceExists() const { return find(PreferenceKeys::hasInstalledOnce) != nullptr; }
bool Preferences::tosAccepted() const { return getBool(PreferenceKeys::tosAccepted).value_or(false); }
std::optional<std::string> Preferences::tosVersion() const { return getString(PreferenceKeys::tosVersion); }
std::optional<std::string> Preferences::selectedVornEnvironment() const {
    return getString(PreferenceKeys::selectedVornEnvironment);
}
std::optional<std::string> Preferences::selectedSkin() const { return getString(PreferenceKeys::selectedSkin); }
std::optional<std::string> Preferences::deeplinkSkinProductionCode() const {
    return getString(PreferenceKeys::deeplinkSkinProductionCode);
}
std::optional<std::string> Preferences::deeplinkPresetProductionCode() const {
    return getString(PreferenceKeys::deeplinkPresetProductionCode);
}
std::optional<std::string> Preferences::deeplinkSceneName() const {
    return getString(PreferenceKeys::deeplinkSceneName);
}
std::optional<std::int64_t> Preferences::deeplinkSceneIndex() const {
    return getInt(PreferenceKeys::deeplinkSceneIndex);
}
std::optional<bool> Preferences::demoContentDownloaded() const { return getBool(PreferenceKeys::demoDownloaded); }
std::optional<std::string> Preferences::snapshot() const { return getString(PreferenceKeys::snapshot); }
bool Preferences::hasSnapshot() const { return find(PreferenceKeys::snapshot) != nullptr; }
std::optional<std::int64_t> Preferences::schemaVersion() const { return getInt(PreferenceKeys::schemaVersion); }
std::int64_t Preferences::appOpenCount() const { return getInt(PreferenceKeys::appOpenCount).value_or(0); }
std::optional<std::string> Preferences::firstAppOpenDate() const { return getString(PreferenceKeys::firstAppOpenDate); }
std::optional<std::string> Preferences::isDefaultConfigUpdated() const {
    return getString(PreferenceKeys::defaultConfigUpdated);
}
std::optional<std::string> Preferences::selectedAudioDeviceIdBase64() const {
    return getString(PreferenceKeys::selectedAudioDeviceId);
}
std::optional<std::string> Preferences::selectedAudioDeviceName() const {
    return getString(PreferenceKeys::selectedAudioDeviceName);
}

Task<void> Preferences::setValue(const char* key, nlohmann::ordered_json value) {
    // The cache changes before the first wait, so getters see the value at once.
    m_cache[key] = value;
    // Nothing of this object is touched after the wait: the answer may come once it is gone.
    const std::shared_ptr<bool> failing = m_writeFailing;
    const std::string name = key;
    try {
        if (co_await m_store.set(key, std::move(value))) *failing = false;
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        writeFailed(*failing, name, std::current_exception());
    }
}

Task<void> Preferences::removeValue(std::string key) {
    m_cache.erase(key);
    const std::shared_ptr<bool> failing = m_writeFailing;
    try {
        if (co_await m_store.remove(key)) *failing = false;
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        writeFailed(*failing, key, std::current_exception());
    }
}

// A full disk, a read-only folder or a file that cannot be set aside costs the file the
// change, not the run: every step of the start writes a setting on its way, and one that
// failed would stop the start there. The change holds in the cache until the program ends.
// Writes fail alike until the cause passes (the session snapshot is written at every slider
// release), so the first failure of a run of them is reported and the rest are logged.
void Preferences::writeFailed(bool& failing, const std::string& key, std::exception_ptr failure) {
    const std::string message =
        "The setting \"" + key + "\" could not be written; it keeps its value until the program ends";
    if (failing) {
        Logger::instance().warning(LogModule::startup, message + ": " + Error(failure).text());
        return;
    }
    failing = true;
    report(failure, message);
}

Task<void> Preferences::setHasInstalledOnce(bool value) { return setValue(PreferenceKeys::hasInstalledOnce, value); }
Task<void> Preferences::setTosAccepted() { return setValue(PreferenceKeys::tosAccepted, true); }
Task<void> Preferences::setTosVersion() { return setValue(PreferenceKeys::tosVersion, "1.0"); }
Task<void> Preferences::setSelectedVornEnvironment(std::string value) {
    return setValue(PreferenceKeys::selectedVornEnvironment, std::move(value));
}
Task<void> Preferences::setSelectedSkin(std::string value) {
    return setValue(PreferenceKeys::selectedSkin, std::move(value));
}
Task<void> Preferences::setDeeplinkSkin(std::string value) {
    return setValue(PreferenceKeys::deeplinkSkin, std::move(value));
}
Task<void> Preferences::setDeeplinkSkinProductionCode(std::string value) {
    return setValue(PreferenceKeys::deeplinkSkinProductionCode, std::move(value));
}
Task<void> Preferences::setDeeplinkPreset(std::string value) {
    return setValue(PreferenceKeys::deeplinkPreset, std::move(value));
}
Task<void> Preferences::setDeeplinkPresetProductionCode(std::string value) {
    return setValue(PreferenceKeys::deeplinkPresetProductionCode, std::move(value));
}
Task<void> Preferences::setSceneName(std::string value) {
    return setValue(PreferenceKeys::deeplinkSceneName, std::move(value));
}
Task<void> Preferences::setSceneIndex(std::int64_t value) {
    return setValue(PreferenceKeys::deeplinkSceneIndex, value);
}
Task<void> Preferences::setDemoContentDownloaded(bool value) { return setValue(PreferenceKeys::demoDownloaded, value); }
Task<void> Preferences::setSnapshot(std::string value) { return setValue(PreferenceKeys::snapshot, std::move(value)); }
Task<void> Preferences::setSchemaVersion(std::int64_t value) { return setValue(PreferenceKeys::schemaVersion, value); }
Task<void> Preferences::setAppOpenCount(std::int64_t value) { return setValue(PreferenceKeys::appOpenCount, value); }
Task<void> Preferences::setFirstAppOpenDate(std::string value) {
    return setValue(PreferenceKeys::firstAppOpenDate, std::move(value));
}
Task<void> Preferences::setDefaultConfigUpdated() {
    return setValue(PreferenceKeys::defaultConfigUpdated, BuildInfoProvider::appVersion());
}
Task<void> Preferences::setSelectedAudioDeviceIdBase64(std::string value) {
    return setValue(PreferenceKeys::selectedAudioDeviceId, std::move(value));
}
Task<void> Preferences::setSelectedAudioDeviceName(std::string value) {
    return setValue(PreferenceKeys::selectedAudioDeviceName, std::move(value));
}

Task<void> Preferences::deleteDeeplinkSkin() { return removeValue(PreferenceKeys::deeplinkSkin); }
Task<void> Preferences::deleteDeeplinkSkinProductionCode() {
    return removeValue(PreferenceKeys::deeplinkSkinProductionCode);
}
Task<void> Preferences::deleteDeeplinkPresetAliasId() { return removeValue(PreferenceKeys::deeplinkPreset); }
Task<void> Preferences::deleteDeeplinkPresetProductionCode() {
    return removeValue(PreferenceKeys::deeplinkPresetProductionCode);
}
Task<void> Preferences::deleteSceneName() { return removeValue(PreferenceKeys::deeplinkSceneName); }
Task<void> Preferences::deleteSceneIndex() { return removeValue(PreferenceKeys::deeplinkSceneIndex); }
Task<void> Preferences::clearSelectedAudioDeviceId() { return removeValue(PreferenceKeys::selectedAudioDeviceId); }
Task<void> Preferences::clearSelectedAudioDeviceName() { return removeValue(PreferenceKeys::selectedAudioDeviceName); }

Task<LWDevDataItems> LWSharedPreferencesData::getItems() {
    const nlohmann::ordered_json all = co_await m_store.readAll();
    LWDevDataItems items;
    for (auto it = all.begin(); it != all.end(); ++it) {
        const auto& value = it.value();
        if (value.is_boolean()) {
            items.emplace_back(it.key(), value.get<bool>());
        } else if (value.is_number_integer()) {
            items.emplace_back(it.key(), value.get<std::int64_t>());
        } else if (value.is_number_float()) {
            items.emplace_back(it.key(), value.get<double>());
        } else if (value.is_string()) {
            items.emplace_back(it.key(), value.get<std::string>());
        } else if (PreferencesFileStore::isStorable(value)) {
            items.emplace_back(it.key(), value.get<std::vector<std::string>>());
        } else {
            items.emplace_back(it.key(), value.dump());
        }
    }
    co_return items;
}

Task<void> LWSharedPreferencesData::removeValue(std::string key) { co_await m_store.remove(std::move(key)); }

Task<void> LWSharedPreferencesData::changeValue(std::string key, LWDevDataValue value) {
    nlohmann::ordered_json stored;
    if (const auto* flag = std::get_if<bool>(&value)) {
        stored = *flag;
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        stored = *integer;
    } else if (const auto* real = std::get_if<double>(&value)) {
        stored = *real;
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        stored = *text;
    } else {
        co_return;
    }
    co_await m_store.set(std::move(key), std::move(stored));
}

}  // namespace lw
