#pragma once

// Whether every stored alias can be keyed by its alias production code: each has one, no
// two share one, the stored code agrees with the one in its tags, and no two point at the
// same asset variant production code.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/alias_schema.h"
#include "storage/vault.h"

namespace lw {

struct AliasAuditResult {
    int total = 0;
    std::vector<AliasSchema> missing;
    std::map<std::string, std::vector<AliasSchema>> duplicatesByAliasProductionCode;
    std::vector<AliasSchema> mismatches;
    std::map<std::string, std::vector<AliasSchema>> duplicatesByAssetVariantProductionCode;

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
