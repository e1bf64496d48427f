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

namespace {

// Copies the generated packages into the private install folder and imports them. The
// journal is written before the copy, so that a start after an interruption copies again.
Task<PrivateImportReport> importDemoPackages(ContentInstallDependencies deps, fs::path packages, fs::path target) {
    fs::create_directories(target);
    PrivateImportJournal journal;
    journal.demoPackages = packages;
    co_await PrivateImportJournal::write(PrivateImportJournal::fileIn(target), std::move(journal));
    // The packages are copied, not moved: the generated universe serves the next new user too.
    DemoPackagesCopy copy = copyDemoPackages(packages, target);
    PrivateImportReport report = co_await importPrivateFolder(deps, target);
    for (const auto& [path, error] : report.failed) {
        Logger::instance().warning(LogModule::installer, "Demo package not imported: " + path.string() + ": " + error);
    }
    // A package that could not be copied is one the universe lacks, not one there was none of.
    report.total += copy.failed.size();
    report.failed.insert(report.failed.begin(), copy.failed.begin(), copy.failed.end());
    Logger::instance().info(LogModule::installer, "Demo universe imported: " + std::to_string(report.imported.size()) +
                                                      " of " + std::to_string(report.total) + " packages");
    co_return report;
}

// The import of a demo journal, kept for the start's result.
Task<PrivateImportReport> resumeDemoPackages(std::optional<PrivateImportReport>* resumed,
                                             ContentInstallDependencies deps, fs::path packages, fs::path target) {
    PrivateImportReport report = co_await importDemoPackages(std::move(deps), std::move(packages), std::move(target));
    *resumed = report;
    co_return report;
}

DemoContentResult demoResultOf(const PrivateImportReport& report) {
    return DemoContentResult{report.imported.size(), report.failed.size()};
}

}  // namespace

Task<std::optional<DemoContentResult>> DemoContentInstaller::installIfEmpty() {
    auto factory = ServiceLocator::instance().get<FileManagerFactory>();
    ServiceLocator& locator = ServiceLocator::instance();
    ContentInstallDependencies deps = vaultContentInstallDependencies(
        factory->createAssetFileManager(),
        locator.isReady<IVornAssetMetadataService>() ? locator.get<IVornAssetMetadataService>() : nullptr);
    auto privateFolder = factory->createLocalInstallFileManager();
    deps.privateInstallFolder = privateFolder;
    const fs::path target = privateFolder->rootDirectory();

    // An import that an earlier start left unfinished is done again before anything else:
    // its universe may be stored already while packages or aliases are missing.
    const std::optional<fs::path> packages = demoPackages();
    std::optional<PrivateImportReport> resumedDemo;
    const DemoPackagesImport importDemo = [&resumedDemo, deps, target](fs::path own) {
        return resumeDemoPackages(&resumedDemo, deps, std::move(own), target);
    };
    co_await finishInterruptedPrivateImport(deps, target, packages, importDemo);
    if (resumedDemo) {
        co_return demoResultOf(*resumedDemo);
    }

    if (!packages) {
        co_return std::nullopt;
    }
    if (!(co_await deps.universeStore->listAll()).empty()) {
        co_return std::nullopt;
    }
    Logger::instance().info(LogModule::installer,
                            "No universe installed: importing the demo universe from " + packages->string());
    co_return demoResultOf(co_await importDemoPackages(deps, *packages, target));
}

}  // namespace lw
