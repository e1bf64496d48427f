/*
 * Sets volume, pan and plug-in parameters by looking up a text key in one of two maps, one holding
 * playbacks, the other their plug-ins. Registration computes the keys from the model ids, and
 * unregistering computes them again, so the ids from the project down must stay the same in
 * between or the entries are not found. The playback map holds bare pointers, while the plug-in
 * map shares ownership and keeps a plug-in alive until its entry is erased.
 */
#include "control/vyx_play_manager.h"

#include "dsp/vyx_play_plugin.h"
#include "dsp/vyx_render_parameter_group.h"
#include "foundation/vyx_log_defines.h"
#include "model/vyx_base.h"
#include "model/vyx_path_generator.h"
#include "render/vyx_playback.h"

namespace Vyx::Cre {

namespace {

std::string pluginId(const std::shared_ptr<VyxPlayPlugin>& plugin) {
    return plugin && plugin->getDefinition() ? plugin->getDefinition()->getId() : std::string();
}

}  // namespace

std::string VyxPlayManager::buildPath(const VyxPlaybackI* playback) {
    if (playback == nullptr) return {};
    auto model = playback->getModel();
    if (!model || model->getType() == VyxBase::Type::Model) return {};
    std::string path;
    VyxPathGenerator::buildCombinedId(VyxBase::Type::Project, model, path);
    return path;
}

// With "song.intro" and "eq" the key is "song.intro.eq". An empty part adds no dot, so a plug-in
// without a definition, whose id is empty, is filed under the playback's own path.
std::string VyxPlayManager::buildPluginPath(const std::string& playbackPath, const std::string& pluginId) {
    if (playbackPath.empty()) return pluginId;
    if (pluginId.empty()) return playbackPath;
    return playbackPath + "." + pluginId;
}

void VyxPlayManager::registerPlayback(VyxPlaybackI* playback) {
    if (playback == nullptr || !playback->getModel()) return;
    const std::string path = buildPath(playback);
    m_playbacks.emplace(path, playback);
    if (auto plugins = playback->getPlugins())
        for (const auto& plugin : plugins->getPlugins())
            m_plugins.emplace(buildPluginPath(path, pluginId(plugin)), plugin);
}

void VyxPlayManager::unRegisterPlayback(const VyxPlaybackI* playback) {
    if (playback == nullptr || !playback->getModel()) return;
    const std::string path = buildPath(playback);
    auto found = m_playbacks.find(path);
    if (found == m_playbacks.end()) return;
    // Copied out before the erase, which invalidates the iterator; the plug-in keys are then
    // rebuilt from the playback that was stored under the path.
    VyxPlaybackI* stored = found->second;
    m_playbacks.erase(found);
    if (auto plugins = stored->getPlugins())
        for (const auto& plugin : plugins->getPlugins()) m_plugins.erase(buildPluginPath(path, pluginId(plugin)));
}

void VyxPlayManager::setVolume(const std::string& path, float volume, uint16_t fadeMs) {
    if (VyxPlaybackI* playback = findPlayback(path)) {
        playback->setVolume(volume, fadeMs);
        return;
    }
    VYX_LOGICclient->traces(VyxSeverity::Warning, "set volume element '" + path + "' not existing!");
}

void VyxPlayManager::setPan(const std::string& path, float pan, uint16_t fadeMs) {
    if (VyxPlaybackI* playback = findPlayback(path)) {
        playback->setPan(pan, fadeMs);
        return;
    }
    VYX_LOGICclient->traces(VyxSeverity::Warning, "set pan element '" + path + "' not existing!");
}

void VyxPlayManager::setPluginParameter(const std::string& pluginPath, uint8_t index, float value, uint16_t) {
    auto found = m_plugins.find(pluginPath);
    if (found == m_plugins.end()) {
        VYX_LOGICclient->traces(VyxSeverity::Warning, "set plugin parameter  '" + pluginPath + "' not existing!");
        return;
    }
    // A null plug-in, render or layout ends the call quietly; the Warning above is for an unknown
    // path. An index the layout does not find is dropped without a trace as well.
    VyxRenderI* render = found->second ? found->second->getRender() : nullptr;
    VyxRenderParameterGroupI* layout = render != nullptr ? render->getParameterLayout() : nullptr;
    if (layout == nullptr) return;
    if (VyxRenderParameterI* parameter = layout->findById(index)) parameter->setValue(value);
}

VyxPlaybackI* VyxPlayManager::findPlayback(const std::string& path) const {
    auto found = m_playbacks.find(path);
    return found != m_playbacks.end() ? found->second : nullptr;
}

}  // namespace Vyx::Cre
