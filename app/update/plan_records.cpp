/*
 * Builds the download candidates of a plan, ties each to its backend alias and orders them for
 * fetching. The create function looks the alias up and refuses a candidate without one, while the
 * constructor takes what it is given, even null. Size therefore tolerates a missing alias, and the
 * map test reads the tags of the alias model alone.
 */
#include "update/plan_records.h"

#include <algorithm>

#include "services/contracts.h"
#include "services/lw_exceptions.h"

namespace lw {

std::string downloadReasonName(DownloadReason reason) {
    switch (reason) {
        case DownloadReason::install: return "install";
        case DownloadReason::update: return "update";
        case DownloadReason::repair: return "repair";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new reason is left out.
    return "install";
}

std::shared_ptr<DownloadCandidate> DownloadCandidate::create(AliasModel aliasModel,
                                                             AssetVariantDownloadLink downloadLink,
                                                             DownloadReason reason, std::int64_t priority,
                                                             const VornAssetQuery& query) {
    std::shared_ptr<const VornAlias> found;
    // A model without a backend id skips the lookup and ends like an id the query doesn't know:
    // found stays null.
    if (aliasModel.vornAliasId()) {
        const auto it = query.aliases().find(*aliasModel.vornAliasId());
        if (it != query.aliases().end()) {
            found = it->second;
        }
    }
    Contracts::assert_(found != nullptr, aliasModel.toString());
    // Must stay ahead of the moves below, since the message still reads aliasModel.
    if (!found) {
        throw LWException("The backend catalogue has no alias for the download candidate", aliasModel.toString());
    }
    return std::make_shared<DownloadCandidate>(std::move(aliasModel), std::move(downloadLink), reason, priority,
                                               std::move(found));
}

DownloadCandidate::DownloadCandidate(AliasModel aliasModel, AssetVariantDownloadLink downloadLink,
                                     DownloadReason reason, std::int64_t priority,
                                     std::shared_ptr<const VornAlias> vornAlias)
    : m_aliasModel(std::move(aliasModel)),
      m_downloadLink(std::move(downloadLink)),
      m_reason(reason),
      m_priority(priority),
      m_vornAlias(std::move(vornAlias)) {}

std::int64_t DownloadCandidate::packageSize() const {
    // Both pointers are tested before the size is read, so a null alias or an alias without a
    // variant gives 0.
    return m_vornAlias && m_vornAlias->assetVariant() ? m_vornAlias->assetVariant()->size : 0;
}

bool DownloadCandidate::isLWMap() const {
    return m_aliasModel.tagItemList().containsKey(LWTagQueryInput(LWAliasTag::lwmapPriority));
}

std::string DownloadCandidate::toString() const {
    return "  - Alias     : " + m_aliasModel.toString() + "\n  - AVDL      : " + m_downloadLink.toString() +
           "\n  - DL-Reason : DownloadReason." + downloadReasonName(m_reason) +
           "\n  - Priority  : " + std::to_string(m_priority) + "\n  -------------------------";
}

std::vector<std::shared_ptr<DownloadCandidate>> DownloadCandidate::sortByPriority(
    std::vector<std::shared_ptr<DownloadCandidate>> candidates) {
    // The comparison must stay strict: with >=, equal priorities would break the ordering the sort
    // requires. Priorities 1, 5, 5 become 5, 5, 1, the two fives in their incoming order. Only
    // pointers move, so the result shares its candidates with the caller's list.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a->priority() > b->priority(); });
    return candidates;
}

}  // namespace lw
