#include "backend/vorn_asset_metadata_service.h"

#include <algorithm>
#include <set>

#include "backend/lwsih.h"
#include "services/contracts.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"
#include "services/type_name.h"

namespace lw {

namespace {

void info(const std::string& text) { Logger::instance().info(LogModule::vornAssetMetadata, text); }

std::string orNull(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "null"; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

AliasModel::Named backendNamed(const AliasModel& received) {
    AliasModel::Named named;
    named.vornAliasId = received.vornAliasId();
    named.vornAssetVariantId = received.vornAssetVariantId();
    named.assetTypeAsString = received.assetTypeAsString();
    return named;
}

// Inserts into a sorted list when the text is not there yet.
void insertSorted(std::vector<std::string>& list, const std::string& text) {
    const auto at = std::lower_bound(list.begin(), list.end(), text);
    if (at == list.end() || *at != text) {
        list.insert(at, text);
    }
}

}  // namespace

// -- records ----------------------------------------------------------------------------

VornAlias::VornAlias(const AliasModel& received)
    : AliasModel(received.assetVariantProductionCode(), received.name(), received.packageIds(), received.tags(),
                 backendNamed(received)) {}

void VornAlias::setAssetVariant(std::shared_ptr<VornAssetVariant> variant) {
    if (m_assetVariant) {
        Contracts::require(false, "VornAlias.assetVariant is set once");
        return;
    }
    m_assetVariant = std::move(variant);
}

AssetVariantType VornAlias::linkedAssetType() const {
    if (m_assetVariant && m_assetVariant->asset()) {
        return m_assetVariant->asset()->assetType;
    }
    return AssetVariantType::unknown;
}

std::string VornAlias::toString() const {
    return "{ AliasId:" + orNull(vornAliasId()) + ", AVId:" + orNull(vornAssetVariantId()) +
           ", Name:" + quoted(name()) + ", PC:" + quoted(assetVariantProductionCode()) +
           ", tags:" + tagItemList().toString() + ", assetType:" + AssetVariantTypes::name(linkedAssetType()) + " }";
}

VornAssetVariant::VornAssetVariant(const VornAssetVariantReceived& received, std::string host)
    : id(received.id),
      assetId(received.assetId),
      name(received.name),
      productionCode(received.productionCode),
      hash(received.hash),
      size(received.size),
      aliasIds(received.aliasIds),
      assetHost(std::move(host)) {}

void VornAssetVariant::setAsset(std::shared_ptr<VornAsset> linked) {
    if (m_asset) {
        Contracts::require(false, "VornAssetVariant.asset is set once");
        return;
    }
    m_asset = std::move(linked);
}

namespace {
std::string variantText(std::int64_t id, const std::string& name, const std::string& productionCode, std::int64_t size,
                        const std::string& hash) {
    return "{ AVId:" + std::to_string(id) + ", Name:" + name + ", PC:" + productionCode +
           ", Size:" + std::to_string(size) + ", Hash: " + hash + " }";
}
}  // namespace

std::string VornAssetVariant::toString() const { return variantText(id, name, productionCode, size, hash); }

std::string toString(const VornAssetVariantReceived& received) {
    return variantText(received.id, received.name, received.productionCode, received.size, received.hash);
}

// -- query ------------------------------------------------------------------------------

AssetVariantType VornAssetQuery::getAssetTypeByAliasId(std::int64_t aliasId) const {
    const auto found = m_aliases->find(aliasId);
    if (found == m_aliases->end()) {
        return AssetVariantType::unknown;
    }
    return found->second->linkedAssetType();
}

std::shared_ptr<VornAssetVariant> VornAssetQuery::getAssetVariantFromAliasPC(
    const std::string& aliasProductionCode) const {
    if (!m_byProductionCode) {
        // The table walks in ascending id, so the first alias of a code is the lowest id.
        m_byProductionCode.emplace();
        m_byProductionCode->reserve(m_aliases->size());
        for (const auto& [id, alias] : *m_aliases) {
            m_byProductionCode->try_emplace(alias->aliasProductionCode(), alias);
        }
    }
    const auto found = m_byProductionCode->find(aliasProductionCode);
    return found == m_byProductionCode->end() ? nullptr : found->second->assetVariant();
}

// -- post-processing --------------------------------------------------------------------

void PostProcessingAliases::execute(const VornAliasTable& aliases) {
    std::string warning = kMissingCodeHeading;
    std::string report = kMissingCodeHeading;
    bool missingCodes = false;
    std::vector<std::shared_ptr<VornAlias>> invalid;
    for (const auto& [id, alias] : aliases) {
        if (alias->isInactive()) {
            continue;
        }
        for (const LWAliasTagItem& item : alias->tagItemList().items()) {
            if (item.keyAsEnum() != LWAliasTag::unknown) {
                insertSorted(registeredTagKeys, LWAliasTags::asString(item.keyAsEnum()));
            } else {
                insertSorted(unregisteredTagKeys, item.keyAsString());
            }
        }

        const AssetVariantType kind = alias->linkedAssetType();
        if (kind == AssetVariantType::music && alias->aliasProductionCode().empty()) {
            warning += alias->toString() + "\n";
            report += alias->name() + "\n";
            missingCodes = true;
            invalid.push_back(alias);
        }

        const std::string universe =
            alias->tagItemList().getTagValue(LWTagQueryInput(LWAliasTag::universe)).value_or("");
        insertSorted(kind == AssetVariantType::preset ? universesPreset : universesNonPreset, universe);
    }
    if (missingCodes) {
        Logger::instance().warning(LogModule::universe, warning);
        LWExceptionHandler::instance().reportError(Error(report));
    }
    for (const std::shared_ptr<VornAlias>& alias : invalid) {
        alias->deactivate();
    }
}

// -- service ----------------------------------------------------------------------------

VornAssetMetadataService::VornAssetMetadataService(std::shared_ptr<VornApi> api, std::shared_ptr<const ILWSIH> sih)
    : m_api(std::move(api)), m_sih(std::move(sih)) {}

std::shared_ptr<const VornAssetQuery> VornAssetMetadataService::query() const {
    if (!m_query) {
        throw LWSevereErrorException("IVornAssetQuery not initialized");
    }
    return m_query;
}

std::optional<VornAliasMetadata> VornAssetMetadataService::aliasById(std::int64_t vornAliasId) const {
    if (!m_query) {
        return std::nullopt;
    }
    const auto found = m_query->aliases().find(vornAliasId);
    if (found == m_query->aliases().end()) {
        return std::nullopt;
    }
    return VornAliasMetadata{found->second->aliasProductionCode(), found->second->linkedAssetType()};
}

Task<void> VornAssetMetadataService::fetchAssets() {
    info("_fetchAssets: begin");
    m_receivedAssets = co_await m_api->getVornAssets();
    Contracts::assert_(!m_receivedAssets.empty(), "The backend listed no assets");
    info("_fetchAssets: end");
}

Task<void> VornAssetMetadataService::fetchAssetVariants() {
    info("_fetchAssetVariants: begin");
    m_receivedAssetVariants = co_await m_api->getVornAssetVariants();
    Contracts::assert_(!m_receivedAssetVariants.empty(), "The backend listed no asset variants");
    info("_fetchAssetVariants: end");
}

Task<void> VornAssetMetadataService::fetchAliases() {
    info("_fetchAliases: begin");
    m_receivedAliases = co_await m_api->getVornAliases();
    Contracts::assert_(!m_receivedAliases.empty(), "The backend listed no aliases");
    info("_fetchAliases: end");
}

Task<void> VornAssetMetadataService::updateData() {
    // All three run at once; each is awaited to its end so that none fails unobserved
    // after the first failure has been raised.
    Task<void> fetches[] = {fetchAssets(), fetchAssetVariants(), fetchAliases()};
    std::exception_ptr failure;
    for (Task<void>& fetch : fetches) {
        try {
            co_await fetch;
        } catch (const TaskCancelled&) {
            throw;
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    processReceived();
}

void VornAssetMetadataService::setReceived(std::vector<AliasModel> aliases,
                                           std::vector<VornAssetVariantReceived> variants,
                                           std::vector<VornAssetReceived> assets) {
    m_receivedAliases = std::move(aliases);
    m_receivedAssetVariants = std::move(variants);
    m_receivedAssets = std::move(assets);
}

void VornAssetMetadataService::processReceived() {
    const std::string assetHost = m_sih ? m_sih->getSync(LWSIKey::VornProductionAssetUri) : std::string();
    processAliases();
    processAssetVariants(assetHost);
    processAssets();
    linkAVtoAlias();
    linkAssetToAssetVariant();
    processAfterLinking();
    m_query = std::make_shared<VornAssetQuery>(m_assetVariants, m_aliases);
    analyse();
    for (const std::string& line : getStatistics()) {
        info(line);
    }
}

void VornAssetMetadataService::processAliases() {
    Contracts::require(!m_receivedAliases.empty(), "_processAliases: no aliases received");
    m_aliases->clear();
    for (const AliasModel& received : m_receivedAliases) {
        try {
            if (!received.vornAliasId()) {
                throw LWException("Vorn alias without id");
            }
            (*m_aliases)[*received.vornAliasId()] = std::make_shared<VornAlias>(received);
        } catch (...) {
            // The alias's own text form names its asset's kind, which only linking finds,
            // so the received record describes it.
            LWExceptionHandler::instance().reportError(Error(std::current_exception()),
                                                       "Processing Vorn Alias failed: " + received.toString());
        }
    }
}

void VornAssetMetadataService::processAssetVariants(const std::string& assetHost) {
    Contracts::require(!m_receivedAssetVariants.empty(), "_processAssetVariants: no asset variants received");
    Contracts::require(!m_aliases->empty(), "_processAssetVariants: the alias table is empty");
    m_assetVariants->clear();
    for (const VornAssetVariantReceived& received : m_receivedAssetVariants) {
        try {
            auto variant = std::make_shared<VornAssetVariant>(received, assetHost);
            for (const std::int64_t aliasId : variant->aliasIds) {
                const auto alias = m_aliases->find(aliasId);
                if (alias != m_aliases->end()) {
                    variant->aliases.emplace(aliasId, alias->second);
                }
            }
            (*m_assetVariants)[variant->id] = std::move(variant);
        } catch (...) {
            LWExceptionHandler::instance().reportError(Error(std::current_exception()),
                                                       "Processing Vorn Asset variant failed: " + toString(received));
        }
    }
    Contracts::require(m_assetVariants->size() == m_receivedAssetVariants.size(),
                       "_processAssetVariants: " + std::to_string(m_assetVariants->size()) + " of " +
                           std::to_string(m_receivedAssetVariants.size()) + " asset variants processed");
}

void VornAssetMetadataService::processAssets() {
    Contracts::require(!m_assetVariants->empty(), "_processAssets: the asset variant table is empty");
    Contracts::require(!m_receivedAssets.empty(), "_processAssets: no assets received");
    m_assets->clear();
    for (const VornAssetReceived& received : m_receivedAssets) {
        auto asset = std::make_shared<VornAsset>(received);
        try {
            for (const std::int64_t variantId : asset->assetVariantIds) {
                const auto variant = m_assetVariants->find(variantId);
                if (variant == m_assetVariants->end()) {
                    throw LWException("Vorn asset " + std::to_string(asset->id) + " lists the unknown asset variant " +
                                      std::to_string(variantId));
                }
                asset->variants.push_back(variant->second);
            }
            (*m_assets)[asset->id] = std::move(asset);
        } catch (...) {
            LWExceptionHandler::instance().reportError(
                Error(std::current_exception()),
                "Processing Vorn Asset failed: " + defaultObjectText(typeid(VornAsset)));
        }
    }
    Contracts::require(m_assets->size() == m_receivedAssets.size(),
                       "_processAssets: " + std::to_string(m_assets->size()) + " of " +
                           std::to_string(m_receivedAssets.size()) + " assets processed");
}

void VornAssetMetadataService::linkAVtoAlias() {
    for (const auto& [id, alias] : *m_aliases) {
        const std::optional<std::int64_t>& variantId = alias->vornAssetVariantId();
        const auto variant = variantId ? m_assetVariants->find(*variantId) : m_assetVariants->end();
        if (variant == m_assetVariants->end()) {
            throw LWException(
                "Vorn alias " + std::to_string(id) + " refers to the missing asset variant " + orNull(variantId),
                alias->toString());
        }
        alias->setAssetVariant(variant->second);
    }
}

void VornAssetMetadataService::linkAssetToAssetVariant() {
    for (const auto& [id, variant] : *m_assetVariants) {
        const auto asset = m_assets->find(variant->assetId);
        if (asset == m_assets->end()) {
            throw LWException("Vorn asset variant " + std::to_string(id) + " refers to the missing asset " +
                                  std::to_string(variant->assetId),
                              variant->toString());
        }
        variant->setAsset(asset->second);
    }
}

void VornAssetMetadataService::processAfterLinking() {
    PostProcessingAliases post;
    post.execute(*m_aliases);
    m_registeredTagKeys = std::move(post.registeredTagKeys);
    m_unregisteredTagKeys = std::move(post.unregisteredTagKeys);
    m_universesNonPreset = std::move(post.universesNonPreset);
    m_universesPreset = std::move(post.universesPreset);
}

void VornAssetMetadataService::analyse() {
    Contracts::require(m_query != nullptr, "analyse: no query");
    m_analysis = AnalysisResult();
    for (const auto& [id, alias] : *m_aliases) {
        if (alias->isInactive()) {
            m_analysis.inactive.emplace(id, alias);
            continue;
        }
        AnalysisResult::Bucket* bucket = nullptr;
        switch (m_query->getAssetTypeByAliasId(id)) {
            case AssetVariantType::local: bucket = &m_analysis.locals; break;
            case AssetVariantType::music: bucket = &m_analysis.music; break;
            case AssetVariantType::global: bucket = &m_analysis.global; break;
            case AssetVariantType::sound: bucket = &m_analysis.sound; break;
            case AssetVariantType::skin: bucket = &m_analysis.skin; break;
            case AssetVariantType::preset: bucket = &m_analysis.preset; break;
            case AssetVariantType::lwconfig:
            case AssetVariantType::lwmap:
            case AssetVariantType::universe: bucket = &m_analysis.meta; break;
            default: break;
        }
        if (bucket == nullptr) {
            continue;
        }
        bucket->aliases.emplace(id, alias);
        if (const std::shared_ptr<VornAssetVariant>& variant = alias->assetVariant()) {
            bucket->variants.emplace(variant->id, variant);
        }
    }
}

std::vector<std::string> VornAssetMetadataService::getStatistics() const {
    std::vector<std::string> lines = {"Vorn asset metadata"};
    const std::array<std::pair<const char*, const AnalysisResult::Bucket*>, 7> buckets = {{
        {"Locals", &m_analysis.locals},
        {"Music", &m_analysis.music},
        {"Global", &m_analysis.global},
        {"Sound", &m_analysis.sound},
        {"Skin", &m_analysis.skin},
        {"Preset", &m_analysis.preset},
        {"Meta", &m_analysis.meta},
    }};
    for (const auto& [name, bucket] : buckets) {
        lines.push_back(std::string("  ") + name);
        lines.push_back("    - Aliases  : " + std::to_string(bucket->aliases.size()));
        lines.push_back("    - Variants : " + std::to_string(bucket->variants.size()));
    }
    lines.push_back("  Disabled/Inactive");
    lines.push_back("    - Aliases  : " + std::to_string(m_analysis.inactive.size()));

    const auto list = [&lines](const char* heading, const std::vector<std::string>& names) {
        lines.push_back(std::string("    ") + heading);
        for (const std::string& name : names) {
            lines.push_back("      - " + name);
        }
    };
    lines.push_back("  Alias tags:");
    list("Known to LW:", m_registeredTagKeys);
    list("Unknown to LW:", m_unregisteredTagKeys);
    lines.push_back("  Universes:");
    list("at Presets:", m_universesPreset);
    list("at non-presets:", m_universesNonPreset);

    lines.push_back("  Summary :");
    lines.push_back("    - Assets                   : " + std::to_string(m_assets->size()));
    lines.push_back("    - Asset variants           : " + std::to_string(m_assetVariants->size()));
    lines.push_back("    - Aliases                  : " + std::to_string(m_aliases->size()));
    lines.push_back("    - Tags (known)             : " + std::to_string(m_registeredTagKeys.size()));
    lines.push_back("    - Tags (unknown)           : " + std::to_string(m_unregisteredTagKeys.size()));
    lines.push_back("    - Universes (presets)      : " + std::to_string(m_universesPreset.size()));
    lines.push_back("    - Universes (non-presets)  : " + std::to_string(m_universesNonPreset.size()));
    return lines;
}

}  // namespace lw
