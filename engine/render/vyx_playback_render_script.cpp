// The script context's share of a render node's life. The scripting host is built
// separately; until it provides the context's operations, a node carries its context
// (setLua/getLua) and these steps do nothing.

#include "render/vyx_playback_render_base.h"

namespace Vyx::Cre {

void VyxPlaybackRenderBase::luaInit() {}
void VyxPlaybackRenderBase::luaDeInit() {}
void VyxPlaybackRenderBase::luaPrepare() {}
void VyxPlaybackRenderBase::luaReset() {}
void VyxPlaybackRenderBase::luaUpdate(uint64_t) {}

}  // namespace Vyx::Cre
