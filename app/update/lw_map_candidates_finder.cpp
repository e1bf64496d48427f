/*
 * Compares the music maps an account owns with the installed ones and turns the owned maps into
 * download candidates. findCandidates first has LWMapData::build index the installed aliases and
 * links by variant id, then buildItem pairs each owned map with its counterpart and
 * haveAssetsChanged looks for a difference. The candidates cover unchanged maps too; whether they
 * are needed is told by isLWMapToUpdate, from the change flag and the comparison of the map
 * counts. Both answers are meaningful only after findCandidates has returned normally.
 */
#include "update/lw_map_candidates_finder.h"

#include <set>

#include "services/contracts.h"
#include "services/logger.h"
#include "services/lw_exceptions.h"

namespace lw {

namespace {

void lwMapCandidatesFinderLog(const std::string& text) {
    Logger::instance().info(LogModule::lwmapCandidatesFinder, text);
}

std::int64_t mapPriority(const AliasModel& model) { return LWAliasTagGetter(model.tagItemList()).getLWMapPriority(); }

std::string flag(bool value) { return value ? "true" : "false"; }

// The numbers -1 and -999 are the initial values in LWMapAliasSide, so these checks find a side
// that was only partly filled.
void checkSide(const LWMapAliasSide& side) {
    Contracts::assert_(side.assetVariantId != -1, "LWMap alias without asset variant id: " + side.toString());
    Contracts::assert_(side.assetVariantHash && !side.assetVariantHash->empty(),
                       "LWMap alias without hash: " + side.toString());
    Contracts::assert_(side.priority != -999, "LWMap alias without priority: " + side.toString());
    Contracts::assert_(side.name && !side.name->empty(), "LWMap alias without name: " + side.toString());
}

}  // namespace

std::string LWMapAliasSide::toString() const {
    return "AVId:" + std::to_string(assetVariantId) + ", Name:" + name.value_or("null") +
           ", Priority:" + std::to_string(priority) + ", Hash:" + assetVariantHash.value_or("null");
}

std::string LWMapItem::shortDescription() const {
    const auto& m = ownedRemoteAliasModel;
    return "AliasId:" + (m.vornAliasId() ? std::to_string(*m.vornAliasId()) : std::string("null")) +
           ", AVID:" + (m.vornAssetVariantId() ? std::to_string(*m.vornAssetVariantId()) : std::string("null")) +
           ", Name:" + m.name();
}

std::string LWMapItem::toString() const {
    const auto& m = ownedRemoteAliasModel;
    return "AliasId:" + (m.vornAliasId() ? std::to_string(*m.vornAliasId()) : std::string("null")) +
           ", Name:" + m.name() + "\n  - Owned-Remote    : " + remote.toString() + "\n" +
           (local.isEmpty() ? std::string("  - Local-Installed : Not existing.")
                            : "  - Local-Installed : " + local.toString());
}

bool LWMapCandidatesFinder::isLWMapAsset(const AliasModel& model) {
    for (const std::string& tag : model.tags()) {
        // A test for the beginning of the tag, case-sensitive: "lwmapPriority=5" and even
        // "lwmapPriority=" make a map, "lwmapPriority" without the equals sign does not.
        if (tag.rfind("lwmapPriority=", 0) == 0) return true;
    }
    return false;
}

// The installed aliases are walked first because the loop over the owned ones needs the complete
// set of private production codes.
LWMapData LWMapData::build(const std::vector<AssetVariantDownloadLink>& links, const std::vector<Alias>& installed,
                           const std::vector<AliasModel>& owned, bool preferPrivateAssets) {
    LWMapData data;
    std::set<std::string> privateCodes;
    for (const Alias& alias : installed) {
        const AliasModel& model = alias.model();
        // A private alias serves only as a sign that it overrides an owned one. It enters neither
        // the lookup nor the map count, so it is not paired with an owned map.
        if (model.aliasIsPrivate()) {
            // An empty code is left out; otherwise one private alias without a code would hide all
            // owned maps that have none either.
            if (!model.aliasProductionCode().empty()) privateCodes.insert(model.aliasProductionCode());
            continue;
        }
        // A stored alias record keeps no backend ids; its variant does. Without the
        // variant's id no installed map would ever match its owned one, and every plan
        // would fetch all maps again.
        std::optional<std::int64_t> variantId = model.vornAssetVariantId();
        if (!variantId && alias.av()) variantId = alias.av()->vornAssetVariantId();
        // Public aliases of all kinds enter the lookup, while only maps are counted below. If two
        // share a variant id, the later one wins.
        if (variantId) data.lookupMap_LocalAVIdToAlias.insert_or_assign(*variantId, alias);
        if (LWMapCandidatesFinder::isLWMapAsset(model)) ++data.localLWMapCount;
    }
    for (const AssetVariantDownloadLink& link : links) {
        data.lookupMap_AVIdToLinks[link.assetVariantId].push_back(link);
    }
    for (const AliasModel& model : owned) {
        if (!LWMapCandidatesFinder::isLWMapAsset(model)) continue;
        // Leaving the map out keeps the counts in step. With maps A and B owned, A installed
        // privately and B publicly, the list holds only B and the local count is 1, so no
        // difference is reported.
        if (preferPrivateAssets && privateCodes.contains(model.aliasProductionCode())) {
            lwMapCandidatesFinderLog("Skipping privately overridden lwmap: " + model.name());
            continue;
        }
        data.ownedRemoteAliasLWMapList.push_back(model);
    }
    return data;
}

// Missing backend data throws, as there would be nothing to fetch. The installed side may be
// missing: local then keeps its initial values and installed stays empty, which findCandidates
// takes for a new map.
LWMapItem LWMapCandidatesFinder::buildItem(const AliasModel& owned) const {
    if (!owned.vornAssetVariantId()) {
        throw LWException("Owned lwmap alias has no asset variant id", owned.toString());
    }
    const std::int64_t variantId = *owned.vornAssetVariantId();
    const auto links = m_data.lookupMap_AVIdToLinks.find(variantId);
    // The test for an empty list guards the front() below. Of several links for a variant the
    // first in the backend's order is used.
    if (links == m_data.lookupMap_AVIdToLinks.end() || links->second.empty()) {
        throw LWException("Owned lwmap alias has no download link", owned.toString());
    }
    LWMapItem item{owned, std::nullopt, links->second.front(), {}, {}};
    item.remote.assetVariantId = variantId;
    // Taken from the link and not from the alias, so the comparison is made against the package
    // that would be fetched.
    item.remote.assetVariantHash = item.downloadLink.hash;
    item.remote.priority = mapPriority(owned);
    item.remote.name = owned.name();
    item.remote.tagStringList = owned.tags();

    const auto local = m_data.lookupMap_LocalAVIdToAlias.find(variantId);
    if (local != m_data.lookupMap_LocalAVIdToAlias.end()) {
        const Alias& installed = local->second;
        item.installed = installed;
        Contracts::assert_(installed.av() != nullptr, "Installed lwmap alias has no asset: " + installed.toString());
        if (installed.av()) {
            // The lookup key may come from the alias model, but this id comes from its asset. With
            // 40 in the model and 41 in the asset, the alias is found under 40 and the assertion
            // below sees 41.
            item.local.assetVariantId = installed.av()->vornAssetVariantId().value_or(-1);
            item.local.assetVariantHash = installed.av()->vornAssetVariantHash();
        }
        Contracts::assert_(item.local.assetVariantId == variantId,
                           "Installed lwmap alias points to another asset variant: " + installed.toString());
        item.local.priority = mapPriority(installed.model());
        item.local.name = installed.model().name();
        item.local.tagStringList = installed.model().tags();
    }
    checkSide(item.remote);
    if (!item.local.isEmpty()) checkSide(item.local);
    // An alias without a type passes; only a type that is present and differs from "Metadata"
    // throws.
    if (owned.assetTypeAsString() && *owned.assetTypeAsString() != "Metadata") {
        throw LWException("Alias is not meta asset but has tag lwmapPriority", owned.toString());
    }
    return item;
}

// Stops at the first difference, so the log names one reason even when several fields differ.
bool LWMapCandidatesFinder::haveAssetsChanged(const LWMapItem& item) const {
    const auto changed = [&](const std::string& reason) {
        // The bracket opened here is closed by the reason, which is why the texts below begin with
        // one.
        lwMapCandidatesFinderLog("Changed detected (" + item.shortDescription() + reason);
        return true;
    };
    if (item.remote.assetVariantId != item.local.assetVariantId) {
        return changed("). Alias id has been assigned to other asset variant");
    }
    if (item.remote.assetVariantHash != item.local.assetVariantHash) {
        return changed("). A new version the asset variant detected.");
    }
    if (item.remote.priority != item.local.priority) return changed("). LWMap priority has changed");
    if (item.remote.name != item.local.name) return changed("). Alias name has changed");
    // Vectors compare element by element, so the same tags in another order count as a change.
    if (item.remote.tagStringList != item.local.tagStringList) return changed("). Tags have changed");
    return false;
}

void LWMapCandidatesFinder::findCandidates(const std::vector<AssetVariantDownloadLink>& links,
                                           const std::vector<Alias>& installed, const std::vector<AliasModel>& owned) {
    // Emptied before anything can throw, so a failed call does not leave the candidates of an
    // earlier one behind.
    m_candidates.clear();
    m_data = LWMapData::build(links, installed, owned, m_preferPrivateAssets);
    m_changed = false;
    lwMapCandidatesFinderLog("Count of LWMap assets found: " + std::to_string(m_data.ownedRemoteAliasLWMapList.size()) +
                             " ");
    for (const AliasModel& model : m_data.ownedRemoteAliasLWMapList) {
        const LWMapItem item = buildItem(model);
        lwMapCandidatesFinderLog("Processing owned-remote lwmap asset. " + item.toString());
        if (!item.installed) {
            lwMapCandidatesFinderLog("New LWMap file: " + item.shortDescription());
            m_changed = true;
        } else if (haveAssetsChanged(item)) {
            m_changed = true;
        }
        // Added whether or not the map changed, and an installed one is marked as update in both
        // cases. With three installed maps of which one changed, all three become candidates and
        // m_changed is true.
        m_candidates.push_back(DownloadCandidate::create(
            model, item.downloadLink, item.installed ? DownloadReason::update : DownloadReason::install,
            item.remote.priority, *m_query));
    }
    lwMapCandidatesFinderLog("LWMapFinder Flags:");
    lwMapCandidatesFinderLog("  - Remote/local changed: " + flag(m_changed));
    // The loop above sees only owned maps. With two owned and three installed, the surplus one
    // shows up in this comparison alone.
    lwMapCandidatesFinderLog("  - LWMap counter differ: " + flag(m_data.doesLWMapCountDiffer()));
    lwMapCandidatesFinderLog("  - Force: " + flag(m_force));
}

}  // namespace lw
