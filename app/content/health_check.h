#pragma once

// The health check framework: problems, results, inputs, the checks' base and their data
// access, and the manager that runs every registered check that applies to an input, one
// after the other, collecting one result per check. Checks never throw for what they
// find: every finding is a problem on the result; a check that throws leaves its result
// in the state exceptionOccuredAndCheckFailed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_model.h"
#include "catalogue/alias_repository.h"
#include "catalogue/loc_sit_music_repository.h"
#include "content/install_contracts.h"
#include "presets/alias_factory.h"
#include "presets/alias_service.h"
#include "services/lw_error.h"
#include "services/stack_trace.h"

namespace lw {

std::string displayName(LWIHealthCheckType type);
std::string displayName(LWIHealthCheckResultState state);
// "LWIHealthCheckResultState." + the member's name.
std::string toString(LWIHealthCheckResultState state);
bool isFailedState(LWIHealthCheckResultState state);

enum class HealthCheckEntityType { alias, global, local, music, sound, preset, skin, meta, lwmap, lwconfig, universe };
// "HealthCheckEntityType." + the member's name.
std::string toString(HealthCheckEntityType type);
// Fails with LWException for unknown and the two sub-type markers.
HealthCheckEntityType entityTypeOf(AssetVariantType type);

enum class HealthCheckInstanceType {
    dbIntegrityCheckAliasIntegrity,
    dbIntegrityCheckAssetVariantIntegrity,
    dbIntegrityCheckUnlinkedAlias,
    dbIntegrityCheckMeta,
    dbIntegrityCheckAliasAssetLinking,
    dbIntegrityCheckLocsits,
    dbIntegrityCheckUniqueness,
    assetIntegrityCheckAlias,
    assetIntegrityCheckAssetVariant,
    assetIntegrityCheckMeta,
    preInstallCheckUuidDifferent,
};
std::string toString(HealthCheckInstanceType type);

enum class LWHealthProblemId {
    unknown,
    aliasesWithEmptyName,
    aliasesWithAssetVariantIdIsNull,
    aliasTagMissing,
    vornAssetVariantProductionCodeNotSet,
    aliasesWithAssetVariantUuidIsNull,
    emptyLayersList,
    assetVariantFileProblem,
    unlinkedAlias,
    assetVariantNotLinked,
    aliasesVornAssetVariantIdMismatch,
    propertyNotUnique,
    locSitEntryMissing,
    locSitSituationMissing,
    assetVariantUuidDifferent,
    assetVariantUuidCollision,
    defaultDisplayNameIsEmpty,
};
std::string toString(LWHealthProblemId id);

class LWHealthProblem {
public:
    // Records the routine that created the problem as its location.
    LWHealthProblem(LWHealthProblemId id, std::shared_ptr<const LWIDiagnosticData> diagnosticData = nullptr,
                    std::string note = {}, bool fixProblem = true);

    LWHealthProblemId id() const { return m_id; }
    const std::shared_ptr<const LWIDiagnosticData>& diagnosticData() const { return m_diagnosticData; }
    const std::string& note() const { return m_note; }
    bool fixProblem() const { return m_fixProblem; }
    bool fixedProblem() const { return m_fixedProblem; }
    void setFixedProblem(bool fixed) { m_fixedProblem = fixed; }
    const std::string& location() const { return m_location; }
    std::string toString() const;

private:
    LWHealthProblemId m_id;
    std::shared_ptr<const LWIDiagnosticData> m_diagnosticData;
    std::string m_note;
    bool m_fixProblem;
    bool m_fixedProblem = false;
    std::string m_location;
};
using LWHealthProblemPtr = std::shared_ptr<LWHealthProblem>;

class LWHealthCheckInput {
public:
    explicit LWHealthCheckInput(LWIHealthCheckType type) : m_type(type) {}
    virtual ~LWHealthCheckInput() = default;
    LWIHealthCheckType checkType() const { return m_type; }
    virtual std::string infoText() const;
    virtual std::string toString() const { return infoText(); }

private:
    LWIHealthCheckType m_type;
};

// The package as the checks see it.
struct InstallData {
    DownloadedInstallCandidate candidate;
    std::string fileName;
    OrderedJson content;
    std::vector<std::filesystem::path> subFiles;
    std::string toString() const;
};

class LWAssetInstallHealthCheckInput : public LWHealthCheckInput {
public:
    LWAssetInstallHealthCheckInput(LWIHealthCheckType type, InstallData installData,
                                   std::shared_ptr<const AssetVariant> assetVariant)
        : LWHealthCheckInput(type), m_installData(std::move(installData)), m_assetVariant(std::move(assetVariant)) {}
    const InstallData& installData() const { return m_installData; }
    const std::shared_ptr<const AssetVariant>& assetVariant() const { return m_assetVariant; }
    std::string infoText() const override;
    std::string toString() const override;

private:
    InstallData m_installData;
    std::shared_ptr<const AssetVariant> m_assetVariant;
};
using LWHealthCheckInputPtr = std::shared_ptr<const LWHealthCheckInput>;

class LWHealthCheckBase;

class LWHealthCheckResult {
public:
    LWHealthCheckResult(std::shared_ptr<const LWHealthCheckBase> check, LWHealthCheckInputPtr input)
        : m_check(std::move(check)), m_input(std::move(input)) {}

