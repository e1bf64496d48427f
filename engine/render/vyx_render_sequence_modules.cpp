/*
 * Keeps a selected child and a list of active ones, oldest first, and moves playback from one to
 * the other. The selection is only a wish: start() acts on it directly, while a change during
 * playback sets the pending flag that update() consumes. Both end in startInstant() or
 * startAdaptive(), which stop the outgoing module, add the incoming one to the list and listen to
 * it. When a module reports that it has stopped, it leaves the list and the selection is looked at
 * again in the next update().
 */
#include "render/vyx_render_sequence_modules.h"

#include <algorithm>

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

bool VyxRenderSequenceModules::isChildOfOwner(const VyxPlaybackRenderI* node) const {
    const auto& childs = m_owner->getChilds();
    return std::find(childs.begin(), childs.end(), node) != childs.end();
}

// Deselecting any child falls back to the first child, whichever node was named. Null, foreign
// nodes and a repeat of the current choice with the same transition change nothing.
void VyxRenderSequenceModules::select(bool selected, VyxPlaybackRenderI* node, const VyxTransition& transition) {
    if (node == nullptr || m_owner == nullptr || !isChildOfOwner(node)) return;
    VyxPlaybackRenderI* target = node;
    if (!selected) target = m_owner->getChilds().empty() ? nullptr : m_owner->getChilds().front();
    if (target == m_selection && transition.sameChange(m_transition)) return;
    m_selection = target;
    m_transition = transition;
    // While stopped there is nothing to switch, so the choice just waits for start().
    m_pending = m_running;
}

// The first child becomes the default selection, so start() works without an earlier select(); an
// owner without children leaves it null.
void VyxRenderSequenceModules::init() {
    if (m_owner == nullptr) return;
    for (VyxPlaybackRenderI* child : m_owner->getChilds()) child->setSequencerOwner(this);
    m_selection = m_owner->getChilds().empty() ? nullptr : m_owner->getChilds().front();
    m_transition = VyxTransition::adaptive(false);
}

void VyxRenderSequenceModules::deInit() {
    if (m_owner != nullptr)
        for (VyxPlaybackRenderI* child : m_owner->getChilds()) child->setSequencerOwner(nullptr);
    m_selection = nullptr;
    m_pending = false;
    for (VyxPlaybackRenderI* node : m_active) node->removeListener(this);
    m_active.clear();
}

// The node leaves the list and loses its listener before reset(), so a status raised by the reset
// cannot come back here and change the list during the loop.
void VyxRenderSequenceModules::emptyActive() {
    while (!m_active.empty()) {
        VyxPlaybackRenderI* node = m_active.first();
        m_active.removeAt(0);
        node->removeListener(this);
        node->reset();
    }
}

void VyxRenderSequenceModules::prepare() {
    emptyActive();
    if (m_selection != nullptr) m_selection->prepare();
}

void VyxRenderSequenceModules::reset() { emptyActive(); }

void VyxRenderSequenceModules::start(uint64_t now, const VyxStartData& request) {
    if (m_selection == nullptr) {
        VYX_SEQUENCERclient->traces(VyxSeverity::Error,
                                    std::string("error start without selected child not possible!"));
        return;
    }
    if (request.instant)
        startInstant(now, m_selection, request);
    else
        startAdaptive(now, m_selection, request);
    m_running = true;
}

// The adaptive case stops the selection only if it is the latest active module and has no stop
// yet, so an end already planned is not moved.
void VyxRenderSequenceModules::stop(uint64_t now, const VyxStopData& request) {
    if (!m_active.empty()) {
        if (request.instant) {
            stopInstant(now, m_selection, request);
        } else if (m_selection != nullptr && m_selection == m_active.last() &&
                   m_selection->getStopAbs() == kVyxRenderUndefined) {
            m_selection->stop(now, request);
        }
    }
    m_running = false;
}

// Start comes from the oldest active module and stop from the newest, so together they span a
// running switch.
uint64_t VyxRenderSequenceModules::getStartAbs() {
    return m_active.empty() ? kVyxRenderUndefined : m_active.first()->getStartAbs();
}

uint64_t VyxRenderSequenceModules::getStopAbs() {
    return m_active.empty() ? kVyxRenderUndefined : m_active.last()->getStopAbs();
}

uint64_t VyxRenderSequenceModules::getSyncOutAbs() { return m_active.empty() ? 0 : m_active.last()->getSyncOutAbs(); }

// Asks the selection, not the active list, so it can answer before anything plays.
uint64_t VyxRenderSequenceModules::getSyncInAbs() { return m_selection ? m_selection->getSyncInAbs() : 0; }

uint64_t VyxRenderSequenceModules::getSyncInLength(bool fast) {
    return m_selection ? m_selection->getSyncInLength(fast) : 0;
}

void VyxRenderSequenceModules::renderStateChanged(VyxPlaybackRenderI* node, uint64_t now, VyxRenderState state) {
    if (state == VyxRenderState::Stopped) {
        node->removeListener(this);
        m_active.remove(node);
        node->reset();
        // While running, this makes the next update() start the selection again if it was the one
        // that ended; after stop() the flag stays false and nothing restarts.
        m_pending = m_running;
    }
    notifyStateChanged(node, state, now, false);
}

