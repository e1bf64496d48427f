#pragma once

// The control-side playback nodes paired with the render tree's element and pattern
// nodes. They forward their work to the stack's playback control, which turns it
// into render commands. Threads: as the control-side playback tree (vyx_playback.h).

#include <memory>

#include "control/vyx_playback_base.h"
#include "model/vyx_loop.h"

namespace Vyx::Cre {

class VyxPattern;
class VyxPlaybackRenderPatternI;

class VyxPlaybackElementV2 : public VyxPlaybackBase {
public:
    // Takes the render node.
    VyxPlaybackElementV2(std::shared_ptr<VyxBase> model, VyxPlaybackControlI& control, VyxPlaybackRenderI* render)
        : VyxPlaybackBase(std::move(model), control, render) {}
};

class VyxPlaybackPatternV2 : public VyxPlaybackBase {
public:
    // Takes the pattern render node behind the interface.
    VyxPlaybackPatternV2(std::shared_ptr<VyxBase> model, VyxPlaybackControlI& control,
                         VyxPlaybackRenderPatternI* render);
    ~VyxPlaybackPatternV2() override;

    void init() override;
    void deInit() override;
    void prepare(VyxPlaybackI* parent, bool on) override;
    void select(bool selected, const VyxTransition& transition) override;
    void reset() override;

    const std::shared_ptr<VyxPattern>& getPattern() const { return m_pattern; }
    const VyxRegion& getInRegion() const { return m_inRegion; }
    VyxPlaybackRenderPatternI* getPatternRender() const { return m_patternRender; }

private:
    std::shared_ptr<VyxPattern> m_pattern;
    VyxRegion m_inRegion;
    VyxPlaybackRenderPatternI* m_patternRender;
};

}  // namespace Vyx::Cre