    const std::shared_ptr<const LWHealthCheckBase>& check() const { return m_check; }
    const LWHealthCheckInputPtr& input() const { return m_input; }
    const std::optional<Error>& exception() const { return m_exception; }
    const std::optional<StackTrace>& stackTrace() const { return m_stackTrace; }
    const std::vector<LWHealthProblemPtr>& problems() const { return m_problems; }
    LWIHealthCheckResultState state() const { return m_state; }
    bool isFailed() const { return isFailedState(m_state); }

    void passed() { m_state = LWIHealthCheckResultState::passed; }
    void failed(LWHealthProblemPtr problem, LWIHealthCheckResultState resultState = LWIHealthCheckResultState::failed);
    void setState(LWIHealthCheckResultState state) { m_state = state; }
    void setException(Error error, StackTrace stack);
    void verifyDataConsistency() const;
    void logStatus() const;
    std::string toString() const;

private:
    std::shared_ptr<const LWHealthCheckBase> m_check;
    LWHealthCheckInputPtr m_input;
    std::optional<Error> m_exception;
    std::optional<StackTrace> m_stackTrace;
    std::vector<LWHealthProblemPtr> m_problems;
    LWIHealthCheckResultState m_state = LWIHealthCheckResultState::passed;
};
using LWHealthCheckResultPtr = std::shared_ptr<LWHealthCheckResult>;

// The results of one manager run, in run order.
class LWHealthCheckResults {
public:
    void add(LWHealthCheckResultPtr result);
    bool anyFailed() const;
    std::vector<LWHealthCheckResultPtr> allFailed() const;
    bool logAndGetOverallResult() const;
    const std::vector<LWHealthCheckResultPtr>& results() const { return m_results; }
    std::string toString() const;

private:
    std::vector<LWHealthCheckResultPtr> m_results;
};

// The backend catalogue's asset variants, as far as the checks need them.
struct VornAssetVariantRecord {
    std::optional<std::string> productionCode;
};
class IVornAssetVariantQuery {
public:
    virtual ~IVornAssetVariantQuery() = default;
    virtual std::optional<VornAssetVariantRecord> assetVariantById(std::int64_t vornAssetVariantId) const = 0;
};

class LWIHealthCheckDataProvider {
public:
    virtual ~LWIHealthCheckDataProvider() = default;
    virtual std::shared_ptr<IAliasRepository> aliasRepository() const = 0;
    virtual std::shared_ptr<IAliasService> aliasService() const = 0;
    virtual std::shared_ptr<AliasFactory> aliasFactory() const = 0;
    virtual std::shared_ptr<ILocSitMusicRepository> musicMapRepository() const = 0;
    // The content folder that holds the variant folders.
    virtual std::filesystem::path contentFolder() const = 0;
    // Asked at each call; fails while the backend catalogue has not been read.
    virtual std::shared_ptr<const IVornAssetVariantQuery> vornAssetQuery() const = 0;
};

class LWHealthCheckDataProvider : public LWIHealthCheckDataProvider {
public:
    using QueryLookup = std::function<std::shared_ptr<const IVornAssetVariantQuery>()>;

