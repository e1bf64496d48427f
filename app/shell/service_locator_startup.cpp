#include "shell/service_locator_startup.h"

#include <memory>

#include "backend/environment.h"
#include "backend/lwsih.h"
#include "backend/selected_environment_key_data_provider.h"
#include "backend/user.h"
#include "bridge/audio_device_service.h"
#include "content/file_manager_factory.h"
#include "services/app_lifecycle_service.h"
#include "services/logger.h"
#include "services/service_locator.h"
#include "storage/asset_file_manager.h"
#include "storage/preferences.h"
#include "update/dev_content_update_info.h"

namespace lw {

Task<void> ServiceLocatorStartup::start() {
    Logger::instance().info(LogModule::startup, "ServiceLocatorBooster begin");
    ServiceLocator& locator = ServiceLocator::instance();
    co_await registerSIH();
    co_await setUpVornEnvironment();

    locator.registerSingleton<UserFactory>(std::make_shared<UserFactory>(locator.get<IEnvironmentReadService>()));

    auto factory = locator.get<FileManagerFactory>();
    co_await factory->init(locator.get<ISelectedEnvironmentKeyDataProvider>()->getSelectedEnvironmentKey());
    locator.registerSingleton<IAssetFileManager>(factory->createAssetFileManager());

    locator.registerLazySingleton<LWIContentUpdateInfo>([] { return std::make_shared<DevContentUpdateInfo>(); });
    locator.registerLazySingleton<IAudioDeviceService>(
        [] { return std::make_shared<AudioDeviceService>(*ServiceLocator::instance().get<Preferences>()); });

    locator.registerSingleton<IAppLifecycleService>(std::make_shared<AppLifecycleService>());
    Logger::instance().info(LogModule::startup, "ServiceLocatorBooster end");
}

Task<void> ServiceLocatorStartup::registerSIH() {
    std::shared_ptr<ILWSIH> sih = co_await getSIH();
    ServiceLocator::instance().registerSingleton<ILWSIH>(std::move(sih));
}

Task<void> ServiceLocatorStartup::setUpVornEnvironment() {
    ServiceLocator& locator = ServiceLocator::instance();
    locator.registerSingleton<ISelectedEnvironmentKeyDataProvider>(
        std::make_shared<SelectedEnvironmentKeyDataProvider>());
    locator.registerSingleton<IEnvironmentRepository>(std::make_shared<EnvironmentRepository>());
    locator.registerSingleton<IEnvironmentWriteService>(
        std::make_shared<EnvironmentWriteService>(locator.get<IEnvironmentRepository>(), locator.get<ILWSIH>()));
    locator.registerSingleton<IEnvironmentReadService>(std::make_shared<EnvironmentReadService>(
        locator.get<ISelectedEnvironmentKeyDataProvider>(), locator.get<IEnvironmentRepository>()));
    co_await locator.get<IEnvironmentWriteService>()->loadAllEnvironmentData();
    // The key stays in memory only; the database open is its one reader.
    loadDbKeyFromProtectedSettings(*locator.get<ILWSIH>());
}

}  // namespace lw
