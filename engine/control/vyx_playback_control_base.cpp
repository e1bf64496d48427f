/*
 * Passes playback operations on to the render control by swapping each playback for its render
 * node, and carries changes the other way: the status listener compares the reported render node
 * with those of its entries and calls the listener of each match. Without a render control the
 * operations have no effect on the render side. The entry list has a lock of its own, which is
 * released again before the render control is told of a new or removed listener.
 */
#include "control/vyx_playback_control_base.h"

#include <algorithm>

#include "render/vyx_playback.h"
#include "render/vyx_render_state.h"

namespace Vyx::Cre {

// ---- render status listener ----

void VyxPlaybackControlBase::VyxRenderStatusListener::addEntry(VyxPlaybackI* playback,
                                                               VyxPlaybackStatusListenerI* listener) {
    VyxScopedLock lock(m_lock);
    m_entries.emplace_back(playback, listener);
}

void VyxPlaybackControlBase::VyxRenderStatusListener::removeEntry(VyxPlaybackI* playback) {
    VyxScopedLock lock(m_lock);
    removeEntryLocked(playback);
}

void VyxPlaybackControlBase::VyxRenderStatusListener::removeEntryLocked(VyxPlaybackI* playback) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.first == playback; });
    // An unknown playback leaves the list as it is.
    if (it != m_entries.end()) m_entries.erase(it);
}

std::vector<VyxPlaybackControlBase::VyxRenderStatusListener::Entry>
VyxPlaybackControlBase::VyxRenderStatusListener::getEntries() const {
    VyxScopedLock lock(m_lock);
    // The copy is made under the lock, so the caller can walk it without holding the lock. The
    // pointers in it are not kept alive by it.
    return m_entries;
}

void VyxPlaybackControlBase::VyxRenderStatusListener::renderStateChanged(VyxPlaybackRenderI* render, bool flag,
                                                                         VyxRenderState state) {
    // Held across the calls, so once removeEntry() has returned on another thread, the entry it
    // took out is no longer in use here.
    VyxScopedLock lock(m_lock);
    for (const Entry& entry : m_entries) {
        // The render node is asked for at each report instead of being stored, so an entry follows
        // its playback.
        if (entry.first != nullptr && entry.second != nullptr && entry.first->getRender() == render)
            entry.second->notifyPlaybackState(entry.first, flag, state);
    }
}

void VyxPlaybackControlBase::VyxRenderStatusListener::renderSelectionChanged(VyxPlaybackRenderI* render,
                                                                             bool selected) {
    VyxScopedLock lock(m_lock);
    for (const Entry& entry : m_entries) {
        if (entry.first != nullptr && entry.second != nullptr && entry.first->getRender() == render)
            entry.second->notifyPlaybackSelection(entry.first, selected);
    }
}

// ---- control ----

VyxPlaybackControlBase::~VyxPlaybackControlBase() { m_renderControl.reset(); }

void VyxPlaybackControlBase::addListener(VyxPlaybackI* playback, VyxPlaybackStatusListenerI* listener) {
    if (playback == nullptr || listener == nullptr) return;
    // The entry comes first, so that a change reported as soon as the render control knows the
    // listener already finds it.
    m_statusListener.addEntry(playback, listener);
    if (m_renderControl) m_renderControl->addListener(playback->getRender(), &m_statusListener);
}

void VyxPlaybackControlBase::removeListener(VyxPlaybackI* playback, VyxPlaybackStatusListenerI* listener) {
    if (playback == nullptr || listener == nullptr) return;
    m_statusListener.removeEntry(playback);
    if (m_renderControl) m_renderControl->removeListener(playback->getRender(), &m_statusListener);
}

void VyxPlaybackControlBase::install(bool install, VyxPlaybackI* parent, VyxPlaybackI* playback) {
    if (!m_renderControl) return;
    m_renderControl->install(install, parent != nullptr ? parent->getRender() : nullptr,
                             playback != nullptr ? playback->getRender() : nullptr);
}

bool VyxPlaybackControlBase::select(VyxPlaybackI* playback, bool selected, const VyxTransition& transition) {
    if (playback == nullptr) return false;
    if (m_renderControl) m_renderControl->select(playback->getRender(), selected, transition);
    // True means that there was a playback, not that the selection took effect; it is also
    // returned without a render control.
    return true;
}

void VyxPlaybackControlBase::setVolume(VyxPlaybackI* playback, float volume, uint16_t fadeMs) {
    if (playback != nullptr && m_renderControl) m_renderControl->setVolume(playback->getRender(), volume, fadeMs);
}

void VyxPlaybackControlBase::setVolume(VyxPlaybackI* playback, int layer, float volume, uint16_t fadeMs) {
    if (playback != nullptr && m_renderControl)
        m_renderControl->setVolume(playback->getRender(), layer, volume, fadeMs);
}

void VyxPlaybackControlBase::setPan(VyxPlaybackI* playback, float pan, uint16_t fadeMs) {
    if (playback != nullptr && m_renderControl) m_renderControl->setPan(playback->getRender(), pan, fadeMs);
}

void VyxPlaybackControlBase::setWidth(VyxPlaybackI* playback, float width, uint16_t fadeMs) {
    if (playback != nullptr && m_renderControl) m_renderControl->setWidth(playback->getRender(), width, fadeMs);
}

std::pair<uint64_t, uint64_t> VyxPlaybackControlBase::getSamplePosition() {
    // No position is kept here, so both halves carry the undefined marker; check for it before
    // calculating with the result.
    return {kVyxRenderUndefined, kVyxRenderUndefined};
}

}  // namespace Vyx::Cre
