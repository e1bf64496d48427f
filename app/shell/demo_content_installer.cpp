#include "shell/demo_content_installer.h"

#include <cstdlib>
#include <memory>

#include "content/content_install_service_factory.h"
#include "content/file_manager_factory.h"
#include "content/private_import.h"
#include "services/logger.h"
#include "services/service_locator.h"
#include "services/util.h"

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
Task<DemoContentResult> importDemoPackages(ContentInstallDependencies deps, fs::path packages, fs::path target) {
    fs::create_directories(target);
    PrivateImportJournal journal;
    journal.demoPackages = packages;
    co_await PrivateImportJournal::write(PrivateImportJournal::fileIn(target), std::move(journal));
    // The packages are copied, not moved: the generated universe serves the next new user too.
    for (const fs::directory_entry& entry : fs::directory_iterator(packages)) {
        if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), target / entry.path().filename(), fs::copy_options::overwrite_existing);
            Util::testPausePoint("demo-package-copied");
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
    const std::optional<PrivateImportJournal> journal =
        co_await PrivateImportJournal::read(PrivateImportJournal::fileIn(target));
    if (journal && journal->demoPackages) {
        std::error_code error;
        if (fs::is_directory(*journal->demoPackages, error)) {
            Logger::instance().info(
                LogModule::installer,
                "The demo universe import did not end: importing it again from " + journal->demoPackages->string());
            co_return co_await importDemoPackages(deps, *journal->demoPackages, target);
        }
        Logger::instance().warning(
            LogModule::installer,
            "The demo universe import did not end and its packages are gone: " + journal->demoPackages->string());
        co_await PrivateImportJournal::remove(PrivateImportJournal::fileIn(target));
    } else if (journal) {
        co_await finishInterruptedPrivateImport(deps, target);
    }

    const auto packages = demoPackages();
    if (!packages) {
        co_return std::nullopt;
    }
    if (!(co_await deps.universeStore->listAll()).empty()) {
        co_return std::nullopt;
    }
    Logger::instance().info(LogModule::installer,
                            "No universe installed: importing the demo universe from " + packages->string());
    co_return co_await importDemoPackages(deps, *packages, target);
}

}  // namespace lw
