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
#include "model/asset_variant.h"
#include "runtime/task.h"
#include "services/json_readers.h"
#include "storage/asset_file_manager.h"

namespace lw {

enum class InstallResult { unknown, installed, repaired, failed, internalError };

// A package ready to install; downloads carry the alias record of the package.
struct DownloadedInstallCandidate {
    std::optional<AliasModel> aliasModel;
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

enum class LWIHealthCheckType { assetIntegrityCheck, assetPreInstallationCheck };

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

// The content folder as the install run writes it.
class AssetFileManager : public IAssetFileManager {
public:
    // Replaces the folder of `code` (inside "private" when `isPrivate`) by copies of the
    // package's files, descriptors left out.
    virtual Task<void> store(std::vector<std::filesystem::path> packageFiles, std::string code, bool isPrivate) = 0;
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
