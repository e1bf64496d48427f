/*
 * Links control-side nodes into a tree and mirrors that tree onto the render nodes. add() and
 * remove() touch the control side alone; init() then walks the children and joins their render
 * nodes, so children and parameters have to be in place before it runs. Volume, pan and width are
 * not stored here but handed to the shared control together with the node they are meant for.
 */
#include "control/vyx_playback_base.h"

#include <algorithm>

#include "control/vyx_playback_iterator.h"
#include "model/vyx_model.h"
#include "parameters/vyx_active_parameter.h"
#include "render/vyx_playback_render.h"

namespace Vyx::Cre {

VyxPlaybackBase::VyxPlaybackBase(std::shared_ptr<VyxBase> model, VyxPlaybackControlI& control,
                                 VyxPlaybackRenderI* render)
    : m_model(std::move(model)), m_control(control), m_render(render) {}

// Parameters and the render node go first, while the children and this node's model reference
// still exist. Deleting the children takes the rest of the subtree along; a child taken out with
// remove() beforehand is not touched.
VyxPlaybackBase::~VyxPlaybackBase() {
    m_parameters.reset();
    delete m_render;
    m_render = nullptr;
    for (VyxPlaybackI* child : m_childs) delete child;
    m_childs.clear();
    m_model.reset();
    VyxScopedLock lock(m_lock);
    m_listeners.clear();
}

void VyxPlaybackBase::addListener(VyxPlaybackStatus* listener) {
    if (listener == nullptr) return;
    VyxScopedLock lock(m_lock);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void VyxPlaybackBase::removeListener(VyxPlaybackStatus* listener) {
    if (listener == nullptr) return;
    VyxScopedLock lock(m_lock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void VyxPlaybackBase::add(VyxPlaybackI* child) {
    if (child == nullptr) return;
    // A second entry for the same child would make the destructor delete it twice.
    if (std::find(m_childs.begin(), m_childs.end(), child) != m_childs.end()) return;
    m_childs.push_back(child);
    child->setParent(this);
}

// Ownership returns to the caller, who has to delete the child or add it elsewhere. A node that is
// not a direct child keeps its parent.
void VyxPlaybackBase::remove(VyxPlaybackI* child) {
    if (child == nullptr) return;
    auto it = std::find(m_childs.begin(), m_childs.end(), child);
    if (it == m_childs.end()) return;
    m_childs.erase(it);
    child->setParent(nullptr);
}

VyxPlaybackI* VyxPlaybackBase::findChild(const std::shared_ptr<VyxBase>& model) const {
    for (VyxPlaybackI* child : m_childs)
        if (child->getModel() == model) return child;
    return nullptr;
}

// Tests this node first, then searches the children depth-first in list order; the first match
// wins. findChild() looks one level down and no further.
VyxPlaybackI* VyxPlaybackBase::findPlayback(const std::shared_ptr<VyxBase>& model) {
    if (m_model == model) return this;
    for (VyxPlaybackI* child : m_childs)
        if (VyxPlaybackI* found = child->findPlayback(model)) return found;
    return nullptr;
}

VyxPlaybackI* VyxPlaybackBase::findPlayback(const VyxPlaybackI* node) {
    if (node == this) return this;
    for (VyxPlaybackI* child : m_childs)
        if (VyxPlaybackI* found = child->findPlayback(node)) return found;
    return nullptr;
}

// A repeated call with the same value stops at this node. Switching on, the children are prepared
// before this node is marked; switching off, the mark is cleared before the children are told.
void VyxPlaybackBase::prepare(VyxPlaybackI*, bool on) {
    if (on && !m_state.prepared) {
        for (VyxPlaybackI* child : m_childs) child->prepare(this, true);
        m_state.prepared = true;
    } else if (!on && m_state.prepared) {
        m_state.prepared = false;
        for (VyxPlaybackI* child : m_childs) child->prepare(this, false);
    }
}

void VyxPlaybackBase::select(bool selected, const VyxTransition& transition) {
    // An unprepared node ignores the call, and asking for the current state again keeps the
    // transition stored when that state was set.
    if (!m_state.prepared || selected == m_state.selected) return;
    m_state.selected = selected;
    m_state.transition = transition;
}

std::shared_ptr<VyxPlayPlugins> VyxPlaybackBase::getPlugins() const {
    return m_render != nullptr ? m_render->getPlayPlugins() : nullptr;
}

int32_t VyxPlaybackBase::getLayerCount() const {
    // The walker visits nodes without changing them.
    VyxPlaybackLayerCount count;
    count.iterate(const_cast<VyxPlaybackBase*>(this));
    return static_cast<int32_t>(count.getCount());
}

void VyxPlaybackBase::setVolume(float volume, uint16_t fadeMs) {
    if (m_render != nullptr) m_control.setVolume(this, volume, fadeMs);
}

void VyxPlaybackBase::setPan(float pan, uint16_t fadeMs) {
    if (m_render != nullptr) m_control.setPan(this, pan, fadeMs);
}

void VyxPlaybackBase::setWidth(float width, uint16_t fadeMs) {
    if (m_render != nullptr) m_control.setWidth(this, width, fadeMs);
}

void VyxPlaybackBase::setLayerVolume(int32_t layer, float volume, uint16_t fadeMs) {
    if (m_render != nullptr) m_control.setVolume(this, layer, volume, fadeMs);
}

void VyxPlaybackBase::registerLayers() {
    if (m_render == nullptr || !m_model) return;
    // A module adds its own layers under index 0, looking for their nodes in its own subtree. A
    // layer pattern without a node, for example because its build failed, is skipped.
    if (m_model->getType() == VyxBase::Type::Module) {
        auto module = std::static_pointer_cast<VyxModule>(m_model);
        for (const auto& pattern : module->getModuleLayers()) {
            VyxPlaybackI* node = findPlayback(std::static_pointer_cast<VyxBase>(pattern));
            if (node == nullptr || node->getRender() == nullptr) continue;
            m_render->addLayer(node->getRender());
            node->getRender()->setLayerIndex(0);
        }
    } else if (m_model->getType() == VyxBase::Type::Pattern && m_parent != nullptr) {
        auto parentModel = m_parent->getModel();
        if (!parentModel || parentModel->getType() != VyxBase::Type::Module) return;
        auto module = std::static_pointer_cast<VyxModule>(parentModel);
        for (const auto& [index, pattern] : module->getAllLayers(std::static_pointer_cast<VyxPattern>(m_model))) {
            // The mapped patterns sit below the same module, so the search starts at the parent.
            // If the map gives 1 for B and 2 for C, this pattern's render node receives both, and
            // they get the layer indices 1 and 2.
            VyxPlaybackI* node = m_parent->findPlayback(std::static_pointer_cast<VyxBase>(pattern));
            if (node == nullptr || node->getRender() == nullptr) continue;
            m_render->addLayer(node->getRender());
            node->getRender()->setLayerIndex(index);
        }
    }
}

void VyxPlaybackBase::init() {
    for (VyxPlaybackI* child : m_childs) {
        VyxPlaybackRenderI* childRender = child->getRender();
        if (m_render == nullptr || childRender == nullptr) continue;
        m_render->add(childRender);
        if (m_render->getConnection() != nullptr) m_render->getConnection()->connect(childRender->getConnection());
    }
    registerLayers();
    if (m_parameters) m_parameters->init();
    if (m_render != nullptr) m_render->init();
    // Children come last: a module has by then set index 0 on its layers, and a pattern's own
    // init() sets the mapped index afterwards.
    for (VyxPlaybackI* child : m_childs) child->init();
}

void VyxPlaybackBase::deInit() {
    // A node without a parent keeps its render links to its children.
    if (m_parent != nullptr && m_render != nullptr) {
        for (VyxPlaybackI* child : m_childs) {
            VyxPlaybackRenderI* childRender = child->getRender();
            if (childRender == nullptr) continue;
            m_render->remove(childRender);
            if (m_render->getConnection() != nullptr)
                m_render->getConnection()->disconnect(childRender->getConnection());
        }
    }
    // The reverse of init(): the children are taken down before this node's own render node.
    for (VyxPlaybackI* child : m_childs) child->deInit();
    if (m_render != nullptr) m_render->deInit();
}

}  // namespace Vyx::Cre
