#pragma once

// The effects of a render node or of the top render's master chain, each paired with
// the model definition it was built from, plus the chain that runs them.
//
// Ownership: a VyxPlayPlugin owns its render stage; the chain of a VyxPlayPlugins
// only refers to the stages, so the plugin list outlives every use of the chain.
// The set is built on a control thread and handed to the render side before it is
// processed; afterwards only the render thread runs the chain.

#include <memory>
#include <vector>

#include "dsp/vyx_render_base.h"
#include "dsp/vyx_render_chain.h"
#include "model/vyx_plugin.h"

namespace Vyx::Cre {

class VyxPlayPlugin {
public:
    VyxPlayPlugin(std::unique_ptr<VyxRenderI> render, std::shared_ptr<VyxPlugin> definition);
    virtual ~VyxPlayPlugin();

    VyxPlayPlugin(const VyxPlayPlugin&) = delete;
    VyxPlayPlugin& operator=(const VyxPlayPlugin&) = delete;

    VyxRenderI* getRender() const { return m_render.get(); }
    const std::shared_ptr<VyxPlugin>& getDefinition() const { return m_definition; }

    // Applies the definition's normalised default values to the stage's parameters.
    void setPluginDefault();

private:
    std::unique_ptr<VyxRenderI> m_render;
    std::shared_ptr<VyxPlugin> m_definition;
};

class VyxPlayPlugins {
public:
    // Appends the plug-in and its stage to the chain.
    void add(const std::shared_ptr<VyxPlayPlugin>& plugin);

    const std::vector<std::shared_ptr<VyxPlayPlugin>>& getPlugins() const { return m_plugins; }
    VyxRenderChain& getChain() { return m_chain; }
    const VyxRenderChain& getChain() const { return m_chain; }

private:
    std::vector<std::shared_ptr<VyxPlayPlugin>> m_plugins;
    VyxRenderChain m_chain;
};

}  // namespace Vyx::Cre
