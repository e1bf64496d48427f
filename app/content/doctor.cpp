/*
 * Matches the problems of failed health checks with registered remedies and runs them. resolve
 * walks the failed results and hands a problem marked for fixing to apply, which selects remedies
 * by problem id and runs their cure in turn. The deleting remedies take their targets from the
 * problem's diagnostic data, so a check and its remedy must agree on that data's type. Remedies
 * must be registered before resolve needs them.
 */
#include "content/doctor.h"

#include <algorithm>

#include "services/contracts.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"

namespace lw {

namespace {

std::string idList(const std::vector<LWHealthProblemId>& ids) {
    std::string text = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        text += (i == 0 ? "" : ", ") + toString(ids[i]);
    }
    return text + "]";
}

}  // namespace

// A remedy that lists the unknown id is turned away, since apply matches by id alone and would try
// it on problems of no known kind. Logging comes before the move, which leaves the parameter null.
bool LWDoctor::registerRemedy(std::shared_ptr<LWIRemedy> remedy) {
    const std::vector<LWHealthProblemId>& ids = remedy->problemIds();
    if (std::find(ids.begin(), ids.end(), LWHealthProblemId::unknown) != ids.end()) {
        Logger::instance().error(LogModule::healthCheck, "Can not register remedy \"" + remedy->name() +
                                                             "\" for healthProblems " + idList(ids) + "!");
        return false;
    }
    Logger::instance().info(LogModule::doctor,
                            "Registered remedy " + remedy->name() + " for healthProblems " + idList(ids) + ".");
    m_remedies.push_back(std::move(remedy));
    return true;
}

Task<LWRemedyResult> LWDoctor::apply(const LWHealthProblemPtr& problem) {
    // Matches are copied into a local list before the first await, so a registration made while a
    // cure is suspended cannot disturb the loop below. Registration order is kept.
    std::vector<std::shared_ptr<LWIRemedy>> selected;
    for (const auto& remedy : m_remedies) {
        const std::vector<LWHealthProblemId>& ids = remedy->problemIds();
        if (std::find(ids.begin(), ids.end(), problem->id()) != ids.end()) {
            selected.push_back(remedy);
        }
    }
    if (selected.empty()) {
        LWExceptionHandler::instance().reportError(Error("No matching remedy found for : " + problem->toString()));
    }
    // Stays the answer when nothing matched. Otherwise each cure overwrites it: if two remedies
    // both answer unresolved, the caller gets the second one's result and messages, not the first
    // one's.
    LWRemedyResult result{LWRemedyResultStatus::unresolved, problem, {}};
    for (const auto& remedy : selected) {
        result = co_await remedy->cure(problem);
        if (result.status == LWRemedyResultStatus::resolved) {
            problem->setFixedProblem(true);
            break;
        }
    }
    co_return result;
}

Task<std::vector<LWRemedyResult>> LWDoctor::resolve(LWHealthCheckResults results, std::optional<std::string> prefix) {
    const std::string logPrefix = prefix ? "[" + *prefix + "]: " : std::string();
    std::vector<LWRemedyResult> remedyResults;
    for (const LWHealthCheckResultPtr& failed : results.allFailed()) {
        for (const LWHealthProblemPtr& problem : failed->problems()) {
            // A problem not marked for fixing keeps this value and gets no log line, but is still
            // added below: three problems of which one is fixable give three results.
            LWRemedyResult result{LWRemedyResultStatus::unresolved, problem, {}};
            if (problem->fixProblem()) {
                // apply takes the problem by reference, so it has to be awaited here, while the
                // list element is alive.
                result = co_await apply(problem);
                const std::string id = toString(problem->id());
                if (result.status == LWRemedyResultStatus::unresolved) {
                    Logger::instance().info(
                        LogModule::doctor,
                        logPrefix + " Unresolved healthProblem with LWHealthProblemId: \"" + id + "\"!");
                } else {
                    Logger::instance().info(
                        LogModule::doctor,
                        logPrefix + " Resolved healthProblem with LWHealthProblemId: \"" + id + "\".");
                }
            }
            remedyResults.push_back(std::move(result));
        }
    }
    co_return remedyResults;
}

