/*
 * Links render nodes into a tree and reports when a node moves between stopped, starting, playing
 * and stopping. Each update() derives the state from the start and stop positions that the
 * concrete node supplies, compares it with the stored one and calls the listeners only on a
 * change. Layer lookups climb from a node towards the root until a node holds the index.
 */
#include "render/vyx_playback_render_base.h"

#include "foundation/vyx_listener_snapshot.h"

#include <algorithm>
#include <array>

#include "dsp/vyx_smooth_abs_value.h"

namespace Vyx::Cre {

namespace {
// More listeners than a node ever has (its sequencer and a test double).
constexpr size_t kListenerCapacity = 16;
}  // namespace

// The order of the tests matters: a set stop wins over the start, so a node with a stop ahead
// reports Stopping even before it has begun. With start 100 and stop 500, now 500 still gives
// Stopping and 501 gives Stopped.
VyxRenderState deriveRenderState(VyxPlaybackRenderI* node, uint64_t now) {
    if (node == nullptr) return now == kVyxRenderUndefined ? VyxRenderState::Playing : VyxRenderState::Stopped;
    const uint64_t start = node->getStartAbs();
    const uint64_t stop = node->getStopAbs();
    if (stop < now) return VyxRenderState::Stopped;
    if (stop != kVyxRenderUndefined) return VyxRenderState::Stopping;
    if (start > now) return start != kVyxRenderUndefined ? VyxRenderState::Starting : VyxRenderState::Stopped;
    return VyxRenderState::Playing;
}

VyxPlaybackRenderBase::VyxPlaybackRenderBase() { m_listeners.reserve(kListenerCapacity); }

VyxPlaybackRenderBase::~VyxPlaybackRenderBase() = default;

void VyxPlaybackRenderBase::addListener(VyxPlayackRenderStatus* listener) {
    if (listener == nullptr) return;
    VyxScopedLock lock(m_listenerLock);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void VyxPlaybackRenderBase::removeListener(VyxPlayackRenderStatus* listener) {
    VyxScopedLock lock(m_listenerLock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void VyxPlaybackRenderBase::init() { luaInit(); }

void VyxPlaybackRenderBase::deInit() { luaDeInit(); }

void VyxPlaybackRenderBase::add(VyxPlaybackRenderI* child) {
    child->setParent(this);
    m_childs.push_back(child);
}

void VyxPlaybackRenderBase::remove(VyxPlaybackRenderI* child) {
    child->setParent(nullptr);
    auto it = std::find(m_childs.begin(), m_childs.end(), child);
    if (it != m_childs.end()) m_childs.erase(it);
}

void VyxPlaybackRenderBase::prepare() { luaPrepare(); }

void VyxPlaybackRenderBase::reset() {
    for (VyxPlaybackRenderI* child : m_childs) child->reset();
    setReset();
    luaReset();
}

std::shared_ptr<VyxRenderSmoothAbsValueI> VyxPlaybackRenderBase::getLayer(int index) {
    if (index >= 0 && static_cast<size_t>(index) < m_layerValues.size())
        return m_layerValues[static_cast<size_t>(index)];
    // An index this node does not hold goes up the tree, so a pattern below a module finds the
    // values its page holds. Past the root the answer is null.
    if (m_parent != nullptr) return m_parent->getLayer(index);
    return nullptr;
}

void VyxPlaybackRenderBase::update(uint64_t now, int) {
    // The script runs in the half-open span from start to stop: at now == stop it is skipped,
    // although the state is still Stopping.
    if (getStartAbs() <= now && now < getStopAbs()) luaUpdate(now);
    const VyxRenderState state = deriveRenderState(this, now);
    if (state != m_state) {
        // Stored before the call, so a listener that asks getState() sees the new state.
        m_state = state;
        notifyStateChanged(now, state);
    }
}

void VyxPlaybackRenderBase::notifyStateChanged(uint64_t now, VyxRenderState state) {
    vyxCallListenersUnlocked<kListenerCapacity>(m_listenerLock, m_listeners, [&](VyxPlayackRenderStatus* listener) {
        listener->renderStateChanged(this, now, state);
    });
}

}  // namespace Vyx::Cre
