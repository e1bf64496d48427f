/*
 * Attaches render nodes to a stack and registers them with the priority processor and the master
 * sequencer. Installing links the child first and then walks its subtree; removal walks first and
 * unlinks last. The priority processor updates the nodes, while the control's own update() drives
 * the sequencers, whose events come back through stateChanged() and selectionChanged() and go to
 * the listener recorded for the node. Processor entries and listener records are plain pointers
 * that own nothing, so both must be removed before the objects behind them are destroyed.
 */
#include "render/vyx_render_control.h"

#include <algorithm>

#include "dsp/vyx_smooth_abs_value.h"
#include "model/vyx_base.h"
#include "render/vyx_render_processor_root.h"
#include "render/vyx_top_render.h"

namespace Vyx::Cre {

namespace {

// The top render reads its processor root under its own render lock.
VyxRenderProcessorI* processorRootOf(VyxTopRender* topRender) {
    return topRender != nullptr ? topRender->getProcessorRoot() : nullptr;
}

}  // namespace

VyxStartData vyxUndefinedStartData() {
    VyxStartData data;
    data.fadeInLength = kVyxRenderUndefined;
    return data;
}

VyxStopData vyxUndefinedStopData() {
    VyxStopData data;
    data.fadeOutLength = kVyxRenderUndefined;
    return data;
}

// ---- Priority processor ----

VyxPriorityProcessor::VyxPriorityProcessor(VyxRenderProcessorI* root) : m_root(root) {
    // Room for 256 entries up front, so that installs made under the render lock do not reallocate
    // the vector until that is used up.
    m_entries.reserve(256);
    if (m_root != nullptr) m_root->apply(this);
}

VyxPriorityProcessor::~VyxPriorityProcessor() {
    if (m_root != nullptr) m_root->unapply(this);
    m_entries.clear();
}

void VyxPriorityProcessor::install(int32_t priority, VyxRenderProcessorableI* processable) {
    if (processable == nullptr) return;
    // Installing the same pair again moves its entry behind its equals. The same processable under
    // another priority gets a further entry.
    auto same = std::find(m_entries.begin(), m_entries.end(), std::make_pair(priority, processable));
    if (same != m_entries.end()) m_entries.erase(same);
    // Inserting before the first lower priority keeps equals in install order: into 5, 3, 3, 1 a
    // new 3 goes just before the 1.
    auto lower = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first < priority; });
    m_entries.insert(lower, {priority, processable});
}

void VyxPriorityProcessor::uninstall(VyxRenderProcessorableI* processable) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.second == processable; });
    if (it != m_entries.end()) m_entries.erase(it);
}

void VyxPriorityProcessor::update(uint64_t sampleTime, int frames) {
    // An update must not install or uninstall on this processor, since changing the vector would
    // invalidate the running loop.
    for (const auto& entry : m_entries) entry.second->update(sampleTime, frames);
}

// ---- Iteration ----

void VyxPlaybackRenderIterator::iterate(VyxPlaybackRenderI* node) {
    // iterate() never clears m_stop, so once execute() sets it, the outer levels of the recursion
    // also end without visiting further nodes.
    if (node == nullptr || m_stop) return;
    if (m_preOrder) execute(node);
    for (VyxPlaybackRenderI* child : node->getChilds()) {
        if (m_stop) return;
        iterate(child);
    }
    if (!m_preOrder && !m_stop) execute(node);
}

void VyxPlaybackRenderInstaller::execute(VyxPlaybackRenderI* node) {
    // A node without a parent is passed over, though its children are still walked. The top child
    // therefore has to be attached during the walk, which fixes the order of steps in
    // VyxPlaybackRenderControl::install().
    if (node->getParent() == nullptr) return;
    if (m_install) {
        const auto model = node->getModel();
        // The model's type value serves as the priority, so nodes with higher type values are
        // updated earlier in the block. A node without a model gets 0.
        const int32_t priority = model ? static_cast<int32_t>(model->getType()) : 0;
        m_processor.install(priority, node->getProcessable());
    } else {
        m_processor.uninstall(node->getProcessable());
    }
    m_master.install(node, m_install);
}

// ---- Control ----

VyxPlaybackRenderControl::VyxPlaybackRenderControl(VyxTopRender* topRender, bool linked)
    : m_priorityProcessor(processorRootOf(topRender)),
      m_master(linked),
      m_root(std::make_unique<VyxPlaybackRenderRootV2>(topRender)),
      m_topRender(topRender) {
    m_root->init();
    m_listeners.reserve(64);
    if (VyxRenderProcessorI* root = processorRootOf(topRender)) root->apply(this);
    if (topRender != nullptr) m_blockSize = topRender->getInternalBlockSize();
}

VyxPlaybackRenderControl::~VyxPlaybackRenderControl() {
    // Unregistered first, so that block updates no longer drive the sequencers while the listeners
    // and the render root are taken down.
    if (VyxRenderProcessorI* root = processorRootOf(m_topRender)) root->unapply(this);
    m_listeners.clear();
    m_root->deInit();
    m_root.reset();
}

