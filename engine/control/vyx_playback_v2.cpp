/*
 * Implements the pattern playback node, which keeps its own state record in step with the calls it
 * forwards to the playback control. Preparing installs the node, then takes the pattern from the
 * model and chooses its in-region; unpreparing undoes this, and a repeated call with the same flag
 * does nothing.
 */
#include "control/vyx_playback_v2.h"

#include "model/vyx_model.h"
#include "render/vyx_playback_render_pattern.h"

namespace Vyx::Cre {

namespace {

std::shared_ptr<VyxPattern> patternFrom(const std::shared_ptr<VyxBase>& model) {
    // The type check is what makes the unchecked cast below valid; a null model or another type
    // gives no pattern.
    if (!model || model->getType() != VyxBase::Type::Pattern) return nullptr;
    return std::static_pointer_cast<VyxPattern>(model);
}

VyxRegion emptyInRegion() { return VyxRegion(0, 0, 0); }

}  // namespace

VyxPlaybackPatternV2::VyxPlaybackPatternV2(std::shared_ptr<VyxBase> model, VyxPlaybackControlI& control,
                                           VyxPlaybackRenderPatternI* render)
    : VyxPlaybackBase(std::move(model), control, render != nullptr ? render->getPlaybackRender() : nullptr),
      m_inRegion(emptyInRegion()),
      m_patternRender(render) {}

VyxPlaybackPatternV2::~VyxPlaybackPatternV2() { m_pattern.reset(); }

void VyxPlaybackPatternV2::init() { VyxPlaybackBase::init(); }

void VyxPlaybackPatternV2::deInit() {
    m_pattern = patternFrom(getModel());
    VyxPlaybackBase::deInit();
}

void VyxPlaybackPatternV2::prepare(VyxPlaybackI* parent, bool on) {
    if (on && !getState().prepared) {
        getControl().install(true, parent, this);
        m_pattern = patternFrom(getModel());
        m_inRegion = m_pattern ? VyxPlaybackRenderPattern::chooseInRegion(*m_pattern) : emptyInRegion();
        state().prepared = true;
    } else if (!on && getState().prepared) {
        // Told first, while the node still holds its pattern, region and prepared state; these are
        // cleared only afterwards.
        getControl().install(false, parent, this);
        m_pattern.reset();
        m_inRegion = VyxRegion(kVyxRenderUndefined, kVyxRenderUndefined, 0);
        m_inRegion.length = 0;
        state() = VyxPlaybackState();
    }
}

void VyxPlaybackPatternV2::select(bool selected, const VyxTransition& transition) {
    state().selected = selected;
    // The state is written before this call, so a control that reads the node back sees the new
    // selection.
    getControl().select(this, selected, transition);
}

void VyxPlaybackPatternV2::reset() {
    state() = VyxPlaybackState();
    getControl().reset(this);
}

}  // namespace Vyx::Cre
