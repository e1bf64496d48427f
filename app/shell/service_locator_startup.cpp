/*
 * Fills the service locator at application start, each step resolving what earlier ones
 * registered: protected settings first, then the environment services that use them, then the user
 * factory, asset file manager and remaining services. Before the protected settings are
 * registered, a JSON file named by an environment variable may replace some backend entries and
 * add CA certificates. A file that cannot be used raises LWException instead of being skipped.
 */
#include "shell/service_locator_startup.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "backend/environment.h"
#include "backend/lwsih.h"
#include "backend/selected_environment_key_data_provider.h"
#include "backend/user.h"
#include "bridge/audio_device_service.h"
#include "content/file_manager_factory.h"
#include "services/app_lifecycle_service.h"
#include "services/json_document.h"
#include "services/logger.h"
#include "services/lw_exceptions.h"
#include "services/own_files.h"
#include "services/service_locator.h"
#include "storage/asset_file_manager.h"
#include "storage/preferences.h"
#include "update/dev_content_update_info.h"
#include "update/update_orchestration_bloc.h"

namespace lw {

// FileManagerFactory and Preferences are resolved but not registered by these steps, so the caller
// must have put the factory in the locator beforehand.
Task<void> ServiceLocatorStartup::start() {
    Logger::instance().info(LogModule::startup, "ServiceLocatorBooster begin");
    ServiceLocator& locator = ServiceLocator::instance();
    co_await registerSIH();
    co_await setUpVornEnvironment();

    locator.registerSingleton<UserFactory>(std::make_shared<UserFactory>(locator.get<IEnvironmentReadService>()));

    auto factory = locator.get<FileManagerFactory>();
    // The factory is initialised with the selected environment's key before it makes the asset
    // file manager, so this has to follow setUpVornEnvironment(), which registers the key's
    // provider.
    co_await factory->init(locator.get<ISelectedEnvironmentKeyDataProvider>()->getSelectedEnvironmentKey());
    locator.registerSingleton<IAssetFileManager>(factory->createAssetFileManager());

    locator.registerLazySingleton<LWIContentUpdateInfo>([] { return std::make_shared<DevContentUpdateInfo>(); });
    locator.registerLazySingleton<DeletedAssetsCache>([] { return std::make_shared<DeletedAssetsCache>(); });
    // Preferences is looked up inside the creator, so it has to be registered by the time the
    // creator runs, not at this line.
    locator.registerLazySingleton<IAudioDeviceService>(
        [] { return std::make_shared<AudioDeviceService>(*ServiceLocator::instance().get<Preferences>()); });

    locator.registerSingleton<IAppLifecycleService>(std::make_shared<AppLifecycleService>());
    Logger::instance().info(LogModule::startup, "ServiceLocatorBooster end");
}

// The override wraps the settings before they are registered, so EnvironmentWriteService and the
// database key loading both get the wrapped object from the locator.
Task<void> ServiceLocatorStartup::registerSIH() {
    std::shared_ptr<ILWSIH> sih = co_await getSIH();
    ServiceLocator::instance().registerSingleton<ILWSIH>(BackendSettingsOverride::apply(std::move(sih)));
}

namespace {

// The protected settings with some of the backend's entries answered from elsewhere.
class OverriddenSettings : public ILWSIH {
public:
    OverriddenSettings(std::shared_ptr<ILWSIH> inner, std::map<LWSIKey, std::string> entries)
        : m_inner(std::move(inner)), m_entries(std::move(entries)) {}

