/*
 * Schedules one module's patterns on an absolute timeline, chaining them by sync points or
 * cross-fading them at once. select() stores which main patterns to play and how to change over;
 * start() and stop() fill m_active in playing order, and update() swaps the current pattern for
 * the next while m_pending is set. A pattern that ends comes back through renderStateChanged(),
 * which takes it out of m_active and, once nothing is left and the sequencer still runs, asks
 * update() for a fresh start. init() has to come before start(), since it sets the default
 * selection, finds the intro and registers with the children.
 */
#include "render/vyx_render_sequence_patterns.h"

#include <algorithm>

#include "render/vyx_playback_render_pattern.h"

namespace Vyx::Cre {

namespace {

VyxPlaybackRenderPattern* asPattern(VyxPlaybackRenderI* node) { return dynamic_cast<VyxPlaybackRenderPattern*>(node); }

// A null node, a node without a model and a model of another type all give null, so
// isPatternType() can take list lookups unchecked. The type test has to stay ahead of the
// static_cast, which checks nothing itself. The raw pointer holds no reference, so use it only
// while the node keeps its model.
const VyxPattern* patternOf(VyxPlaybackRenderI* node) {
    if (node == nullptr) return nullptr;
    const auto model = node->getModel();
    if (!model || model->getType() != VyxBase::Type::Pattern) return nullptr;
    return static_cast<const VyxPattern*>(model.get());
}

// For null or a node that is no pattern the result is kVyxRenderUndefined; inFadeOut() compares
// now with it and counts on that value lying beyond any real time.
uint64_t fadeOutStartOf(VyxPlaybackRenderI* node) {
    VyxPlaybackRenderPattern* pattern = asPattern(node);
    return pattern != nullptr ? pattern->getFadeOutStartAbs() : kVyxRenderUndefined;
}

}  // namespace

bool VyxRenderSequencePatterns::isPatternType(VyxPlaybackRenderI* node, VyxPattern::PatternType type) {
    const VyxPattern* pattern = patternOf(node);
    return pattern != nullptr && pattern->getPatternType() == type;
}

// Child order decides: with several patterns of a type the first in getChilds() is the module's
// default for it.
VyxPlaybackRenderI* VyxRenderSequencePatterns::firstChildOfType(VyxPattern::PatternType type) const {
    if (m_owner == nullptr) return nullptr;
    for (VyxPlaybackRenderI* child : m_owner->getChilds())
        if (isPatternType(child, type)) return child;
    return nullptr;
}

// Gives null when the index does not fit, as with index 0 on an empty selection; startAdaptive()
// then starts nothing.
VyxPlaybackRenderI* VyxRenderSequencePatterns::selectionAtWalk() const {
    if (m_walkIndex < 0 || static_cast<size_t>(m_walkIndex) >= m_selection.size()) return nullptr;
    return m_selection.at(static_cast<size_t>(m_walkIndex));
}

// The type has to match but the group is only a preference: with outros in groups 1 and 2, asking
// for group 3 gives the first outro.
VyxPlaybackRenderI* VyxRenderSequencePatterns::findByGroup(VyxPattern::PatternType type, uint8_t group) const {
    if (m_owner == nullptr) return nullptr;
    for (VyxPlaybackRenderI* child : m_owner->getChilds()) {
        const VyxPattern* pattern = patternOf(child);
        if (pattern != nullptr && pattern->getPatternType() == type && pattern->getGroup() == group) return child;
    }
    return firstChildOfType(type);
}

// The walk index moves on only when it points at the pattern now playing. With selection A, B, C,
// index 0 and A playing, it steps to 1 and returns B; asked again before B is in m_active, it
// returns B again. After C it wraps to A. A single selection that is already playing gives null,
// so nothing changes over.
VyxPlaybackRenderI* VyxRenderSequencePatterns::findNext() {
    if (m_selection.empty()) return nullptr;
    if (m_walkIndex < 0 || static_cast<size_t>(m_walkIndex) >= m_selection.size()) m_walkIndex = 0;
    VyxPlaybackRenderI* current = m_active.last();
    for (size_t tried = 0; tried < m_selection.size(); ++tried) {
        VyxPlaybackRenderI* candidate = m_selection.at(static_cast<size_t>(m_walkIndex));
        if (candidate != current) return candidate;
        m_walkIndex = static_cast<int32_t>((static_cast<size_t>(m_walkIndex) + 1) % m_selection.size());
    }
    return nullptr;
}

// True once the end can no longer be taken back: the outro has begun, or the main pattern has
// reached its fade-out. continueAdaptive() then leaves the ending alone.
bool VyxRenderSequencePatterns::inFadeOut(uint64_t now) {
    VyxPlaybackRenderI* last = m_active.last();
    if (last == nullptr) return false;
    VyxPlaybackRenderI* before = m_active.size() >= 2 ? m_active.at(m_active.size() - 2) : nullptr;
    if (isPatternType(last, VyxPattern::Outro) && now >= last->getStartAbs()) return true;
    if (isPatternType(last, VyxPattern::Main) && now >= fadeOutStartOf(last)) return true;
    // Here the outro is scheduled but not begun, while the main pattern before it is already
    // fading.
    return isPatternType(last, VyxPattern::Outro) && isPatternType(before, VyxPattern::Main) &&
           now >= fadeOutStartOf(before);
}

// Only main patterns can be selected. Unselecting one falls back to the module's first main
// pattern, so a module with a main pattern keeps something to play. While the sequencer is stopped
// the choice is just stored, and start() picks it up through selectionAtWalk().
void VyxRenderSequencePatterns::select(bool selected, VyxPlaybackRenderI* node, const VyxTransition& transition) {
    if (!isPatternType(node, VyxPattern::Main)) return;
    VyxPlaybackRenderI* target = selected ? node : firstChildOfType(VyxPattern::Main);
    if (m_selection.size() == 1 && m_selection.at(0) == target) {
        if (transition.sameChange(m_transition)) {
            // Repeating a change already under way must not trigger it twice, so a pending change
            // stays pending and a finished one stays finished.
            m_pending = selected ? (m_pending && m_running) : false;
        } else {
            m_transition = transition;
            m_walkIndex = 0;
            m_pending = m_running;
        }
        return;
    }
    m_selection.clear();
    if (target != nullptr) m_selection.add(target);
    m_transition = transition;
    m_walkIndex = 0;
    m_pending = m_running;
}

// All or nothing: a single node that is no main pattern leaves the old selection untouched, as
// does an empty list.
void VyxRenderSequencePatterns::select(const VyxTPItems<VyxPlaybackRenderI>& nodes) {
    if (nodes.empty()) return;
    for (VyxPlaybackRenderI* node : nodes)
        if (!isPatternType(node, VyxPattern::Main)) return;
    m_selection.copy(nodes);
    m_transition = VyxTransition::adaptive(true);
    m_walkIndex = 0;
    m_pending = m_running;
}

void VyxRenderSequencePatterns::init() {
    VyxPlaybackRenderI* main = firstChildOfType(VyxPattern::Main);
    const bool unchanged = m_selection.size() == 1 && m_selection.at(0) == main &&
                           m_transition.type == VyxTransition::Adaptive && m_transition.fadeMs == 0 &&
                           m_transition.shape == 0.5f;
    if (!unchanged) {
        m_selection.clear();
        if (main != nullptr) m_selection.add(main);
        m_transition = VyxTransition::adaptive(true);
        m_walkIndex = 0;
    }
    m_intro = firstChildOfType(VyxPattern::Intro);
    m_outro = firstChildOfType(VyxPattern::Outro);
    if (m_owner != nullptr) {
        // Through this registration the children's ends reach renderStateChanged(); deInit()
        // undoes both links.
        for (VyxPlaybackRenderI* child : m_owner->getChilds()) {
            child->setSequencerOwner(this);
            child->addListener(this);
        }
    }
    m_running = false;
    m_stopping = false;
}

void VyxRenderSequencePatterns::deInit() {
    if (m_owner != nullptr) {
        for (VyxPlaybackRenderI* child : m_owner->getChilds()) {
            child->removeListener(this);
            child->setSequencerOwner(nullptr);
        }
    }
    m_selection.clear();
    m_intro = nullptr;
    m_outro = nullptr;
    m_running = false;
    m_stopping = false;
}

// The list is emptied without resetting its nodes, as every child is prepared next. The selection
// and transition survive.
void VyxRenderSequencePatterns::prepare() {
    m_active.clear();
    if (m_owner != nullptr)
        for (VyxPlaybackRenderI* child : m_owner->getChilds()) child->prepare();
    m_running = false;
    m_stopping = false;
}

void VyxRenderSequencePatterns::resetLayers() {
    if (m_owner == nullptr) return;
    for (VyxPlaybackRenderI* layer : m_owner->getLayers()) layer->reset();
}

// The nodes are reset while m_active still lists them, before it is cleared. With m_pending off,
// update() does nothing until a new start or selection asks for it.
void VyxRenderSequencePatterns::reset() {
    for (VyxPlaybackRenderI* node : m_active) node->reset();
    m_active.clear();
    resetLayers();
    m_running = false;
    m_stopping = false;
    m_pending = false;
}

// A start that finds patterns in m_active arrives while they play or run out, so it resumes them
// instead of adding a second intro. m_running is set first: if continueAdaptive() finds the ending
// too far gone, the last pattern's end makes renderStateChanged() request a new start.
void VyxRenderSequencePatterns::start(uint64_t now, const VyxStartData& request) {
    m_running = true;
    m_stopping = false;
    if (request.instant)
        startInstant(now, request);
    else if (m_active.empty())
        startAdaptive(now, request);
    else
        continueAdaptive(now, request);
    // A walk selected before the start carries on block by block from here; without
    // this only its first pattern would ever play.
    if (m_selection.size() >= 2) m_pending = true;
}

void VyxRenderSequencePatterns::stop(uint64_t now, const VyxStopData& request) {
    if (request.instant)
        stopInstant(now, request);
    else
        stopAdaptive(now, request);
    // The patterns are still sounding here. m_stopping lets renderStateChanged() go on collecting
    // their ends although m_running is off.
    m_running = false;
    m_stopping = true;
}

uint64_t VyxRenderSequencePatterns::getStartAbs() {
    return m_active.empty() ? kVyxRenderUndefined : m_active.first()->getStartAbs();
}

uint64_t VyxRenderSequencePatterns::getStopAbs() {
    return m_active.empty() ? kVyxRenderUndefined : m_active.last()->getStopAbs();
}

// Unlike the other time getters, an empty list gives 0 here and not kVyxRenderUndefined.
uint64_t VyxRenderSequencePatterns::getSyncOutAbs() { return m_active.empty() ? 0 : m_active.last()->getSyncOutAbs(); }

uint64_t VyxRenderSequencePatterns::getSyncInAbs() {
    return m_active.empty() ? kVyxRenderUndefined : m_active.first()->getSyncInAbs();
}

// The module leads in with its intro; with a fast start, or without an intro, callers need to plan
// no lead.
uint64_t VyxRenderSequencePatterns::getSyncInLength(bool fast) {
    if (!fast && asPattern(m_intro) != nullptr) return m_intro->getSyncInLength(fast);
    return 0;
}

// Carries out a stored selection in two steps: start the module if nothing is active, then replace
// the main pattern that is playing. If the change cannot be made in this block, m_pending is set
// again at the end and the next call retries.
void VyxRenderSequencePatterns::update(uint64_t now) {
    if (!m_pending) return;
    m_pending = false;
    if (m_selection.empty() || !m_running) return;

    if (m_active.empty()) {
        VyxStartData request;
        VyxPlaybackRenderI* entry = selectionAtWalk();
        // Leaves the entry pattern room for its in-region: at now 1000 with a sync-in length of
        // 300, the sync point is 1300.
        request.syncInAbs = now + (entry != nullptr ? entry->getSyncInLength(false) : 0);
        startAdaptive(now, request);
    }

    if (m_running && !m_active.empty()) {
        VyxPlaybackRenderI* current = m_active.last();
        // A pattern that has not begun, or already has a stop, is left alone, so one changeover is
        // finished before another is planned.
        if (isPatternType(current, VyxPattern::Main) && current->getStartAbs() < now &&
            current->getStopAbs() == kVyxRenderUndefined) {
            VyxPlaybackRenderI* next = findNext();
            // In a walk the next pattern may still be fading from its last turn. It has a start
            // time until then, and the change waits until it is idle.
            if (next != nullptr && next != current && next->getStartAbs() == kVyxRenderUndefined) {
                if (m_transition.type == VyxTransition::Instant) {
                    // Both fades cover the same stretch: at now 1000 with a fade of 480, the old
                    // pattern ends at 1480 and the new one starts at 1000.
                    const uint64_t fade = m_transition.fadeSamples();
                    VyxStopData stop;
                    stop.stopAbs = now + fade;
                    stop.fadeOutLength = fade;
                    stop.fadeOutShape = m_transition.shape;
                    current->stop(now, stop);
                    VyxStartData start;
                    start.startAbs = now;
                    start.fadeInLength = fade;
                    start.fadeInShape = m_transition.shape;
                    next->start(now, start);
                } else {
                    VyxStopData stop;
                    // The old pattern has to be stopped first, because only then is its sync-out
                    // known. The lead asks it for an exit far enough ahead for the next pattern's
                    // in-region. With the exit at 1500 and a sync-in length of 300, the next
                    // pattern begins at 1200.
                    stop.leadLength = next->getSyncInLength(m_transition.fast);
                    current->stop(now, stop);
                    VyxStartData start;
                    start.syncInAbs = current->getSyncOutAbs();
                    start.fast = m_transition.fast;
                    next->start(now, start);
                }
                m_active.add(next);
            }
        }
    }

    // A walk stays pending for good, as there is always a further pattern; a single selection
    // stays pending until it is the last active one.
    if (m_selection.size() >= 2 || m_active.last() != selectionAtWalk()) m_pending = true;
}

// Places the intro, if there is one and the start is not fast, and then the main pattern at the
// intro's sync-out. The requested sync-in is kept only if both patterns can still reach it;
// otherwise the chain begins as early as possible. Without a selected main pattern nothing starts.
void VyxRenderSequencePatterns::startAdaptive(uint64_t now, const VyxStartData& request) {
    VyxPlaybackRenderI* main = selectionAtWalk();
    if (main == nullptr) return;
    uint64_t sync = request.syncInAbs;
    uint64_t start = kVyxRenderUndefined;
    VyxPlaybackRenderPattern* intro = request.fast ? nullptr : asPattern(m_intro);

    bool aligned = sync != kVyxRenderUndefined;
    // At now 1000 an intro with a sync-in length of 200 needs a sync point of at least 1200; 1100
    // would put its start in the past.
    if (aligned && intro != nullptr && sync < now + intro->getSyncInLength(false)) aligned = false;
    if (aligned) {
        const uint64_t introLength = intro != nullptr ? intro->getSyncLength() : 0;
        // The main pattern's own in-region must fit too, counted back from the point where the
        // intro hands over.
        if (sync + introLength < now + main->getSyncInLength(false)) aligned = false;
    }
    if (!aligned) {
        // Patterns still fading out hold the start back: with now 1000 and the last one ending at
        // 1480, the chain starts at 1480.
        const uint64_t previousStop = m_active.empty() ? 0 : m_active.last()->getStopAbs();
        start = std::max(now, previousStop);
        sync = kVyxRenderUndefined;
    }

    if (intro != nullptr) {
        VyxStartData introStart;
        introStart.startAbs = start;
        introStart.syncInAbs = sync;
        intro->start(now, introStart);
        // The intro leaves at its first out-region.
        VyxStopData introStop;
        introStop.leadLength = 1;
        intro->stop(now, introStop);
        m_active.add(intro);
        // The intro was stopped right after its start so that its sync-out is fixed and the main
        // pattern can be hung on it.
        sync = intro->getSyncOutAbs();
        start = kVyxRenderUndefined;
    }

    VyxStartData mainStart;
    mainStart.startAbs = start;
    mainStart.syncInAbs = sync;
    main->start(now, mainStart);
    m_active.add(main);
    startModuleLayers(now);
}

void VyxRenderSequencePatterns::startInstant(uint64_t now, const VyxStartData& request) {
    if (m_selection.empty()) return;
    // A missing or past start time becomes now.
    const uint64_t at = request.startAbs != kVyxRenderUndefined && request.startAbs > now ? request.startAbs : now;
    const int64_t fade = static_cast<int64_t>(request.fadeInLength);
    fadeOutAll(at, fade, request.fadeInShape, nullptr);

    VyxPlaybackRenderI* main = selectionAtWalk();
    // A fast start skips the intro and lets the main pattern fade in over the old ones; otherwise
    // startAdaptive() plays the intro too.
    if (request.fast && main != nullptr) {
        VyxStartData start;
        start.startAbs = at;
        start.fadeInLength = static_cast<uint64_t>(fade);
        start.fadeInShape = request.fadeInShape;
        start.instant = true;
        main->start(now, start);
        m_active.add(main);
        startModuleLayers(now);
        return;
    }
    VyxStartData start;
    start.startAbs = at;
    start.fast = request.fast;
    startAdaptive(now, start);
    startModuleLayers(now);
}

void VyxRenderSequencePatterns::fadeOutAll(uint64_t at, int64_t fade, float shape, VyxPlaybackRenderI* except) {
    // A fade of all bits set means "the default": a short fade that cannot click.
    const uint64_t length = fade < 0 ? 30 : static_cast<uint64_t>(fade);
    // Runs backwards because removeAt() shifts the entries behind it. Patterns that would begin
    // after the given time are dropped; those ending later than the fade are cut to it. With time
    // 1000 and length 480, one ending at 1300 keeps its own end.
    for (size_t i = m_active.size(); i-- > 0;) {
        VyxPlaybackRenderI* node = m_active.at(i);
        if (node == except) continue;
        if (node->getStartAbs() > at) {
            m_active.removeAt(i);
            node->reset();
        } else if (node->getStopAbs() > at + length) {
            VyxStopData stop;
            stop.stopAbs = at + length;
            stop.syncOutAbs = at;
            stop.fadeOutLength = length;
            stop.fadeOutShape = shape;
            stop.instant = true;
            node->stop(at, stop);
        }
    }
}

// Lets the current pattern leave at its next fitting exit and hangs an outro on that point. If it
// already has a stop, an earlier call has done this, and a second outro must not be added.
void VyxRenderSequencePatterns::stopAdaptive(uint64_t now, const VyxStopData& request) {
    VyxPlaybackRenderI* current = m_active.last();
    if (current == nullptr || current->getStopAbs() != kVyxRenderUndefined) return;

    uint64_t lead = request.leadLength;
    // The exit is fixed before the outro is chosen, so the lead has to suit the longest one:
    // sync-in lengths of 200 and 500 give a lead of 500.
    if (!request.fast && m_owner != nullptr) {
        for (VyxPlaybackRenderI* child : m_owner->getChilds())
            if (isPatternType(child, VyxPattern::Outro)) lead = std::max(lead, child->getSyncInLength(false));
    }
    VyxStopData stop;
    stop.leadLength = lead;
    current->stop(now, stop);
    const uint64_t syncOut = current->getSyncOutAbs();

    if (!request.fast) {
        VyxPlaybackRenderPattern* main = asPattern(current);
        VyxPlaybackRenderI* outro = findByGroup(VyxPattern::Outro, main != nullptr ? main->getOutGroup() : 0);
        if (outro != nullptr) {
            VyxStartData outroStart;
            outroStart.syncInAbs = syncOut;
            outro->start(now, outroStart);
            VyxStopData outroStop;
            outroStop.leadLength = 1;
            outro->stop(now, outroStop);
            m_active.add(outro);
        }
    }
    stopModuleLayers(now);
}

// Takes back an ending that has not become audible: the waiting outro is removed and the main
// pattern's stop is cancelled.
void VyxRenderSequencePatterns::continueAdaptive(uint64_t now, const VyxStartData& request) {
    if (m_selection.empty() || inFadeOut(now)) return;
    VyxPlaybackRenderI* last = m_active.last();
    if (isPatternType(last, VyxPattern::Outro)) {
        m_active.remove(last);
        last->reset();
        // With the outro gone nothing may be left to resume, so the module starts from the
        // beginning.
        if (m_active.empty()) {
            startAdaptive(now, request);
            return;
        }
    }
    last = m_active.last();
    if (isPatternType(last, VyxPattern::Main) && last->getStopAbs() != kVyxRenderUndefined) {
        // Its own start and sync-in: the pattern cancels its stop without moving.
        VyxStartData again;
        again.startAbs = last->getStartAbs();
        again.syncInAbs = last->getSyncInAbs();
        last->start(now, again);
        startModuleLayers(now);
    }
}

// Patterns that have not begun are dropped and reset. Playing ones get the stop unless they end
// sooner anyway: at now 1000 with a fade of 200, one ending at 1199 is left as it is.
void VyxRenderSequencePatterns::stopInstant(uint64_t now, const VyxStopData& request) {
    for (size_t i = m_active.size(); i-- > 0;) {
        VyxPlaybackRenderI* node = m_active.at(i);
        const uint64_t start = node->getStartAbs();
        if (start != kVyxRenderUndefined && start >= now) {
            m_active.removeAt(i);
            node->reset();
        } else if (start < now && node->getStopAbs() >= now + request.fadeOutLength) {
            node->stop(now, request);
        }
    }
    stopModuleLayers(now);
}

// Ends are handled here and not passed to the listeners while the sequencer runs or stops; other
// changes are passed on.
void VyxRenderSequencePatterns::renderStateChanged(VyxPlaybackRenderI* node, uint64_t now, VyxRenderState state) {
    if (state == VyxRenderState::Stopped && (m_running || m_stopping)) {
        m_active.remove(node);
        node->reset();
        if (m_active.empty()) {
            resetLayers();
            m_stopping = false;
            // Still running with nothing left means the music ran out, so the next update() starts
            // it again.
            m_pending = m_running;
        }
        return;
    }
    notifyStateChanged(node, state, now, false);
}

void VyxRenderSequencePatterns::startModuleLayers(uint64_t now) {
    for (VyxPlaybackRenderI* node : m_active) {
        if (isPatternType(node, VyxPattern::Main)) {
            startLayer(now, node);
            return;
        }
    }
}

// Layers take the main pattern's start and fade-in, so they enter together with it. The first
// layer stands for all, as they are started and stopped as a group.
void VyxRenderSequencePatterns::startLayer(uint64_t now, VyxPlaybackRenderI* main) {
    if (m_owner == nullptr || m_owner->getLayers().empty() || main == nullptr) return;
    VyxPlaybackRenderI* first = m_owner->getLayers().front();
    const uint64_t mainStart = main->getStartAbs();
    // Layers already sounding since before this main pattern play on across the change. If they
    // have a stop, they are started again.
    if (first->getStartAbs() < mainStart && first->getStopAbs() == kVyxRenderUndefined) return;
    VyxPlaybackRenderPattern* pattern = asPattern(main);
    VyxStartData start;
    start.startAbs = mainStart;
    if (pattern != nullptr) {
        start.fadeInLength = pattern->getStartData().fadeInLength;
        start.fadeInShape = pattern->getStartData().fadeInShape;
    }
    for (VyxPlaybackRenderI* layer : m_owner->getLayers()) layer->start(now, start);
}

// Takes the last main pattern in the list, the one the stop applies to; an outro behind it does
// not count. Without a main pattern the layers have nothing to follow and are reset.
void VyxRenderSequencePatterns::stopModuleLayers(uint64_t now) {
    VyxPlaybackRenderI* main = nullptr;
    for (VyxPlaybackRenderI* node : m_active)
        if (isPatternType(node, VyxPattern::Main)) main = node;
    if (main != nullptr)
        stopLayer(now, main);
    else
        resetLayers();
}

void VyxRenderSequencePatterns::stopLayer(uint64_t now, VyxPlaybackRenderI* main) {
    if (m_owner == nullptr || m_owner->getLayers().empty()) return;
    VyxPlaybackRenderI* first = m_owner->getLayers().front();
    // Layers that have not begun have nothing to fade, so they are reset at once.
    if (!(first->getStartAbs() < now)) {
        resetLayers();
        return;
    }
    VyxPlaybackRenderPattern* pattern = asPattern(main);
    VyxStopData stop;
    // The main pattern must have its stop before this runs, since the layers copy its end and
    // fade.
    stop.stopAbs = main->getStopAbs();
    if (pattern != nullptr) {
        stop.fadeOutLength = pattern->getStopData().fadeOutLength;
        stop.fadeOutShape = pattern->getStopData().fadeOutShape;
    }
    for (VyxPlaybackRenderI* layer : m_owner->getLayers()) layer->stop(now, stop);
}

}  // namespace Vyx::Cre
