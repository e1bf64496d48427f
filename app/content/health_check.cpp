/*
 * Selects and runs the registered health checks for one input, gathers their results and renders
 * them as text for logs and messages. The manager picks checks by type and, for an install, by the
 * kind of variant, then awaits them one after another; the collection verifies a result before it
 * keeps it. Aliases come from one process-wide cache, which the manager empties before and after
 * the checks so that they share one reading. An exception thrown by a check becomes a failed
 * result and the next check still runs, while a cancellation or a broken contract ends the run.
 */
#include "content/health_check.h"

#include <algorithm>

#include "services/contracts.h"
#include "services/logger.h"
#include "services/lw_exceptions.h"
#include "services/service_locator.h"
#include "services/util.h"

namespace lw {

std::string displayName(LWIHealthCheckType type) {
    switch (type) {
        case LWIHealthCheckType::unknown: return "Unknown";
        case LWIHealthCheckType::databaseIntegrityCheck: return "Database integrity check";
        case LWIHealthCheckType::assetIntegrityCheck: return "Asset integrity check";
        case LWIHealthCheckType::assetPreInstallationCheck: return "Asset pre-installation check";
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so
    // compilers that warn about unhandled enumerators can point here when one is added.
    return "Unknown";
}

namespace {

// Gives the enumerator's own spelling, "passed", for toString, where displayName gives "Passed"
// for the same state. A new state needs an entry in both.
std::string memberName(LWIHealthCheckResultState state) {
    switch (state) {
        case LWIHealthCheckResultState::unknown: return "unknown";
        case LWIHealthCheckResultState::passed: return "passed";
        case LWIHealthCheckResultState::failed: return "failed";
        case LWIHealthCheckResultState::passedWithWarning: return "passedWithWarning";
        case LWIHealthCheckResultState::exceptionOccuredButCheckPassed: return "exceptionOccuredButCheckPassed";
        case LWIHealthCheckResultState::exceptionOccuredAndCheckFailed: return "exceptionOccuredAndCheckFailed";
    }
    return "unknown";
}

bool isExceptionState(LWIHealthCheckResultState state) {
    return state == LWIHealthCheckResultState::exceptionOccuredButCheckPassed ||
           state == LWIHealthCheckResultState::exceptionOccuredAndCheckFailed;
}

}  // namespace

std::string displayName(LWIHealthCheckResultState state) {
    switch (state) {
        case LWIHealthCheckResultState::unknown: return "Unknown";
        case LWIHealthCheckResultState::passed: return "Passed";
        case LWIHealthCheckResultState::failed: return "Failed";
        case LWIHealthCheckResultState::passedWithWarning: return "PassedWithWarning";
        case LWIHealthCheckResultState::exceptionOccuredButCheckPassed: return "ExceptionOccuredButCheckPassed";
        case LWIHealthCheckResultState::exceptionOccuredAndCheckFailed: return "ExceptionOccuredAndCheckFailed";
    }
    return "Unknown";
}

std::string toString(LWIHealthCheckResultState state) { return "LWIHealthCheckResultState." + memberName(state); }

// An exception alone does not make a failure: exceptionOccuredButCheckPassed gives false here,
// although isExceptionState gives true for it. The states unknown and passedWithWarning are no
// failures either.
bool isFailedState(LWIHealthCheckResultState state) {
    return state == LWIHealthCheckResultState::failed ||
           state == LWIHealthCheckResultState::exceptionOccuredAndCheckFailed;
}

std::string toString(HealthCheckEntityType type) {
    // Indexed by the enumerator's numeric value without a range check, so the names must stand in
    // the order of the enum's declaration, and a new enumerator needs its name at the same
    // position.
    static const char* const names[] = {"alias", "global", "local", "music",    "sound",   "preset",
                                        "skin",  "meta",   "lwmap", "lwconfig", "universe"};
    return std::string("HealthCheckEntityType.") + names[static_cast<int>(type)];
}

HealthCheckEntityType entityTypeOf(AssetVariantType type) {
    switch (type) {
        case AssetVariantType::global: return HealthCheckEntityType::global;
        case AssetVariantType::music: return HealthCheckEntityType::music;
        case AssetVariantType::local: return HealthCheckEntityType::local;
        case AssetVariantType::sound: return HealthCheckEntityType::sound;
        case AssetVariantType::preset: return HealthCheckEntityType::preset;
        case AssetVariantType::skin: return HealthCheckEntityType::skin;
        case AssetVariantType::meta: return HealthCheckEntityType::meta;
        case AssetVariantType::lwmap: return HealthCheckEntityType::lwmap;
        case AssetVariantType::universe: return HealthCheckEntityType::universe;
        case AssetVariantType::lwconfig: return HealthCheckEntityType::lwconfig;
        // Kinds without a counterpart leave the switch and throw, so a caller never gets a
        // substitute entity type.
        default: break;
    }
    throw LWException("Given assetVariantType \"" + AssetVariantTypes::name(type) + "\" not supported!");
}

std::string toString(HealthCheckInstanceType type) {
    // The position in this table is the enumerator's value, so the order must follow the enum.
    // registerCheck writes these names to the log and into its error text.
    static const char* const names[] = {"dbIntegrityCheckAliasIntegrity",    "dbIntegrityCheckAssetVariantIntegrity",
                                        "dbIntegrityCheckUnlinkedAlias",     "dbIntegrityCheckMeta",
                                        "dbIntegrityCheckAliasAssetLinking", "dbIntegrityCheckLocsits",
                                        "dbIntegrityCheckUniqueness",        "assetIntegrityCheckAlias",
                                        "assetIntegrityCheckAssetVariant",   "assetIntegrityCheckMeta",
                                        "preInstallCheckUuidDifferent"};
    return names[static_cast<int>(type)];
}

std::string toString(LWHealthProblemId id) {
    // As with the tables above, the order is that of the enum, with "unknown" at position 0; an
    // entry inserted in the middle of only one of them shifts the names after it.
    static const char* const names[] = {"unknown",
                                        "aliasesWithEmptyName",
                                        "aliasesWithAssetVariantIdIsNull",
                                        "aliasTagMissing",
                                        "vornAssetVariantProductionCodeNotSet",
                                        "aliasesWithAssetVariantUuidIsNull",
                                        "emptyLayersList",
                                        "assetVariantFileProblem",
                                        "unlinkedAlias",
                                        "assetVariantNotLinked",
                                        "aliasesVornAssetVariantIdMismatch",
                                        "propertyNotUnique",
                                        "locSitEntryMissing",
                                        "locSitSituationMissing",
                                        "assetVariantUuidDifferent",
                                        "assetVariantUuidCollision",
                                        "defaultDisplayNameIsEmpty"};
    return names[static_cast<int>(id)];
}

LWHealthProblem::LWHealthProblem(LWHealthProblemId id, std::shared_ptr<const LWIDiagnosticData> diagnosticData,
                                 std::string note, bool fixProblem)
    : m_id(id), m_diagnosticData(std::move(diagnosticData)), m_note(std::move(note)), m_fixProblem(fixProblem) {
    // The location is taken from the call stack at construction: the frame with key 2 or, if there
    // is none, the frame with the highest key, as the map is ordered. With the keys 0 and 1 that
    // is frame 1. Because the depth is fixed, building problems through a further helper function
    // can change which caller is named.
    const std::map<int, std::string> stack = Util::getCurrentStackAsMap();
    if (const auto frame = stack.find(2); frame != stack.end()) {
        m_location = frame->second;
    } else if (!stack.empty()) {
        m_location = stack.rbegin()->second;
    }
    // An empty stack, or a frame with empty text, leaves no location and breaks this contract, so
    // a problem cannot be built without saying where it arose.
    Contracts::require(!m_location.empty(), "LWHealthProblem without location");
}

// Each field starts with " * ", which LWHealthCheckResult::toString searches for to put the fields
// on lines of their own; a change to this separator has to be made there too.
std::string LWHealthProblem::toString() const {
    return " * LWHealthProblemId: " + lw::toString(m_id) + ", * Desc: " + m_note +
           ", * fixProblem: " + (m_fixProblem ? "true" : "false") +
           ", * fixedProblem: " + (m_fixedProblem ? "true" : "false") +
           ", * diagnosticData: " + (m_diagnosticData ? m_diagnosticData->toString() : std::string("null")) +
           ", * location: " + m_location;
}

std::string LWHealthCheckInput::infoText() const { return "checkType: " + displayName(m_type); }

std::string InstallData::toString() const {
    std::string files = "[";
    for (std::size_t i = 0; i < subFiles.size(); ++i) {
        // The separator goes before each entry but the first, so two files give "[a, b]" and none
        // give "[]".
        files += (i == 0 ? "" : ", ") + subFiles[i].string();
    }
    files += "]";
    return "InstallData:\n Filename: " + fileName + " \n subFiles:" + files + " \n Content:" + content.dump();
}

namespace {

// A missing variant gives "null" as a whole, while a variant that lacks single values shows "null"
// for just those, as in "AVId:12, PC:null, hash: null".
std::string shortVariantText(const std::shared_ptr<const AssetVariant>& variant) {
    if (!variant) {
        return "null";
    }
    const auto id = variant->vornAssetVariantId();
    return "AVId:" + (id ? std::to_string(*id) : std::string("null")) +
           ", PC:" + variant->vornAssetVariantProductionCode().value_or("null") +
           ", hash: " + variant->vornAssetVariantHash().value_or("null");
}

}  // namespace

std::string LWAssetInstallHealthCheckInput::infoText() const {
    return "LWAssetInstallHealthCheckInput: \n checkType: " + displayName(checkType()) +
           " \n AssetVariant: " + shortVariantText(m_assetVariant);
}

std::string LWAssetInstallHealthCheckInput::toString() const { return infoText() + " \n " + m_installData.toString(); }

// Problems add up over several calls, but the state is replaced each time, so it is the one passed
// in the latest call.
void LWHealthCheckResult::failed(LWHealthProblemPtr problem, LWIHealthCheckResultState resultState) {
    m_state = resultState;
    m_problems.push_back(std::move(problem));
}

// Overrides whatever state the check had set and keeps problems already recorded. Error and stack
// trace are stored together because verifyDataConsistency demands both for an exception state.
void LWHealthCheckResult::setException(Error error, StackTrace stack) {
    m_state = LWIHealthCheckResultState::exceptionOccuredAndCheckFailed;
    m_exception = std::move(error);
    m_stackTrace = std::move(stack);
}

void LWHealthCheckResult::verifyDataConsistency() const {
    // A passed result is accepted without looking at its problems; the rules below bind the other
    // states only.
    if (m_state == LWIHealthCheckResultState::passed) {
        return;
    }
    for (const LWHealthProblemPtr& problem : m_problems) {
        Contracts::require(problem->id() != LWHealthProblemId::unknown, "Health problem with id unknown");
        Contracts::require(!problem->location().empty(), "Health problem without location");
    }
    // Applies to both exception states, so a check that reports exceptionOccuredButCheckPassed
    // must also supply the exception and its stack trace.
    if (isExceptionState(m_state)) {
        Contracts::require(m_exception.has_value() && m_stackTrace.has_value(),
                           "Health check result in an exception state without exception or stack trace");
    }
}

void LWHealthCheckResult::logStatus() const {
    // Nothing is written for a result without problems, whatever its state, so the heading never
    // stands alone in the log.
    if (m_state == LWIHealthCheckResultState::passed || m_problems.empty()) {
        return;
    }
    Logger& log = Logger::instance();
    log.info(LogModule::healthCheck, "  --- HealthProblems ---");
    for (const LWHealthProblemPtr& problem : m_problems) {
        log.info(LogModule::healthCheck, "  * HEALTH PROBLEM");
        log.info(LogModule::healthCheck, "    - Problem ID: " + lw::toString(problem->id()));
        if (problem->diagnosticData()) {
            log.info(LogModule::healthCheck, "    - Diagnostic Data: " + problem->diagnosticData()->toString());
        }
        log.info(LogModule::healthCheck, "    - Note: " + problem->note());
    }
}

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text. This matters because the replacement may
    // contain the searched text, as "\n * " contains " * ", and would otherwise be found again
    // without end. For the same reason `from` must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

std::string LWHealthCheckResult::toString() const {
    std::string text;
    for (const LWHealthProblemPtr& problem : m_problems) {
        // Breaks the one-line problem text into a line per field: " * LWHealthProblemId:
        // unlinkedAlias, * Desc: x" becomes "\n * LWHealthProblemId: unlinkedAlias,\n * Desc: x".
        // A " * " inside a note is broken in the same way.
        text += replaceAll(problem->toString(), " * ", "\n * ") + " \n";
    }
    text += " - State              : " + lw::toString(m_state) +
            "\n - Exception occurred : " + (isExceptionState(m_state) ? "true" : "false") +
            "\n - Input              : " + (m_input ? m_input->toString() : std::string("null")) +
            "\n - Check              : \n" + (m_check ? m_check->toString() : std::string("null")) + "\n";
    return text;
}

// Verification comes before the append, so a result that breaks the rules is not kept. The pointer
// must not be null.
void LWHealthCheckResults::add(LWHealthCheckResultPtr result) {
    result->verifyDataConsistency();
    m_results.push_back(std::move(result));
}

bool LWHealthCheckResults::anyFailed() const {
    return std::any_of(m_results.begin(), m_results.end(), [](const auto& r) { return r->isFailed(); });
}

std::vector<LWHealthCheckResultPtr> LWHealthCheckResults::allFailed() const {
    std::vector<LWHealthCheckResultPtr> failed;
    std::copy_if(m_results.begin(), m_results.end(), std::back_inserter(failed),
                 [](const auto& r) { return r->isFailed(); });
    return failed;
}

// Logs the problems of the results first and then gives true when none has failed; an empty
// collection therefore gives true.
bool LWHealthCheckResults::logAndGetOverallResult() const {
    for (const LWHealthCheckResultPtr& result : m_results) {
        result->logStatus();
    }
    return !anyFailed();
}

std::string LWHealthCheckResults::toString() const {
    std::string text = "\n";
    int number = 0;
    for (const LWHealthCheckResultPtr& result : m_results) {
        // Counted before passed results are skipped, so the number is the position in the run:
        // with passed, failed, passed only "Result #2" is printed.
        ++number;
        if (result->state() == LWIHealthCheckResultState::passed) {
            continue;
        }
        text += "-----\nResult #" + std::to_string(number) + "\n" + result->toString();
    }
    return text + "----- End results -----\n";
}

LWHealthCheckDataProvider::LWHealthCheckDataProvider(std::shared_ptr<IAliasRepository> aliasRepository,
                                                     std::shared_ptr<IAliasService> aliasService,
                                                     std::shared_ptr<AliasFactory> aliasFactory,
                                                     std::shared_ptr<ILocSitMusicRepository> musicMapRepository,
                                                     std::filesystem::path contentFolder, QueryLookup queryLookup)
    : m_aliasRepository(std::move(aliasRepository)),
      m_aliasService(std::move(aliasService)),
      m_aliasFactory(std::move(aliasFactory)),
      m_musicMapRepository(std::move(musicMapRepository)),
      m_contentFolder(std::move(contentFolder)),
      m_queryLookup(std::move(queryLookup)) {}

// The query is looked up on each call and not stored, so the provider can be constructed before
// the query exists. A lookup function given at construction takes precedence; the service locator
// is asked only without one, even if that function returns null.
std::shared_ptr<const IVornAssetVariantQuery> LWHealthCheckDataProvider::vornAssetQuery() const {
    std::shared_ptr<const IVornAssetVariantQuery> query;
    if (m_queryLookup) {
        query = m_queryLookup();
    } else if (ServiceLocator::instance().isRegistered<IVornAssetVariantQuery>()) {
        query = ServiceLocator::instance().get<IVornAssetVariantQuery>();
    }
    if (!query) {
        throw LWException("The backend catalogue query has not been built yet");
    }
    return query;
}

namespace {

std::optional<std::vector<Alias>>& aliasCache() {
    // The optional tells "not read yet" from "read, and there are none": an empty vector is a
    // valid cached answer and does not cause another read. Being static, the cache is shared by
    // the helpers of all checks.
    static std::optional<std::vector<Alias>> cache;
    return cache;
}
// Counts completed repository reads, not calls: two getAllAliases calls in a row with a filled
// cache add nothing. Clearing the cache does not reset it.
std::int64_t g_aliasReads = 0;

std::vector<Alias> withoutInactive(std::vector<Alias> aliases) {
    std::erase_if(aliases, [](const Alias& alias) { return alias.model().inactive(); });
    return aliases;
}

}  // namespace

Task<std::vector<Alias>> HealthCheckHelper::getAllAliases() {
    // The cache is filled only after the awaited read has succeeded, so a failed read leaves it
    // empty and the next call tries again. Inactive aliases are dropped before storing.
    if (!aliasCache()) {
        std::vector<Alias> linked = co_await m_dataProvider->aliasRepository()->getAllAliases();
        ++g_aliasReads;
        aliasCache() = withoutInactive(std::move(linked));
    }
    // Returns a copy, so a check may change its list without affecting the checks after it.
    co_return *aliasCache();
}

// Asks the repository on each call; neither the cache nor the read counter is involved, so
// repeated calls can see changes made in between.
std::vector<Alias> HealthCheckHelper::getUnlinkedAliases() {
    return withoutInactive(m_dataProvider->aliasRepository()->getUnlinkedAliases());
}

void HealthCheckHelper::clearAliasCache() { aliasCache().reset(); }

std::int64_t HealthCheckHelper::aliasReads() { return g_aliasReads; }

// The helper is built from the member m_dataProvider because the parameter has been moved from by
// then, so the member has to be declared before m_helper in the class. The contracts below test
// the members for the same reason.
LWHealthCheckBase::LWHealthCheckBase(LWIHealthCheckType type, std::string description,
                                     std::vector<HealthCheckEntityType> entities,
                                     std::shared_ptr<LWIHealthCheckDataProvider> dataProvider,
                                     HealthCheckInstanceType instanceType)
    : m_type(type),
      m_description(std::move(description)),
      m_entities(std::move(entities)),
      m_dataProvider(std::move(dataProvider)),
      m_instanceType(instanceType),
      m_helper(m_dataProvider) {
    Contracts::require(m_type != LWIHealthCheckType::unknown, "Health check without type");
    Contracts::require(!m_entities.empty(), "Health check without supported entities");
    Contracts::require(!m_description.empty(), "Health check without description");
}

bool LWHealthCheckBase::supports(HealthCheckEntityType type) const {
    return std::find(m_entities.begin(), m_entities.end(), type) != m_entities.end();
}

std::string LWHealthCheckBase::toString() const {
    std::string entities;
    for (std::size_t i = 0; i < m_entities.size(); ++i) {
        entities += (i == 0 ? "" : ", ") + lw::toString(m_entities[i]);
    }
    return "   - Check-instance-type: " + lw::toString(m_instanceType) + "\n   - Check-type: " + displayName(m_type) +
           "\n   - Description: " + m_description + "\n   - SupportedEntities: [" + entities + "]";
}

// shared_from_this works only when a shared_ptr already owns the check; on a plain object or from
// within the constructor it throws std::bad_weak_ptr.
LWHealthCheckResultPtr LWHealthCheckBase::newResult(LWHealthCheckInputPtr input) const {
    return std::make_shared<LWHealthCheckResult>(shared_from_this(), std::move(input));
}

// Each instance type may be registered once. A refusal is an exception, not a false return, and
// leaves the list as it was.
bool LWHealthCheckManager::registerCheck(std::shared_ptr<LWHealthCheckBase> check) {
    const bool duplicate = std::any_of(m_checks.begin(), m_checks.end(), [&](const auto& registered) {
        return registered->instanceType() == check->instanceType();
    });
    if (check->checkType() == LWIHealthCheckType::unknown || duplicate) {
        throw LWException("Failed to install health check. " + check->toString());
    }
    Logger::instance().info(LogModule::healthCheck, "Registered healthCheck: " + lw::toString(check->instanceType()) +
                                                        " (Type: " + displayName(check->checkType()) + ")");
    // The move comes last, as the log text above still reads from `check`. The order of
    // registration is also the order in which checks run.
    m_checks.push_back(std::move(check));
    return true;
}

std::vector<std::shared_ptr<LWHealthCheckBase>> LWHealthCheckManager::selectChecks(
    const LWHealthCheckInput& input) const {
    std::vector<std::shared_ptr<LWHealthCheckBase>> selected;
    // Null for an input that is not an install; the checks are then chosen by their type alone.
    const auto* install = dynamic_cast<const LWAssetInstallHealthCheckInput*>(&input);
    std::optional<HealthCheckEntityType> entity;
    bool meta = false;
    // For an install without a variant neither `entity` nor `meta` is set, so no check applies and
    // the selection stays empty.
    if (install != nullptr && install->assetVariant()) {
        const AssetVariantType kind = install->assetVariant()->getAssetVariantType();
        // A meta variant is not mapped to one entity. It takes the checks that support lwconfig,
        // universe or lwmap, while a music variant, for example, takes only those that support
        // music.
        meta = kind == AssetVariantType::meta;
        if (!meta) {
            entity = entityTypeOf(kind);
        }
    }
    for (const auto& check : m_checks) {
        if (check->checkType() != input.checkType()) {
            continue;
        }
        if (install != nullptr) {
            const bool applies = meta ? (check->supports(HealthCheckEntityType::lwconfig) ||
                                         check->supports(HealthCheckEntityType::universe) ||
                                         check->supports(HealthCheckEntityType::lwmap))
                                      : (entity && check->supports(*entity));
            if (!applies) {
                continue;
            }
        }
        selected.push_back(check);
    }
    return selected;
}

Task<LWHealthCheckResults> LWHealthCheckManager::check(LWHealthCheckInputPtr input) {
    Logger& log = Logger::instance();
    log.info(LogModule::healthCheck, "----------------------");
    log.info(LogModule::healthCheck, "Health check started: " + input->infoText());
    LWHealthCheckResults results;
    // Runs outside the try blocks below, so a variant kind that entityTypeOf does not support ends
    // the whole call with its exception and does not become a failed result.
    const std::vector<std::shared_ptr<LWHealthCheckBase>> selected = selectChecks(*input);
    if (!selected.empty()) {
        // Drops aliases left by an earlier reading, so the checks of this run judge the present
        // state of the repository. An overlapping run would share this cache and clear it as well.
        HealthCheckHelper::clearAliasCache();
        // Keeps an exception that ends the run until the cache has been cleared below, so that
        // step happens on success and failure alike.
        std::exception_ptr escaped;
        try {
            for (const auto& check : selected) {
                log.info(LogModule::healthCheck, "Running check : " + lw::toString(check->instanceType()));
                LWHealthCheckResultPtr result;
                std::exception_ptr failure;
                StackTrace stack;
                try {
                    result = co_await check->check(input);
                } catch (const TaskCancelled&) {
                    throw;
                } catch (...) {
                    failure = std::current_exception();
                    stack = StackTrace::current();
                }
                // A check that threw has delivered no result, so one is built here for the same
                // check and input and marked as failed. The loop then goes on with the next check.
                if (failure) {
                    result = std::make_shared<LWHealthCheckResult>(check, input);
                    result->setException(Error(failure), stack);
                } else {
                    // A check has to decide on a state before it returns. Leaving it unknown
                    // breaks the contract, and since this line is outside the inner try, it ends
                    // the run and is not recorded as a failed check.
                    Contracts::require(result->state() != LWIHealthCheckResultState::unknown,
                                       "Health check returned the state unknown");
                }
                // Verifies the result as well; an inconsistent one throws here and ends the run
                // through the outer handler.
                results.add(result);
            }
        } catch (...) {
            escaped = std::current_exception();
        }
        // Releases the cached aliases, so a later getAllAliases call outside a run does not get
        // the list this run worked with.
        HealthCheckHelper::clearAliasCache();
        if (escaped) {
            std::rethrow_exception(escaped);
        }
    }
    // Without selected checks the collection is empty, which counts as not failed and takes the
    // second branch.
    if (results.anyFailed()) {
        log.warning(LogModule::healthCheck, "Health check done. Detected issues.");
    } else {
        log.info(LogModule::healthCheck, "Health check done. All good.");
    }
    co_return results;
}

}  // namespace lw
