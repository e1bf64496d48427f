#pragma once

// The application's plain (not secret) settings.
//
// load() carries the legacy store over once, then reads every key of the preferences
// file into a cache: getters answer from the cache at once, setters change the cache at
// once and complete when the file has been written. The load always ends with the
// process-wide instance set: a file that cannot be used is set aside (see
// PreferencesFileStore) and the start goes on with the default settings; any other failure
// is reported and the start goes on with what could be read, the file left as it was.
// A setter never fails: a write that fails is reported, and the value holds in the cache
// until the program ends.
//
// A key of the vocabulary that holds another kind of value than its own (a hand edit,
// another program, a restored backup) reads as unset, its getter's default, and the load
// logs it once; the other settings are kept.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/task.h"
#include "services/lw_exceptions.h"
#include "storage/lw_simple_map_dev_data_provider.h"
#include "storage/preferences_store.h"

namespace lw {

namespace PreferenceKeys {
inline constexpr const char* hasInstalledOnce = "hasInstalledOnce";
inline constexpr const char* tosAccepted = "tosAccepted";
inline constexpr const char* tosVersion = "tosVersion";
inline constexpr const char* selectedVornEnvironment = "selectedVornEnvironment";
inline constexpr const char* selectedSkin = "selectedSkin";
inline constexpr const char* deeplinkSkin = "deeplinkSkin";
inline constexpr const char* deeplinkSkinProductionCode = "deeplinkSkinProductionCode";
inline constexpr const char* deeplinkPreset = "deeplinkPreset";
inline constexpr const char* deeplinkPresetProductionCode = "deeplinkPresetProductionCode";
inline constexpr const char* deeplinkSceneName = "deeplinkSceneName";
inline constexpr const char* deeplinkSceneIndex = "deeplinkSceneIndex";
inline constexpr const char* demoDownloaded = "demoDownloaded";
inline constexpr const char* snapshot = "snapshot";
inline constexpr const char* schemaVersion = "schemaVersion";
inline constexpr const char* appOpenCount = "appOpenCount";
inline constexpr const char* firstAppOpenDate = "firstAppOpenDate";
inline constexpr const char* defaultConfigUpdated = "defaultConfigUpdated";
inline constexpr const char* selectedAudioDeviceId = "selectedAudioDeviceId";
inline constexpr const char* selectedAudioDeviceName = "selectedAudioDeviceName";
inline constexpr const char* migrationCompleted = LegacyPreferencesStore::kCarriedOverKey;
}  // namespace PreferenceKeys

class Preferences {
public:
    // Over the preferences file in the application support directory.
    Preferences();
    explicit Preferences(PreferencesFileStore store);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // Fails with "Preferences instance has not been created yet." before a load has
    // succeeded.
    static Preferences& instance();
    static bool hasInstance();
    // Tests: forgets the process-wide instance.
    static void resetInstance();

    Task<void> load();

    bool hasInstalledOnce() const;
    bool hasInstalledOnceExists() const;
    bool tosAccepted() const;
    std::optional<std::string> tosVersion() const;
    std::optional<std::string> selectedVornEnvironment() const;
    std::optional<std::string> selectedSkin() const;
    std::optional<std::string> deeplinkSkinProductionCode() const;
    std::optional<std::string> deeplinkPresetProductionCode() const;
    std::optional<std::string> deeplinkSceneName() const;
    std::optional<std::int64_t> deeplinkSceneIndex() const;
    std::optional<bool> demoContentDownloaded() const;
    std::optional<std::string> snapshot() const;
    bool hasSnapshot() const;
    std::optional<std::int64_t> schemaVersion() const;
    std::int64_t appOpenCount() const;
    std::optional<std::string> firstAppOpenDate() const;
    std::optional<std::string> isDefaultConfigUpdated() const;
    std::optional<std::string> selectedAudioDeviceIdBase64() const;
    std::optional<std::string> selectedAudioDeviceName() const;

    Task<void> setHasInstalledOnce(bool value);
    Task<void> setTosAccepted();
    Task<void> setTosVersion();
    Task<void> setSelectedVornEnvironment(std::string value);
    Task<void> setSelectedSkin(std::string value);
    Task<void> setDeeplinkSkin(std::string value);
    Task<void> setDeeplinkSkinProductionCode(std::string value);
    Task<void> setDeeplinkPreset(std::string value);
    Task<void> setDeeplinkPresetProductionCode(std::string value);
    Task<void> setSceneName(std::string value);
    Task<void> setSceneIndex(std::int64_t value);
    Task<void> setDemoContentDownloaded(bool value);
    Task<void> setSnapshot(std::string value);
    Task<void> setSchemaVersion(std::int64_t value);
    Task<void> setAppOpenCount(std::int64_t value);
    Task<void> setFirstAppOpenDate(std::string value);
    // Stores the application's version.
    Task<void> setDefaultConfigUpdated();
    Task<void> setSelectedAudioDeviceIdBase64(std::string value);
    Task<void> setSelectedAudioDeviceName(std::string value);

    Task<void> deleteDeeplinkSkin();
    Task<void> deleteDeeplinkSkinProductionCode();
    Task<void> deleteDeeplinkPresetAliasId();
    Task<void> deleteDeeplinkPresetProductionCode();
    Task<void> deleteSceneName();
    Task<void> deleteSceneIndex();
    Task<void> clearSelectedAudioDeviceId();
    Task<void> clearSelectedAudioDeviceName();

    // Deletes the preferences file when it exists.
    Task<void> resetSharedPreferencesFile();

    const PreferencesFileStore& store() const { return m_store; }

private:
    Task<void> carryOverLegacyStore();
    Task<void> setValue(const char* key, nlohmann::ordered_json value);
    Task<void> removeValue(std::string key);
    static void writeFailed(bool& failing, const std::string& key, std::exception_ptr failure);

    const nlohmann::ordered_json* find(const char* key) const;
    std::optional<bool> getBool(const char* key) const;
    std::optional<std::int64_t> getInt(const char* key) const;
    std::optional<std::string> getString(const char* key) const;

    PreferencesFileStore m_store;
    nlohmann::ordered_json m_cache = nlohmann::ordered_json::object();
    // The last write failed: the next failure is logged, not reported again. Shared with the
    // writes under way, whose answer may come after the settings are gone.
    std::shared_ptr<bool> m_writeFailing = std::make_shared<bool>(false);
};

// The preferences file as an editable list of the developer tools. It works on the file
// directly, not through the cache: the running application sees a change only after the
// next start.
class LWSharedPreferencesData : public LWSimpleMapDevDataProvider {
public:
    LWSharedPreferencesData() = default;
    explicit LWSharedPreferencesData(PreferencesFileStore store) : m_store(std::move(store)) {}

    std::string getTitle() const override { return "Shared Preferences"; }
    Task<LWDevDataItems> getItems() override;
    Task<void> removeValue(std::string key) override;
    // Stores a boolean, integer, real number or text by its kind; ignores other values.
    Task<void> changeValue(std::string key, LWDevDataValue value) override;

private:
    PreferencesFileStore m_store;
};

}  // namespace lw
