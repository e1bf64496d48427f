#pragma once

// The checks of the whole-database run and the alias and asset-variant rules that the
// install-time checks apply to a single package too. Each check looks at the installed
// catalogue, the music map or the variant folders of the content folder and reports what
// it finds as problems on its result.

#include <cstdint>
#include <string>
#include <vector>

#include "content/health_check.h"

namespace lw {

namespace CheckLibraryAlias {
void checkEmptyAliasName(const std::vector<AliasModel>& records, LWHealthCheckResult& result);
void checkAssetVariantIdIsNull(const std::vector<AliasModel>& records, LWHealthCheckResult& result);
void checkAliasTags(const std::vector<AliasModel>& records, LWHealthCheckResult& result);
}  // namespace CheckLibraryAlias

namespace CheckLibraryAssetVariant {
void checkProductionCode(const std::vector<std::shared_ptr<const AssetVariant>>& variants, LWHealthCheckResult& result);
}  // namespace CheckLibraryAssetVariant

// A file rule of the asset-variant check: how many base names of a variant folder the
// pattern may match. Every rule is "this text anywhere in the name", so the names (which
// come from packages) are searched for the literal instead of running a regular
// expression over them; matching is case-sensitive on the unchanged name.
struct FileDescription {
    std::string pattern;
    std::string literal;
    int minimum = 1;
    int maximum = 1;
    std::vector<AssetVariantType> kinds;

    bool appliesTo(AssetVariantType kind) const;
    bool matches(const std::string& fileName) const;
};
const std::vector<FileDescription>& fileDescriptions();

// "AVID:<id or private>, PC:<code>, UUID:<uuid>".
std::string assetText(const AssetVariant& variant);
// The content folder joined with the UUID, or with "private" and the UUID without backend id.
std::filesystem::path assetFolderOf(const std::filesystem::path& contentFolder, const AssetVariant& variant);
// The messages of one file rule pass over a variant folder (empty when the folder is sound).
std::vector<std::string> checkVariantFiles(const std::filesystem::path& contentFolder, const AssetVariant& variant);
std::vector<std::string> checkSkinFiles(const std::filesystem::path& contentFolder, const SkinAsset& skin);

class LWDbIntegrityCheckAliasIntegrity : public LWHealthCheckBase {
public:
    explicit LWDbIntegrityCheckAliasIntegrity(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWHealthCheckResultPtr> check(LWHealthCheckInputPtr input) override;
};

class LWDBIntegrityCheckAssetVariantIntegrity : public LWHealthCheckBase {
public:
    explicit LWDBIntegrityCheckAssetVariantIntegrity(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWHealthCheckResultPtr> check(LWHealthCheckInputPtr input) override;

    // The passes give the event loop a turn after every this many variants.
    static constexpr int kVariantsPerYield = 25;
    // How often the passes of this process gave the event loop a turn.
    static std::int64_t yields();
};

class LWDBIntegrityHealthCheckUnlinkedAlias : public LWHealthCheckBase {
public:
    explicit LWDBIntegrityHealthCheckUnlinkedAlias(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWHealthCheckResultPtr> check(LWHealthCheckInputPtr input) override;
};

class LWDBIntegrityMeta : public LWHealthCheckBase {
public:
    explicit LWDBIntegrityMeta(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWHealthCheckResultPtr> check(LWHealthCheckInputPtr input) override;
};

class LWDBIntegrityCheckAliasAssetVariant : public LWHealthCheckBase {
public:
    explicit LWDBIntegrityCheckAliasAssetVariant(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWHealthCheckResultPtr> check(LWHealthCheckInputPtr input) override;
};

class LWDBIntegrityCheckLocsits : public LWHealthCheckBase {
public:
    explicit LWDBIntegrityCheckLocsits(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWHealthCheckResultPtr> check(LWHealthCheckInputPtr input) override;
};

class LWDBIntegrityCheckAliasUniqueness : public LWHealthCheckBase {
public:
    explicit LWDBIntegrityCheckAliasUniqueness(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWHealthCheckResultPtr> check(LWHealthCheckInputPtr input) override;
};

}  // namespace lw
