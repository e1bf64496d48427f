#pragma once

// Whether every stored alias can be keyed by its alias production code: each has one, no
// two share one, the stored code agrees with the one in its tags, and no two point at the
// same asset variant production code.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/alias_schema.h"
#include "storage/vault.h"

namespace lw {

// Records grouped by a code, the groups in the order their codes were first met.
class AliasGroups {
public:
    using Group = std::pair<std::string, std::vector<AliasSchema>>;

    void append(const std::string& code, const AliasSchema& alias);
    // Drops the groups of fewer than `size` records.
    void keepGroupsOfAtLeast(std::size_t size);
    // The group of `code`; throws std::out_of_range when there is none.
    const std::vector<AliasSchema>& at(const std::string& code) const;
    std::size_t size() const { return m_groups.size(); }
    bool empty() const { return m_groups.empty(); }
    std::vector<Group>::const_iterator begin() const { return m_groups.begin(); }
    std::vector<Group>::const_iterator end() const { return m_groups.end(); }

private:
    std::vector<Group> m_groups;
};

struct AliasAuditResult {
    int total = 0;
    std::vector<AliasSchema> missing;
    AliasGroups duplicatesByAliasProductionCode;
    std::vector<AliasSchema> mismatches;
    AliasGroups duplicatesByAssetVariantProductionCode;

    bool isClean() const {
        return missing.empty() && mismatches.empty() && duplicatesByAliasProductionCode.empty() &&
               duplicatesByAssetVariantProductionCode.empty();
    }
};

namespace AliasAudit {
// Over records in database order.
AliasAuditResult audit(const std::vector<AliasSchema>& aliases);
// Every alias record of the vault.
AliasAuditResult run(const Vault& vault);
// The tag code of a record ("" when none).
std::string tagCode(const AliasSchema& alias);
}  // namespace AliasAudit

}  // namespace lw
