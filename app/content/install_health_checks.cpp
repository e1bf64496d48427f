/*
 * Judges a downloaded package before its content is written and reports what it finds as health
 * problems. Each check casts the generic input to the install input, opens a fresh result, adds
 * problems to it and returns it. Two checks look at the package's alias record, one at the variant
 * itself, and the last compares the package's uuid with the aliases already in the catalogue. The
 * checks change nothing themselves; they throw when data they cannot work without is absent, and
 * otherwise speak through the result.
 */
#include "content/install_health_checks.h"

#include "content/db_integrity_checks.h"
#include "services/contracts.h"
#include "services/lw_exceptions.h"

namespace lw {

namespace {

using E = HealthCheckEntityType;

// Gives the install view of a generic input. The reference points into the object the caller's
// pointer holds, so that pointer must outlive it; the checks take their input by value, which
// keeps it alive in the coroutine frame across suspensions.
const LWAssetInstallHealthCheckInput& installInput(const LWHealthCheckInputPtr& input) {
    const auto* install = dynamic_cast<const LWAssetInstallHealthCheckInput*>(input.get());
    Contracts::require(install != nullptr, "An install check needs an install input");
    // Makes sure the dereference below cannot be reached with a null pointer, whatever the
    // contract call does on failure.
    if (install == nullptr) {
        throw LWException("An install check needs an install input");
    }
    return *install;
}

// A missing uuid becomes empty text, so callers can compare and print without a separate null
// case.
std::string installHealthChecksUuidText(const AssetVariant& variant) {
    return variant.uuid() ? variant.uuid()->text() : std::string();
}

}  // namespace

LWAssetIntegrityCheckAlias::LWAssetIntegrityCheckAlias(std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWHealthCheckBase(LWIHealthCheckType::assetIntegrityCheck, "Checks the integrity of most asset variant.",
                        {E::global, E::music, E::local, E::sound, E::alias, E::meta, E::skin}, dp,
                        HealthCheckInstanceType::assetIntegrityCheckAlias) {}

Task<LWHealthCheckResultPtr> LWAssetIntegrityCheckAlias::check(LWHealthCheckInputPtr input) {
    const LWAssetInstallHealthCheckInput& install = installInput(input);
    LWHealthCheckResultPtr result = newResult(input);
    // A package without an alias record gets the fresh result back unchanged; here the record is
    // optional, unlike in the meta check.
    if (const std::optional<AliasModel>& record = install.installData().candidate.aliasModel) {
        // The shared library rules work on lists of records, so the single record is wrapped in a
        // list of one.
        const std::vector<AliasModel> records = {*record};
        CheckLibraryAlias::checkEmptyAliasName(records, *result);
        CheckLibraryAlias::checkAssetVariantIdIsNull(records, *result);
        CheckLibraryAlias::checkAliasTags(records, *result);
    }
    co_return result;
}

LWAssetIntegrityCheckAssetVariant::LWAssetIntegrityCheckAssetVariant(std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWHealthCheckBase(LWIHealthCheckType::assetIntegrityCheck, "Checks the integrity of a global asset variant.",
                        {E::global, E::local, E::sound, E::music, E::skin}, dp,
                        HealthCheckInstanceType::assetIntegrityCheckAssetVariant) {}

Task<LWHealthCheckResultPtr> LWAssetIntegrityCheckAssetVariant::check(LWHealthCheckInputPtr input) {
    const LWAssetInstallHealthCheckInput& install = installInput(input);
    LWHealthCheckResultPtr result = newResult(input);
    const std::shared_ptr<const AssetVariant>& variant = install.assetVariant();
    CheckLibraryAssetVariant::checkProductionCode({variant}, *result);
    // Layers are looked at for global and music variants alone. For other kinds both casts give
    // null, the flag stays false and no layer problem is raised.
    bool emptyLayers = false;
    if (const auto* global = dynamic_cast<const GlobalAsset*>(variant.get())) {
        emptyLayers = global->layers().empty();
    } else if (const auto* music = dynamic_cast<const MusicAsset*>(variant.get())) {
        emptyLayers = music->layers().empty();
    }
    if (emptyLayers) {
        result->failed(std::make_shared<LWHealthProblem>(LWHealthProblemId::emptyLayersList,
                                                         std::make_shared<LWDiagnosticDataAssetVariant>(variant),
                                                         "Layers list is empty.", true));
    }
    co_return result;
}

LWAssetIntegrityCheckMetaAssets::LWAssetIntegrityCheckMetaAssets(std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWHealthCheckBase(LWIHealthCheckType::assetIntegrityCheck, "Pre-Install check for meta-assets", {E::meta}, dp,
                        HealthCheckInstanceType::assetIntegrityCheckMeta) {}

// Looks at tags, not at content. A missing metaType tag is recorded with passedWithWarning, a
// state that mapToInstallResult turns into installed; a missing lwmapPriority tag is recorded
// without naming a state, so the default of failed() applies.
Task<LWHealthCheckResultPtr> LWAssetIntegrityCheckMetaAssets::check(LWHealthCheckInputPtr input) {
    const LWAssetInstallHealthCheckInput& install = installInput(input);
    LWHealthCheckResultPtr result = newResult(input);
    const std::optional<AliasModel>& record = install.installData().candidate.aliasModel;
    // The tags live in the alias record, so without it there is nothing to judge, and the check
    // throws instead of reporting a problem.
    if (!record) {
        throw LWException("A meta package needs its alias record");
    }
    const LWAliasTagItemList& tags = record->tagItemList();
    if (!tags.containsKey(LWTagQueryInput(LWAliasTag::metaType))) {
        result->failed(std::make_shared<LWHealthProblem>(LWHealthProblemId::aliasTagMissing, nullptr,
                                                         "AliasTag metaType not found.", false),
                       LWIHealthCheckResultState::passedWithWarning);
    }
    // The variant may be null here, so it is tested before its type is read. Other meta types do
    // not need the priority tag.
    if (install.assetVariant() && install.assetVariant()->getAssetVariantType() == AssetVariantType::lwmap &&
        !tags.containsKey(LWTagQueryInput(LWAliasTag::lwmapPriority))) {
        result->failed(std::make_shared<LWHealthProblem>(LWHealthProblemId::aliasTagMissing, nullptr,
                                                         "AliasTag lwmapPriority not found.", false));
    }
    co_return result;
}

LWAssetPreInstallCheckUuidDifferent::LWAssetPreInstallCheckUuidDifferent(std::shared_ptr<LWIHealthCheckDataProvider> dp)
    : LWHealthCheckBase(
          LWIHealthCheckType::assetPreInstallationCheck,
          "Check whether the uuid of an asset to update has changed or collides with another installed asset.",
          {E::global, E::music, E::local, E::sound, E::alias, E::meta, E::skin}, dp,
          HealthCheckInstanceType::preInstallCheckUuidDifferent) {}

// Compares the package with each installed alias by production code and uuid. Say the package has
// code A and uuid 1: an installed A with uuid 2 is an outdated variant, an installed B with uuid 1
// is a collision, and A with uuid 1 or B with uuid 2 raises nothing. The production codes on both
// sides come from the backend catalogue, looked up by variant id, not from the variants
// themselves.
Task<LWHealthCheckResultPtr> LWAssetPreInstallCheckUuidDifferent::check(LWHealthCheckInputPtr input) {
    const LWAssetInstallHealthCheckInput& install = installInput(input);
    LWHealthCheckResultPtr result = newResult(input);
    const std::shared_ptr<const AssetVariant>& package = install.assetVariant();
    const std::shared_ptr<const IVornAssetVariantQuery> query = dataProvider()->vornAssetQuery();
    const std::optional<std::int64_t> packageId = package->vornAssetVariantId();
    if (!packageId) {
        throw LWException("The package's variant has no backend variant id: " + package->toString());
    }
    const std::optional<VornAssetVariantRecord> own = query->assetVariantById(*packageId);
    // Without the package's own catalogue record there is no code to compare with, so the check
    // cannot give a verdict and throws.
    if (!own) {
        throw LWException("The backend catalogue has no asset variant " + std::to_string(*packageId));
    }
    const std::string productionCode = own->productionCode.value_or("");
    const std::string packageUuid = installHealthChecksUuidText(*package);

    PreInstallUuidAnalysis analysis;
    for (const Alias& alias : co_await helper().getAllAliases()) {
        // Aliases without a variant or a backend id cannot be looked up in the catalogue, so they
        // take no part in the comparison. The same holds below for records that are absent or have
        // no production code.
        if (!alias.av() || !alias.av()->vornAssetVariantId()) {
            continue;
        }
        const std::optional<VornAssetVariantRecord> record = query->assetVariantById(*alias.av()->vornAssetVariantId());
        if (!record || !record->productionCode) {
            continue;
        }
        const bool sameCode = *record->productionCode == productionCode;
        const bool sameUuid = installHealthChecksUuidText(*alias.av()) == packageUuid;
        if (sameCode && !sameUuid) {
            // The first variant with a differing uuid is kept and later ones are ignored;
            // collisions, in contrast, are all collected, because the message lists them.
            if (!analysis.installedWithDifferentUuid) {
                analysis.installedWithDifferentUuid = alias.av();
            }
        } else if (!sameCode && sameUuid) {
            analysis.collisions.push_back(alias);
        }
    }

    // A collision takes precedence. If the catalogue holds both a collision and an outdated
    // variant, the outdated one is not reported, so nobody is told to delete it for a package that
    // is refused.
    if (!analysis.collisions.empty()) {
        std::string installed;
        for (std::size_t i = 0; i < analysis.collisions.size(); ++i) {
            // The alias's variant can be dereferenced here because the loop above skipped aliases
            // without one.
            const Alias& alias = analysis.collisions[i];
            installed += (i == 0 ? "" : "\n") + std::string("     - Alias: ") + alias.model().name() + " (" +
                         alias.model().aliasProductionCode() + "), AV: " + alias.av()->toString();
        }
        result->failed(std::make_shared<LWHealthProblem>(
            LWHealthProblemId::assetVariantUuidCollision,
            std::make_shared<LWDiagnosticDataAliasList>(analysis.collisions),
            "Uuid collision! Asset to install has the same uuid as an already installed asset of another VORN asset. "
            "Installing it would overwrite the installed one - the asset is NOT installed. Fix the uuid on "
            "VORN.\nUuid       : " +
                packageUuid + "\nTo Install :\n     - PC: " + productionCode + ", AV: " + package->toString() +
                "\nInstalled  :\n" + installed + "\n",
            false));
    } else if (analysis.installedWithDifferentUuid) {
        const AssetVariant& old = *analysis.installedWithDifferentUuid;
        result->failed(std::make_shared<LWHealthProblem>(
            LWHealthProblemId::assetVariantUuidDifferent,
            std::make_shared<LWDiagnosticDataAssetVariant>(analysis.installedWithDifferentUuid),
            "Uuid different! Asset to update has different Uuid. New Uuid will be installed and currently installed "
            "gets deleted\nInstalled  :\n     - " +
                old.toString() + "\n     - Uuid : " + installHealthChecksUuidText(old) + "\nTo Install :\n     - " +
                package->toString() + "\n     - Uuid : " + packageUuid + "\n",
            true));
    }
    co_return result;
}

}  // namespace lw
