/*
 * Runs engine loads against one playback stack, which is looked up by name when a load runs and
 * not when the strategy is built, so a missing stack surfaces from the load. One strategy reduces
 * the page locations to distinct paths and loads them in turn; the other hands the list over
 * whole.
 */
#include "soundboard/load_asset_strategy.h"

#include <algorithm>
#include <stdexcept>

#include "bridge/vyx_engine.h"
#include "services/logger.h"

namespace lw {

VyxPlaybackStackPtr requirePlaybackStack(const std::string& name) {
    VyxPlaybackStackPtr stack = VyxEngine::instance().playbackStackFactory.get(name);
    if (!stack) {
        throw std::runtime_error(name + "playbackStack == null");
    }
    return stack;
}

Task<std::vector<std::shared_ptr<VyxProject>>> LoadProject::load(std::vector<VyxPageLocation> locations) {
    VyxPlaybackStackPtr stack = requirePlaybackStack(m_stackName);
    std::vector<std::string> paths;
    for (const VyxPageLocation& location : locations) {
        // The linear search keeps first-seen order: paths a, b, a give two loads, a and then b.
        if (std::find(paths.begin(), paths.end(), location.path) == paths.end()) {
            paths.push_back(location.path);
        }
    }
    std::vector<std::shared_ptr<VyxProject>> projects;
    for (const std::string& path : paths) {
        Logger::instance().atClass("LoadProject").log("load: " + path);
        projects.push_back(co_await stack->loadProject(path));
    }
    co_return projects;
}

Task<std::vector<std::shared_ptr<VyxPage>>> LoadPages::load(std::vector<VyxPageLocation> locations) {
    VyxPlaybackStackPtr stack = requirePlaybackStack(m_stackName);
    co_return co_await stack->loadPages(std::move(locations));
}

}  // namespace lw
