/*
 * Routes a node to one of three sequencers by its model type, and implements the ones where nodes
 * play independently and where pages follow one another. In both, select() only records the wish
 * and sets m_pending; the next update() starts or stops nodes, and renderStateChanged() resets a
 * node that has ended and decides whether it starts again. The independent kind tracks its nodes
 * in m_entries. The linked kind separates what is wanted (m_selections), what is sounding
 * (m_active) and what the next update() must deal with (m_target). Nodes have to be installed
 * first, or their ends are never reported here.
 */
#include "render/vyx_render_sequencer_master.h"

#include <algorithm>
#include <sstream>

#include "foundation/vyx_log_defines.h"
#include "model/vyx_base.h"

namespace Vyx::Cre {

namespace {
// Room taken at construction, so that m_entries does not allocate up to 64 nodes.
constexpr size_t kEntryCapacity = 64;
}  // namespace

// ---- Unlinked ----

VyxRenderSequencerUnLinked::VyxRenderSequencerUnLinked() { m_entries.reserve(kEntryCapacity); }

// The pointer leads into m_entries and is void after an insertion or removal.
VyxRenderSequencerUnLinked::Entry* VyxRenderSequencerUnLinked::findEntry(VyxPlaybackRenderI* node) {
    for (Entry& entry : m_entries)
        if (entry.node == node) return &entry;
    return nullptr;
}

// Installing creates no entry; that waits for the first selection. Removing takes the listener off
// first and forgets the entry, so no later update() touches the node.
void VyxRenderSequencerUnLinked::install(VyxPlaybackRenderI* node, bool on) {
    if (node == nullptr) return;
    if (on) {
        node->setSequencerOwner(this);
        node->addListener(this);
        return;
    }
    node->removeListener(this);
    node->setSequencerOwner(nullptr);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.node == node; }),
                    m_entries.end());
}

// Nothing starts here. The entry is marked dirty so that update() looks at it, and an entry
// selected again takes the new transition. Unselecting a node without an entry changes nothing but
// is still told to the listeners.
void VyxRenderSequencerUnLinked::select(bool selected, VyxPlaybackRenderI* node, const VyxTransition& transition) {
    if (node == nullptr) return;
    Entry* entry = findEntry(node);
    if (selected) {
        // Only a node new to the list is prepared; one with an entry may be playing.
        if (entry == nullptr && preparesOnSelect()) node->prepare();
        if (entry != nullptr) {
            entry->selected = true;
            entry->transition = transition;
        } else {
            m_entries.push_back({node, transition, true, false, false});
        }
    } else if (entry != nullptr) {
        entry->selected = false;
        entry->transition = transition;
    }
    for (Entry& e : m_entries)
        if (e.node == node) e.dirty = true;
    notifySelected(node, selected);
    m_pending = true;
}

void VyxRenderSequencerUnLinked::startEntry(uint64_t now, Entry& entry) {
    VyxStartData request;
    request.startAbs = now;
    if (entry.transition.type == VyxTransition::Instant) {
        request.fadeInLength = entry.transition.fadeSamples();
        request.fadeInShape = entry.transition.shape;
        request.instant = true;
    } else {
        // The in-region starts now and the sync point follows: at now 1000 with a sync-in length
        // of 300 it is 1300.
        request.syncInAbs = now + entry.node->getSyncInLength(entry.transition.fast);
    }
    request.fast = entry.transition.fast;
    entry.node->start(now, request);
}

// Passes no start or sync time, which leaves the placing to the node itself. Starting an entry
// that is still running is logged as a warning and then goes ahead.
void VyxRenderSequencerUnLinkedV2::startEntry(uint64_t now, Entry& entry) {
    if (entry.running) {
        std::ostringstream text;
        const auto model = entry.node->getModel();
        text << "Unlinked2 Sequencer Playback restarted:" << static_cast<const void*>(entry.node)
             << " id:" << (model ? model->getId() : std::string());
        VYX_SEQUENCERclient->traces(VyxSeverity::Warning, text);
    }
    VyxStartData request;
    if (entry.transition.type == VyxTransition::Instant) {
        request.fadeInLength = entry.transition.fadeSamples();
        request.fadeInShape = entry.transition.shape;
        request.instant = true;
    }
    request.fast = entry.transition.fast;
    entry.node->start(now, request);
    if (entry.transition.retrigger) {
        // The adaptive stop of an unselection, asked for at once: the one-shot ends
        // where its content lets it go.
        VyxStopData stop;
        stop.leadLength = 0;
        stop.fast = entry.transition.fast;
        entry.node->stop(now, stop);
    }
}

