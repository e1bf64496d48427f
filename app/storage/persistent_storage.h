#pragma once

// Switches and small state kept in the operating system's secure key/value store.
//
// Every value is a text: booleans "true" or "false", integers in decimal, times as UTC
// ISO-8601. All access to the platform store goes through one FIFO lock, so at most one
// operation talks to the store at a time, in the order the operations asked. A reader
// that first asks containsKey and then read takes the lock twice; another operation may
// run in between. A failure of the platform store reaches the caller after the lock has
// been released.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QDateTime>

#include "runtime/async_mutex.h"
#include "runtime/task.h"
#include "storage/lw_simple_map_dev_data_provider.h"
#include "storage/secure_key_value_store.h"

namespace lw {

namespace PersistentStorageKeys {
inline constexpr const char* devMenu = "devMenu";
inline constexpr const char* devUseAlternativeFormula8 = "devUseAlternativeFormula8";
inline constexpr const char* devForceStandardLayout = "devForceStandardLayout";
inline constexpr const char* devShowCompactSliders = "devShowCompactSliders";
inline constexpr const char* devEnablePulsatingPlayButton = "devEnablePulsatingPlayButton";
inline constexpr const char* devPreferPrivateAssets = "devPreferPrivateAssets";
inline constexpr const char* useOldColorPalette = "useOldColorPalette";
inline constexpr const char* autoContentUpdateCheckEnabled = "autoContentUpdateCheckEnabled";
inline constexpr const char* sceneBlurEnabled = "sceneBlurEnabled";
inline constexpr const char* lastContentEnforcementCheck = "lastContentEnforcementCheck";
inline constexpr const char* confirmedDownloadPlan = "confirmedDownloadPlan";
inline constexpr const char* resourceReload = "resourceReload";
inline constexpr const char* bannerStaging = "bannerStaging";
inline constexpr const char* bannerNewsFlashVersion = "bannerNewsFlashVersion";
inline constexpr const char* bannerWindowsInfoVersion = "bannerWindowsInfoVersion";
inline constexpr const char* demoModeCubitState = "demoModeCubitState";
inline constexpr const char* preDemoUserCubitUserId = "preDemoUserCubitUserId";
inline constexpr const char* preDemoUserCubitUserEmail = "preDemoUserCubitUserEmail";
inline constexpr const char* preDemoUserCubitUserPassword = "preDemoUserCubitUserPassword";
inline constexpr const char* preDemoUserCubitUserIsAnon = "preDemoUserCubitUserIsAnon";
inline constexpr const char* appUtilStartCount = "appUtilStartCount";
inline constexpr const char* appUtilStartDateTime = "appUtilStartDateTime";
inline constexpr const char* appUtilUsedMinutes = "appUtilUsedMinutes";
}  // namespace PersistentStorageKeys

// The lock-protected primitives over the platform store. Each takes the lock, calls the
// store and releases the lock, also when the call fails.
class StorageImplementation {
public:
    explicit StorageImplementation(std::shared_ptr<ISecureKeyValueStore> store);

    Task<std::optional<std::string>> read(std::string key);
    Task<void> write(std::string key, std::string value);
    Task<bool> containsKey(std::string key);
    Task<void> remove(std::string key);

    const std::shared_ptr<ISecureKeyValueStore>& platformStore() const { return m_store; }
    const AsyncMutex& lock() const { return m_lock; }

private:
    std::shared_ptr<ISecureKeyValueStore> m_store;
    AsyncMutex m_lock;
};

class PersistentStorage {
public:
    // The process-wide object, created on first use over the Secret Service store.
    static PersistentStorage& instance();
    // Start-up and tests: a new process-wide object over `store` (none: the Secret
    // Service store again).
    static void resetInstance(std::shared_ptr<ISecureKeyValueStore> store = nullptr);

    explicit PersistentStorage(std::shared_ptr<ISecureKeyValueStore> store);
    PersistentStorage(const PersistentStorage&) = delete;
    PersistentStorage& operator=(const PersistentStorage&) = delete;

    Task<void> writeString(std::string key, std::string value);
    Task<void> writeBool(std::string key, bool value);
    Task<void> writeInt(std::string key, std::int64_t value);
    // False when missing or empty of value; else "true" or "false", anything else fails.
    Task<bool> readBool(std::string key);
    // The empty text when missing.
    Task<std::string> readString(std::string key);
    // 0 when missing or empty of value; else a decimal integer, anything else fails.
    Task<std::int64_t> readInt(std::string key);
    // Writes "false" when missing; answers true in every case.
    Task<bool> createBoolIfNotExisting(std::string key);
    Task<void> createStringIfNotExisting(std::string key);
    Task<void> createIntIfNotExisting(std::string key, std::int64_t value);

    Task<void> saveDevMenuState(bool value);
    Task<bool> loadDevMenuState();
    Task<void> saveUseAlternativeFormula8(bool value);
    Task<bool> loadUseAlternativeFormula8();
    Task<void> saveForceStandardLayout(bool value);
    Task<bool> loadForceStandardLayout();
    Task<void> saveShowCompactSliders(bool value);
    Task<bool> loadShowCompactSliders();
    Task<void> saveEnablePulsatingPlayButton(bool value);
    Task<bool> loadEnablePulsatingPlayButton();
    Task<void> savePreferPrivateAssets(bool value);
    Task<bool> loadPreferPrivateAssets();
    Task<void> saveUseOldColorPalette(bool value);
    Task<bool> loadUseOldColorPalette();
    Task<void> saveAutoContentUpdateCheckEnabled(bool value);
    Task<bool> loadAutoContentUpdateCheckEnabled();
    Task<void> saveSceneBlurEnabled(bool value);
    Task<bool> loadSceneBlurEnabled();

    // Stored as the instant in UTC, ISO-8601 with milliseconds.
    Task<void> saveLastContentEnforcementCheck(QDateTime time);
    // None when missing, empty or not a readable time; else the instant in UTC.
    Task<std::optional<QDateTime>> loadLastContentEnforcementCheck();

    Task<void> saveConfirmedDownloadPlan(std::string plan);
    Task<std::optional<std::string>> loadConfirmedDownloadPlan();
    Task<void> clearConfirmedDownloadPlan();

    StorageImplementation& implementation() { return m_implementation; }

private:
    Task<void> saveSwitch(const char* key, bool value);
    // "true" is true, anything else false; a missing key gives `absent`.
    Task<bool> loadSwitch(const char* key, bool absent);

    StorageImplementation m_implementation;
};

// The secure store as an editable list of the developer tools. It calls the platform
// store directly, outside the lock.
class LWProviderPersistentData : public LWSimpleMapDevDataProvider {
public:
    // Over the process-wide storage's platform store when none is given.
    explicit LWProviderPersistentData(std::shared_ptr<ISecureKeyValueStore> store = nullptr);

    std::string getTitle() const override { return "Persistent Data"; }
    // Every entry as its text; "appUtilStartDateTime" as a local date-time from its
    // milliseconds, the pre-demo password masked with one "*" per character.
    Task<LWDevDataItems> getItems() override;
    Task<void> removeValue(std::string key) override;
    // A text unchanged, a date-time as its milliseconds since the epoch; any other kind
    // of value fails.
    Task<void> changeValue(std::string key, LWDevDataValue value) override;

private:
    std::shared_ptr<ISecureKeyValueStore> m_store;
};

}  // namespace lw
