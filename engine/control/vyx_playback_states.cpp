/*
 * Keeps the current playback records beside a batch of their changes. A store or removal reaches
 * the table at once, so reads see the new record before a commit reports it. Changes stay in call
 * order and are not merged: two differing stores for one playback give two reports.
 */
#include "control/vyx_playback_states.h"

#include <algorithm>

namespace Vyx::Cre {

bool operator==(const VyxPlaybackState& a, const VyxPlaybackState& b) {
    return a.prepared == b.prepared && a.selected == b.selected && a.transition.type == b.transition.type &&
           a.transition.fadeMs == b.transition.fadeMs && a.transition.shape == b.transition.shape &&
           a.transition.fast == b.transition.fast && a.transition.retrigger == b.transition.retrigger &&
           a.value == b.value && a.flag == b.flag && a.samplePosition == b.samplePosition && a.playState == b.playState;
}

VyxPlaybackState VyxTItemStates::find(const VyxPlaybackI* playback) const {
    auto found = m_states.find(playback);
    return found != m_states.end() ? found->second : VyxPlaybackState();
}

void VyxPlaybackStates::addListener(VyxListener* listener) {
    if (listener == nullptr) return;
    VyxScopedLock lock(m_lock);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void VyxPlaybackStates::removeListener(VyxListener* listener) {
    if (listener == nullptr) return;
    VyxScopedLock lock(m_lock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void VyxPlaybackStates::storeState(const VyxPlaybackI* playback, const VyxPlaybackState& state) {
    const VyxPlaybackState old = m_states.find(playback);
    if (old != state) m_changes.push_back({playback, old, state});
    // Stored even when nothing changed: a first store of a default record reports no change, yet
    // makes contains() true.
    m_states.set(playback, state);
}

void VyxPlaybackStates::removeState(const VyxPlaybackI* playback) {
    if (!m_states.contains(playback)) return;
    // Recorded before the erase, since find() would afterwards return the default record as the
    // old state.
    m_changes.push_back({playback, m_states.find(playback), VyxPlaybackState()});
    m_states.erase(playback);
}

void VyxPlaybackStates::commitStates(bool notify) {
    if (notify) notifyStateChanged();
    m_changes.clear();
}

void VyxPlaybackStates::notifyStateChanged() {
    for (const Change& change : m_changes) {
        // Copied afresh for each change, so a listener can add or remove listeners from its
        // callback without deadlock or a broken loop; the effect shows from the next change.
        std::vector<VyxListener*> listeners;
        {
            VyxScopedLock lock(m_lock);
            listeners = m_listeners;
        }
        for (VyxListener* listener : listeners)
            listener->playbackStateChanged(this, change.playback, change.oldState, change.newState);
    }
}

}  // namespace Vyx::Cre
