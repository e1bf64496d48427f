#pragma once

// The render control of one playback stack: how the control layer changes that
// stack's render tree. The control layer holds a proxy, which runs every call as a
// render command under the top render's lock, so it lands between two blocks.
//
// Status events (renderStateChanged, renderSelectionChanged) reach the control
// layer's listeners on the render thread inside the render lock (or in the selecting
// caller's thread inside a select command). A listener must not call back into the
// proxy: the render lock is not recursive.

#include <cstdint>
#include <memory>

#include "render/vyx_render_state.h"
#include "render/vyx_transition.h"

namespace Vyx::Cre {

class VyxBase;
class VyxPlayPlugins;
class VyxPlaybackRenderI;

class VyxPlaybackRenderControlI {
public:
    class VyxRenderStatusListenerI {
    public:
        virtual void renderStateChanged(VyxPlaybackRenderI* render, bool flag, VyxRenderState state) = 0;
        virtual void renderSelectionChanged(VyxPlaybackRenderI* render, bool selected) = 0;

    protected:
        ~VyxRenderStatusListenerI() = default;
    };

    virtual void addListener(VyxPlaybackRenderI* render, VyxRenderStatusListenerI* listener) = 0;
    virtual void removeListener(VyxPlaybackRenderI* render, VyxRenderStatusListenerI* listener) = 0;
    virtual ~VyxPlaybackRenderControlI() = default;
    // Adds (or removes) the child below the parent, or below the stack's root when the
    // parent is null, and installs (or uninstalls) its subtree with the sequencers.
    virtual void install(bool install, VyxPlaybackRenderI* parent, VyxPlaybackRenderI* child) = 0;
    virtual void select(VyxPlaybackRenderI* render, bool selected, const VyxTransition& transition) = 0;
    virtual void reset(VyxPlaybackRenderI* render) = 0;
    virtual void setVolume(VyxPlaybackRenderI* render, float volume, uint16_t fadeMs) = 0;
    virtual void setVolume(VyxPlaybackRenderI* render, int layerIndex, float volume, uint16_t fadeMs) = 0;
    virtual void setPan(VyxPlaybackRenderI* render, float pan, uint16_t fadeMs) = 0;
    virtual void setWidth(VyxPlaybackRenderI* render, float width, uint16_t fadeMs) = 0;
    virtual std::shared_ptr<VyxPlayPlugins> getPlugins() = 0;
    virtual std::shared_ptr<VyxBase> getModel() = 0;
    virtual VyxStartData getStartData() = 0;
    virtual VyxStopData getStopData() = 0;
};

}  // namespace Vyx::Cre
