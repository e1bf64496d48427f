/*
 * Keeps the stack's mix registered with the top render from init() to deInit(), and links child
 * connections into that mix through the connector. m_applied records whether a registration is
 * outstanding, so deInit() and the destructor undo it once between them. With no top render the
 * mix still accepts children but is registered nowhere.
 */
#include "render/vyx_playback_render_root.h"

#include "render/vyx_top_render.h"

namespace Vyx::Cre {

void VyxPlaybackRenderRootV2::VyxPlaybackRenderConnector::connect(VyxRenderConnectionI* connection) {
    if (connection == nullptr || connection->getOut() == nullptr) return;
    m_node.m_mix.add(connection->getOut());
    connection->setConnected(true);
    m_connected = true;
}

void VyxPlaybackRenderRootV2::VyxPlaybackRenderConnector::disconnect(VyxRenderConnectionI* connection) {
    if (connection == nullptr || connection->getOut() == nullptr) return;
    m_node.m_mix.remove(connection->getOut());
    connection->setConnected(false);
}

VyxPlaybackRenderRootV2::VyxPlaybackRenderRootV2(VyxTopRender* topRender)
    : m_topRender(topRender), m_connector(*this) {}

VyxPlaybackRenderRootV2::~VyxPlaybackRenderRootV2() {
    if (m_applied && m_topRender != nullptr) m_topRender->unApply(&m_mix);
}

void VyxPlaybackRenderRootV2::init() {
    VyxPlaybackRenderBase::init();
    if (m_topRender != nullptr) {
        m_topRender->apply(&m_mix);
        m_applied = true;
    }
    // The stack's sum renders from the first block on.
    m_mix.setStart(0);
}

void VyxPlaybackRenderRootV2::deInit() {
    if (m_applied && m_topRender != nullptr) m_topRender->unApply(&m_mix);
    // Cleared so that the destructor does not unregister the mix a second time.
    m_applied = false;
    VyxPlaybackRenderBase::deInit();
}

void VyxPlaybackRenderRootV2::prepareToPlay(double sampleRate, int blockSize) {
    m_mix.prepareToPlay(sampleRate, blockSize);
}

}  // namespace Vyx::Cre