void VyxRenderSequenceModules::update(uint64_t now) {
    if (!m_pending) return;
    // Cleared before any module is touched, so a stop reported during the switch can set it again
    // for the next block.
    m_pending = false;
    if (!m_running || m_selection == nullptr) return;

    // A module scheduled to start but not yet begun gives way to the new selection.
    for (size_t i = m_active.size(); i-- > 0;) {
        VyxPlaybackRenderI* node = m_active.at(i);
        const uint64_t start = node->getStartAbs();
        if (start != kVyxRenderUndefined && start >= now) {
            m_active.removeAt(i);
            node->reset();
        }
    }

    if (m_transition.type == VyxTransition::Instant) {
        VyxStartData request;
        request.startAbs = now;
        request.fadeInLength = m_transition.fadeSamples();
        request.fadeInShape = m_transition.shape;
        request.fast = m_transition.fast;
        request.instant = true;
        startInstant(now, m_selection, request);
    } else {
        VyxStartData request;
        request.fast = m_transition.fast;
        startAdaptive(now, m_selection, request);
    }
}

void VyxRenderSequenceModules::startInstant(uint64_t now, VyxPlaybackRenderI* target, const VyxStartData& request) {
    const uint64_t fade = request.fadeInLength;
    // Walked from the back, so removing an entry shifts only those already visited.
    for (size_t i = m_active.size(); i-- > 0;) {
        VyxPlaybackRenderI* node = m_active.at(i);
        if (node == target) continue;
        const uint64_t start = node->getStartAbs();
        if (start < now) {
            // With now 48000 and a fade of 480 the old module ends at 48480, while the target
            // fades in over the same span. A module due to end sooner keeps its own end.
            if (node->getStopAbs() > now + fade) {
                VyxStopData stop;
                stop.stopAbs = now + fade;
                stop.fadeOutLength = fade;
                stop.fadeOutShape = request.fadeInShape;
                stop.fast = true;
                stop.instant = true;
                node->stop(now, stop);
            }
        } else {
            m_active.removeAt(i);
            node->removeListener(this);
        }
    }

    // The target already plays with no end set; going on would list it twice and start it over.
    if (target->getStartAbs() <= now && target->getStopAbs() == kVyxRenderUndefined) return;

    target->addListener(this);
    m_active.add(target);
    VyxStartData start;
    start.startAbs = now;
    start.fadeInLength = fade;
    start.fadeInShape = request.fadeInShape;
    start.fast = request.fast;
    start.instant = true;
    target->start(now, start);
}

void VyxRenderSequenceModules::startAdaptive(uint64_t now, VyxPlaybackRenderI* target, const VyxStartData& request) {
    if (m_active.empty()) {
        target->addListener(this);
        m_active.add(target);
        target->start(now, request);
        return;
    }
    // Already the latest module: it gets its own start and sync-in back, so the request brings in
    // only the fast flag.
    if (target == m_active.last()) {
        VyxStartData again;
        again.startAbs = target->getStartAbs();
        again.syncInAbs = target->getSyncInAbs();
        again.fast = request.fast;
        target->start(now, again);
        return;
    }

    VyxPlaybackRenderI* current = m_active.last();
    // Fetched before the stop, because the outgoing module is told how much lead the incoming one
    // needs.
    const uint64_t lead = target->getSyncInLength(request.fast);
    if (current->getStopAbs() == kVyxRenderUndefined) {
        VyxStopData stop;
        stop.leadLength = lead;
        stop.fast = request.fast;
        current->stop(now, stop);
    }
    // Read after stop(), so that they include an end that was only just planned.
    const uint64_t syncOut = current->getSyncOutAbs();
    const uint64_t end = current->getStopAbs();
    // The target can still be playing out from an earlier switch. Going from A to B and back to A
    // stops B and returns here; once A reports its stop, the next update() can add it again behind
    // B.
    if (m_active.contains(target)) return;

    target->addListener(this);
    m_active.add(target);
    VyxStartData start;
    start.fast = request.fast;
    // With now 1000 and lead 500, a sync-out at 4000 leaves room and the sync points are aligned.
    // A sync-out at 1200 is too near, so the target starts at the end of the current module
    // instead.
    if (now + lead < syncOut)
        start.syncInAbs = syncOut;
    else
        start.startAbs = end;
    target->start(now, start);
}

void VyxRenderSequenceModules::stopInstant(uint64_t now, VyxPlaybackRenderI* node, const VyxStopData& request) {
    if (node == nullptr) return;
    const uint64_t fade = request.fadeOutLength;
    // Not begun yet, so there is nothing to fade: it is taken off the list without a stop call.
    if (node->getStartAbs() >= now) {
        m_active.remove(node);
        node->removeListener(this);
        return;
    }
    if (node->getStopAbs() > now + fade) {
        VyxStopData stop;
        stop.stopAbs = now + fade;
        stop.fadeOutLength = fade;
        stop.fadeOutShape = request.fadeOutShape;
        stop.fast = true;
        stop.instant = true;
        node->stop(now, stop);
    }
}

}  // namespace Vyx::Cre
