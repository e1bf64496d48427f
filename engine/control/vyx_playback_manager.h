#pragma once

// One player with its life: the engine object and every playback stack create a
// manager, start it with init(), hand out its player and parameter interfaces, and
// stop it with deInit() before destroying it. No thread of its own: every operation
// runs in its caller's thread.

#include <memory>

namespace Vyx::Cre {

class VyxParameterControlI;
class VyxPlaybackPlayer;
class VyxPlayerControlI;
class VyxResourceManager;
class VyxTopRender;

class VyxPlaybackManager {
public:
    VyxPlaybackManager(VyxTopRender& topRender, VyxResourceManager& resourceManager, bool linked);
    ~VyxPlaybackManager();

    VyxPlaybackManager(const VyxPlaybackManager&) = delete;
    VyxPlaybackManager& operator=(const VyxPlaybackManager&) = delete;

    void init();
    void deInit();

    VyxPlayerControlI* getControl() const;
    VyxParameterControlI* getParameter() const;
    VyxPlaybackPlayer* getPlayer() const { return m_player.get(); }

private:
    std::unique_ptr<VyxPlaybackPlayer> m_player;
};

}  // namespace Vyx::Cre
