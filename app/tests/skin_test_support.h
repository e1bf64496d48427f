/*
 * Keeps skins in a public vector that a test fills, and builds single skins from a few values.
 * What skins() returns changes only when loadSkins() runs, since loading takes a copy of the
 * vector as it then stands.
 */
#pragma once

// Skins held in memory for the skin chooser and its holder.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "presets/skin.h"

namespace lw::test {

class MemorySkinRepository : public ISkinMetadataRepository {
public:
    Task<SkinList> loadSkins() override {
        m_list = std::make_shared<const std::vector<Skin>>(all);
        co_return m_list;
    }
    SkinList skins() const override { return m_list; }
    std::filesystem::path loadExternalFile(const std::string& relativePath) const override { return relativePath; }
    std::vector<Skin> all;

private:
    // Empty rather than null, so the list can be read before the first load.
    SkinList m_list = std::make_shared<const std::vector<Skin>>();
};

inline Skin memorySkin(const std::string& id, const std::string& name, const std::string& assetName,
                       std::vector<std::string> tags, SkinColors colors) {
    Skin::Fields fields;
    fields.id = id;
    fields.name = name;
    fields.assetName = assetName;
    fields.tags = std::move(tags);
    fields.colors = {std::move(colors)};
    fields.aliasProductionCode = "AL-" + id;
    return Skin(std::move(fields));
}

}  // namespace lw::test
