/*
 * Owns one player and passes start and stop on to it, handing out the player as the control
 * interface and its parameter manager as the parameter interface.
 */
#include "control/vyx_playback_manager.h"

#include "control/vyx_playback_player.h"
#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

VyxPlaybackManager::VyxPlaybackManager(VyxTopRender& topRender, VyxResourceManager& resourceManager, bool linked)
    : m_player(std::make_unique<VyxPlaybackPlayer>(topRender, resourceManager, linked)) {}

// The pointers given out by getControl(), getParameter() and getPlayer() end with the player here.
VyxPlaybackManager::~VyxPlaybackManager() { m_player.reset(); }

void VyxPlaybackManager::init() {
    VYX_LOGICclient->traces(VyxSeverity::Info, "Player init");
    m_player->init();
}

void VyxPlaybackManager::deInit() {
    VYX_LOGICclient->traces(VyxSeverity::Info, "Player deinit");
    m_player->deinit();
}

VyxPlayerControlI* VyxPlaybackManager::getControl() const { return m_player.get(); }

VyxParameterControlI* VyxPlaybackManager::getParameter() const { return &m_player->getParameterManager(); }

}  // namespace Vyx::Cre
