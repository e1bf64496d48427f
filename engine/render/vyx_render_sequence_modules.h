#pragma once

// The sequencer of a page element: plays one module of the page at a time and
// switches modules adaptively (the new module's sync-in on the old one's sync-out) or
// at once with a cross-fade. A selection is recorded by select() and carried out by
// the next update(); the page element calls update() once per block.
//
// Real-time contract: runs on the render worker or inside render commands under the
// top render's lock; no allocation once the page is wired (the active list reserves
// its room up front), no lock other than the listener list's.

#include "render/vyx_render_sequencer.h"

namespace Vyx::Cre {

class VyxRenderSequenceModules : public VyxRenderSequencerBase, public VyxPlaybackRenderI::VyxPlayackRenderStatus {
public:
    explicit VyxRenderSequenceModules(VyxPlaybackRenderI* owner) : m_owner(owner) {}

    void select(bool selected, VyxPlaybackRenderI* node, const VyxTransition& transition) override;
    void select(const VyxTPItems<VyxPlaybackRenderI>&) override {}
    void update(uint64_t now) override;
    void init() override;
    void deInit() override;
    void prepare() override;
    void start(uint64_t now, const VyxStartData& request) override;
    void stop(uint64_t now, const VyxStopData& request) override;
    void reset() override;
    uint64_t getStartAbs() override;
    uint64_t getStopAbs() override;
    uint64_t getSyncOutAbs() override;
    uint64_t getSyncInAbs() override;
    uint64_t getSyncInLength(bool fast) override;

    void renderStateChanged(VyxPlaybackRenderI* node, uint64_t now, VyxRenderState state) override;

    VyxPlaybackRenderI* getSelection() const { return m_selection; }
    const VyxTransition& getTransition() const { return m_transition; }
    const VyxTPItems<VyxPlaybackRenderI>& getActive() const { return m_active; }
    bool isPending() const { return m_pending; }
    bool isRunning() const { return m_running; }

private:
    void startInstant(uint64_t now, VyxPlaybackRenderI* target, const VyxStartData& request);
    void startAdaptive(uint64_t now, VyxPlaybackRenderI* target, const VyxStartData& request);
    void stopInstant(uint64_t now, VyxPlaybackRenderI* node, const VyxStopData& request);
    void emptyActive();
    bool isChildOfOwner(const VyxPlaybackRenderI* node) const;

    bool m_pending = false;
    bool m_running = false;
    VyxPlaybackRenderI* m_owner;
    VyxPlaybackRenderI* m_selection = nullptr;
    VyxTransition m_transition{};
    VyxTPItems<VyxPlaybackRenderI> m_active;
};

}  // namespace Vyx::Cre
