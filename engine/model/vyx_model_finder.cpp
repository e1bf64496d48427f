/*
 * Resolves a dotted plug-in path by splitting it into a member stack and walking the child tree
 * depth first, matching one id per level. The last segment names no object but a plug-in
 * definition, looked up in the list of the object reached. Each search refills the stack, so two
 * searches must not overlap on one finder.
 */
#include "model/vyx_model_finder.h"

#include <sstream>

#include "model/vyx_model.h"

namespace Vyx::Cre {

std::shared_ptr<VyxPlugin> VyxModelFinder::findPlugin(const VyxBasePtr& object, const std::string& pluginPath) {
    if (!object) return {};
    buildStack(object->getId() + "." + pluginPath);
    return findPluginFromStackExact(object, 0);
}

void VyxModelFinder::buildStack(const std::string& text) {
    m_stack.clear();
    std::istringstream stream(text);
    std::string segment;
    while (std::getline(stream, segment, '.')) m_stack.push_back(segment);
}

std::shared_ptr<VyxPlugin> VyxModelFinder::findPluginFromStackExact(const VyxBasePtr& object, size_t index) const {
    if (!object) return {};
    // Two segments left means this object and its definition id. Path "p1.fx" below object "m"
    // gives the stack m, p1, fx; at index 1, 1 + 2 equals 3, so the list of p1 is searched for fx.
    if (index + 2 == m_stack.size()) {
        if (object->getId() == m_stack[index]) return findPluginById(object, m_stack[index + 1]);
        return {};
    }
    if (index < m_stack.size() && object->getId() == m_stack[index]) {
        for (const VyxBasePtr& child : *object) {
            // A miss moves on to the next sibling, so a repeated id does not end the search early.
            if (auto plugin = findPluginFromStackExact(child, index + 1)) return plugin;
        }
    }
    return {};
}

std::shared_ptr<VyxPlugin> VyxModelFinder::findPluginById(const VyxBasePtr& object, const std::string& pluginId) const {
    if (!object) return {};
    std::shared_ptr<VyxPlugins> plugins;
    switch (object->getType()) {
        case VyxBase::Type::Project: plugins = std::static_pointer_cast<VyxProject>(object)->getPlugins(); break;
        case VyxBase::Type::Page: plugins = std::static_pointer_cast<VyxPage>(object)->getPlugins(); break;
        case VyxBase::Type::Module: plugins = std::static_pointer_cast<VyxModule>(object)->getPlugins(); break;
        case VyxBase::Type::Pattern: plugins = std::static_pointer_cast<VyxPattern>(object)->getPlugins(); break;
        default: return {};
    }
    if (!plugins) return {};
    for (const auto& plugin : *plugins) {
        if (plugin && plugin->getId() == pluginId) return plugin;
    }
    return {};
}

}  // namespace Vyx::Cre
