/*
 * Supplies small base classes that each add one shared settings pointer to a model class, which
 * inherits just the ones it needs. A setter replaces the pointer and leaves the old settings
 * object to its other holders. The channel strip exists from construction, while the other
 * settings stay null until they are set, so their readers have to check.
 */
#pragma once

// The settings that projects, pages, modules and patterns carry besides their
// children, each held by shared pointer so the render side can share them read-only.

#include <memory>

#include "model/vyx_layer_mapping.h"
#include "model/vyx_lua_scripts.h"
#include "model/vyx_parameter.h"
#include "model/vyx_plugin.h"

namespace Vyx::Cre {

// The mix settings of an object's channel strip.
struct VyxChannelStrip {
    float width = 1.0f;
    float pan = 0.5f;
    float volume = 1.0f;
};

class VyxPluginsContainer {
public:
    virtual ~VyxPluginsContainer() = default;
    // The reference follows a later setPlugins; a caller that must keep the current list alive
    // copies the pointer.
    const std::shared_ptr<VyxPlugins>& getPlugins() const { return m_plugins; }
    void setPlugins(const std::shared_ptr<VyxPlugins>& plugins) { m_plugins = plugins; }

private:
    std::shared_ptr<VyxPlugins> m_plugins;
};

class VyxParameterContainer {
public:
    virtual ~VyxParameterContainer() = default;
    const std::shared_ptr<VyxParameters>& getParameters() const { return m_parameters; }
    void setParameters(const std::shared_ptr<VyxParameters>& parameters) { m_parameters = parameters; }

private:
    // Null means that no list was set, which differs from a list without entries.
    std::shared_ptr<VyxParameters> m_parameters;
};

class VyxLuaScriptContainer {
public:
    virtual ~VyxLuaScriptContainer() = default;
    const std::shared_ptr<VyxLuaScripts>& getLuaScripts() const { return m_scripts; }
    void setLuaScripts(const std::shared_ptr<VyxLuaScripts>& scripts) { m_scripts = scripts; }

private:
    std::shared_ptr<VyxLuaScripts> m_scripts;
};

// There is no virtual destructor, so an object must not be deleted through a pointer to this base.
class VyxChannelStripContainer {
public:
    const std::shared_ptr<VyxChannelStrip>& getChannelStrip() const { return m_channelStrip; }
    void setChannelStrip(const std::shared_ptr<VyxChannelStrip>& channelStrip) { m_channelStrip = channelStrip; }

private:
    // Each newly constructed object gets its own strip with default values, so the getter gives
    // null only after a null was set.
    std::shared_ptr<VyxChannelStrip> m_channelStrip = std::make_shared<VyxChannelStrip>();
};

class VyxLayerMappingsContainer {
public:
    const std::shared_ptr<VyxLayerMappings>& getLayerMappings() const { return m_layerMappings; }
    void setLayerMappings(const std::shared_ptr<VyxLayerMappings>& layerMappings) { m_layerMappings = layerMappings; }

private:
    std::shared_ptr<VyxLayerMappings> m_layerMappings;
};

}  // namespace Vyx::Cre