    LWHealthCheckDataProvider(std::shared_ptr<IAliasRepository> aliasRepository,
                              std::shared_ptr<IAliasService> aliasService, std::shared_ptr<AliasFactory> aliasFactory,
                              std::shared_ptr<ILocSitMusicRepository> musicMapRepository,
                              std::filesystem::path contentFolder, QueryLookup queryLookup = {});

    std::shared_ptr<IAliasRepository> aliasRepository() const override { return m_aliasRepository; }
    std::shared_ptr<IAliasService> aliasService() const override { return m_aliasService; }
    std::shared_ptr<AliasFactory> aliasFactory() const override { return m_aliasFactory; }
    std::shared_ptr<ILocSitMusicRepository> musicMapRepository() const override { return m_musicMapRepository; }
    std::filesystem::path contentFolder() const override { return m_contentFolder; }
    std::shared_ptr<const IVornAssetVariantQuery> vornAssetQuery() const override;

private:
    std::shared_ptr<IAliasRepository> m_aliasRepository;
    std::shared_ptr<IAliasService> m_aliasService;
    std::shared_ptr<AliasFactory> m_aliasFactory;
    std::shared_ptr<ILocSitMusicRepository> m_musicMapRepository;
    std::filesystem::path m_contentFolder;
    QueryLookup m_queryLookup;
};

// The alias list of one manager run: read once, shared by every check of the run.
class HealthCheckHelper {
public:
    explicit HealthCheckHelper(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider)
        : m_dataProvider(std::move(dataProvider)) {}

    // Active linked aliases, a fresh copy of the run's cache.
    Task<std::vector<Alias>> getAllAliases();
    // Active aliases without asset variant; not cached.
    std::vector<Alias> getUnlinkedAliases();

    // The run's cache is one process-wide slot, emptied at the start and end of a run.
    static void clearAliasCache();
    // How often the cache was filled from the repository since the process started.
    static std::int64_t aliasReads();

private:
    std::shared_ptr<LWIHealthCheckDataProvider> m_dataProvider;
};

class LWHealthCheckBase : public std::enable_shared_from_this<LWHealthCheckBase> {
public:
    LWHealthCheckBase(LWIHealthCheckType type, std::string description, std::vector<HealthCheckEntityType> entities,
                      std::shared_ptr<LWIHealthCheckDataProvider> dataProvider, HealthCheckInstanceType instanceType);
    virtual ~LWHealthCheckBase() = default;

    virtual Task<LWHealthCheckResultPtr> check(LWHealthCheckInputPtr input) = 0;

    LWIHealthCheckType checkType() const { return m_type; }
    const std::string& description() const { return m_description; }
    const std::vector<HealthCheckEntityType>& supportedEntities() const { return m_entities; }
    HealthCheckInstanceType instanceType() const { return m_instanceType; }
    bool supports(HealthCheckEntityType type) const;
    std::string toString() const;

protected:
    LWHealthCheckResultPtr newResult(LWHealthCheckInputPtr input) const;
    const std::shared_ptr<LWIHealthCheckDataProvider>& dataProvider() const { return m_dataProvider; }
    // The alias list of the run, shared by every check that reads it.
    HealthCheckHelper& helper() { return m_helper; }

private:
    LWIHealthCheckType m_type;
    std::string m_description;
    std::vector<HealthCheckEntityType> m_entities;
    std::shared_ptr<LWIHealthCheckDataProvider> m_dataProvider;
    HealthCheckInstanceType m_instanceType;
    HealthCheckHelper m_helper;
};

class LWIHealthCheckManager {
public:
    virtual ~LWIHealthCheckManager() = default;
    virtual Task<LWHealthCheckResults> check(LWHealthCheckInputPtr input) = 0;
    virtual bool registerCheck(std::shared_ptr<LWHealthCheckBase> check) = 0;
};

class LWHealthCheckManager : public LWIHealthCheckManager {
public:
    Task<LWHealthCheckResults> check(LWHealthCheckInputPtr input) override;
    // Fails with LWException for an unknown type or an instance type already registered.
    bool registerCheck(std::shared_ptr<LWHealthCheckBase> check) override;
    const std::vector<std::shared_ptr<LWHealthCheckBase>>& checks() const { return m_checks; }

private:
    std::vector<std::shared_ptr<LWHealthCheckBase>> selectChecks(const LWHealthCheckInput& input) const;

    std::vector<std::shared_ptr<LWHealthCheckBase>> m_checks;
};

}  // namespace lw