    // Presence in the map decides, so an entry set to an empty string still hides the inner value.
    // The key is taken by value and stays valid across the suspension, but this object must
    // outlive the awaited call.
    Task<std::string> get(LWSIKey key) const override {
        if (auto it = m_entries.find(key); it != m_entries.end()) {
            co_return it->second;
        }
        co_return co_await m_inner->get(key);
    }
    std::string getSync(LWSIKey key) const override {
        if (auto it = m_entries.find(key); it != m_entries.end()) {
            return it->second;
        }
        return m_inner->getSync(key);
    }

private:
    std::shared_ptr<ILWSIH> m_inner;
    std::map<LWSIKey, std::string> m_entries;
};

// The file the operator named, when it is a regular file of at most `maxBytes`: a link the
// operator made is followed, but a named pipe, a device or a folder is refused without
// waiting on it, and nothing is read past the bound.
std::string readOperatorFile(const std::string& file, std::size_t maxBytes, const std::string& what) {
    OwnFileOpening opening = OwnFiles::openToRead(file, OwnFiles::FinalLink::follow);
    if (!opening.file.isOpen()) {
        throw LWException(what + " " + file + " cannot be read: " + opening.error);
    }
    // Asking for one byte more than allowed tells a full file from an oversized one. With a bound
    // of 10, a 10-byte file yields 10 and passes, while a 25-byte file yields at most 11 and is
    // refused instead of being cut short.
    OwnFiles::OwnFileBytes read = OwnFiles::readAtMost(opening.file, maxBytes + 1);
    if (!read.bytes) {
        throw LWException(what + " " + file + " cannot be read: " + read.error);
    }
    if (read.bytes->size() > maxBytes) {
        throw LWException(what + " " + file + " is larger than " + std::to_string(maxBytes) + " bytes");
    }
    return std::move(*read.bytes);
}

// Limits what a settings file may replace to the five keys listed. The file gives the name without
// its prefix: "VornStaging" is compared as "LWSIKey.VornStaging", case included. No match gives
// nullopt, on which fromFile() refuses the whole file.
std::optional<LWSIKey> replaceableKey(const std::string& name) {
    for (LWSIKey key : {LWSIKey::VornProduction, LWSIKey::VornStaging, LWSIKey::VornProductionAssetUri,
                        LWSIKey::VornStagingAssetUri, LWSIKey::BannerPagesHost}) {
        if (toString(key) == "LWSIKey." + name) {
            return key;
        }
    }
    return std::nullopt;
}

}  // namespace

// An unset or empty variable hands back the same settings object, unwrapped.
std::shared_ptr<ILWSIH> BackendSettingsOverride::apply(std::shared_ptr<ILWSIH> sih) {
    const char* file = std::getenv(kVariable);
    if (file == nullptr || *file == '\0') {
        return sih;
    }
    return fromFile(std::move(sih), file);
}

// Entries and certificates are both checked before the process-wide TLS default changes, so a
// refused file leaves that default as it was.
std::shared_ptr<ILWSIH> BackendSettingsOverride::fromFile(std::shared_ptr<ILWSIH> sih, const std::string& file) {
    // Text that is not valid JSON becomes a null document, which then fails the same object check
    // as a document of the wrong shape.
    const OrderedJson document =
        parseJsonDocumentIfValid(readOperatorFile(file, kMaxSettingsBytes, "The backend settings file"))
            .value_or(OrderedJson());
    if (!document.is_object() || !document.contains("entries") || !document["entries"].is_object()) {
        throw LWException("The backend settings file " + file + " has no \"entries\" object");
    }
    std::map<LWSIKey, std::string> entries;
    // One unknown name or non-string value rejects the file, so a mistyped key cannot go
    // unnoticed. An empty object is accepted and replaces nothing.
    for (const auto& [name, value] : document["entries"].items()) {
        const std::optional<LWSIKey> key = replaceableKey(name);
        if (!key || !value.is_string()) {
            throw LWException("The backend settings file " + file + " cannot set " + name);
        }
        entries[*key] = value.get<std::string>();
    }
    if (document.contains("caFile") && document["caFile"].is_string()) {
        // Read as the file it names, never as a pattern: a name that is missing or a folder
        // must not have the folders below it searched for certificates.
        const std::string caFile = document["caFile"].get<std::string>();
        std::string pem;
        try {
            pem = readOperatorFile(caFile, kMaxCaFileBytes, "The CA file");
        } catch (const LWException& error) {
            // Adds the settings file's name to the error, which already carries the CA file's path
            // and the reason.
            throw LWException("The backend settings file " + file + " names no readable CA: " + error.message());
        }
        // A PEM bundle may hold several certificates, and all that parse are added. Unparsable
        // data gives an empty list, not an exception, hence the check below.
        const QList<QSslCertificate> certificates =
            QSslCertificate::fromData(QByteArray(pem.data(), static_cast<qsizetype>(pem.size())), QSsl::Pem);
        if (certificates.isEmpty()) {
            throw LWException("The backend settings file " + file + " names no readable CA: " + caFile);
        }
        // Starting from the current default keeps the CAs already configured and adds to them. The
        // result applies to new connections across the process, not to ones already open.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(certificates);
        QSslConfiguration::setDefaultConfiguration(ssl);
    }
    // Only key names go to the log, never their values. This loop must run before the map is moved
    // into the wrapper.
    std::string names;
    for (const auto& [key, value] : entries) {
        names += (names.empty() ? "" : ", ") + toString(key);
    }
    Logger::instance().warning(LogModule::startup, "Backend settings from " + file + ": " + names);
    return std::make_shared<OverriddenSettings>(std::move(sih), std::move(entries));
}

// Registration order matters: the write service takes the repository and the protected settings,
// and the read service takes the key provider and the same repository, so what the write service
// stores there is what the read service sees.
Task<void> ServiceLocatorStartup::setUpVornEnvironment() {
    ServiceLocator& locator = ServiceLocator::instance();
    locator.registerSingleton<ISelectedEnvironmentKeyDataProvider>(
        std::make_shared<SelectedEnvironmentKeyDataProvider>());
    locator.registerSingleton<IEnvironmentRepository>(std::make_shared<EnvironmentRepository>());
    locator.registerSingleton<IEnvironmentWriteService>(
        std::make_shared<EnvironmentWriteService>(locator.get<IEnvironmentRepository>(), locator.get<ILWSIH>()));
    locator.registerSingleton<IEnvironmentReadService>(std::make_shared<EnvironmentReadService>(
        locator.get<ISelectedEnvironmentKeyDataProvider>(), locator.get<IEnvironmentRepository>()));
    // Awaited here so that loading has finished before start() goes on to build the user factory
    // and the asset file manager.
    co_await locator.get<IEnvironmentWriteService>()->loadAllEnvironmentData();
    // The key stays in memory only; the database open is its one reader.
    loadDbKeyFromProtectedSettings(*locator.get<ILWSIH>());
}

}  // namespace lw