// apply matches on these ids, so adding one lets this remedy delete records for that problem. The
// null UUID problem belongs here, the similar null id problem to LWRemedyDeleteAlias.
LWRemedyDeleteAssetVariant::LWRemedyDeleteAssetVariant(std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWRemedyBase(
          "LWRemedyDeleteAssetVariant",
          {LWHealthProblemId::assetVariantUuidDifferent, LWHealthProblemId::assetVariantNotLinked,
           LWHealthProblemId::aliasesVornAssetVariantIdMismatch, LWHealthProblemId::aliasesWithAssetVariantUuidIsNull,
           LWHealthProblemId::vornAssetVariantProductionCodeNotSet},
          std::move(dp)) {}

Task<LWRemedyResult> LWRemedyDeleteAssetVariant::cure(LWHealthProblemPtr problem) {
    std::vector<std::shared_ptr<const AssetVariant>> variants;
    // A list and a single variant end up in the same vector, so one loop serves both. dynamic_cast
    // gives null for a null pointer, so missing data leaves the vector empty.
    if (const auto* list = dynamic_cast<const LWDiagnosticDataAssetVariantList*>(problem->diagnosticData().get())) {
        variants = list->data();
    } else if (const auto* one = dynamic_cast<const LWDiagnosticDataAssetVariant*>(problem->diagnosticData().get())) {
        variants.push_back(one->data());
    }
    const AliasFactoryStores& stores = dataProvider()->aliasFactory()->stores();
    for (const auto& variant : variants) {
        // The stores delete by UUID text, so an entry without a UUID has no key to delete by.
        if (!variant || !variant->uuid()) {
            continue;
        }
        const std::string uuid = variant->uuid()->text();
        // Each of these kinds has its own store; local variants are in the location store and
        // global ones in the ambience store.
        switch (variant->getAssetVariantType()) {
            case AssetVariantType::local: co_await stores.location->remove(uuid); break;
            case AssetVariantType::global: co_await stores.ambience->remove(uuid); break;
            case AssetVariantType::music: co_await stores.music->remove(uuid); break;
            case AssetVariantType::sound: co_await stores.sound->remove(uuid); break;
            case AssetVariantType::skin: co_await stores.skin->remove(uuid); break;
            case AssetVariantType::preset: co_await stores.preset->remove(uuid); break;
            default: break;
        }
    }
    co_return LWRemedyResult{LWRemedyResultStatus::resolved, problem, {}};
}

LWRemedyDefaultDisplayNameIsEmpty::LWRemedyDefaultDisplayNameIsEmpty(std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWRemedyBase("LWRemedyDefaultDisplayNameIsEmpty", {LWHealthProblemId::defaultDisplayNameIsEmpty}, std::move(dp)) {
}

Task<LWRemedyResult> LWRemedyDefaultDisplayNameIsEmpty::cure(LWHealthProblemPtr problem) {
    const auto* data = problem->diagnosticData().get();
    Contracts::require(dynamic_cast<const LWDiagnosticDataAssetVariant*>(data) != nullptr ||
                           dynamic_cast<const LWDiagnosticDataAssetVariantList*>(data) != nullptr,
                       "LWRemedyDefaultDisplayNameIsEmpty needs an asset variant");
    Logger::instance().info(LogModule::doctor, "In " + name() + ": not implemented yet...");
    co_return LWRemedyResult{LWRemedyResultStatus::unresolved, problem, {}};
}

LWRemedyDeleteAlias::LWRemedyDeleteAlias(std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWRemedyBase("LWRemedyUnlinkedAlias: delete alias",
                   {LWHealthProblemId::aliasesWithAssetVariantIdIsNull, LWHealthProblemId::unlinkedAlias,
                    LWHealthProblemId::assetVariantFileProblem},
                   std::move(dp)) {}

Task<LWRemedyResult> LWRemedyDeleteAlias::cure(LWHealthProblemPtr problem) {
    const LWIDiagnosticData* data = problem->diagnosticData().get();
    // Has to come first, because the last branch below calls toString on the data.
    if (data == nullptr) {
        throw LWException("LWRemedyDeleteAlias needs diagnostic data: " + problem->toString());
    }
    std::vector<AliasModel> records;
    if (const auto* aliases = dynamic_cast<const LWDiagnosticDataAliasList*>(data)) {
        for (const Alias& alias : aliases->data()) {
            records.push_back(alias.model());
        }
    } else if (const auto* models = dynamic_cast<const LWDiagnosticDataAliasModelList*>(data)) {
        records = models->data();
    } else {
        Contracts::require(false, "LWRemedyDeleteAlias cannot treat " + data->toString());
    }
    LWRemedyResult result{LWRemedyResultStatus::resolved, problem, {}};
    // A code is noted after its delete call has come back, so two records give two messages in
    // list order.
    for (const AliasModel& record : records) {
        co_await dataProvider()->aliasRepository()->deleteAlias(record.aliasProductionCode());
        result.messages.push_back(record.aliasProductionCode());
    }
    co_return result;
}

}  // namespace lw
