/*
 * Gives control threads the same operations as the render control, but wraps each call in a
 * command that the processor root executes. The proxy owns the control and creates and destroys it
 * directly, not through a command, because both steps register with the top render and have to run
 * outside its lock. Both root pointers are read at construction and kept, so commands and the
 * final unregistration go to the roots found then.
 */
#include "render/vyx_render_control_proxy.h"

#include "render/vyx_render_processor_root.h"
#include "render/vyx_top_render.h"

namespace Vyx::Cre {

namespace {

// The top render reads its processor root under its own render lock.
VyxRenderProcessorI* readRoot(VyxTopRender& topRender) { return topRender.getProcessorRoot(); }

}  // namespace

VyxPlaybackRenderControlProxy::VyxPlaybackRenderControlProxy(VyxParameterMananager*, VyxTopRender& topRender,
                                                             bool linked)
    : m_commandRoot(readRoot(topRender)),
      m_control(std::make_unique<VyxPlaybackRenderControl>(&topRender, linked)),
      m_registrationRoot(readRoot(topRender)) {
    if (m_registrationRoot != nullptr) m_registrationRoot->apply(this);
}

VyxPlaybackRenderControlProxy::~VyxPlaybackRenderControlProxy() {
    // The proxy leaves the processor root before its control is destroyed, so the root no longer
    // holds a proxy whose control is gone.
    if (m_registrationRoot != nullptr) m_registrationRoot->unapply(this);
    m_control.reset();
}

void VyxPlaybackRenderControlProxy::run(VyxRenderProcessorCommand& command) {
    // Without a processor root the command is dropped and the caller is not told.
    if (m_commandRoot != nullptr) m_commandRoot->execute(command);
}

void VyxPlaybackRenderControlProxy::addListener(VyxPlaybackRenderI* render, VyxRenderStatusListenerI* listener) {
    // The command is a local that refers to the control, so it is valid only until this call
    // returns; the other operations follow the same pattern.
    VyxAddListener command(*m_control, render, listener);
    run(command);
}

void VyxPlaybackRenderControlProxy::removeListener(VyxPlaybackRenderI* render, VyxRenderStatusListenerI* listener) {
    VyxRemoveListener command(*m_control, render, listener);
    run(command);
}

void VyxPlaybackRenderControlProxy::install(bool install, VyxPlaybackRenderI* parent, VyxPlaybackRenderI* child) {
    VyxInstallApply command(install, *m_control, parent, child);
    run(command);
}

void VyxPlaybackRenderControlProxy::select(VyxPlaybackRenderI* render, bool selected, const VyxTransition& transition) {
    // A null node is turned away here, before a command is built. The volume, pan and width calls
    // pass it on, and the control ignores it there.
    if (render == nullptr) return;
    VyxSelectApply command(*m_control, render, selected, transition);
    run(command);
}

void VyxPlaybackRenderControlProxy::reset(VyxPlaybackRenderI* render) {
    VyxResetDataApply command(*m_control, render);
    run(command);
}

void VyxPlaybackRenderControlProxy::setVolume(VyxPlaybackRenderI* render, float volume, uint16_t fadeMs) {
    VyxVolumeApply command(*m_control, render, volume, fadeMs);
    run(command);
}

void VyxPlaybackRenderControlProxy::setVolume(VyxPlaybackRenderI* render, int layerIndex, float volume,
                                              uint16_t fadeMs) {
    VyxVolumeLayerApply command(*m_control, render, layerIndex, volume, fadeMs);
    run(command);
}

void VyxPlaybackRenderControlProxy::setPan(VyxPlaybackRenderI* render, float pan, uint16_t fadeMs) {
    VyxPanApply command(*m_control, render, pan, fadeMs);
    run(command);
}

void VyxPlaybackRenderControlProxy::setWidth(VyxPlaybackRenderI* render, float width, uint16_t fadeMs) {
    VyxWidthApply command(*m_control, render, width, fadeMs);
    run(command);
}

}  // namespace Vyx::Cre