// The stop lies a full fade ahead, so the fade begins now: at now 1000 with a fade of 480 the node
// ends at 1480.
void VyxRenderSequencerUnLinked::stopEntryInstant(uint64_t now, Entry& entry, uint64_t fade) {
    VyxStopData request;
    request.stopAbs = now + fade;
    request.fadeOutLength = fade;
    request.fadeOutShape = entry.transition.shape;
    request.fast = true;
    request.instant = true;
    entry.node->stop(now, request);
}

void VyxRenderSequencerUnLinkedV2::stopEntryInstant(uint64_t now, Entry& entry, uint64_t fade) {
    // The page's module sequencer fades it out over the fade from now.
    VyxStopData request;
    request.leadLength = 0;
    request.fadeOutLength = fade;
    request.fast = entry.transition.fast;
    request.instant = true;
    entry.node->stop(now, request);
}

// A node that ends while still selected is started again by the next update(), so its end is kept
// from the listeners.
bool VyxRenderSequencerUnLinked::reportsStop(VyxPlaybackRenderI* node) const {
    for (const Entry& entry : m_entries)
        if (entry.node == node && entry.selected) return false;
    return true;
}

// Works through the dirty entries: selected ones start, running unselected ones are told to stop,
// and the rest are dropped. A stopped node keeps its entry until its end is reported;
// renderStateChanged() then marks it dirty and the following update() removes it.
void VyxRenderSequencerUnLinked::update(uint64_t now) {
    if (!m_pending) return;
    // Cleared before the work, as is each dirty flag, so a request raised during the pass is kept
    // for the next call.
    m_pending = false;
    // Backwards, because dropping an entry moves those behind it.
    for (size_t i = m_entries.size(); i-- > 0;) {
        Entry& entry = m_entries[i];
        if (!entry.dirty) continue;
        entry.dirty = false;
        const uint64_t fade = entry.transition.fadeSamples();
        if (entry.node != nullptr && !entry.running && preparesOnStart()) entry.node->prepare();
        if (entry.selected) {
            startEntry(now, entry);
            entry.running = true;
            continue;
        }
        if (entry.running && entry.node != nullptr) {
            const uint64_t start = entry.node->getStartAbs();
            const uint64_t stop = entry.node->getStopAbs();
            if (entry.transition.type == VyxTransition::Instant) {
                // An end that comes sooner than the fade is kept: at now 1000 with a fade of 480,
                // a node stopping at 1300 is not stretched to 1480.
                if (start != kVyxRenderUndefined && stop > now + fade) stopEntryInstant(now, entry, fade);
            } else if (start != kVyxRenderUndefined && stop == kVyxRenderUndefined) {
                VyxStopData request;
                // An adaptive stop is asked for once; a node that already has a stop time keeps
                // it.
                request.leadLength = 0;
                request.fast = entry.transition.fast;
                entry.node->stop(now, request);
            }
            continue;
        }
        if (!entry.running) {
            // The node is copied out because erasing makes the entry reference invalid.
            VyxPlaybackRenderI* node = entry.node;
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
            if (node != nullptr) node->reset();
        }
    }
}

// The entry is marked as not running and dirty, so the next update() either starts the node again,
// if it is still selected, or drops the entry.
void VyxRenderSequencerUnLinked::renderStateChanged(VyxPlaybackRenderI* node, uint64_t now, VyxRenderState state) {
    if (state != VyxRenderState::Stopped) {
        notifyStateChanged(node, state, now, false);
        return;
    }
    for (Entry& entry : m_entries) {
        if (entry.node != node) continue;
        entry.running = false;
        entry.dirty = true;
    }
    node->reset();
    m_pending = true;
    if (reportsStop(node)) notifyStateChanged(node, state, now, false);
}

