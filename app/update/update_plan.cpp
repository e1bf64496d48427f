/*
 * Turns the owned alias records, the download links and the installed aliases into one sync plan:
 * what to fetch, in what order, and what to remove. plan() runs the steps: it tidies and orders
 * the lists, sets aside records whose link hash is unusable, compares the rest with the local
 * catalogue, merges in the map finder's candidates and adds up the sizes. Records, installed
 * aliases and candidates are matched through planKey(), so a change to that key changes every
 * comparison here. Downloads are worked out from the filtered lists, deletions from the unfiltered
 * ones, which is what keeps an installed copy whose link was refused.
 */
#include "update/update_plan.h"

#include <limits>
#include <map>
#include <set>

#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/outside_input.h"
#include "services/stack_trace.h"
#include "update/lw_map_candidates_finder.h"

namespace lw {

namespace {

void updatePlanInfo(const std::string& text) { Logger::instance().info(LogModule::download, text); }
void updatePlanWarn(const std::string& text) { Logger::instance().warning(LogModule::download, text); }

std::string twoLines(const Alias& local, const AliasModel& remote) {
    return "\n  - Local  : " + local.toString() + "\n  - Remote : " + remote.toString();
}

}  // namespace

std::string planKey(const AliasModel& model) {
    // A code wins over an id; without a code, id 42 gives "\n#42". An alias with neither gets the
    // empty key, so all such aliases count as one and activeRecords() keeps just the first of
    // them.
    if (!model.aliasProductionCode().empty() || !model.vornAliasId()) return model.aliasProductionCode();
    // Codes never start with a line break, so the two kinds of keys cannot meet.
    return "\n#" + std::to_string(*model.vornAliasId());
}

std::int64_t requiredDiskMegabytes(std::int64_t totalBytes) {
    if (totalBytes <= 0) return 0;
    constexpr std::int64_t kMiB = 1024 * 1024;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // A started mebibyte counts as a whole one: 1 byte gives 1 * 2 + 256 = 258, and 1048577 bytes
    // give 2 * 2 + 256 = 260. Rounding goes by the remainder because adding kMiB - 1 first would
    // overflow for a total that addedPackageSize() has stopped at the largest number.
    const std::int64_t megabytes = totalBytes / kMiB + (totalBytes % kMiB != 0 ? 1 : 0);
    return megabytes > (kMax - 256) / 2 ? kMax : megabytes * 2 + 256;
}

std::int64_t addedPackageSize(std::int64_t total, std::int64_t size) {
    // Sizes come from the backend: a sum past the largest number stays there instead of
    // wrapping into a small one that any disk would hold.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Has to come before the next line: with a negative size, kMax - size would itself overflow.
    if (size <= 0) return total;
    // Compared before adding, since signed overflow is undefined and could not be detected
    // afterwards.
    return total > kMax - size ? kMax : total + size;
}

std::vector<std::string> planSummaryLines(const AssetSyncPlan& plan) {
    std::vector<std::string> lines = {
        "Summary",
        "   Number of assets to download  : " + std::to_string(plan.candidates.size()),
        "   Total download size of assets : " + std::to_string(plan.totalSize),
        "   Number of assets to delete    : " + std::to_string(plan.toDelete.size()),
    };
    if (plan.candidates.empty()) {
        lines.push_back("   List of assets to Download    : Empty");
    } else {
        std::string text = "   List of assets to Download    :\n";
        for (std::size_t i = 0; i < plan.candidates.size(); ++i) {
            // The line break goes in front of each entry but the first, so no separator trails the
            // last one. The whole list stays one element of the result.
            text += (i ? "\n" : "") + std::string("  To-Download:\n  ") + plan.candidates[i]->toString();
        }
        lines.push_back(text);
    }
    if (plan.toDelete.empty()) {
        lines.push_back("   List of assets to Delete       : Empty");
    } else {
        std::string text = "   List of assets to Delete       :\n";
        for (std::size_t i = 0; i < plan.toDelete.size(); ++i) {
            text += (i ? "\n" : "") + std::string("  To-Delete:\n  ") + plan.toDelete[i].toString();
        }
        lines.push_back(text);
    }
    return lines;
}

UpdatePlanner::UpdatePlanner(std::shared_ptr<const VornAssetQuery> query, bool preferPrivateAssets,
                             std::shared_ptr<LWIContentUpdateInfo> devLog)
    : m_query(std::move(query)), m_preferPrivateAssets(preferPrivateAssets), m_devLog(std::move(devLog)) {}

void UpdatePlanner::dev(const std::string& text) const {
    // The developer log is optional: without one the text is dropped, so callers need no check of
    // their own.
    if (m_devLog) m_devLog->updateSync(text);
}

std::vector<AliasModel> UpdatePlanner::activeRecords(std::vector<AliasModel> owned) {
    std::vector<AliasModel> active;
    std::vector<AliasModel> inactive;
    // Inactive records leave before duplicates are looked for; otherwise an inactive record could
    // shadow an active one that has the same key.
    for (AliasModel& model : owned) {
        (model.inactive() ? inactive : active).push_back(std::move(model));
    }
    if (!inactive.empty()) {
        std::string text = "Inactive aliases: [";
        for (std::size_t i = 0; i < inactive.size(); ++i) text += (i ? ", " : "") + inactive[i].toString();
        updatePlanInfo(text + "]");
    }
    std::set<std::string> seen;
    std::vector<AliasModel> unique;
    for (AliasModel& model : active) {
        // The key is read before the record is moved from, and a record is moved only when its key
        // is new. This runs ahead of the sort, so the survivor is the first in the order received,
        // not the one with the lowest variant id.
        if (seen.insert(planKey(model)).second) unique.push_back(std::move(model));
    }
    // A record without a variant id sorts as 0: ids 7, none, 3 come out as none, 3, 7. The stable
    // sort keeps records with equal ids in the order received.
    std::stable_sort(unique.begin(), unique.end(), [](const AliasModel& a, const AliasModel& b) {
        return a.vornAssetVariantId().value_or(0) < b.vornAssetVariantId().value_or(0);
    });
    return unique;
}

std::vector<Alias> UpdatePlanner::orderInstalled(std::vector<Alias> installed) {
    // Gives no id both for an alias without a variant and for a variant without a backend id; the
    // loop below treats the two alike.
    const auto idOf = [](const Alias& alias) -> std::optional<std::int64_t> {
        return alias.av() ? alias.av()->vornAssetVariantId() : std::nullopt;
    };
    // Insertion sort: "equal to every other" is no strict order, so a library sort may not
    // be given it; an alias without id never moves past another.
    for (std::size_t i = 1; i < installed.size(); ++i) {
        for (std::size_t j = i; j > 0; --j) {
            const auto left = idOf(installed[j - 1]);
            const auto right = idOf(installed[j]);
            // An alias without id is also a barrier: 5, none, 3 stays as it is because 3 stops at
            // its neighbour, while none, 5, 3 becomes none, 3, 5. Stopping on equal ids keeps
            // those in their given order.
            if (!left || !right || *left <= *right) break;
            std::swap(installed[j - 1], installed[j]);
        }
    }
    return installed;
}

std::vector<DownloadCandidatePtr> UpdatePlanner::determineCandidates(const std::vector<AliasModel>& active,
                                                                     const std::vector<AssetVariantDownloadLink>& links,
                                                                     const std::vector<Alias>& installed) const {
    // Holds pointers into `installed`, as linkById does into `links`, so neither list may change
    // while the maps are in use.
    std::map<std::string, const Alias*> installedByKey;
    std::set<std::string> privateCodes;
    for (const Alias& alias : installed) {
        // The last installed alias of a key wins. After orderInstalled() that is the one with the
        // highest variant id, provided all aliases have one.
        installedByKey[planKey(alias.model())] = &alias;
        if (alias.model().aliasIsPrivate() && !alias.model().aliasProductionCode().empty()) {
            privateCodes.insert(alias.model().aliasProductionCode());
        }
    }
    std::map<std::int64_t, const AssetVariantDownloadLink*> linkById;
    // Here the first link of an id wins, since emplace leaves an existing entry alone.
    for (const AssetVariantDownloadLink& link : links) linkById.emplace(link.assetVariantId, &link);

    std::vector<DownloadCandidatePtr> candidates;
    for (const AliasModel& record : active) {
        // privateCodes holds no empty code, so a record without a code is never skipped here, even
        // when an installed private alias has none either.
        if (m_preferPrivateAssets && privateCodes.contains(record.aliasProductionCode())) {
            updatePlanInfo("Skipping download of privately overridden alias: " + record.name());
            continue;
        }
        const auto link = record.vornAssetVariantId() ? linkById.find(*record.vornAssetVariantId()) : linkById.end();
        // Reached by a record without a variant id or with an id no link lists; records of refused
        // links were taken out earlier by plan(). The record is reported and the others go on, and
        // since it still counts as owned in assetsToDelete(), an installed copy stays.
        if (link == linkById.end()) {
            LWExceptionHandler::instance().reportError(
                Error("Got no download link for owned-remote alias. Name: " + record.name()), {},
                StackTrace::current());
            continue;
        }
        const auto local = installedByKey.find(planKey(record));
        if (local == installedByKey.end()) {
            candidates.push_back(
                DownloadCandidate::create(record, *link->second, DownloadReason::install, 0, *m_query));
            continue;
        }
        const Alias& alias = *local->second;
        std::optional<std::string> reason;
        // The first difference found supplies the logged reason; whichever it is, the same kind of
        // update candidate follows. Comparing as optionals makes an installed alias without a hash
        // differ from every link, so it is fetched again.
        if (alias.assetVariantHash() != std::optional<std::string>(link->second->hash)) {
            reason = "Asset update due to newer/changed asset variant: " + alias.toString();
        } else if (alias.model().tags() != record.tags()) {
            reason = "Asset update due to updated alias tags:" + twoLines(alias, record);
        } else if (alias.model().name() != record.name()) {
            reason = "Asset update due to alias name changed:" + twoLines(alias, record);
        } else if (alias.model().comment() != record.comment()) {
            reason = "Asset update due to alias comment changed:" + twoLines(alias, record);
        }
        if (reason) {
            updatePlanInfo(*reason);
            candidates.push_back(DownloadCandidate::create(record, *link->second, DownloadReason::update, 0, *m_query));
        }
    }
    return candidates;
}

std::vector<DownloadCandidatePtr> UpdatePlanner::mergeCandidates(const std::vector<DownloadCandidatePtr>& determined,
                                                                 const std::vector<DownloadCandidatePtr>& maps,
                                                                 bool mapsNeedUpdate) {
    // With determined A, M and maps M', N, where M and M' share a key, the result is M', N, A when
    // the maps need an update and just A when they do not. In the second case no map candidate is
    // added, and the keys of the maps also block the determined ones.
    std::set<std::string> mapKeys;
    for (const auto& map : maps) mapKeys.insert(planKey(map->aliasModel()));
    std::vector<DownloadCandidatePtr> result;
    std::set<std::string> taken;
    const auto add = [&](const DownloadCandidatePtr& candidate) {
        // The first candidate of a key stays, so the order of the add() calls decides which one
        // wins.
        if (taken.insert(planKey(candidate->aliasModel())).second) result.push_back(candidate);
    };
    if (mapsNeedUpdate) {
        for (const auto& map : maps) add(map);
        for (const auto& candidate : determined) add(candidate);
    } else {
        for (const auto& candidate : determined) {
            if (!mapKeys.contains(planKey(candidate->aliasModel()))) add(candidate);
        }
    }
    return result;
}

std::vector<Alias> UpdatePlanner::assetsToDelete(const std::vector<Alias>& installed,
                                                 const std::vector<AliasModel>& active) const {
    // `active` must be the full list of active records. Given the records left after refusals, an
    // installed public alias whose link was refused would look unowned and be deleted. An empty
    // list marks every installed public alias for deletion.
    std::set<std::string> activeKeys;
    for (const AliasModel& record : active) activeKeys.insert(planKey(record));
    std::vector<Alias> toDelete;
    for (const Alias& alias : installed) {
        const AliasModel& model = alias.model();
        const bool owned = activeKeys.contains(planKey(model));
        if (model.aliasIsPrivate()) {
            // A private alias goes only when public content is preferred and an owned record has
            // the same non-empty code. Without such a record it stays under either setting.
            if (m_preferPrivateAssets || model.aliasProductionCode().empty() || !owned) continue;
            updatePlanInfo("Deleting private alias overridden by public content: " + alias.toString());
            toDelete.push_back(alias);
        } else if (!owned) {
            toDelete.push_back(alias);
        }
    }
    return toDelete;
}

UpdatePlanner::Refusals UpdatePlanner::refuseUnusableLinks(const std::vector<AssetVariantDownloadLink>& links,
                                                           const std::vector<AliasModel>& active,
                                                           const std::vector<Alias>& installed) const {
    Refusals out;
    // Usable ids are gathered in a pass of their own because a good link may follow a bad one: if
    // id 7 has first a bad hash and then a good one, it is not refused.
    std::set<std::int64_t> usableIds;
    for (const AssetVariantDownloadLink& link : links) {
        if (!OutsideNames::isHexDigest(link.hash)) continue;
        out.links.push_back(link);
        usableIds.insert(link.assetVariantId);
    }
    std::map<std::int64_t, const AssetVariantDownloadLink*> refused;
    for (const AssetVariantDownloadLink& link : links) {
        if (!usableIds.contains(link.assetVariantId)) refused.emplace(link.assetVariantId, &link);
    }
    std::set<std::string> refusedKeys;
    for (const AliasModel& record : active) {
        const auto link = record.vornAssetVariantId() ? refused.find(*record.vornAssetVariantId()) : refused.end();
        if (link == refused.end()) {
            // Records without any link pass through here as well; determineCandidates() reports
            // them.
            out.records.push_back(record);
            continue;
        }
        const std::string text = "Skipped " + record.name() + " (APC:" + record.aliasProductionCode() +
                                 "): the hash of its download link is not a hexadecimal digest: \"" +
                                 quotedInput(link->second->hash) + "\"";
        updatePlanWarn(text);
        dev(text);
        refusedKeys.insert(planKey(record));
    }
    // The installed copy is hidden along with its record, so neither determineCandidates() nor the
    // map finder compares it with anything.
    for (const Alias& alias : installed) {
        if (!refusedKeys.contains(planKey(alias.model()))) out.installed.push_back(alias);
    }
    return out;
}

AssetSyncPlanResult UpdatePlanner::plan(std::vector<AliasModel> owned,
                                        const std::vector<AssetVariantDownloadLink>& links,
                                        std::vector<Alias> installed) {
    // Kept whole beside the filtered records, because the deletion step needs it.
    const std::vector<AliasModel> active = activeRecords(std::move(owned));
    dev("   - Aliases  : " + std::to_string(active.size()));
    dev("   - DlLinks  : " + std::to_string(links.size()));
    installed = orderInstalled(std::move(installed));
    dev("Local aliases : " + std::to_string(installed.size()));

    updatePlanInfo("On Vorn, currently available owned aliases of user: " + std::to_string(active.size()));
    for (const AliasModel& record : active) updatePlanInfo("  Owned-alias: " + record.toString());
    updatePlanInfo("Existing aliases in LW database. : " + std::to_string(installed.size()));
    for (const Alias& alias : installed) updatePlanInfo("  In db: " + alias.toString());

    dev("Determining download candidates ...");
    const Refusals refusals = refuseUnusableLinks(links, active, installed);
    const std::vector<DownloadCandidatePtr> determined =
        determineCandidates(refusals.records, refusals.links, refusals.installed);
    dev("   - To Download : " + std::to_string(determined.size()));

    LWMapCandidatesFinder finder(m_query, m_preferPrivateAssets);
    finder.findCandidates(refusals.links, refusals.installed, refusals.records);
    dev("   - LWMmaps     : " + std::to_string(finder.candidates().size()));

    AssetSyncPlanResult result;
    // Merging comes before the size is summed, so a package found both by the comparison and by
    // the map finder counts once.
    result.plan.candidates =
        DownloadCandidate::sortByPriority(mergeCandidates(determined, finder.candidates(), finder.isLWMapToUpdate()));
    // Uses the unfiltered lists on purpose: a record with a refused link still protects its
    // installed copy.
    result.plan.toDelete = assetsToDelete(installed, active);
    for (const auto& candidate : result.plan.candidates) {
        result.plan.totalSize = addedPackageSize(result.plan.totalSize, candidate->packageSize());
    }
    for (const std::string& line : planSummaryLines(result.plan)) updatePlanInfo(line);
    return result;
}

}  // namespace lw
