#pragma once

// Turns a model object's plug-in definitions into live effects. Runs on the thread
// that builds the playback (a control thread), never on the render thread: it
// allocates and traces.

#include <memory>

#include "dsp/vyx_play_plugin.h"
#include "dsp/vyx_render_base.h"
#include "model/vyx_plugin.h"

namespace Vyx::Cre {

class VyxPluginsBuilder {
public:
    // One play plug-in per definition whose effect could be created, in definition
    // order; a missing list gives an empty set.
    static std::shared_ptr<VyxPlayPlugins> build(const std::shared_ptr<VyxPlugins>& definitions);

    // The effect of a plug-in id, with its parameters at their built-in defaults;
    // none (and a warning) for an id that names no effect.
    static std::unique_ptr<VyxRenderI> createPlugin(int32_t pluginId);
};

}  // namespace Vyx::Cre
