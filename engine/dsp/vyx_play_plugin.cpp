/*
 * Ties a render stage to its definition, copies the definition's defaults into the stage's
 * parameters, and registers each pair with the chain that runs it.
 */
#include "dsp/vyx_play_plugin.h"

#include "dsp/vyx_render_parameter_group.h"
#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_math.h"

namespace Vyx::Cre {

VyxPlayPlugin::VyxPlayPlugin(std::unique_ptr<VyxRenderI> render, std::shared_ptr<VyxPlugin> definition)
    : m_render(std::move(render)), m_definition(std::move(definition)) {}

VyxPlayPlugin::~VyxPlayPlugin() {
    // The stage goes before the definition it was built from.
    m_render.reset();
}

void VyxPlayPlugin::setPluginDefault() {
    if (!m_definition || !m_render) return;
    VyxRenderParameterGroupI* group = m_render->getParameterLayout();
    // A stage without parameters may return null here, as VyxRenderBase does by default.
    if (!group) return;

    for (const auto& [index, value] : m_definition->getDefaults()) {
        VyxRenderParameterI* parameter = group->findById(index);
        if (!parameter) continue;
        float normalised = value;
        // Written as a negated range test so that NaN is also reported; two separate comparisons
        // would let it through.
        if (!(value >= 0.0f && value <= 1.0f)) {
            VYX_LOGICclient->trace(VyxSeverity::Warning, "Default out of range!");
            normalised = range(value, 0.0f, 1.0f);
        }
        parameter->setNormalized(normalised);
    }
}

void VyxPlayPlugins::add(const std::shared_ptr<VyxPlayPlugin>& plugin) {
    // The shared pointer kept here keeps the stage alive, since the chain stores only the raw
    // pointer.
    m_plugins.push_back(plugin);
    m_chain.add(plugin->getRender());
}

}  // namespace Vyx::Cre
