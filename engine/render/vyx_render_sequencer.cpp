/*
 * Keeps the listener list the sequencers share and calls the listeners with the lock released, so
 * a listener may add or remove itself from inside its callback.
 */
#include "render/vyx_render_sequencer.h"

#include "foundation/vyx_listener_snapshot.h"

#include <algorithm>
#include <array>

namespace Vyx::Cre {

namespace {
// More listeners than any sequencer has (the render control and a test double).
constexpr size_t kSequencerListenerCapacity = 16;
}  // namespace

VyxRenderSequencerBase::VyxRenderSequencerBase() { m_listeners.reserve(kSequencerListenerCapacity); }

// Null is ignored and a listener is held once, so one removal is enough however often it was
// added.
void VyxRenderSequencerBase::addListener(Listener* listener) {
    if (listener == nullptr) return;
    VyxScopedLock lock(m_lock);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void VyxRenderSequencerBase::removeListener(Listener* listener) {
    VyxScopedLock lock(m_lock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// Sets or clears the owner link and nothing more. A sequencer that wants the node's state changes
// overrides this and registers as its listener too.
void VyxRenderSequencerBase::install(VyxPlaybackRenderI* node, bool on) {
    if (node != nullptr) node->setSequencerOwner(on ? this : nullptr);
}

template <typename Call>
void VyxRenderSequencerBase::forEachListener(Call&& call) {
    vyxCallListenersUnlocked<kSequencerListenerCapacity>(m_lock, m_listeners, call);
}

// The time is accepted but not handed on; listeners get the node, state and flag.
void VyxRenderSequencerBase::notifyStateChanged(VyxPlaybackRenderI* node, VyxRenderState state, uint64_t, bool flag) {
    forEachListener([&](Listener* listener) { listener->stateChanged(this, node, state, flag); });
}

void VyxRenderSequencerBase::notifySelected(VyxPlaybackRenderI* node, bool selected) {
    forEachListener([&](Listener* listener) { listener->selectionChanged(this, node, selected); });
}

}  // namespace Vyx::Cre
