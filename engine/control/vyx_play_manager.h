#pragma once

// A registry of playbacks and their play plug-ins by dotted path (the ids from the
// project down to the node; a plug-in adds its own id), through which volume, pan
// and plug-in parameters are set by path.
//
// Threads: no lock; used from one control thread. Playbacks are not owned: a
// playback is unregistered before it is destroyed.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Vyx::Cre {

class VyxPlaybackI;
class VyxPlayPlugin;

class VyxPlayManager {
public:
    // A playback without a model is ignored; a path already present keeps its first
    // playback (and a plug-in path its first plug-in).
    void registerPlayback(VyxPlaybackI* playback);
    void unRegisterPlayback(const VyxPlaybackI* playback);
    void setVolume(const std::string& path, float volume, uint16_t fadeMs);
    void setPan(const std::string& path, float pan, uint16_t fadeMs);
    // The fade is not used: plug-in parameters take their value at once.
    void setPluginParameter(const std::string& pluginPath, uint8_t index, float value, uint16_t fadeMs);
    VyxPlaybackI* findPlayback(const std::string& path) const;

    // The combined id from the project down to the node; empty for the root model.
    static std::string buildPath(const VyxPlaybackI* playback);
    static std::string buildPluginPath(const std::string& playbackPath, const std::string& pluginId);

    size_t countPlaybacks() const { return m_playbacks.size(); }
    size_t countPlugins() const { return m_plugins.size(); }

private:
    std::map<std::string, VyxPlaybackI*> m_playbacks;
    std::map<std::string, std::shared_ptr<VyxPlayPlugin>> m_plugins;
};

}  // namespace Vyx::Cre
