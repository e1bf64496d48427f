#pragma once

// Catalogue aliases as the lists show them: a name, a comment and the tags a test gives.

#include <memory>
#include <string>
#include <vector>

#include "catalogue/alias_model.h"
#include "catalogue/asset_stores.h"

namespace lw::test {

inline AliasModel modelWithComment(const std::string& code, const std::string& name, std::string comment,
                                   std::vector<std::string> tags) {
    AliasModel::Named named;
    named.comment = std::move(comment);
    return AliasModel("PC-" + code, name, std::nullopt, std::move(tags), named);
}

// A sound alias of the catalogue lists, tagged as given, its comment "About " and its name.
inline Alias taggedSound(const std::string& code, const std::string& name, std::vector<std::string> tags) {
    SoundAssetFields fields;
    fields.id = UuidValue("dddddddd-0000-4000-8000-0000000000" + std::to_string(10 + code.size()));
    fields.assetName = code;
    tags.push_back("aliasProductionCode=" + code);
    return Alias(modelWithComment(code, name, "About " + name, std::move(tags)),
                 std::make_shared<const SoundAsset>(std::move(fields)));
}

}  // namespace lw::test
