#pragma once

// Creates and destroys the engine's playback stacks and keeps every stack it made
// until its client destroys it or the engine shuts down (the factory's destructor
// cleans up whatever is left). Each stack is a playback manager with its player, a
// callback registry listening to that player, and the stack control handed out.
//
// Threads: the factory lock serialises every change of the stack list; it is taken
// after the engine lock has been released.

#include <cstddef>
#include <memory>
#include <vector>

#include "foundation/vyx_critical_section.h"

namespace Vyx::Cre {

class VyxPlaybackManager;
class VyxResourceManager;
class VyxTopRender;
class VyxUserPlaybackStackControl;
class VyxUserPlaybackStackControlI;

class VyxUserPlaybackStackFactoryI {
public:
    virtual VyxUserPlaybackStackControlI* create(bool linked) = 0;
    // Clears *stack when the factory held that stack; leaves it otherwise.
    virtual void destroy(VyxUserPlaybackStackControlI** stack) = 0;
    virtual ~VyxUserPlaybackStackFactoryI() = default;
};

class VyxUserPlaybackStackFactory : public VyxUserPlaybackStackFactoryI {
public:
    VyxUserPlaybackStackFactory(VyxTopRender& topRender, VyxResourceManager& resourceManager);
    ~VyxUserPlaybackStackFactory() override;

    VyxUserPlaybackStackFactory(const VyxUserPlaybackStackFactory&) = delete;
    VyxUserPlaybackStackFactory& operator=(const VyxUserPlaybackStackFactory&) = delete;

    // Never none.
    VyxUserPlaybackStackControlI* create(bool linked) override;
    void destroy(VyxUserPlaybackStackControlI** stack) override;

    size_t count() const;
    // Whether the stack is one of this factory's; it is not read through.
    bool contains(const VyxUserPlaybackStackControlI* stack) const;

    VyxTopRender& getTopRender() const { return m_topRender; }
    VyxResourceManager& getResourceManager() const { return m_resourceManager; }

private:
    struct Entry;

    // Stops the manager, then destroys control, manager and registry in this order.
    static void destroyEntry(Entry& entry);

    std::vector<std::unique_ptr<Entry>> m_entries;
    VyxCriticalSection m_lock;
    VyxTopRender& m_topRender;
    VyxResourceManager& m_resourceManager;
};

}  // namespace Vyx::Cre
