/*
 * Runs health checks through the manager, passes failed runs to the doctor and condenses both
 * outcomes into one verdict. An install goes through checkAndCure, which packs its arguments,
 * awaits performHealthCheck and returns only the state from getResult; the database check also
 * reports what it found to the exception handler. The two factories build the manager and the
 * doctor with their checks and remedies around one shared data provider, and must have registered
 * them before createRegistered looks them up.
 */
#include "content/asset_integrity_service.h"

#include <algorithm>

#include "content/db_integrity_checks.h"
#include "content/install_health_checks.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/service_locator.h"

namespace lw {

// Turns the counts into a verdict in two steps. A check that threw and failed decides alone,
// whatever the doctor did. Ordinary failures count only while a remedy result is unresolved: with
// two failed results and both remedies cured the answer is `passed`, with one of them unresolved
// it is `failed`. Warnings and exceptions whose check still passed are counted but never change
// the answer.
LWIHealthCheckResultState LWAssetIntegrityServiceResult::getResult() {
    // Starting from zero lets the method be called again without counting the same runs twice.
    stats = {};
    for (const LWHealthCheckResults& run : results) {
        for (const LWHealthCheckResultPtr& result : run.results()) {
            switch (result->state()) {
                case LWIHealthCheckResultState::failed: ++stats.failed; break;
                case LWIHealthCheckResultState::passedWithWarning: ++stats.passedWithWarning; break;
                case LWIHealthCheckResultState::exceptionOccuredButCheckPassed: ++stats.exceptionButPassed; break;
                case LWIHealthCheckResultState::exceptionOccuredAndCheckFailed: ++stats.exceptionAndFailed; break;
                default: break;
            }
        }
    }
    if (stats.exceptionAndFailed > 0) {
        return LWIHealthCheckResultState::failed;
    }
    const bool unresolved = std::any_of(remedyResults.begin(), remedyResults.end(), [](const LWRemedyResult& r) {
        return r.status == LWRemedyResultStatus::unresolved;
    });
    if (stats.failed > 0 && unresolved) {
        return LWIHealthCheckResultState::failed;
    }
    return LWIHealthCheckResultState::passed;
}

// Prints the counts as the last getResult left them; before a first call they are all zero.
std::string LWAssetIntegrityServiceResult::getShortString() const {
    return "F:" + std::to_string(stats.failed) + ", PwW:" + std::to_string(stats.passedWithWarning) +
           ", ExOk:" + std::to_string(stats.exceptionButPassed) + ", ExF:" + std::to_string(stats.exceptionAndFailed);
}

// Joins the messages of all remedy results without looking at their status, and keeps duplicates.
std::vector<std::string> LWAssetIntegrityServiceResult::getDeletedAliases() const {
    std::vector<std::string> deleted;
    for (const LWRemedyResult& result : remedyResults) {
        deleted.insert(deleted.end(), result.messages.begin(), result.messages.end());
    }
    return deleted;
}

LWAssetIntegrityService::LWAssetIntegrityService(std::shared_ptr<LWIHealthCheckManager> manager,
                                                 std::shared_ptr<LWIDoctor> doctor)
    : m_manager(std::move(manager)), m_doctor(std::move(doctor)) {}

std::shared_ptr<LWAssetIntegrityService> LWAssetIntegrityService::createRegistered() {
    ServiceLocator& locator = ServiceLocator::instance();
    auto service =
        std::make_shared<LWAssetIntegrityService>(locator.get<LWIHealthCheckManager>(), locator.get<LWIDoctor>());
    locator.registerSingleton<LWIAssetIntegrityService>(service);
    return service;
}

// Awaits one check run per requested type, strictly in the given order, so a later type sees the
// database as the remedies of earlier types left it. An empty type list gives an empty result,
// which getResult answers with `passed`.
Task<LWAssetIntegrityServiceResult> LWAssetIntegrityService::performHealthCheck(
    std::shared_ptr<const AssetVariant> assetVariant, std::vector<LWIHealthCheckType> checkTypes,
    InstallData installData) {
    LWAssetIntegrityServiceResult serviceResult;
    for (const LWIHealthCheckType type : checkTypes) {
        auto input = std::make_shared<const LWAssetInstallHealthCheckInput>(type, installData, assetVariant);
        LWHealthCheckResults results = co_await m_manager->check(input);
        // Runs without failures are recorded too, because getResult counts warnings over all of
        // them.
        serviceResult.results.push_back(results);
        // A run without failures leaves the remedy results alone. If the first type left a problem
        // unresolved and the second finds nothing, that problem still stands and the verdict is
        // `failed`.
        if (!results.anyFailed()) {
            continue;
        }
        results.logAndGetOverallResult();
        std::vector<LWRemedyResult> remedies = co_await m_doctor->resolve(results);
        // Only the last run with failures decides: what an earlier run left unresolved is
        // forgiven when the later run's problems were all cured. Say so, since that can
        // install a package whose alias record broke a rule.
        for (const LWRemedyResult& earlier : serviceResult.remedyResults) {
            if (earlier.status == LWRemedyResultStatus::unresolved) {
                Logger::instance().warning(
                    LogModule::healthCheck,
                    "Health problem of an earlier check run no longer counts: " + toString(earlier.problem->id()) +
                        " - " + earlier.problem->note() + " (" + installData.fileName + ")");
            }
        }
        // This assignment drops the earlier remedy results, so the loop that logs them has to come
        // first.
        serviceResult.remedyResults = std::move(remedies);
    }
    co_return serviceResult;
}

// Reports come after the doctor has worked and do not depend on its success: a failure that was
// cured is still reported from the results of the original run.
Task<LWAssetIntegrityServiceResult> LWAssetIntegrityService::runDbIntegrityCheck() {
    LWAssetIntegrityServiceResult serviceResult;
    auto input = std::make_shared<const LWHealthCheckInput>(LWIHealthCheckType::databaseIntegrityCheck);
    const LWHealthCheckResults results = co_await m_manager->check(input);
    serviceResult.results.push_back(results);
    if (results.anyFailed()) {
        results.logAndGetOverallResult();
        serviceResult.remedyResults = co_await m_doctor->resolve(results);
    }
    for (const LWHealthCheckResultPtr& result : results.results()) {
        // Only a plain pass is skipped, so a result that passed with a warning is reported as
        // well.
        if (result->state() == LWIHealthCheckResultState::passed) {
            continue;
        }
        std::string problems = "Problem(s):\n";
        for (const LWHealthProblemPtr& problem : result->problems()) {
            problems += " - " + toString(problem->id()) + "\n";
        }
        std::string message = "Health check failed. Result: " + displayName(result->state());
        const bool exceptionState = result->state() == LWIHealthCheckResultState::exceptionOccuredAndCheckFailed ||
                                    result->state() == LWIHealthCheckResultState::exceptionOccuredButCheckPassed;
        // The stack trace is dereferenced below, so this branch needs it to be present; an
        // exception state lacking the exception or the trace falls to the plain report.
        if (exceptionState && result->exception() && result->stackTrace()) {
            LWExceptionHandler::instance().reportError(
                Error(problems), message + " Exception thrown\n" + result->toString(), *result->stackTrace());
        } else {
            LWExceptionHandler::instance().reportError(Error(problems), message + result->toString());
        }
    }
    co_return serviceResult;
}

Task<LWIHealthCheckResultState> LWAssetIntegrityService::checkAndCure(
    std::shared_ptr<const AssetVariant> asset, const DownloadedInstallCandidate& candidate, std::string packageFileName,
    std::vector<std::filesystem::path> packageFiles, OrderedJson descriptor, std::vector<LWIHealthCheckType> checks) {
    InstallData data{candidate, std::move(packageFileName), std::move(descriptor), std::move(packageFiles)};
    // The result object stays non-const because getResult writes its statistics. It ends with this
    // call, so the caller learns the verdict but not which remedies ran.
    LWAssetIntegrityServiceResult result = co_await performHealthCheck(std::move(asset), std::move(checks), data);
    co_return result.getResult();
}

std::shared_ptr<LWHealthCheckManager> LWHealthCheckFactory::create(std::shared_ptr<LWIHealthCheckDataProvider> dp,
                                                                   bool registerInLocator) {
    // The locator receives the same object that is filled below, so the checks become visible
    // through it although registration comes first. With `registerInLocator` false the global
    // locator is left untouched and the caller holds the only reference.
    auto manager = std::make_shared<LWHealthCheckManager>();
    if (registerInLocator) {
        ServiceLocator::instance().registerSingleton<LWIHealthCheckManager>(manager);
    }
    // The order of these calls is the run order, so a new check belongs at the position where it
    // should run.
    manager->registerCheck(std::make_shared<LWDbIntegrityCheckAliasIntegrity>(dp));
    manager->registerCheck(std::make_shared<LWDBIntegrityCheckAssetVariantIntegrity>(dp));
    manager->registerCheck(std::make_shared<LWDBIntegrityHealthCheckUnlinkedAlias>(dp));
    manager->registerCheck(std::make_shared<LWDBIntegrityMeta>(dp));
    manager->registerCheck(std::make_shared<LWDBIntegrityCheckAliasAssetVariant>(dp));
    manager->registerCheck(std::make_shared<LWDBIntegrityCheckLocsits>(dp));
    manager->registerCheck(std::make_shared<LWDBIntegrityCheckAliasUniqueness>(dp));
    manager->registerCheck(std::make_shared<LWAssetIntegrityCheckAlias>(dp));
    manager->registerCheck(std::make_shared<LWAssetIntegrityCheckAssetVariant>(dp));
    manager->registerCheck(std::make_shared<LWAssetIntegrityCheckMetaAssets>(dp));
    manager->registerCheck(std::make_shared<LWAssetPreInstallCheckUuidDifferent>(dp));
    return manager;
}

std::shared_ptr<LWDoctor> LWDoctorFactory::create(std::shared_ptr<LWIHealthCheckDataProvider> dp,
                                                  bool registerInLocator) {
    // Works like the manager factory: the registered doctor and the returned one are the same
    // object, and the remedies added below reach both.
    auto doctor = std::make_shared<LWDoctor>();
    if (registerInLocator) {
        ServiceLocator::instance().registerSingleton<LWIDoctor>(doctor);
    }
    doctor->registerRemedy(std::make_shared<LWRemedyDeleteAssetVariant>(dp));
    doctor->registerRemedy(std::make_shared<LWRemedyDefaultDisplayNameIsEmpty>(dp));
    doctor->registerRemedy(std::make_shared<LWRemedyDeleteAlias>(dp));
    return doctor;
}

}  // namespace lw