// Ends a one-shot for good. Clearing the selection before the base class runs also makes
// reportsStop() true, so its end reaches the listeners; a selected entry without retrigger is
// started again as usual.
void VyxRenderSequencerUnLinkedV2::renderStateChanged(VyxPlaybackRenderI* node, uint64_t now, VyxRenderState state) {
    if (state == VyxRenderState::Stopped) {
        bool oneShotEnded = false;
        for (Entry& entry : m_entries) {
            if (entry.node != node || !entry.selected || !entry.transition.retrigger) continue;
            // Unselected, and not running once the base has seen the stop: the next
            // update drops the entry instead of starting the one-shot again.
            entry.selected = false;
            oneShotEnded = true;
        }
        // Told before the stop, so the listeners hear one stopped, unselected change.
        if (oneShotEnded) notifySelected(node, false);
    }
    VyxRenderSequencerUnLinked::renderStateChanged(node, now, state);
}

// ---- Linked ----

void VyxRenderSequencerLinked::VyxLinkedSelections::select(bool selected, VyxPlaybackRenderI* node,
                                                           const VyxTransition& transition) {
    if (node == nullptr) return;
    // Removed and appended again, so the items stay in order of their last selection and no node
    // appears twice.
    if (selected) {
        remove(node);
        m_items.push_back({node, transition, true});
        return;
    }
    // Unselecting keeps the item and its place, because update() still needs its transition to
    // stop the page.
    if (Selection* entry = find(node)) {
        entry->selected = false;
        entry->transition = transition;
    }
}

// The pointer is void once an item is added or removed.
VyxRenderSequencerLinked::VyxLinkedSelections::Selection* VyxRenderSequencerLinked::VyxLinkedSelections::find(
    VyxPlaybackRenderI* node) {
    for (Selection& item : m_items)
        if (item.node == node) return &item;
    return nullptr;
}

void VyxRenderSequencerLinked::VyxLinkedSelections::remove(VyxPlaybackRenderI* node) {
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(), [&](const Selection& s) { return s.node == node; }),
                  m_items.end());
}

// Removing a page silences it at once, without a fade, and clears it from all three records. The
// newest remaining selection then becomes the target, so the next update() brings it into line.
void VyxRenderSequencerLinked::install(VyxPlaybackRenderI* node, bool on) {
    if (node == nullptr) return;
    if (on) {
        node->setSequencerOwner(this);
        node->addListener(this);
        return;
    }
    node->removeListener(this);
    node->setSequencerOwner(nullptr);
    m_active.remove(node);
    node->reset();
    m_selections.remove(node);
    if (m_target == node) m_target = nullptr;
    if (!m_selections.empty()) {
        m_target = m_selections.newest().node;
        m_pending = true;
    }
}

// Records the wish and tells the listeners, first of the new page and then of those it replaces.
// Starting and stopping are left to update().
void VyxRenderSequencerLinked::select(bool selected, VyxPlaybackRenderI* node, const VyxTransition& transition) {
    if (node == nullptr) return;
    if (selected) {
        m_selections.select(true, node, transition);
        notifySelected(node, true);
        // Only one page is selected at a time: every other one is unselected.
        for (size_t i = m_selections.items().size(); i-- > 0;) {
            VyxPlaybackRenderI* other = m_selections.items()[i].node;
            if (other == node) continue;
            // A page that sounds keeps its item until its end is reported; one that never started
            // has nothing to stop and is forgotten.
            if (m_active.contains(other)) {
                auto* entry = m_selections.find(other);
                entry->selected = false;
                entry->transition = transition;
            } else {
                m_selections.remove(other);
            }
            notifySelected(other, false);
        }
        m_target = node;
        m_pending = true;
        return;
    }
    // Without an item there is nothing to unselect; the update is still requested, so that
    // finished pages are swept out.
    auto* entry = m_selections.find(node);
    if (entry == nullptr) {
        m_pending = true;
        return;
    }
    if (m_active.contains(node)) {
        entry->selected = false;
        entry->transition = transition;
        // Only the newest page becomes the target. An older one is already being replaced, and
        // taking it would push aside the page that follows it.
        if (m_selections.newest().node == node) m_target = node;
        notifySelected(node, false);
        m_pending = true;
        return;
    }
    // Selected but never started, so it goes right away. m_target may still name it; update()
    // looks it up in m_selections and skips it when it is gone.
    m_selections.remove(node);
    node->reset();
    notifySelected(node, false);
    m_pending = true;
}

// Clears pages that were planned but have not begun. If A plays, B is due at 5000 and C is
// selected at 3000, B is dropped here and C can follow A directly. A page due exactly now counts
// as not begun.
void VyxRenderSequencerLinked::dropScheduled(uint64_t now) {
    for (size_t i = m_active.size(); i-- > 0;) {
        VyxPlaybackRenderI* page = m_active.at(i);
        const uint64_t start = page->getStartAbs();
        if (start != kVyxRenderUndefined && start >= now) {
            m_active.removeAt(i);
            page->reset();
        }
    }
}

