#pragma once

// Plug-in definitions of a model object: which effects its channel strip runs, with
// default parameter values. Filled while a document is read, read-only afterwards.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vyx::Cre {

class VyxPlugin {
public:
    using Defaults = std::map<int32_t, float>;

    VyxPlugin() = default;
    VyxPlugin(std::string id, int32_t pluginId) : m_id(std::move(id)), m_pluginId(pluginId) {}
    virtual ~VyxPlugin() = default;

    const std::string& getId() const { return m_id; }
    void setId(const std::string& id) { m_id = id; }
    // The effect kind number; -1 when the document gives none.
    int32_t getPluginId() const { return m_pluginId; }
    void setPluginId(int32_t pluginId) { m_pluginId = pluginId; }

    // Default values by parameter index, in ascending index order.
    const Defaults& getDefaults() const { return m_defaults; }
    void setDefault(int32_t parameterIndex, float value) { m_defaults[parameterIndex] = value; }

private:
    std::string m_id;
    int32_t m_pluginId = -1;
    Defaults m_defaults;
};

class VyxPlugins {
public:
    using Collection = std::vector<std::shared_ptr<VyxPlugin>>;

    virtual ~VyxPlugins() = default;

    void add(const std::shared_ptr<VyxPlugin>& plugin) { m_plugins.push_back(plugin); }
    const Collection& getPlugins() const { return m_plugins; }
    size_t count() const { return m_plugins.size(); }
    Collection::const_iterator begin() const { return m_plugins.begin(); }
    Collection::const_iterator end() const { return m_plugins.end(); }

private:
    Collection m_plugins;
};

}  // namespace Vyx::Cre
