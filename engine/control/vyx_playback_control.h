#pragma once

// The narrow control interface through which the playback tree and the player reach
// the stack's render control. Every operation runs in its caller's thread; the
// render control turns it into a render command under the top render's lock.

#include <cstdint>
#include <utility>

#include "render/vyx_render_state.h"
#include "render/vyx_transition.h"

namespace Vyx::Cre {

class VyxPlaybackI;

class VyxPlaybackControlI {
public:
    // Implemented by the player; called on the render thread inside the render lock.
    class VyxPlaybackStatusListenerI {
    public:
        virtual void notifyPlaybackState(VyxPlaybackI* playback, bool force, VyxRenderState state) = 0;
        virtual void notifyPlaybackSelection(VyxPlaybackI* playback, bool selected) = 0;

    protected:
        ~VyxPlaybackStatusListenerI() = default;
    };

    virtual void addListener(VyxPlaybackI* playback, VyxPlaybackStatusListenerI* listener) = 0;
    virtual void removeListener(VyxPlaybackI* playback, VyxPlaybackStatusListenerI* listener) = 0;
    virtual ~VyxPlaybackControlI() = default;
    // Parent may be null (a top-level playback of the stack).
    virtual void install(bool install, VyxPlaybackI* parent, VyxPlaybackI* playback) = 0;
    // False for a null playback.
    virtual bool select(VyxPlaybackI* playback, bool selected, const VyxTransition& transition) = 0;
    virtual void reset(VyxPlaybackI* playback) = 0;
    virtual void setVolume(VyxPlaybackI* playback, float volume, uint16_t fadeMs) = 0;
    virtual void setVolume(VyxPlaybackI* playback, int layer, float volume, uint16_t fadeMs) = 0;
    virtual void setPan(VyxPlaybackI* playback, float pan, uint16_t fadeMs) = 0;
    virtual void setWidth(VyxPlaybackI* playback, float width, uint16_t fadeMs) = 0;
    virtual std::pair<uint64_t, uint64_t> getSamplePosition() = 0;
    virtual int32_t getPendingRequests() = 0;
    virtual void startedPlayback(VyxPlaybackI* playback, uint64_t samplePosition, VyxRenderState state) = 0;
};

}  // namespace Vyx::Cre
