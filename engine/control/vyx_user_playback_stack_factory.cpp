/*
 * Builds playback stacks, hands out a bare pointer to each one's control and keeps the parts
 * behind it in a locked list. Creation wires the parts from the manager outwards and starts the
 * manager last; destruction stops the manager first and then releases the parts in a fixed order.
 * Clients' pointers are matched by address against the list, so an unknown one is never called
 * through.
 */
#include "control/vyx_user_playback_stack_factory.h"

#include <algorithm>
#include <sstream>

#include "control/vyx_callback_manager.h"
#include "control/vyx_playback_manager.h"
#include "control/vyx_playback_player.h"
#include "control/vyx_user_playback_stack_control.h"
#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

// The parts of one stack. Left to itself, the struct would release its members in reverse order,
// with the registry going before the manager. That is why an entry goes through destroyEntry
// before it is dropped.
struct VyxUserPlaybackStackFactory::Entry {
    std::unique_ptr<VyxPlaybackManager> manager;
    std::unique_ptr<VyxCallbackManager::VyxCallbacks> callbacks;
    std::unique_ptr<VyxUserPlaybackStackControl> control;
};

namespace {

void logicInfo(const std::string& text) { VYX_LOGICclient->traces(VyxSeverity::Info, text); }

std::string addressOf(const void* pointer) {
    std::ostringstream text;
    text << pointer;
    return text.str();
}

}  // namespace

VyxUserPlaybackStackFactory::VyxUserPlaybackStackFactory(VyxTopRender& topRender, VyxResourceManager& resourceManager)
    : m_topRender(topRender), m_resourceManager(resourceManager) {}

// Each entry is taken down by destroyEntry before the list is cleared, since clearing alone would
// release the parts in the wrong order. The lock is local, so it is released before the members
// go.
VyxUserPlaybackStackFactory::~VyxUserPlaybackStackFactory() {
    VyxScopedLock lock(m_lock);
    if (m_entries.empty()) return;
    VYX_LOGICclient->traces(VyxSeverity::Warning, "Client did not destroy playback all stacks. Remaining: " +
                                                      std::to_string(m_entries.size()) +
                                                      ". Cleaning up to avoid use-after-free.");
    for (auto& entry : m_entries) destroyEntry(*entry);
    m_entries.clear();
}

VyxUserPlaybackStackControlI* VyxUserPlaybackStackFactory::create(bool linked) {
    VyxScopedLock lock(m_lock);
    VYX_USERclient->traces(VyxSeverity::Info, "Create playback stack");
    auto entry = std::make_unique<Entry>();
    entry->manager = std::make_unique<VyxPlaybackManager>(m_topRender, m_resourceManager, linked);
    entry->callbacks = std::make_unique<VyxCallbackManager::VyxCallbacks>();
    VyxPlaybackPlayer* player = entry->manager->getPlayer();
    // The control gets pointers into the manager and the registry, so both must exist by now. The
    // root is taken before init runs, and the control keeps that pointer.
    entry->control =
        std::make_unique<VyxUserPlaybackStackControl>(entry->manager->getControl(), player->getRootPlayback(),
                                                      entry->callbacks.get(), entry->manager->getParameter());
    // Added before init, so the handler is already in place when the manager starts.
    player->addListener(&entry->callbacks->getHandler());

    const std::string manager = addressOf(entry->manager.get());
    logicInfo("Init PlaybackManager stack: " + manager);
    entry->manager->init();
    logicInfo("Playback stack at:" + manager + " created and initialed. (Add to collection of stacks");

    // Read before the move, which leaves entry empty.
    VyxUserPlaybackStackControlI* control = entry->control.get();
    m_entries.push_back(std::move(entry));
    return control;
}

void VyxUserPlaybackStackFactory::destroy(VyxUserPlaybackStackControlI** stack) {
    if (stack == nullptr || *stack == nullptr) {
        VYX_LOGICclient->traces(VyxSeverity::Warning, "Playback stack destroyed failed. No pointer given!");
        return;
    }
    VyxScopedLock lock(m_lock);
    VYX_USERclient->traces(VyxSeverity::Info, "destroy playback stack:" + addressOf(*stack));
    // Compares addresses as interface pointers and never reads through the client's pointer, so a
    // stack already destroyed is simply not found.
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [stack](const std::unique_ptr<Entry>& entry) {
        return static_cast<VyxUserPlaybackStackControlI*>(entry->control.get()) == *stack;
    });
    if (it == m_entries.end()) return;
    destroyEntry(**it);
    m_entries.erase(it);
    *stack = nullptr;
    logicInfo("playback stack found, destroyed and removed from collection of stacks");
}

// To be called once per entry: afterwards its pointers are null, and deInit needs a manager. The
// manager is stopped while control and registry still exist.
void VyxUserPlaybackStackFactory::destroyEntry(Entry& entry) {
    entry.manager->deInit();
    // The registry's handler stays a listener of the player until the player goes,
    // which happens before the registry goes.
    entry.control.reset();
    entry.manager.reset();
    entry.callbacks.reset();
}

size_t VyxUserPlaybackStackFactory::count() const {
    VyxScopedLock lock(m_lock);
    return m_entries.size();
}

// The answer describes the list while the lock is held; another thread may destroy the stack right
// after.
bool VyxUserPlaybackStackFactory::contains(const VyxUserPlaybackStackControlI* stack) const {
    if (stack == nullptr) return false;
    VyxScopedLock lock(m_lock);
    return std::any_of(m_entries.begin(), m_entries.end(), [stack](const std::unique_ptr<Entry>& entry) {
        return static_cast<const VyxUserPlaybackStackControlI*>(entry->control.get()) == stack;
    });
}

}  // namespace Vyx::Cre
