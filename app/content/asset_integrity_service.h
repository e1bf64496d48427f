#pragma once

// The integrity service verifies installed content and repairs what it can: the
// install-time check of one downloaded package and the whole-database check at the start
// of a content update run. Both hand an input to the health check manager and, when a run
// has failed results, let the doctor treat every fixable problem.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/doctor.h"
#include "content/health_check.h"

namespace lw {

struct LWAssetIntegrityServiceResultStats {
    std::int64_t failed = 0;
    std::int64_t passedWithWarning = 0;
    std::int64_t exceptionButPassed = 0;
    std::int64_t exceptionAndFailed = 0;
};

class LWAssetIntegrityServiceResult {
public:
    // `passed` or `failed`; recounts the statistics over every run of the call.
    LWIHealthCheckResultState getResult();
    std::string getShortString() const;
    // The production codes of the aliases the remedies deleted, in order.
    std::vector<std::string> getDeletedAliases() const;

    LWAssetIntegrityServiceResultStats stats;
    std::vector<LWHealthCheckResults> results;
    std::vector<LWRemedyResult> remedyResults;
};

class LWIAssetIntegrityService {
public:
    virtual ~LWIAssetIntegrityService() = default;
    virtual Task<LWAssetIntegrityServiceResult> performHealthCheck(std::shared_ptr<const AssetVariant> assetVariant,
                                                                   std::vector<LWIHealthCheckType> checkTypes,
                                                                   InstallData installData) = 0;
    virtual Task<LWAssetIntegrityServiceResult> runDbIntegrityCheck() = 0;
};

// Also the install workers' check-and-cure step.
class LWAssetIntegrityService : public LWIAssetIntegrityService, public InstallWorkerMixin {
public:
    LWAssetIntegrityService(std::shared_ptr<LWIHealthCheckManager> manager, std::shared_ptr<LWIDoctor> doctor);
    // Takes the manager and the doctor from the service locator and registers the service
    // there under LWIAssetIntegrityService (the factories register those two first).
    static std::shared_ptr<LWAssetIntegrityService> createRegistered();

    Task<LWAssetIntegrityServiceResult> performHealthCheck(std::shared_ptr<const AssetVariant> assetVariant,
                                                           std::vector<LWIHealthCheckType> checkTypes,
                                                           InstallData installData) override;
    Task<LWAssetIntegrityServiceResult> runDbIntegrityCheck() override;

    Task<LWIHealthCheckResultState> checkAndCure(std::shared_ptr<const AssetVariant> asset,
                                                 const DownloadedInstallCandidate& candidate,
                                                 std::string packageFileName,
                                                 std::vector<std::filesystem::path> packageFiles,
                                                 OrderedJson descriptor,
                                                 std::vector<LWIHealthCheckType> checks) override;

private:
    std::shared_ptr<LWIHealthCheckManager> m_manager;
    std::shared_ptr<LWIDoctor> m_doctor;
};

namespace LWHealthCheckFactory {
// The manager with the eleven checks in run order; registered in the service locator
// under LWIHealthCheckManager when `registerInLocator` is set.
std::shared_ptr<LWHealthCheckManager> create(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider,
                                             bool registerInLocator = true);
}  // namespace LWHealthCheckFactory

namespace LWDoctorFactory {
std::shared_ptr<LWDoctor> create(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider,
                                 bool registerInLocator = true);
}  // namespace LWDoctorFactory

}  // namespace lw
