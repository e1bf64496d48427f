#pragma once

// What the catalogue asks of the backend's catalogue metadata. The backend access sits
// above the catalogue and implements this once its metadata service exists; until its
// data is loaded no lookup is made.

#include <cstdint>
#include <optional>
#include <string>

#include "model/asset_variant.h"
#include "runtime/task.h"

namespace lw {

// One backend alias as the metadata knows it.
struct VornAliasMetadata {
    std::string aliasProductionCode;
    AssetVariantType assetType = AssetVariantType::unknown;
};

class IVornAssetMetadataService {
public:
    virtual ~IVornAssetMetadataService() = default;
    virtual bool isLoaded() const = 0;
    // The backend alias of that id, or none.
    virtual std::optional<VornAliasMetadata> aliasById(std::int64_t vornAliasId) const = 0;
    // Fetches the backend catalogue anew; fails with the backend's failure.
    virtual Task<void> updateData() = 0;
};

}  // namespace lw
