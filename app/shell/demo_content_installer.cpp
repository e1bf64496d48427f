#include "shell/demo_content_installer.h"

#include <cstdlib>
#include <memory>

#include "content/content_install_service_factory.h"
#include "content/file_manager_factory.h"
#include "content/private_import.h"
#include "services/logger.h"
#include "services/service_locator.h"

namespace lw {

namespace fs = std::filesystem;

std::optional<fs::path> DemoContentInstaller::demoPackages() {
    const char* folder = std::getenv(kUniverseVariable);
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    const fs::path packages = fs::path(folder) / "import";
    std::error_code error;
    if (!fs::is_directory(packages, error)) {
        Logger::instance().warning(LogModule::installer,
                                   "Demo universe not found: " + packages.string() + " is no folder");
        return std::nullopt;
    }
    return packages;
}

Task<std::optional<DemoContentResult>> DemoContentInstaller::installIfEmpty() {
    const auto packages = demoPackages();
    if (!packages) {
        co_return std::nullopt;
    }
    auto factory = ServiceLocator::instance().get<FileManagerFactory>();
    ServiceLocator& locator = ServiceLocator::instance();
    ContentInstallDependencies deps = vaultContentInstallDependencies(
        factory->createAssetFileManager(),
        locator.isReady<IVornAssetMetadataService>() ? locator.get<IVornAssetMetadataService>() : nullptr);
    if (!(co_await deps.universeStore->listAll()).empty()) {
        co_return std::nullopt;
    }
    Logger::instance().info(LogModule::installer,
                            "No universe installed: importing the demo universe from " + packages->string());

    auto privateFolder = factory->createLocalInstallFileManager();
    deps.privateInstallFolder = privateFolder;

    // The packages are copied, not moved: the generated universe serves the next new user too.
    const fs::path target = privateFolder->rootDirectory();
    fs::create_directories(target);
    for (const fs::directory_entry& entry : fs::directory_iterator(*packages)) {
        if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), target / entry.path().filename(), fs::copy_options::overwrite_existing);
        }
    }
    const PrivateImportReport report = co_await importPrivateFolder(deps, target);
    for (const auto& [path, error] : report.failed) {
        Logger::instance().warning(LogModule::installer, "Demo package not imported: " + path.string() + ": " + error);
    }
    Logger::instance().info(LogModule::installer, "Demo universe imported: " + std::to_string(report.imported.size()) +
                                                      " of " + std::to_string(report.total) + " packages");
    co_return DemoContentResult{report.imported.size(), report.failed.size()};
}

}  // namespace lw
