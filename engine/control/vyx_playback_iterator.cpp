/*
 * Walks a playback tree by recursion; the layer count uses the walk to keep a running maximum.
 */
#include "control/vyx_playback_iterator.h"

#include <algorithm>

#include "render/vyx_playback_render.h"

namespace Vyx::Cre {

void VyxPlaybackIterator::iterate(VyxPlaybackI* node) {
    if (node == nullptr) return;
    if (m_start == nullptr) m_start = node;
    if (m_preOrder && !m_stop) execute(node);
    // Tested before each child, so a stop set deep down also ends the ancestors' loops.
    for (size_t i = 0; i < node->count() && !m_stop; ++i) iterate(node->at(i));
    if (!m_preOrder && !m_stop) execute(node);
}

void VyxPlaybackLayerCount::execute(VyxPlaybackI* node) {
    if (VyxPlaybackRenderI* render = node->getRender()) m_count = std::max(m_count, render->getLayers().size());
}

}  // namespace Vyx::Cre
