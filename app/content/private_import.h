#pragma once

// One call that imports everything in the private install folder: the zip packages and the
// loose alias descriptors, through the private import holder, with progress as each
// candidate starts and ends, and a report at the end. This is also how the generated demo
// content is brought in on first start.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/content_install_service_factory.h"
#include "content/local_install_bloc.h"
#include "content/local_service.h"

namespace lw {

struct PrivateImportProgress {
    std::size_t finished = 0;
    std::size_t total = 0;
    // The candidate being imported; empty once all are done.
    std::filesystem::path current;
};

struct PrivateImportReport {
    std::size_t total = 0;
    std::vector<std::filesystem::path> imported;
    // Each failed candidate with its error text.
    std::vector<std::pair<std::filesystem::path, std::string>> failed;
    // The aliases the import linked into the catalogue.
    std::vector<AliasModel> installedAliasModels;
    // Storing the music maps or linking the aliases failed.
    std::optional<std::string> finishError;

    bool succeeded() const { return failed.empty() && !finishError; }
};

using PrivateImportProgressCallback = std::function<void(const PrivateImportProgress&)>;

// Scans the folder of `local`, imports through `bloc` and, when `finish` is set, leaves the
// holder idle again (the report keeps what it did).
Task<PrivateImportReport> importPrivateInstallFolder(LocalService& local, LocalInstallBloc& bloc,
                                                     PrivateImportProgressCallback onProgress = {}, bool finish = true);

// The same over a folder: builds the import variant of the install service from `deps`
// (their private install folder is replaced by `folder`) and its own holder, which keeps
// the folder's import journal. Without `candidates` the folder is scanned.
Task<PrivateImportReport> importPrivateFolder(
    ContentInstallDependencies deps, std::filesystem::path folder, PrivateImportProgressCallback onProgress = {},
    std::optional<std::vector<std::filesystem::path>> candidates = std::nullopt);

struct DemoPackagesCopy {
    // The names copied to.
    std::vector<std::filesystem::path> copied;
    // Each package not copied, with the reason.
    std::vector<std::pair<std::filesystem::path, std::string>> failed;
};

// Copies every regular file of `packages` into `folder` under its own name, replacing what
// lies there (a stale copy, a link, a pipe) without following it. A name that cannot be
// replaced, such as a folder's, is skipped with a log line and given among the failures.
DemoPackagesCopy copyDemoPackages(const std::filesystem::path& packages, const std::filesystem::path& folder);

// Copies the program's own demo packages from the folder again and imports the private
// install folder.
using DemoPackagesImport = std::function<Task<PrivateImportReport>(std::filesystem::path packages)>;

// A start after an import that did not end: imports again what the folder's journal names
// (those of its files that are still there), which replaces what the interrupted pass had
// stored, and removes the journal. A journal that names anything a scan of the folder
// would not take, names another demo universe folder than `ownDemoPackages`, cannot be
// read, or cannot be finished is logged with its reason, removed, and the folder imported
// afresh. None when the folder has no journal, or when the journal is a demo import's and
// no `importDemo` is given.
Task<std::optional<PrivateImportReport>> finishInterruptedPrivateImport(
    ContentInstallDependencies deps, std::filesystem::path folder,
    std::optional<std::filesystem::path> ownDemoPackages = std::nullopt, DemoPackagesImport importDemo = {});

}  // namespace lw
