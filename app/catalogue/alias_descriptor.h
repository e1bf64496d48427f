#pragma once

// Alias descriptors (".lwalias"): the UTF-8 JSON files in which a user-imported package
// describes its aliases, one alias per file, every field inside the top-level object
// "meta". A descriptor is read on its own or as part of a package, whose asset descriptor
// supplies fallbacks for the variant's production code and the alias name.

#include <optional>
#include <string>
#include <vector>

#include "services/json_readers.h"

namespace lw {

struct LocalInstallAliasModel {
    std::string assetVariantProductionCode;
    std::string name;
    std::vector<std::string> tags;
    std::optional<std::string> comment;

    // Exactly the four keys, at top level.
    OrderedJson toJson() const;
    bool operator==(const LocalInstallAliasModel& other) const = default;
};

// What a package's asset descriptor lends its alias descriptors.
struct AliasDescriptorPackage {
    std::optional<std::string> productionCode;
    std::optional<std::string> variantName;
    std::optional<std::string> assetName;
    // The package is a meta asset: its aliases are music maps unless they say otherwise.
    bool isMetaAsset = false;
};

namespace AliasDescriptor {

// Whether a file name ends exactly (case-sensitively) in ".lwalias".
bool isDescriptorFileName(const std::string& fileName);

// Reads the descriptor's JSON; `package` is absent for a descriptor read on its own. A
// rejection is an LWException whose message names `filePath`.
LocalInstallAliasModel read(const OrderedJson& json, const std::string& filePath,
                            const std::optional<AliasDescriptorPackage>& package = std::nullopt);

// Reads the file and then its JSON as above; a file that cannot be read or is not JSON is
// rejected the same way.
LocalInstallAliasModel readFile(const std::string& filePath,
                                const std::optional<AliasDescriptorPackage>& package = std::nullopt);

}  // namespace AliasDescriptor

}  // namespace lw