void VyxPlaybackRenderControl::addListener(VyxPlaybackRenderI* render, VyxRenderStatusListenerI* listener) {
    if (render == nullptr || listener == nullptr) return;
    m_listeners.emplace_back(render, listener);
    // The control subscribes itself, not the listener, and finds the listener by node when an
    // event arrives. If the master has no sequencer for the node, the record is kept but this call
    // subscribes to nothing.
    if (VyxRenderSequencerI* sequencer = m_master.findSequencer(render)) sequencer->addListener(this);
}

void VyxPlaybackRenderControl::removeListener(VyxPlaybackRenderI* render, VyxRenderStatusListenerI*) {
    if (render == nullptr) return;
    auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [&](const auto& e) { return e.first == render; });
    if (it != m_listeners.end()) m_listeners.erase(it);
}

void VyxPlaybackRenderControl::install(bool install, VyxPlaybackRenderI* parent, VyxPlaybackRenderI* child) {
    if (install) {
        if (parent == nullptr && child != nullptr) {
            // A child given no parent goes under the stack's own root. add() makes the tree link
            // that the walk relies on, connect() the audio link into the mix.
            m_root->add(child);
            m_root->getConnection()->connect(child->getConnection());
        } else if (parent != nullptr && child != nullptr && parent->getModel() && child->getModel()) {
            parent->add(child);
            parent->getConnection()->connect(child->getConnection());
        }
        VyxPlaybackRenderInstaller installer(true, m_priorityProcessor, m_master);
        installer.iterate(child);
        // Called once, on the top node of the new subtree, after it has been linked and
        // registered.
        if (child != nullptr) child->prepareToPlay(m_sampleRate, m_blockSize);
        return;
    }

    // Nodes are uninstalled while still attached.
    VyxPlaybackRenderInstaller installer(false, m_priorityProcessor, m_master);
    installer.iterate(child);
    if (child == nullptr) return;
    if (parent == nullptr) {
        child->setParent(nullptr);
        m_root->remove(child);
        m_root->getConnection()->disconnect(child->getConnection());
    } else {
        parent->remove(child);
        parent->getConnection()->disconnect(child->getConnection());
    }
}

void VyxPlaybackRenderControl::select(VyxPlaybackRenderI* render, bool selected, const VyxTransition& transition) {
    if (render == nullptr) return;
    if (VyxRenderSequencerI* sequencer = m_master.findSequencer(render))
        sequencer->select(selected, render, transition);
}

void VyxPlaybackRenderControl::setVolume(VyxPlaybackRenderI* render, float volume, uint16_t fadeMs) {
    if (render != nullptr) render->setVolume(volume, fadeMs);
}

void VyxPlaybackRenderControl::setVolume(VyxPlaybackRenderI* render, int layerIndex, float volume, uint16_t fadeMs) {
    if (render == nullptr) return;
    if (auto layer = render->getLayer(layerIndex)) {
        // The layer change is placed at the top render's current sample time, or at 0 when there
        // is no top render.
        const uint64_t now = m_topRender != nullptr ? m_topRender->getSampleTime() : 0;
        layer->setValueAt(now, volume, fadeMs);
    }
}

void VyxPlaybackRenderControl::setPan(VyxPlaybackRenderI* render, float pan, uint16_t fadeMs) {
    if (render != nullptr) render->setPan(pan, fadeMs);
}

void VyxPlaybackRenderControl::setWidth(VyxPlaybackRenderI* render, float width, uint16_t fadeMs) {
    if (render != nullptr) render->setWidth(width, fadeMs);
}

VyxStartData VyxPlaybackRenderControl::getStartData() { return vyxUndefinedStartData(); }

VyxStopData VyxPlaybackRenderControl::getStopData() { return vyxUndefinedStopData(); }

void VyxPlaybackRenderControl::update(uint64_t sampleTime, int) {
    // Sequencers run in index order, all with the same sample time.
    for (int i = 0; i < VyxRenderSequencerMaster::kSequencerCount; ++i) m_master.getSequencer(i)->update(sampleTime);
}

VyxPlaybackRenderControlI::VyxRenderStatusListenerI* VyxPlaybackRenderControl::findListener(
    VyxPlaybackRenderI* render) const {
    // The first record of a node wins, in the order the listeners were added.
    for (const auto& [node, listener] : m_listeners)
        if (node == render) return listener;
    return nullptr;
}

void VyxPlaybackRenderControl::stateChanged(VyxRenderSequencerI*, VyxPlaybackRenderI* render, VyxRenderState state,
                                            bool flag) {
    if (render == nullptr) return;
    // Events for a node with no recorded listener are dropped.
    if (VyxRenderStatusListenerI* listener = findListener(render)) listener->renderStateChanged(render, flag, state);
}

void VyxPlaybackRenderControl::selectionChanged(VyxRenderSequencerI*, VyxPlaybackRenderI* render, bool selected) {
    if (render == nullptr) return;
    if (VyxRenderStatusListenerI* listener = findListener(render)) listener->renderSelectionChanged(render, selected);
}

}  // namespace Vyx::Cre
