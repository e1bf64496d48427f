#pragma once

// Finds plug-in definitions by dotted paths below an object. Keeps its path stack
// in the object: each user has its own finder.

#include <memory>
#include <string>
#include <vector>

#include "model/vyx_base.h"
#include "model/vyx_plugin.h"

namespace Vyx::Cre {

class VyxModelFinder {
public:
    // The path is the descendant ids below the object followed by a definition id,
    // joined by ".".
    std::shared_ptr<VyxPlugin> findPlugin(const VyxBasePtr& object, const std::string& pluginPath);
    void buildStack(const std::string& text);
    std::shared_ptr<VyxPlugin> findPluginFromStackExact(const VyxBasePtr& object, size_t index) const;
    std::shared_ptr<VyxPlugin> findPluginById(const VyxBasePtr& object, const std::string& pluginId) const;

    const std::vector<std::string>& getStack() const { return m_stack; }

private:
    std::vector<std::string> m_stack;
};

}  // namespace Vyx::Cre
