#pragma once

// The sequencer of a module element: plays the module's patterns as adaptive music.
// An intro before the first main pattern, one main pattern at a time (or a walk
// through several), an outro after the last, and the module's layer patterns
// alongside the main pattern. Patterns are chained on their sync points: a
// pattern's sync-in (in-region end) lands on the sync-out (out-region begin) of the
// pattern it follows.
//
// Real-time contract: runs on the render worker or inside render commands under the
// top render's lock; no allocation once the module is wired (the lists reserve their
// room up front), no lock other than the listener list's.

#include <cstdint>

#include "model/vyx_model.h"
#include "render/vyx_render_sequencer.h"

namespace Vyx::Cre {

class VyxPlaybackRenderPattern;

class VyxRenderSequencePatterns : public VyxRenderSequencerBase, public VyxPlaybackRenderI::VyxPlayackRenderStatus {
public:
    explicit VyxRenderSequencePatterns(VyxPlaybackRenderI* owner) : m_owner(owner) {}

    void select(bool selected, VyxPlaybackRenderI* node, const VyxTransition& transition) override;
    void select(const VyxTPItems<VyxPlaybackRenderI>& nodes) override;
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

    virtual void startAdaptive(uint64_t now, const VyxStartData& request);
    virtual void startInstant(uint64_t now, const VyxStartData& request);
    virtual void stopAdaptive(uint64_t now, const VyxStopData& request);
    virtual void continueAdaptive(uint64_t now, const VyxStartData& request);
    virtual void stopInstant(uint64_t now, const VyxStopData& request);
    void renderStateChanged(VyxPlaybackRenderI* node, uint64_t now, VyxRenderState state) override;
    virtual void startModuleLayers(uint64_t now);
    virtual void startLayer(uint64_t now, VyxPlaybackRenderI* main);
    virtual void stopModuleLayers(uint64_t now);
    virtual void stopLayer(uint64_t now, VyxPlaybackRenderI* main);

    const VyxTPItems<VyxPlaybackRenderI>& getSelection() const { return m_selection; }
    const VyxTPItems<VyxPlaybackRenderI>& getActive() const { return m_active; }
    const VyxTransition& getTransition() const { return m_transition; }
    VyxPlaybackRenderI* getIntro() const { return m_intro; }
    VyxPlaybackRenderI* getOutro() const { return m_outro; }
    int32_t getWalkIndex() const { return m_walkIndex; }
    bool isRunning() const { return m_running; }
    bool isStopping() const { return m_stopping; }
    bool isPending() const { return m_pending; }

    static bool isPatternType(VyxPlaybackRenderI* node, VyxPattern::PatternType type);

private:
    VyxPlaybackRenderI* selectionAtWalk() const;
    VyxPlaybackRenderI* findByGroup(VyxPattern::PatternType type, uint8_t group) const;
    VyxPlaybackRenderI* findNext();
    VyxPlaybackRenderI* firstChildOfType(VyxPattern::PatternType type) const;
    bool inFadeOut(uint64_t now);
    void fadeOutAll(uint64_t at, int64_t fade, float shape, VyxPlaybackRenderI* except);
    void resetLayers();

    bool m_running = false;
    bool m_stopping = false;
    bool m_pending = false;
    VyxPlaybackRenderI* m_owner;
    VyxTransition m_transition{};
    VyxTPItems<VyxPlaybackRenderI> m_selection;
    VyxPlaybackRenderI* m_intro = nullptr;
    VyxPlaybackRenderI* m_outro = nullptr;
    int32_t m_walkIndex = 0;
    VyxTPItems<VyxPlaybackRenderI> m_active;
};

}  // namespace Vyx::Cre
