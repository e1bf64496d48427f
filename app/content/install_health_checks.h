#pragma once

// The checks a downloaded package goes through before it is stored: its alias record and
// its asset variant by the shared rules, the tags of meta packages, and the comparison of
// its UUID with the installed catalogue (an outdated installed variant is removed by the
// doctor; a colliding one refuses the package).

#include <optional>
#include <vector>

#include "content/health_check.h"

namespace lw {

class LWAssetIntegrityCheckAlias : public LWHealthCheckBase {
public:
    explicit LWAssetIntegrityCheckAlias(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWHealthCheckResultPtr> check(LWHealthCheckInputPtr input) override;
};

class LWAssetIntegrityCheckAssetVariant : public LWHealthCheckBase {
public:
    explicit LWAssetIntegrityCheckAssetVariant(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWHealthCheckResultPtr> check(LWHealthCheckInputPtr input) override;
};

class LWAssetIntegrityCheckMetaAssets : public LWHealthCheckBase {
public:
    explicit LWAssetIntegrityCheckMetaAssets(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWHealthCheckResultPtr> check(LWHealthCheckInputPtr input) override;
};

struct PreInstallUuidAnalysis {
    std::shared_ptr<const AssetVariant> installedWithDifferentUuid;
    std::vector<Alias> collisions;
};

class LWAssetPreInstallCheckUuidDifferent : public LWHealthCheckBase {
public:
    explicit LWAssetPreInstallCheckUuidDifferent(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWHealthCheckResultPtr> check(LWHealthCheckInputPtr input) override;
};

}  // namespace lw
