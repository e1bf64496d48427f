#pragma once

// Holds the engine's playback stacks, each built on the engine's top render and
// resource manager. The engine creates the factory at start-up and destroys it at
// shutdown; whatever stacks are left then go with it.
//
// Threads: the factory lock serialises every change of the stack list; it is taken
// after the engine lock has been released.

#include <cstddef>

#include "foundation/vyx_critical_section.h"

namespace Vyx::Cre {

class VyxResourceManager;
class VyxTopRender;

class VyxUserPlaybackStackFactory {
public:
    VyxUserPlaybackStackFactory(VyxTopRender& topRender, VyxResourceManager& resourceManager)
        : m_topRender(topRender), m_resourceManager(resourceManager) {}
    ~VyxUserPlaybackStackFactory() = default;

    VyxUserPlaybackStackFactory(const VyxUserPlaybackStackFactory&) = delete;
    VyxUserPlaybackStackFactory& operator=(const VyxUserPlaybackStackFactory&) = delete;

    VyxTopRender& getTopRender() const { return m_topRender; }
    VyxResourceManager& getResourceManager() const { return m_resourceManager; }

private:
    VyxCriticalSection m_lock;
    VyxTopRender& m_topRender;
    VyxResourceManager& m_resourceManager;
};

}  // namespace Vyx::Cre
