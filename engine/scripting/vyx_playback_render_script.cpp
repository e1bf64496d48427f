// The script context's share of a render node's life. Preparation, reset and the
// per-block update come under the top render's lock, like the rest of the node; the
// script's own calls run on a script thread, which the node waits for at most its share.

#include "render/vyx_playback_render_base.h"
#include "scripting/vyx_lua_context.h"

namespace Vyx::Cre {

void VyxPlaybackRenderBase::luaInit() {
    if (m_lua) m_lua->init();
}

void VyxPlaybackRenderBase::luaDeInit() {
    if (!m_lua) return;
    m_lua->unRegisterLuaFunctions();
    m_lua->close();
}

void VyxPlaybackRenderBase::luaPrepare() {
    if (m_lua) m_lua->prepare();
}

void VyxPlaybackRenderBase::luaReset() {
    if (m_lua) m_lua->reset();
}

void VyxPlaybackRenderBase::luaUpdate(uint64_t) {
    if (m_lua) m_lua->update();
}

}  // namespace Vyx::Cre
