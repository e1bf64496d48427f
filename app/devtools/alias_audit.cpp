#include "devtools/alias_audit.h"

#include "catalogue/alias_production_code_parser.h"

namespace lw {

namespace AliasAudit {

std::string tagCode(const AliasSchema& alias) { return AliasProductionCodeParser::parse(alias.tags); }

AliasAuditResult audit(const std::vector<AliasSchema>& aliases) {
    AliasAuditResult result;
    for (const AliasSchema& alias : aliases) {
        const std::string fromTags = tagCode(alias);
        if (alias.aliasProductionCode.empty() && fromTags.empty()) {
            result.missing.push_back(alias);
        } else if (alias.aliasProductionCode != fromTags) {
            result.mismatches.push_back(alias);
        }
        const std::string effective = alias.aliasProductionCode.empty() ? fromTags : alias.aliasProductionCode;
        if (!effective.empty()) {
            result.duplicatesByAliasProductionCode[effective].push_back(alias);
        }
        if (!alias.assetVariantProductionCode.empty()) {
            result.duplicatesByAssetVariantProductionCode[alias.assetVariantProductionCode].push_back(alias);
        }
    }
    for (auto* groups : {&result.duplicatesByAliasProductionCode, &result.duplicatesByAssetVariantProductionCode}) {
        std::erase_if(*groups, [](const auto& group) { return group.second.size() < 2; });
    }
    result.total = static_cast<int>(aliases.size());
    return result;
}

AliasAuditResult run(const Vault& vault) { return audit(vault.all<AliasSchema>()); }

}  // namespace AliasAudit

}  // namespace lw
