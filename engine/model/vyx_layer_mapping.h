#pragma once

// Which patterns of a module play as layers of which main pattern. A mapping with an
// empty pattern id is the module's own layer set.

#include <memory>
#include <string>
#include <vector>

namespace Vyx::Cre {

class VyxLayerMapping {
public:
    VyxLayerMapping() = default;
    explicit VyxLayerMapping(std::string patternId) : m_patternId(std::move(patternId)) {}

    const std::string& getPatternId() const { return m_patternId; }
    void setPatternId(const std::string& patternId) { m_patternId = patternId; }
    const std::vector<std::string>& getLayers() const { return m_layers; }

    // Empty and repeated ids are ignored.
    void addLayer(const std::string& id);

private:
    std::string m_patternId;
    std::vector<std::string> m_layers;
};

class VyxLayerMappings {
public:
    using Collection = std::vector<std::shared_ptr<VyxLayerMapping>>;

    void add(const std::shared_ptr<VyxLayerMapping>& mapping) { m_mappings.push_back(mapping); }
    const Collection& getMappings() const { return m_mappings; }
    size_t count() const { return m_mappings.size(); }
    bool empty() const { return m_mappings.empty(); }
    Collection::const_iterator begin() const { return m_mappings.begin(); }
    Collection::const_iterator end() const { return m_mappings.end(); }

private:
    Collection m_mappings;
};

}  // namespace Vyx::Cre
