#pragma once

// What the start-up steps leave in the service locator before the root is built, for the
// tests that build the root or parts of it: a real encrypted database in the test's HOME,
// the protected settings and the environments read from them, the file managers under
// HOME, the lifecycle service and an engine.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backend/environment.h"
#include "backend/lwsih.h"
#include "backend/selected_environment_key_data_provider.h"
#include "backend/user.h"
#include "bridge/vyx_integration_service.h"
#include "content/file_manager_factory.h"
#include "database/vault_startup.h"
#include "services/app_lifecycle_service.h"
#include "services/app_paths.h"
#include "services/service_locator.h"
#include "storage/vault.h"
#include "test_support.h"
#include "update/dev_content_update_info.h"
#include "update/update_orchestration_bloc.h"

namespace lw::test {

struct RootTestServices {
    std::shared_ptr<Vault> vault;
    std::shared_ptr<EnvironmentRepository> environments;
};

// Registers them in `locator`; the database is the file `vaultName` in `home`, opened with
// `key`. The environments are registered empty: a test that needs them loads them. `time`
// is the test's, which the file managers' start waits on.
inline RootTestServices registerRootTestServices(ServiceLocator& locator, VirtualTimeSource& time,
                                                 const std::string& home, const std::string& vaultName,
                                                 std::vector<int> key, std::shared_ptr<ILWSIH> settings,
                                                 std::shared_ptr<IVyxIntegrationService> engine) {
    VaultConfiguration config;
    config.schemas = VaultStartup::latestSchemaList();
    config.path = home + "/" + vaultName;
    config.schemaVersion = VaultStartup::latestValidSchemaVersion;
    config.encryptionKey = std::move(key);
    RootTestServices services{Vault::open(config), std::make_shared<EnvironmentRepository>()};
    locator.registerSingleton<Vault>(services.vault);

    locator.registerSingleton<ILWSIH>(std::move(settings));
    auto keys = std::make_shared<SelectedEnvironmentKeyDataProvider>();
    locator.registerSingleton<ISelectedEnvironmentKeyDataProvider>(keys);
    locator.registerSingleton<IEnvironmentRepository>(services.environments);
    locator.registerSingleton<IEnvironmentReadService>(
        std::make_shared<EnvironmentReadService>(keys, services.environments));
    locator.registerSingleton<UserFactory>(std::make_shared<UserFactory>(locator.get<IEnvironmentReadService>()));
    auto files = std::make_shared<FileManagerFactory>(
        std::make_shared<LWAppPathProvider>(), [home] { return std::filesystem::path(home) / "docs"; },
        [home] { return std::filesystem::path(home) / "cache"; },
        [home] { return std::filesystem::path(home) / "state"; });
    Task<void> started = files->init(EnvironmentKey::production);
    time.flush();
    EXPECT_TRUE(pumpUntil([&] { return started.isDone(); }));
    started.result();
    locator.registerSingleton<FileManagerFactory>(files);
    locator.registerSingleton<IAssetFileManager>(files->createAssetFileManager());
    locator.registerLazySingleton<LWIContentUpdateInfo>([] { return std::make_shared<DevContentUpdateInfo>(); });
    locator.registerLazySingleton<DeletedAssetsCache>([] { return std::make_shared<DeletedAssetsCache>(); });
    locator.registerSingleton<IAppLifecycleService>(std::make_shared<AppLifecycleService>());
    locator.registerSingleton<IVyxIntegrationService>(std::move(engine));
    return services;
}

}  // namespace lw::test
