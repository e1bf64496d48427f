/*
 * Checks a list of alias records in one pass and sorts the findings into records without a code,
 * records whose stored and tag codes differ, and groups sharing a code. Every keyed record first
 * goes into a group, and groups of one are dropped only after the loop, so the group containers
 * hold real duplicates only once audit() has finished.
 */
#include "devtools/alias_audit.h"

#include <stdexcept>

#include "catalogue/alias_production_code_parser.h"

namespace lw {

void AliasGroups::append(const std::string& code, const AliasSchema& alias) {
    for (Group& group : m_groups) {
        // A linear search keeps the groups in first-met order, so the cost grows with the number
        // of distinct codes.
        if (group.first == code) {
            group.second.push_back(alias);
            return;
        }
    }
    m_groups.emplace_back(code, std::vector<AliasSchema>{alias});
}

void AliasGroups::keepGroupsOfAtLeast(std::size_t size) {
    std::erase_if(m_groups, [size](const Group& group) { return group.second.size() < size; });
}

const std::vector<AliasSchema>& AliasGroups::at(const std::string& code) const {
    for (const Group& group : m_groups) {
        if (group.first == code) return group.second;
    }
    throw std::out_of_range("no group for " + code);
}

namespace AliasAudit {

std::string tagCode(const AliasSchema& alias) { return AliasProductionCodeParser::parse(alias.tags); }

AliasAuditResult audit(const std::vector<AliasSchema>& aliases) {
    AliasAuditResult result;
    for (const AliasSchema& alias : aliases) {
        const std::string fromTags = tagCode(alias);
        if (alias.aliasProductionCode.empty() && fromTags.empty()) {
            result.missing.push_back(alias);
        } else if (alias.aliasProductionCode != fromTags) {
            // One side being empty also counts: a stored "A1" with no tag code lands here, while
            // two empty codes went to missing.
            result.mismatches.push_back(alias);
        }
        // The stored code wins over the tag code, so a mismatched record is grouped under its
        // stored one.
        const std::string effective = alias.aliasProductionCode.empty() ? fromTags : alias.aliasProductionCode;
        if (!effective.empty()) {
            result.duplicatesByAliasProductionCode.append(effective, alias);
        }
        if (!alias.assetVariantProductionCode.empty()) {
            result.duplicatesByAssetVariantProductionCode.append(alias.assetVariantProductionCode, alias);
        }
    }
    result.duplicatesByAliasProductionCode.keepGroupsOfAtLeast(2);
    result.duplicatesByAssetVariantProductionCode.keepGroupsOfAtLeast(2);
    result.total = static_cast<int>(aliases.size());
    return result;
}

AliasAuditResult run(const Vault& vault) { return audit(vault.all<AliasSchema>()); }

}  // namespace AliasAudit

}  // namespace lw
