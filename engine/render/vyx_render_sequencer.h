#pragma once

// The interface every sequencer shares: which children of a render node play and
// when. A selection is recorded by select() and carried out by the next update(),
// which the owner calls once per block; start() and stop() act at once.
//
// Threads: sequencers run on the render worker or inside render commands under the
// top render's lock. Only the listener list has its own lock; listeners are called
// outside it, on the render thread inside the render lock.

#include <cstdint>
#include <vector>

#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_tp_items.h"
#include "render/vyx_playback_render.h"
#include "render/vyx_render_state.h"
#include "render/vyx_transition.h"

namespace Vyx::Cre {

class VyxRenderSequencerI {
public:
    class Listener {
    public:
        virtual void stateChanged(VyxRenderSequencerI* sequencer, VyxPlaybackRenderI* node, VyxRenderState state,
                                  bool flag) = 0;
        virtual void selectionChanged(VyxRenderSequencerI* sequencer, VyxPlaybackRenderI* node, bool selected) = 0;

    protected:
        ~Listener() = default;
    };

    virtual void addListener(Listener* listener) = 0;
    virtual void removeListener(Listener* listener) = 0;
    virtual ~VyxRenderSequencerI() = default;
    virtual void select(bool selected, VyxPlaybackRenderI* node, const VyxTransition& transition) = 0;
    virtual void select(const VyxTPItems<VyxPlaybackRenderI>& nodes) = 0;
    virtual void update(uint64_t now) = 0;
    virtual void install(VyxPlaybackRenderI* node, bool on) = 0;
    virtual void init() = 0;
    virtual void deInit() = 0;
    virtual void prepare() = 0;
    virtual void start(uint64_t now, const VyxStartData& request) = 0;
    virtual void stop(uint64_t now, const VyxStopData& request) = 0;
    virtual void reset() = 0;
    virtual uint64_t getStartAbs() = 0;
    virtual uint64_t getStopAbs() = 0;
    virtual uint64_t getSyncOutAbs() = 0;
    virtual uint64_t getSyncInAbs() = 0;
    virtual uint64_t getSyncInLength(bool fast) = 0;
};

// Listener list and notification shared by every sequencer. The concrete sequencers
// also implement VyxPlaybackRenderI::VyxPlayackRenderStatus, through which the nodes
// they start report to them.
class VyxRenderSequencerBase : public VyxRenderSequencerI {
public:
    VyxRenderSequencerBase();

    void addListener(Listener* listener) override;
    void removeListener(Listener* listener) override;
    void install(VyxPlaybackRenderI* node, bool on) override;

protected:
    void notifyStateChanged(VyxPlaybackRenderI* node, VyxRenderState state, uint64_t now, bool flag);
    void notifySelected(VyxPlaybackRenderI* node, bool selected);

private:
    // Calls each listener outside the lock, on a copy taken under it into a fixed
    // buffer, so notifying on the render thread does not allocate.
    template <typename Call>
    void forEachListener(Call&& call);

    VyxCriticalSection m_lock;
    std::vector<Listener*> m_listeners;
};

}  // namespace Vyx::Cre