// Pages that are over are removed, and those ending later than the fade are cut to it. At now 1000
// with a fade of 480, a page ending at 1300 runs to its own end.
void VyxRenderSequencerLinked::stopAllInstantExecpt(uint64_t now, uint64_t fade, float shape,
                                                    VyxPlaybackRenderI* kept) {
    for (size_t i = m_active.size(); i-- > 0;) {
        VyxPlaybackRenderI* page = m_active.at(i);
        if (page == kept) continue;
        const uint64_t stop = page->getStopAbs();
        if (page->getStartAbs() < now && stop <= now) {
            m_active.removeAt(i);
            page->reset();
        } else if (stop > now + fade) {
            VyxStopData request;
            request.stopAbs = now + fade;
            request.fadeOutLength = fade;
            request.fadeOutShape = shape;
            request.fast = true;
            request.instant = true;
            page->stop(now, request);
        }
    }
}

// Starts a page alone, or chains it to the last active one so that its sync-in meets that page's
// sync-out.
void VyxRenderSequencerLinked::startAdaptive(uint64_t now, VyxPlaybackRenderI* node, const VyxTransition& transition) {
    if (m_active.empty()) {
        m_active.add(node);
        VyxStartData request;
        request.startAbs = now;
        request.fast = transition.fast;
        node->start(now, request);
        return;
    }
    // The page is already the last one, so it gets its own times back instead of a place behind
    // itself.
    if (node == m_active.last()) {
        VyxStartData request;
        request.startAbs = node->getStartAbs();
        request.syncInAbs = node->getSyncInAbs();
        request.fast = transition.fast;
        node->start(now, request);
        return;
    }
    // The page is on its way out with another behind it. It is not started twice; when it ends
    // while selected, renderStateChanged() makes it the target again.
    if (m_active.contains(node)) return;

    VyxPlaybackRenderI* current = m_active.last();
    const uint64_t lead = node->getSyncInLength(transition.fast);
    // A stop set earlier is kept. It was planned for another page, so its exit may be too close
    // for this one, which the check below catches.
    if (current->getStopAbs() == kVyxRenderUndefined) {
        VyxStopData stop;
        stop.leadLength = lead;
        stop.fast = transition.fast;
        current->stop(now, stop);
    }
    const uint64_t syncOut = current->getSyncOutAbs();
    const uint64_t end = current->getStopAbs();
    VyxStartData request;
    request.fast = transition.fast;
    // With now 1000 and a lead of 300, a sync-out at 1500 fits and the page begins at 1200. A
    // sync-out at 1200 is too near, so the page starts when the current one has ended.
    if (now + lead > syncOut)
        request.startAbs = std::max(now, end);
    else
        request.syncInAbs = syncOut;
    m_active.add(node);
    node->start(now, request);
}

