/*
 * Maps numeric plug-in ids to new effect stages and assembles a playable set from a list of
 * definitions. build() asks createPlugin() for each stage, wraps it with its definition, applies
 * the defaults and appends it. A definition that fails is skipped, and the rest are still built.
 */
#include "dsp/vyx_plugins_builder.h"

#include <string>

#include "dsp/vyx_shape_distortion.h"
#include "dsp/vyx_shape_granular.h"
#include "dsp/vyx_shape_soft_clipper.h"
#include "dsp/vyx_shape_volume.h"
#include "dsp/vyx_shaper_filter.h"
#include "dsp/vyx_shaper_gain.h"
#include "dsp/vyx_shaper_pan.h"
#include "dsp/vyx_shaper_tscheby_filter.h"
#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

std::unique_ptr<VyxRenderI> VyxPluginsBuilder::createPlugin(int32_t pluginId) {
    // The ids arrive with the definitions, so renumbering a case changes which effect an existing
    // definition creates.
    switch (pluginId) {
        case 1: return std::make_unique<VyxShapeVolume>();
        case 2: return std::make_unique<VyxShapePan>();
        case 3: return std::make_unique<VyxShaperGain>();
        case 30: return std::make_unique<VyxShapeSoftClipper>();
        case 61: return std::make_unique<VyxShapeDistortion>();
        case 62: return std::make_unique<VyxShapeSimpleFilter>();
        case 63: return std::make_unique<VyxShapeChebyshevFilter>();
        case 91: return std::make_unique<VyxShapeGranular>();
        default: break;
    }
    VYX_LOGICclient->traces(VyxSeverity::Warning,
                            "Plugin ignored! Plugin id :" + std::to_string(pluginId) + " not defined as Plugin!");
    return nullptr;
}

std::shared_ptr<VyxPlayPlugins> VyxPluginsBuilder::build(const std::shared_ptr<VyxPlugins>& definitions) {
    auto plugins = std::make_shared<VyxPlayPlugins>();
    // The result is never null, so an absent list looks the same to the caller as an empty one.
    if (!definitions) return plugins;

    for (const std::shared_ptr<VyxPlugin>& definition : *definitions) {
        if (!definition) continue;
        std::unique_ptr<VyxRenderI> stage = createPlugin(definition->getPluginId());
        if (!stage) {
            // An unknown id leaves two warnings: createPlugin() reports the number, and this one
            // adds which definition asked for it.
            VYX_LOGICclient->traces(VyxSeverity::Warning,
                                    "Plugin ignored! Plugin definition:" + definition->getId() +
                                        " invalid to create plugin id:" + std::to_string(definition->getPluginId()));
            continue;
        }
        auto plugin = std::make_shared<VyxPlayPlugin>(std::move(stage), definition);
        plugin->setPluginDefault();
        // The chain runs from last to first, so the effect of the last definition processes the
        // block first.
        plugins->add(plugin);
    }
    return plugins;
}

}  // namespace Vyx::Cre
