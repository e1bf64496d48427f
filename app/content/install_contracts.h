#pragma once

// What an install worker is to the content install run that drives it: the run hands it
// one unpacked package at a time and, for finalizable workers, calls finalizeInstall after
// the last package. The health checks and their cures, the content-folder file work of a
// package and the private-install guard belong to the install run; the workers reach them
// only through the classes below.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/alias_descriptor.h"
#include "catalogue/alias_model.h"
#include "catalogue/asset_meta_blocks.h"
#include "content/file_managers.h"
#include "model/asset_variant.h"
#include "runtime/task.h"
#include "services/json_readers.h"

namespace lw {

enum class InstallResult { unknown, installed, repaired, failed, internalError };

// The short text shown to developers for an install's outcome.
std::string installResultDisplayText(InstallResult result);

// A package ready to install; downloads carry the alias record of the package and its
// download link. The install run keeps candidates by identity (shared pointers).
struct DownloadedInstallCandidate {
    std::optional<AliasModel> aliasModel;
    std::optional<AssetVariantDownloadLink> downloadLink;
    // The package file (for private imports: the import path).
    std::filesystem::path filePath;
    InstallResult result = InstallResult::unknown;
    // The catalogue alias created after a successful install.
    std::optional<Alias> installedAlias;
};

class IInstallWorker {
public:
    virtual ~IInstallWorker() = default;
    virtual Task<InstallResult> install(DownloadedInstallCandidate candidate, std::string packageFileName,
                                        std::filesystem::path descriptorFile,
                                        std::vector<std::filesystem::path> packageFiles) = 0;
};

class IFinalizableInstallWorker : public IInstallWorker {
public:
    virtual Task<void> finalizeInstall() = 0;
};

enum class LWIHealthCheckType { unknown, databaseIntegrityCheck, assetIntegrityCheck, assetPreInstallationCheck };

enum class LWIHealthCheckResultState {
    unknown,
    passed,
    failed,
    passedWithWarning,
    exceptionOccuredButCheckPassed,
    exceptionOccuredAndCheckFailed,
};

// The integrity checks of an install worker, with their repairs.
class InstallWorkerMixin {
public:
    virtual ~InstallWorkerMixin() = default;
    virtual Task<LWIHealthCheckResultState> checkAndCure(std::shared_ptr<const AssetVariant> asset,
                                                         const DownloadedInstallCandidate& candidate,
                                                         std::string packageFileName,
                                                         std::vector<std::filesystem::path> packageFiles,
                                                         OrderedJson descriptor,
                                                         std::vector<LWIHealthCheckType> checks) = 0;

    // Every passing state installs; failures keep their kind.
    static InstallResult mapToInstallResult(LWIHealthCheckResultState state);
};

// The checks that keep a private import from breaking public content.
class PrivateInstallGuard {
public:
    virtual ~PrivateInstallGuard() = default;
    // The alias descriptors of the package; fails when it has none.
    virtual Task<std::vector<LocalInstallAliasModel>> readRequiredAliasModels(
        std::filesystem::path descriptorFile, std::vector<std::filesystem::path> packageFiles) = 0;
    // Their non-empty alias production codes.
    virtual std::set<std::string> aliasCodesOf(const std::vector<LocalInstallAliasModel>& models) = 0;
    // Fails when a public asset of `productionCode` keeps an alias the import does not bring.
    virtual Task<void> ensureNoSurvivingPublicAssetCollision(std::set<std::string> aliasCodes,
                                                             std::string productionCode) = 0;
    // Deletes every existing alias whose code the import brings.
    virtual Task<void> deleteOverwrittenAliases(std::vector<LocalInstallAliasModel> models) = 0;
};

}  // namespace lw