// Deals with one target and then sweeps out finished pages. Returns at once if nothing is pending,
// so the sweep runs only in blocks where something was requested.
void VyxRenderSequencerLinked::update(uint64_t now) {
    if (!m_pending) return;
    m_pending = false;

    VyxLinkedSelections::Selection* entry = m_target != nullptr ? m_selections.find(m_target) : nullptr;
    if (entry != nullptr) {
        VyxPlaybackRenderI* target = m_target;
        // Copied out, because the item may move or vanish if m_selections changes during the calls
        // below.
        const VyxTransition transition = entry->transition;
        const bool selected = entry->selected;
        const uint64_t fade = transition.fadeSamples();
        // Each target is handled once; a new wish or a reported end has to set it again.
        m_target = nullptr;

        if (selected) {
            // A page that is already active may be sounding and must not be prepared again.
            if (!m_active.contains(target)) target->prepare();
            // Has to come before the start, or the new page would be chained to one that has not
            // begun.
            dropScheduled(now);
            if (transition.type == VyxTransition::Instant) {
                const bool others = std::any_of(m_active.begin(), m_active.end(),
                                                [&](VyxPlaybackRenderI* page) { return page != target; });
                if (others) stopAllInstantExecpt(now, fade, transition.shape, target);
                m_active.add(target);
                VyxStartData request;
                request.startAbs = now;
                request.fadeInLength = fade;
                request.fadeInShape = transition.shape;
                request.fast = transition.fast;
                request.instant = true;
                target->start(now, request);
            } else {
                startAdaptive(now, target, transition);
            }
        } else if (transition.type == VyxTransition::Instant) {
            const uint64_t start = target->getStartAbs();
            // A page that has begun gets a fade, unless it ends sooner anyway; one that has not is
            // simply taken out.
            if (start < now) {
                if (target->getStopAbs() > now + fade) {
                    VyxStopData request;
                    request.stopAbs = now + fade;
                    request.fadeOutLength = fade;
                    request.fadeOutShape = transition.shape;
                    request.fast = true;
                    request.instant = true;
                    target->stop(now, request);
                }
            } else {
                m_active.remove(target);
                target->reset();
            }
        } else if (target == m_active.last() && target->getStopAbs() == kVyxRenderUndefined) {
            // Only the last page without a stop gets here. Any other is already leaving and keeps
            // the exit its follower was timed to.
            VyxStopData request;
            request.leadLength = 0;
            request.fast = transition.fast;
            target->stop(now, request);
        }
    }

    // Relies on kVyxRenderUndefined being greater than now, so that a page without a stop does not
    // count as finished.
    for (size_t i = m_active.size(); i-- > 0;) {
        VyxPlaybackRenderI* page = m_active.at(i);
        if (page->getStartAbs() < now && page->getStopAbs() <= now) {
            m_active.removeAt(i);
            page->reset();
        }
    }
}

// The ended page leaves m_active and is reset before the selection is checked, so a restart finds
// it idle. A page that is still selected starts again without the listeners hearing of its end.
void VyxRenderSequencerLinked::renderStateChanged(VyxPlaybackRenderI* node, uint64_t now, VyxRenderState state) {
    if (state != VyxRenderState::Stopped) {
        notifyStateChanged(node, state, now, true);
        return;
    }
    m_active.remove(node);
    node->reset();
    const auto* entry = m_selections.find(node);
    if (entry != nullptr && entry->selected) {
        // Started again by the next update.
        m_target = node;
        m_pending = true;
        return;
    }
    // Unselected and over: this is where an item kept by select() for the stop is finally dropped.
    m_selections.remove(node);
    m_pending = false;
    notifyStateChanged(node, state, now, true);
}

// ---- Master ----

VyxRenderSequencerMaster::VyxRenderSequencerMaster(bool linked) {
    // The slots are fixed: findSequencer() uses 0 for the model, 1 for projects and 2 for pages.
    // Only the page slot depends on the linked choice.
    m_sequencers[0] = std::make_unique<VyxRenderSequencerUnLinked>();
    m_sequencers[1] = std::make_unique<VyxRenderSequencerUnLinked>();
    if (linked)
        m_sequencers[2] = std::make_unique<VyxRenderSequencerLinked>();
    else
        m_sequencers[2] = std::make_unique<VyxRenderSequencerUnLinkedV2>();
}

VyxRenderSequencerMaster::~VyxRenderSequencerMaster() = default;

// Picks the slot by the type of the node's model, or of its parent's model when parent is set. A
// null node, a node without a model and any other type give null.
VyxRenderSequencerI* VyxRenderSequencerMaster::findSequencer(VyxPlaybackRenderI* node, bool parent) const {
    if (node == nullptr) return nullptr;
    if (parent) {
        node = node->getParent();
        // A node at the top has no parent to ask, so the model's sequencer answers for it.
        if (node == nullptr) return m_sequencers[0].get();
    }
    const auto model = node->getModel();
    if (!model) return nullptr;
    switch (model->getType()) {
        case VyxBase::Type::Model: return m_sequencers[0].get();
        case VyxBase::Type::Project: return m_sequencers[1].get();
        case VyxBase::Type::Page: return m_sequencers[2].get();
        default: return nullptr;
    }
}

// Nodes of a type without a sequencer are passed over silently, here and in select().
void VyxRenderSequencerMaster::install(VyxPlaybackRenderI* node, bool on) {
    if (VyxRenderSequencerI* sequencer = findSequencer(node)) sequencer->install(node, on);
}

void VyxRenderSequencerMaster::select(bool selected, VyxPlaybackRenderI* node, const VyxTransition& transition) {
    if (VyxRenderSequencerI* sequencer = findSequencer(node)) sequencer->select(selected, node, transition);
}

}  // namespace Vyx::Cre
