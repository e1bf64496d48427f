/*
 * Builds a linked catalogue of aliases, asset variants and assets from three received lists and
 * publishes it as the service's tables. The lists are fetched or set, frozen into one Received,
 * and turned into a Build by buildCatalogue, which updateData runs on a worker and processReceived
 * runs in place. The build touches only new records and collects its reports instead of raising
 * them. Then apply delivers the reports on the loop, swaps the tables in and makes a new query.
 * Linking must come before post-processing and analysis, because an alias learns its kind only
 * through its variant and that variant's asset.
 */
#include "backend/vorn_asset_metadata_service.h"

#include <algorithm>
#include <set>

#include <QtConcurrent/QtConcurrentRun>

#include "backend/lwsih.h"
#include "services/contracts.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"
#include "services/type_name.h"

namespace lw {

namespace {

void vornAssetMetadataServiceInfo(const std::string& text) {
    Logger::instance().info(LogModule::vornAssetMetadata, text);
}

std::string vornAssetMetadataServiceOrNull(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : "null";
}

std::string vornAssetMetadataServiceQuoted(const std::string& text) { return "\"" + text + "\""; }

// Copies just the two ids and the asset type text. The comment and both private flags are left out
// on purpose, so an alias built from this result starts without them.
AliasModel::Named backendNamed(const AliasModel& received) {
    AliasModel::Named named;
    named.vornAliasId = received.vornAliasId();
    named.vornAssetVariantId = received.vornAssetVariantId();
    named.assetTypeAsString = received.assetTypeAsString();
    return named;
}

// Inserts into a sorted list when the text is not there yet.
void insertSorted(std::vector<std::string>& list, const std::string& text) {
    // lower_bound gives the first entry not less than the text, so one search both detects a
    // duplicate and finds the insertion point. With "a", "c" in the list, "b" goes in before "c"
    // and a second "b" changes nothing. The list must already be sorted.
    const auto at = std::lower_bound(list.begin(), list.end(), text);
    if (at == list.end() || *at != text) {
        list.insert(at, text);
    }
}

}  // namespace

// -- records ----------------------------------------------------------------------------

VornAlias::VornAlias(const AliasModel& received)
    // Received aliases never carry the private flags. Without a comment to drop, the copy
    // equals the alias made anew, and keeping its parsed tags saves parsing them again,
    // which is most of an update's work on a large catalogue and would report every
    // doubtful tag value a second time.
    : AliasModel(received.comment() || received.aliasIsPrivate() || received.assetVariantIsPrivate()
                     ? AliasModel(received.assetVariantProductionCode(), received.name(), received.packageIds(),
                                  received.tags(), backendNamed(received))
                     : received) {}

// A link, once made, is kept: a further call fails the contract and does not replace the variant.
// Tables are therefore renewed by building new aliases, not by linking old ones again.
void VornAlias::setAssetVariant(std::shared_ptr<VornAssetVariant> variant) {
    if (m_assetVariant) {
        Contracts::require(false, "VornAlias.assetVariant is set once");
        return;
    }
    m_assetVariant = std::move(variant);
}

// The kind is not stored in the alias but read through alias, variant and asset on each call.
// Until both links exist the answer is unknown, so code that runs before linkAssetToAssetVariant
// cannot sort aliases by kind.
AssetVariantType VornAlias::linkedAssetType() const {
    if (m_assetVariant && m_assetVariant->asset()) {
        return m_assetVariant->asset()->assetType;
    }
    return AssetVariantType::unknown;
}

std::string VornAlias::toString() const {
    return "{ AliasId:" + vornAssetMetadataServiceOrNull(vornAliasId()) +
           ", AVId:" + vornAssetMetadataServiceOrNull(vornAssetVariantId()) +
           ", Name:" + vornAssetMetadataServiceQuoted(name()) +
           ", PC:" + vornAssetMetadataServiceQuoted(assetVariantProductionCode()) +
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

// Follows the same rule as the alias's link: the first asset stays. This link completes the chain
// that linkedAssetType walks, for each alias that points at this variant.
void VornAssetVariant::setAsset(std::shared_ptr<VornAsset> linked) {
    if (m_asset) {
        Contracts::require(false, "VornAssetVariant.asset is set once");
        return;
    }
    m_asset = std::move(linked);
}

namespace {
std::string vornAssetMetadataServiceVariantText(std::int64_t id, const std::string& name,
                                                const std::string& productionCode, std::int64_t size,
                                                const std::string& hash) {
    return "{ AVId:" + std::to_string(id) + ", Name:" + name + ", PC:" + productionCode +
           ", Size:" + std::to_string(size) + ", Hash: " + hash + " }";
}
}  // namespace

std::string VornAssetVariant::toString() const {
    return vornAssetMetadataServiceVariantText(id, name, productionCode, size, hash);
}

std::string toString(const VornAssetVariantReceived& received) {
    return vornAssetMetadataServiceVariantText(received.id, received.name, received.productionCode, received.size,
                                               received.hash);
}

// -- query ------------------------------------------------------------------------------

AssetVariantType VornAssetQuery::getAssetTypeByAliasId(std::int64_t aliasId) const {
    // An id that is not in the table and an alias whose kind is unknown give the same answer, so a
    // caller cannot tell them apart here.
    const auto found = m_aliases->find(aliasId);
    if (found == m_aliases->end()) {
        return AssetVariantType::unknown;
    }
    return found->second->linkedAssetType();
}

std::shared_ptr<VornAssetVariant> VornAssetQuery::getAssetVariantFromAliasPC(
    const std::string& aliasProductionCode) const {
    // The index by production code is made on the first lookup, which changes state inside a const
    // method without a lock. It is not refreshed afterwards; apply makes a new query after it
    // swaps the tables, so that query's index is built from the new aliases.
    if (!m_byProductionCode) {
        // The table walks in ascending id, so the first alias of a code is the lowest id.
        m_byProductionCode.emplace();
        m_byProductionCode->reserve(m_aliases->size());
        for (const auto& [id, alias] : *m_aliases) {
            // try_emplace leaves an existing entry alone. If aliases 7 and 9 share a code, 7 is
            // stored first and 9 is ignored.
            m_byProductionCode->try_emplace(alias->aliasProductionCode(), alias);
        }
    }
    const auto found = m_byProductionCode->find(aliasProductionCode);
    // Null means that no alias has this code, or that the alias found has no variant linked.
    return found == m_byProductionCode->end() ? nullptr : found->second->assetVariant();
}

// -- post-processing --------------------------------------------------------------------

void PostProcessingAliases::execute(const VornAliasTable& aliases) {
    // The texts and the flag are reset here, but the tag key and universe lists are only added to.
    // Each Build brings its own PostProcessingAliases, so those lists start empty for every
    // catalogue.
    warningText = kMissingCodeHeading;
    reportText = kMissingCodeHeading;
    missingCodes = false;
    std::vector<std::shared_ptr<VornAlias>> invalid;
    for (const auto& [id, alias] : aliases) {
        if (alias->isInactive()) {
            continue;
        }
        // Keys that map to a known enum value are listed under the enum's text, others under the
        // key as received. Both lists stay sorted and without duplicates, however many aliases use
        // a key.
        for (const LWAliasTagItem& item : alias->tagItemList().items()) {
            if (item.keyAsEnum() != LWAliasTag::unknown) {
                insertSorted(registeredTagKeys, LWAliasTags::asString(item.keyAsEnum()));
            } else {
                insertSorted(unregisteredTagKeys, item.keyAsString());
            }
        }

        const AssetVariantType kind = alias->linkedAssetType();
        // A music alias without a production code is noted for both texts and deactivated after
        // the loop. The log text gets the alias's full form, the error report only its name.
        if (kind == AssetVariantType::music && alias->aliasProductionCode().empty()) {
            warningText += alias->toString() + "\n";
            reportText += alias->name() + "\n";
            missingCodes = true;
            invalid.push_back(alias);
        }

        // An alias without a universe tag is still counted, under the fallback text. Music aliases
        // found invalid just above are counted too, since they are not yet deactivated at this
        // point.
        const std::string universe =
            alias->tagItemList().getTagValue(LWTagQueryInput(LWAliasTag::universe)).value_or("");
        insertSorted(kind == AssetVariantType::preset ? universesPreset : universesNonPreset, universe);
    }
    // Deactivation has to happen before analyse runs, which then files these aliases under
    // inactive instead of under music.
    for (const std::shared_ptr<VornAlias>& alias : invalid) {
        alias->deactivate();
    }
}

// Kept apart from execute because execute may run on the worker, while the exception handler is
// called on the loop. Does nothing unless execute found a music alias without a code.
void PostProcessingAliases::report() const {
    if (missingCodes) {
        Logger::instance().warning(LogModule::universe, warningText);
        LWExceptionHandler::instance().reportError(Error(reportText));
    }
}

// -- building the tables ----------------------------------------------------------------

struct VornAssetMetadataService::Received {
    // The order of this list matters: madeAnew and Report::receivedAlias both refer to aliases by
    // their position in it.
    std::vector<AliasModel> aliases;
    std::vector<VornAssetVariantReceived> variants;
    std::vector<VornAssetReceived> assets;
    // Aliases that must be made anew (they carry a comment): made on the loop beforehand,
    // because parsing tags reports to the exception handler. Keyed by list position.
    std::map<std::size_t, std::shared_ptr<VornAlias>> madeAnew;
};

// What the worker built. Reports and contract failures are kept in the order they arose
// and given to the exception handler on the loop.
struct VornAssetMetadataService::Build {
    struct Report {
        std::exception_ptr error;  // none: a contract failure with `message`
        std::string message;
        std::optional<std::size_t> receivedAlias;  // its text is made on the loop
    };
    std::shared_ptr<VornAliasTable> aliases = std::make_shared<VornAliasTable>();
    std::shared_ptr<VornAssetVariantTable> assetVariants = std::make_shared<VornAssetVariantTable>();
    std::shared_ptr<VornAssetTable> assets = std::make_shared<VornAssetTable>();
    std::vector<Report> reports;
    // Set when a step threw and the catalogue is incomplete. In that case apply must not swap the
    // tables in; entries in reports alone do not prevent the swap.
    std::exception_ptr failure;
    PostProcessingAliases post;
    AnalysisResult analysis;

    // Stands in for Contracts::require during the build. A failed condition is stored as a report
    // without an exception, the build goes on, and apply raises the contract failure later.
    void require(bool condition, std::string message) {
        if (!condition) {
            reports.push_back({nullptr, std::move(message), std::nullopt});
        }
    }
};

namespace {

using Build = VornAssetMetadataService::Build;
using Received = VornAssetMetadataService::Received;

// Fills the alias table by id. A record that fails is reported and left out while the rest go on;
// if two records share an id, the later one replaces the earlier.
void processAliases(const Received& received, Build& build) {
    build.require(!received.aliases.empty(), "_processAliases: no aliases received");
    for (std::size_t i = 0; i < received.aliases.size(); ++i) {
        const AliasModel& alias = received.aliases[i];
        try {
            if (!alias.vornAliasId()) {
                throw LWException("Vorn alias without id");
            }
            // Uses the alias prepared by takeReceived if there is one for this position. Otherwise
            // the VornAlias constructor takes its plain copy branch, which parses no tags and so
            // is fit for the worker.
            const auto made = received.madeAnew.find(i);
            (*build.aliases)[*alias.vornAliasId()] =
                made != received.madeAnew.end() ? made->second : std::make_shared<VornAlias>(alias);
        } catch (...) {
            // The alias's own text form names its asset's kind, which only linking finds,
            // so the received record describes it.
            build.reports.push_back({std::current_exception(), "Processing Vorn Alias failed: ", i});
        }
    }
}

// Needs the alias table to be filled, because each variant collects its aliases from it. An alias
// id that is not in the table is skipped without a report, and the variant is kept.
void processAssetVariants(const Received& received, const std::string& assetHost, Build& build) {
    build.require(!received.variants.empty(), "_processAssetVariants: no asset variants received");
    build.require(!build.aliases->empty(), "_processAssetVariants: the alias table is empty");
    for (const VornAssetVariantReceived& record : received.variants) {
        try {
            auto variant = std::make_shared<VornAssetVariant>(record, assetHost);
            for (const std::int64_t aliasId : variant->aliasIds) {
                const auto alias = build.aliases->find(aliasId);
                if (alias != build.aliases->end()) {
                    variant->aliases.emplace(aliasId, alias->second);
                }
            }
            (*build.assetVariants)[variant->id] = std::move(variant);
        } catch (...) {
            build.reports.push_back(
                {std::current_exception(), "Processing Vorn Asset variant failed: " + toString(record), std::nullopt});
        }
    }
    // The counts differ when a record failed or when two records share an id. Five records of
    // which two have the same id leave four entries, reported as "4 of 5".
    build.require(build.assetVariants->size() == received.variants.size(),
                  "_processAssetVariants: " + std::to_string(build.assetVariants->size()) + " of " +
                      std::to_string(received.variants.size()) + " asset variants processed");
}

// Needs the variant table. Unlike an unknown alias id in a variant, an unknown variant id costs
// the whole asset its place in the table.
void processAssets(const Received& received, Build& build) {
    build.require(!build.assetVariants->empty(), "_processAssets: the asset variant table is empty");
    build.require(!received.assets.empty(), "_processAssets: no assets received");
    for (const VornAssetReceived& record : received.assets) {
        try {
            auto asset = std::make_shared<VornAsset>(record);
            for (const std::int64_t variantId : asset->assetVariantIds) {
                const auto variant = build.assetVariants->find(variantId);
                if (variant == build.assetVariants->end()) {
                    // Caught by this loop's own handler, so the next asset is still processed. If
                    // asset 12 lists variants 40 and 41 and 41 is missing, asset 12 is left out;
                    // should variant 40 name asset 12 as its asset, linkAssetToAssetVariant then
                    // throws and the whole build fails.
                    throw LWException("Vorn asset " + std::to_string(asset->id) + " lists the unknown asset variant " +
                                      std::to_string(variantId));
                }
                asset->variants.push_back(variant->second);
            }
            (*build.assets)[asset->id] = std::move(asset);
        } catch (...) {
            build.reports.push_back({std::current_exception(),
                                     "Processing Vorn Asset failed: " + defaultObjectText(typeid(VornAsset)),
                                     std::nullopt});
        }
    }
    build.require(build.assets->size() == received.assets.size(),
                  "_processAssets: " + std::to_string(build.assets->size()) + " of " +
                      std::to_string(received.assets.size()) + " assets processed");
}

// Links by the variant id that the alias itself carries, not by the alias ids listed in the
// variants. An alias with no variant id is treated like one whose variant is missing. The
// exception is not caught here, so the first such alias ends the build.
void linkAVtoAlias(Build& build) {
    for (const auto& [id, alias] : *build.aliases) {
        const std::optional<std::int64_t>& variantId = alias->vornAssetVariantId();
        const auto variant = variantId ? build.assetVariants->find(*variantId) : build.assetVariants->end();
        if (variant == build.assetVariants->end()) {
            throw LWException("Vorn alias " + std::to_string(id) + " refers to the missing asset variant " +
                                  vornAssetMetadataServiceOrNull(variantId),
                              alias->toString());
        }
        alias->setAssetVariant(variant->second);
    }
}

// Sets the second half of the chain from alias to asset. A variant whose asset is missing, perhaps
// because processAssets dropped it, ends the build as well.
void linkAssetToAssetVariant(Build& build) {
    for (const auto& [id, variant] : *build.assetVariants) {
        const auto asset = build.assets->find(variant->assetId);
        if (asset == build.assets->end()) {
            throw LWException("Vorn asset variant " + std::to_string(id) + " refers to the missing asset " +
                                  std::to_string(variant->assetId),
                              variant->toString());
        }
        variant->setAsset(asset->second);
    }
}

// Sorts the aliases into buckets by kind for the statistics. It must follow post.execute, whose
// deactivated aliases belong under inactive and in no bucket.
void analyse(Build& build) {
    AnalysisResult& analysis = build.analysis;
    for (const auto& [id, alias] : *build.aliases) {
        if (alias->isInactive()) {
            analysis.inactive.emplace(id, alias);
            continue;
        }
        AnalysisResult::Bucket* bucket = nullptr;
        switch (alias->linkedAssetType()) {
            case AssetVariantType::local: bucket = &analysis.locals; break;
            case AssetVariantType::music: bucket = &analysis.music; break;
            case AssetVariantType::global: bucket = &analysis.global; break;
            case AssetVariantType::sound: bucket = &analysis.sound; break;
            case AssetVariantType::skin: bucket = &analysis.skin; break;
            case AssetVariantType::preset: bucket = &analysis.preset; break;
            case AssetVariantType::lwconfig:
            case AssetVariantType::lwmap:
            case AssetVariantType::universe: bucket = &analysis.meta; break;
            default: break;
        }
        // Aliases of any other kind, unknown included, appear in no bucket, though they remain in
        // the alias table.
        if (bucket == nullptr) {
            continue;
        }
        bucket->aliases.emplace(id, alias);
        // Variants are keyed by id, so one shared by several aliases counts once: aliases 3 and 8
        // on variant 20 add two aliases but one variant to the bucket.
        if (const std::shared_ptr<VornAssetVariant>& variant = alias->assetVariant()) {
            bucket->variants.emplace(variant->id, variant);
        }
    }
}

// Steps 2 to 5 and the analysis, over new records only: safe on a worker thread.
std::shared_ptr<Build> buildCatalogue(const Received& received, const std::string& assetHost) {
    auto build = std::make_shared<Build>();
    // The steps depend on each other in this order: variants look up aliases, assets look up
    // variants, linking needs all three tables, and the last two steps need the finished links.
    try {
        processAliases(received, *build);
        processAssetVariants(received, assetHost, *build);
        processAssets(received, *build);
        linkAVtoAlias(*build);
        linkAssetToAssetVariant(*build);
        build->post.execute(*build->aliases);
        analyse(*build);
    } catch (...) {
        // The exception is carried in the result rather than thrown, so the reports gathered up to
        // the failing step still reach apply.
        build->failure = std::current_exception();
    }
    return build;
}

// Started outside any coroutine, so the worker's function object is an ordinary
// temporary rather than one inside an awaited expression.
QFuture<std::shared_ptr<Build>> buildOnWorker(std::shared_ptr<const Received> received, std::string assetHost) {
    // The closure shares ownership of the received lists and has its own copy of the host, so
    // nothing the worker reads can disappear or change if the service moves on to a newer
    // Received.
    return QtConcurrent::run([received = std::move(received), assetHost = std::move(assetHost)] {
        return buildCatalogue(*received, assetHost);
    });
}

}  // namespace

// -- service ----------------------------------------------------------------------------

VornAssetMetadataService::VornAssetMetadataService(std::shared_ptr<VornApi> api, std::shared_ptr<const ILWSIH> sih)
    : m_api(std::move(api)), m_sih(std::move(sih)) {}

// Throws until the first successful apply. After a later failed update the former query stays in
// place and is still returned.
std::shared_ptr<const VornAssetQuery> VornAssetMetadataService::query() const {
    if (!m_query) {
        throw LWSevereErrorException("IVornAssetQuery not initialized");
    }
    return m_query;
}

// Gives nullopt both before the first catalogue and for an unknown id, so callers can ask at any
// time, where query would throw.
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

// Stores the list for the next takeReceived and marks it as fresh; the tables are not touched. The
// two methods below do the same for their lists, and updateData runs all three before it builds.
Task<void> VornAssetMetadataService::fetchAssets() {
    vornAssetMetadataServiceInfo("_fetchAssets: begin");
    m_receivedAssets = co_await m_api->getVornAssets();
    m_receivedFresh = true;
    Contracts::assert_(!m_receivedAssets.empty(), "The backend listed no assets");
    vornAssetMetadataServiceInfo("_fetchAssets: end");
}

Task<void> VornAssetMetadataService::fetchAssetVariants() {
    vornAssetMetadataServiceInfo("_fetchAssetVariants: begin");
    m_receivedAssetVariants = co_await m_api->getVornAssetVariants();
    m_receivedFresh = true;
    Contracts::assert_(!m_receivedAssetVariants.empty(), "The backend listed no asset variants");
    vornAssetMetadataServiceInfo("_fetchAssetVariants: end");
}

Task<void> VornAssetMetadataService::fetchAliases() {
    vornAssetMetadataServiceInfo("_fetchAliases: begin");
    m_receivedAliases = co_await m_api->getVornAliases();
    m_receivedFresh = true;
    Contracts::assert_(!m_receivedAliases.empty(), "The backend listed no aliases");
    vornAssetMetadataServiceInfo("_fetchAliases: end");
}

// Supplies all three lists without any network call. They take effect only when processReceived
// builds a catalogue from them.
void VornAssetMetadataService::setReceived(std::vector<AliasModel> aliases,
                                           std::vector<VornAssetVariantReceived> variants,
                                           std::vector<VornAssetReceived> assets) {
    m_receivedAliases = std::move(aliases);
    m_receivedAssetVariants = std::move(variants);
    m_receivedAssets = std::move(assets);
    m_receivedFresh = true;
}

// Freezes the three lists into one shared, constant Received, which the worker can read while the
// service keeps its own reference. With nothing fresh, the previous Received is returned. The
// lists are taken together, so one that was not filled since the last take is empty in the new
// Received.
std::shared_ptr<const VornAssetMetadataService::Received> VornAssetMetadataService::takeReceived() {
    if (m_receivedFresh || !m_received) {
        auto received = std::make_shared<Received>();
        received->aliases = std::move(m_receivedAliases);
        received->variants = std::move(m_receivedAssetVariants);
        received->assets = std::move(m_receivedAssets);
        for (std::size_t i = 0; i < received->aliases.size(); ++i) {
            const AliasModel& alias = received->aliases[i];
            // The last three conditions must match those in the VornAlias constructor: they pick
            // the aliases it would parse anew. An alias without an id is left out because
            // processAliases rejects it before it looks here.
            if (alias.vornAliasId() && (alias.comment() || alias.aliasIsPrivate() || alias.assetVariantIsPrivate())) {
                received->madeAnew.emplace(i, std::make_shared<VornAlias>(alias));
            }
        }
        m_received = std::move(received);
        // A moved-from vector has an unspecified content, so clearing makes sure that no old
        // entries remain.
        m_receivedAliases.clear();
        m_receivedAssetVariants.clear();
        m_receivedAssets.clear();
        m_receivedFresh = false;
    }
    return m_received;
}

Task<void> VornAssetMetadataService::updateData() {
    // Held until apply has finished, across every co_await below, so two updates cannot mix their
    // received lists or swap their tables in each other's midst.
    const AsyncMutex::Guard updating = co_await m_updating.lock();
    // All three run at once; each is awaited to its end so that none fails unobserved
    // after the first failure has been raised.
    Task<void> fetches[] = {fetchAssets(), fetchAssetVariants(), fetchAliases()};
    std::exception_ptr failure;
    for (Task<void>& fetch : fetches) {
        try {
            co_await fetch;
        } catch (const TaskCancelled&) {
            // Cancellation leaves at once and is not kept as a failure to raise later.
            throw;
        } catch (...) {
            // Only the first failure in the order of the array is raised. When it is, the method
            // ends before takeReceived, and the tables and the query stay as they were.
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }

    // Measures the time spent on the loop alone, in two stretches around the worker. With 2 ms
    // before it, 300 ms in it and 3 ms in apply, the result is 5 ms.
    auto loopStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration onLoop{0};
    std::shared_ptr<const Received> received = takeReceived();
    // Read here, before the worker starts, so that the worker needs only a string and never calls
    // m_sih.
    const std::string assetHost = m_sih ? m_sih->getSync(LWSIKey::VornProductionAssetUri) : std::string();
    onLoop += std::chrono::steady_clock::now() - loopStart;
    QFuture<std::shared_ptr<Build>> work = buildOnWorker(std::move(received), assetHost);
    std::shared_ptr<Build> build = co_await whenFinished(std::move(work));
    loopStart = std::chrono::steady_clock::now();
    // apply raises the build's failure, so the loop time is recorded on this path as well before
    // the exception goes on.
    try {
        apply(*build);
    } catch (...) {
        onLoop += std::chrono::steady_clock::now() - loopStart;
        m_lastUpdateLoopTime = std::chrono::duration_cast<std::chrono::microseconds>(onLoop);
        throw;
    }
    onLoop += std::chrono::steady_clock::now() - loopStart;
    m_lastUpdateLoopTime = std::chrono::duration_cast<std::chrono::microseconds>(onLoop);
}

// Does the same work as the second half of updateData, but in the calling thread and without
// taking m_updating. The caller waits for the whole build, and m_lastUpdateLoopTime is not
// changed.
void VornAssetMetadataService::processReceived() {
    std::shared_ptr<const Received> received = takeReceived();
    const std::string assetHost = m_sih ? m_sih->getSync(LWSIKey::VornProductionAssetUri) : std::string();
    std::shared_ptr<Build> build = buildCatalogue(*received, assetHost);
    apply(*build);
}

// Must run on the loop, because it calls the exception handler. Reports come first, so that those
// of a failed build are delivered too before its failure is raised.
void VornAssetMetadataService::apply(Build& build) {
    for (const Build::Report& report : build.reports) {
        if (!report.error) {
            Contracts::require(false, report.message);
        } else if (report.receivedAlias) {
            // The index is a position in the received list, so m_received must still be the one
            // this build was made from.
            LWExceptionHandler::instance().reportError(
                Error(report.error), report.message + m_received->aliases[*report.receivedAlias].toString());
        } else {
            LWExceptionHandler::instance().reportError(Error(report.error), report.message);
        }
    }
    if (build.failure) {
        // The service's tables keep what they held: the new ones were never swapped in.
        std::rethrow_exception(build.failure);
    }
    // The contents are swapped, not the pointers: the table objects stay the same for whoever
    // shares them. The old records pass to the build and are released with it, unless something
    // else still holds them.
    m_aliases->swap(*build.aliases);
    m_assetVariants->swap(*build.assetVariants);
    m_assets->swap(*build.assets);
    build.post.report();
    m_registeredTagKeys = std::move(build.post.registeredTagKeys);
    m_unregisteredTagKeys = std::move(build.post.unregisteredTagKeys);
    m_universesNonPreset = std::move(build.post.universesNonPreset);
    m_universesPreset = std::move(build.post.universesPreset);
    // A new query is needed because the old one may already have built its index by production
    // code from the former aliases.
    m_query = std::make_shared<VornAssetQuery>(m_assetVariants, m_aliases);
    m_analysis = std::move(build.analysis);
    // Comes last because getStatistics reads the tables, the name lists and the analysis that were
    // replaced just above.
    for (const std::string& line : getStatistics()) {
        vornAssetMetadataServiceInfo(line);
    }
}

// Formats the current catalogue as log lines and changes nothing. The buckets can add up to less
// than the summary: of 10 aliases with 1 inactive and 2 of unknown kind, the buckets show 7 and
// the summary 10.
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

    // Appends to lines by reference, one entry per name under its heading. The names come out
    // sorted because insertSorted built the lists; an empty list leaves just the heading.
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
    // These totals come from the whole tables, so inactive aliases and those outside every bucket
    // are included.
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
