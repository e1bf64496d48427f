/*
 * Turns the paths a script uses into nodes below m_node and changes what it finds there. Levels
 * and selections resolve the whole path to a node's render, while parameters and plug-ins split
 * off the last id and resolve the rest. Nodes are looked up afresh on each call, so nothing here
 * has to be refreshed when the tree changes. A path that leads nowhere changes nothing: levels and
 * single selections trace a warning, the others stay silent. Selections end at the sequencer that
 * owns the render, not at the render itself.
 */
#include "scripting/vyx_lua_render_adapter.h"

#include "dsp/vyx_play_plugin.h"
#include "dsp/vyx_render_parameter_group.h"
#include "foundation/vyx_log_defines.h"
#include "model/vyx_base.h"
#include "model/vyx_path_generator.h"
#include "parameters/vyx_active_parameter.h"
#include "render/vyx_playback.h"
#include "render/vyx_playback_render.h"
#include "render/vyx_render_sequencer.h"

namespace Vyx::Cre {

namespace {

// A missing node or model gives an empty id; the string is static so that the returned reference
// outlives the call.
const std::string& modelId(const VyxPlaybackI* node) {
    static const std::string none;
    if (node == nullptr) return none;
    const auto model = node->getModel();
    return model ? model->getId() : none;
}

// Splits "a.b.c" into the node path "a.b" and the last id "c".
void splitAddress(const std::string& address, std::string& nodePath, std::string& lastId) {
    lastId = VyxPathGenerator::getLastId(address);
    nodePath = VyxPathGenerator::removeLastId(address, lastId);
}

// Accepts a null node, so callers can pass the result of findPlayback() unchecked. The first
// parameter with the id wins.
std::shared_ptr<VyxActiveParameter> findParameter(VyxPlaybackI* node, const std::string& id) {
    if (node == nullptr) return nullptr;
    const auto parameters = node->getParameters();
    if (!parameters) return nullptr;
    for (const auto& parameter : *parameters)
        if (parameter && parameter->getId() == id) return parameter;
    return nullptr;
}

}  // namespace

// ---- path resolution ----

VyxPlaybackI* VyxLuaRenderAdapter::findPlayback(const std::string& path) const {
    if (m_node == nullptr) return nullptr;
    if (path.empty() || path == modelId(m_node)) return m_node;
    if (path.find('.') != std::string::npos) {
        // The search starts at the children with an empty prefix. With own node "root", child "a"
        // and grandchild "b", the path is "a.b"; "root.a.b" would need a child that is itself
        // called "root".
        for (size_t i = 0; i < m_node->count(); ++i)
            if (VyxPlaybackI* found = findPlaybackByPath(m_node->at(i), std::string(), path)) return found;
        return nullptr;
    }
    return findPlaybackById(m_node, path);
}

// Tests a node before its children and finishes one child's subtree before the next child. When an
// id occurs twice, a match deep under the first child therefore beats the second child itself.
VyxPlaybackI* VyxLuaRenderAdapter::findPlaybackById(VyxPlaybackI* node, const std::string& id) {
    if (node == nullptr) return nullptr;
    if (modelId(node) == id) return node;
    for (size_t i = 0; i < node->count(); ++i)
        if (VyxPlaybackI* found = findPlaybackById(node->at(i), id)) return found;
    return nullptr;
}

// Grows the dotted path on the way down and compares it whole at each node: for "a.b", child "a"
// fails as "a", then its child "b" matches as "a.b". A differing prefix does not end the descent,
// so a miss visits the whole subtree.
VyxPlaybackI* VyxLuaRenderAdapter::findPlaybackByPath(VyxPlaybackI* node, const std::string& prefix,
                                                      const std::string& path) {
    if (node == nullptr) return nullptr;
    const std::string candidate = prefix.empty() ? modelId(node) : prefix + "." + modelId(node);
    if (candidate == path) return node;
    for (size_t i = 0; i < node->count(); ++i)
        if (VyxPlaybackI* found = findPlaybackByPath(node->at(i), candidate, path)) return found;
    return nullptr;
}

// A missing node and a node without a render get the same warning and the same null, on which
// callers simply stop.
VyxPlaybackRenderI* VyxLuaRenderAdapter::findRenderOrWarn(const std::string& path) const {
    VyxPlaybackI* node = findPlayback(path);
    VyxPlaybackRenderI* render = node != nullptr ? node->getRender() : nullptr;
    if (render == nullptr)
        VYX_LUAclient->traces(VyxSeverity::Warning, "Lua Render Adapter render:" + path + "not found!");
    return render;
}

// ---- parameters ----

void VyxLuaRenderAdapter::setParameter(const std::string& path, float value) {
    std::string nodePath, id;
    splitAddress(path, nodePath, id);
    if (auto parameter = findParameter(findPlayback(nodePath), id)) parameter->setValue(value);
}

// An address that is not found reads as 0, which the caller cannot tell from a parameter whose
// value is 0.
float VyxLuaRenderAdapter::getParameter(const std::string& path) {
    std::string nodePath, id;
    splitAddress(path, nodePath, id);
    auto parameter = findParameter(findPlayback(nodePath), id);
    return parameter ? parameter->getValue() : 0.0f;
}

// ---- levels ----

void VyxLuaRenderAdapter::setVolume(const std::string& path, float volume, int fadeMs) {
    // The render takes the fade as 16 bits, so values from 0 to 65535 arrive unchanged.
    if (VyxPlaybackRenderI* render = findRenderOrWarn(path)) render->setVolume(volume, static_cast<uint16_t>(fadeMs));
}

void VyxLuaRenderAdapter::setPan(const std::string& path, float pan, int fadeMs) {
    if (VyxPlaybackRenderI* render = findRenderOrWarn(path)) render->setPan(pan, static_cast<uint16_t>(fadeMs));
}

void VyxLuaRenderAdapter::setWidth(const std::string& path, float width, int fadeMs) {
    if (VyxPlaybackRenderI* render = findRenderOrWarn(path)) render->setWidth(width, static_cast<uint16_t>(fadeMs));
}

// ---- plug-ins ----

void VyxLuaRenderAdapter::setPlugin(const std::string& path, uint8_t index, float value, bool normalised) {
    // For "a.verb" the node is "a" and "verb" is compared with the ids of the plug-in definitions.
    std::string nodePath, pluginId;
    splitAddress(path, nodePath, pluginId);
    VyxPlaybackI* node = findPlayback(nodePath);
    VyxPlaybackRenderI* render = node != nullptr ? node->getRender() : nullptr;
    if (render == nullptr) return;
    const auto plugins = render->getPlayPlugins();
    if (!plugins) return;
    // Every plug-in of that id is set, not only the first.
    for (const auto& plugin : plugins->getPlugins()) {
        if (!plugin || !plugin->getDefinition() || plugin->getDefinition()->getId() != pluginId) continue;
        VyxRenderI* stage = plugin->getRender();
        // A plug-in lacking a render, a layout or the parameter is passed over with continue, so
        // later ones with the same id are still set.
        if (stage == nullptr) continue;
        VyxRenderParameterGroupI* layout = stage->getParameterLayout();
        if (layout == nullptr) continue;
        // The index is matched as the parameter's id, not as its position in the layout.
        VyxRenderParameterI* parameter = layout->findById(index);
        if (parameter == nullptr) continue;
        if (normalised) {
            parameter->setNormalized(value);
        } else {
            parameter->setValue(value);
        }
    }
}

void VyxLuaRenderAdapter::setPluginParameter(const std::string& path, uint8_t index, float value, int) {
    setPlugin(path, index, value, true);
}

void VyxLuaRenderAdapter::setPluginParameterValue(const std::string& path, uint8_t index, float value, int) {
    setPlugin(path, index, value, false);
}

// ---- selection ----

void VyxLuaRenderAdapter::select(const std::string& path, int32_t type, uint32_t fadeMs, bool fast) {
    VyxPlaybackRenderI* render = findRenderOrWarn(path);
    if (render == nullptr) return;
    VyxRenderSequencerI* sequencer = render->getSequencerOwner();
    if (sequencer == nullptr) return;
    // Only one of the two settings counts: an instant transition takes the fade and ignores fast,
    // while any other type becomes adaptive and ignores the fade. Callers fill the setting that
    // does not count with 0 or true.
    VyxTransition transition =
        type == VyxTransition::Instant ? VyxTransition::instant(fadeMs) : VyxTransition::adaptive(fast);
    sequencer->select(true, render, transition);
}

void VyxLuaRenderAdapter::selectModuleAdaptive(const std::string& path, bool fast) {
    select(path, VyxTransition::Adaptive, 0, fast);
}

void VyxLuaRenderAdapter::selectModuleInstant(const std::string& path, uint16_t fadeMs) {
    select(path, VyxTransition::Instant, fadeMs, true);
}

void VyxLuaRenderAdapter::selectPatternAdaptive(const std::string& path) {
    // Unlike a module's, a pattern's adaptive selection offers the script no choice of fast, so it
    // is fixed to true.
    select(path, VyxTransition::Adaptive, 0, true);
}

void VyxLuaRenderAdapter::selectPatternInstant(const std::string& path, uint16_t fadeMs) {
    select(path, VyxTransition::Instant, fadeMs, true);
}

// Collects the renders first and hands them over in one piece, so a walk is either selected as a
// whole or not at all.
void VyxLuaRenderAdapter::selectPatternWalkAdaptive(const std::string& path, const std::vector<std::string>& ids) {
    VyxTPItems<VyxPlaybackRenderI> walk;
    bool cancelled = false;
    for (const auto& id : ids) {
        std::string nodePath;
        // Path "a" with ids "x" and "" gives "a.x" and "a". If both are empty, the path stays
        // empty and findPlayback() returns the own node.
        if (path.empty()) {
            nodePath = id;
        } else if (id.empty()) {
            nodePath = path;
        } else {
            nodePath = path + "." + id;
        }
        VyxPlaybackI* node = findPlayback(nodePath);
        // An unknown id only drops out, so "x", "gone", "y" walks x and y; a node that exists
        // without a render cancels the whole walk.
        if (node == nullptr) continue;
        if (node->getRender() == nullptr) {
            cancelled = true;
            continue;
        }
        walk.add(node->getRender());
    }
    // The empty test also covers a call without ids and has to come before first() is used.
    if (cancelled || walk.empty()) return;
    VyxRenderSequencerI* owner = walk.first()->getSequencerOwner();
    if (owner == nullptr) return;
    // The walk goes to a single sequencer, so one render with a different owner rejects all of it.
    for (VyxPlaybackRenderI* render : walk)
        if (render->getSequencerOwner() != owner) return;
    owner->select(walk);
}

}  // namespace Vyx::Cre
