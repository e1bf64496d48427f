/*
 * Turns player events into client records and hands them to the registered callables. Play-state
 * and selection changes pass through a bounded queue that a separate thread empties; load results
 * empty that queue themselves and then call out on the raising thread. Both paths take the
 * delivery lock, which keeps two threads from delivering at once. Two counters, records queued and
 * records delivered, let a caller wait for what is outstanding.
 */
#include "control/vyx_callback_manager.h"

#include <sstream>
#include <utility>

#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_thread.h"
#include "model/vyx_model.h"
#include "render/vyx_playback.h"

namespace Vyx::Cre {

const char* vyxPlayStateName(int32_t state) {
    switch (state) {
        case 0: return "STOPPED";
        case 1: return "STARTING";
        case 2: return "PLAYING";
        case 3: return "STOPPING";
        default: return "UNKNOWN";
    }
}

std::string VyxUserCallbacksI::VyxUserPlaybackState::toString() const {
    std::ostringstream text;
    text << "VyxUserPlaybackState:{"
         << "uuid:" << identifier.toString() << " ,"
         << "playback:" << static_cast<const void*>(playback) << " ,"
         << "selected" << (selected ? "1" : "0") << " ,"
         << "play_state:" << vyxPlayStateName(state) << " ,"
         << "}";
    return text.str();
}

// ---- registry ----

class VyxCallbackManager::VyxCallbacks::Delivery : public VyxThread {
public:
    explicit Delivery(VyxCallbacks& callbacks) : VyxThread("VYX Reports", 0), m_callbacks(callbacks) {}

protected:
    void run() override {
        for (;;) {
            m_callbacks.m_wake.wait();
            // Read before the queue is emptied: the destructor sets the flag and then posts, so
            // records queued ahead of that still go out in this last round.
            const bool exiting = threadShouldExit();
            for (;;) {
                // Taken anew for each record, so a load event on another thread can get in between
                // two records; deliverInOrder then hands out the rest itself.
                std::lock_guard lock(m_callbacks.m_deliveryLock);
                if (!m_callbacks.deliverOneQueued()) break;
            }
            // Fetching and zeroing in one step reports each drop once, even if the render side
            // counts another at the same moment.
            if (const uint64_t dropped = m_callbacks.m_dropped.exchange(0))
                VYX_USERclient->traces(VyxSeverity::Warning, "VyxCallbackManager dropped " + std::to_string(dropped) +
                                                                 " playback states: the client's callable is too slow");
            if (exiting) return;
        }
    }

private:
    VyxCallbacks& m_callbacks;
};

VyxCallbackManager::VyxCallbacks::VyxCallbacks() : m_handler(*this) {
    m_delivery = std::make_unique<Delivery>(*this);
    m_delivery->startThread();
}

// The flag is set before the post, so the woken thread sees it. The thread must have ended before
// the members are destroyed, since its last round still uses the queue, the locks and the slots.
VyxCallbackManager::VyxCallbacks::~VyxCallbacks() {
    m_delivery->signalThreadShouldExit();
    m_wake.post();
    // Each record waits for its callable at most once; the queue is bounded.
    while (!m_delivery->waitForThreadToExit(1000)) {
    }
    m_delivery.reset();
}

// Drops are kept out of m_queued, because waitUntilDelivered would otherwise wait for records that
// never arrive. A drop wakes the thread too, so that the Warning gets written.
void VyxCallbackManager::VyxCallbacks::queuePlaybackState(const VyxUserPlaybackState& state) {
    if (m_queue.push(state))
        m_queued.fetch_add(1);
    else
        m_dropped.fetch_add(1);
    m_wake.post();
}

// Counts the record after the callable has returned, and also when no callable is registered, so
// m_delivered catches up with m_queued either way. The count has its own mutex so that
// waitUntilDelivered can sleep without holding the delivery lock.
bool VyxCallbackManager::VyxCallbacks::deliverOneQueued() {
    VyxUserPlaybackState state;
    if (!m_queue.pop(state)) return false;
    callPlaybackState(state);
    {
        std::lock_guard lock(m_deliveredMutex);
        ++m_delivered;
    }
    m_deliveredCondition.notify_all();
    return true;
}

// With states A and B still queued when a load event comes, the client gets A, B and then the
// load. The lock is held across all three, so the delivery thread cannot step in between.
void VyxCallbackManager::VyxCallbacks::deliverInOrder(const std::function<void()>& deliver) {
    std::lock_guard lock(m_deliveryLock);
    while (deliverOneQueued()) {
    }
    deliver();
}

// The target is fixed on entry: with 7 queued and 5 delivered it returns after two more, however
// many follow. Do not call it from a callable that is being delivered: that thread holds the
// delivery lock, so outstanding records could not be counted and the wait would not end.
void VyxCallbackManager::VyxCallbacks::waitUntilDelivered() {
    const uint64_t target = m_queued.load();
    std::unique_lock lock(m_deliveredMutex);
    m_deliveredCondition.wait(lock, [&] { return m_delivered >= target; });
}

void VyxCallbackManager::VyxCallbacks::registerLoadProject(bool, LoadProjectCallback callback) {
    // The replaced callable is released before the lock is left; a delivery running
    // it holds a copy of its own.
    VyxScopedLock lock(m_lock);
    LoadProjectCallback replaced = std::exchange(m_loadProject, std::move(callback));
}

void VyxCallbackManager::VyxCallbacks::registerLoadPages(bool, LoadPagesCallback callback) {
    VyxScopedLock lock(m_lock);
    LoadPagesCallback replaced = std::exchange(m_loadPages, std::move(callback));
}

void VyxCallbackManager::VyxCallbacks::registerPlaybackState(bool, PlaybackStateCallback callback) {
    VyxScopedLock lock(m_lock);
    PlaybackStateCallback replaced = std::exchange(m_playbackState, std::move(callback));
}

// Works on a copy of the slot, so a callable replaced during the call still runs to its end and
// the new one serves the next event.
void VyxCallbackManager::VyxCallbacks::callLoadProject(const VyxUserLoadProjectResult& result) {
    LoadProjectCallback callback;
    {
        VyxScopedLock lock(m_lock);
        callback = m_loadProject;
    }
    if (!callback) return;
    callback(result);
}

void VyxCallbackManager::VyxCallbacks::callLoadPages(const std::vector<VyxUserLoadPagesResult>& results) {
    LoadPagesCallback callback;
    {
        VyxScopedLock lock(m_lock);
        callback = m_loadPages;
    }
    // An empty list makes no call, so a page event without pages does not reach the client.
    if (!callback || results.empty()) return;
    callback(results);
}

void VyxCallbackManager::VyxCallbacks::callPlaybackState(const VyxUserPlaybackState& state) {
    PlaybackStateCallback callback;
    {
        VyxScopedLock lock(m_lock);
        callback = m_playbackState;
    }
    if (!callback) return;
    // Play-state changes arrive on the render worker: the line is only composed when
    // the channel lets it through.
    if (VYX_USERclient->isValid(VyxSeverity::Info))
        VYX_USERclient->traces(VyxSeverity::Info,
                               "VyxCallbackManager::callPlaybackState: PlaybackState:" + state.toString());
    callback(state);
}

// ---- player events to records ----

namespace {

// Only a project is reported; anything else the player hands over is not.
bool projectLoadedResult(bool loaded, const std::shared_ptr<VyxBase>& project,
                         VyxUserCallbacksI::VyxUserLoadProjectResult& result) {
    if (!project || project->getType() != VyxBase::Type::Project) return false;
    result.identifier = project->getUuid();
    result.projectId = project->getId();
    result.loaded = loaded;
    result.success = true;
    return true;
}

}  // namespace

void VyxCallbackManager::VyxPlaybackHandler::playbackLoadProjectLoaded(bool loaded,
                                                                       const std::shared_ptr<VyxBase>& project) {
    VyxUserCallbacksI::VyxUserLoadProjectResult result;
    if (projectLoadedResult(loaded, project, result))
        m_callbacks.deliverInOrder([&] { m_callbacks.callLoadProject(result); });
}

void VyxCallbackManager::VyxPlaybackHandler::playbackLoadProjectError(const std::string& projectId,
                                                                      const std::string& error) {
    VyxUserCallbacksI::VyxUserLoadProjectResult result;
    result.projectId = projectId;
    result.error = error;
    m_callbacks.deliverInOrder([&] { m_callbacks.callLoadProject(result); });
}

void VyxCallbackManager::VyxPlaybackHandler::playbackLoadPagesLoaded(
    bool loaded, const std::vector<std::shared_ptr<VyxPage>>& pages) {
    std::vector<VyxUserCallbacksI::VyxUserLoadPagesResult> results;
    results.reserve(pages.size());
    for (const auto& page : pages) {
        VyxUserCallbacksI::VyxUserLoadPagesResult result;
        // A null page still gets a record, with the identifier left at its default, so results and
        // pages match one to one.
        if (page) result.identifier = page->getUuid();
        result.loaded = loaded;
        result.success = true;
        results.push_back(std::move(result));
    }
    m_callbacks.deliverInOrder([&] { m_callbacks.callLoadPages(results); });
}

// Loaded and success stay false from the record's defaults, which marks each entry as a failure.
void VyxCallbackManager::VyxPlaybackHandler::playbackLoadPagesError(const VyxFailedPages& errors) {
    std::vector<VyxUserCallbacksI::VyxUserLoadPagesResult> results;
    results.reserve(errors.size());
    for (const auto& [identifier, error] : errors) {
        VyxUserCallbacksI::VyxUserLoadPagesResult result;
        result.identifier = identifier;
        result.error = error;
        results.push_back(std::move(result));
    }
    m_callbacks.deliverInOrder([&] { m_callbacks.callLoadPages(results); });
}

void VyxCallbackManager::VyxPlaybackHandler::playbackLoadProjectPagesLoaded(
    bool loaded, const std::string& path, const std::shared_ptr<VyxProject>& project) {
    VyxUserCallbacksI::VyxUserLoadProjectResult result;
    if (!projectLoadedResult(loaded, project, result)) return;
    result.path = path;
    m_callbacks.deliverInOrder([&] { m_callbacks.callLoadProject(result); });
}

void VyxCallbackManager::VyxPlaybackHandler::playbackLoadProjectPagesError(const std::string& path,
                                                                           const std::string& error) {
    VyxUserCallbacksI::VyxUserLoadProjectResult result;
    result.error = error;
    result.path = path;
    m_callbacks.deliverInOrder([&] { m_callbacks.callLoadProject(result); });
}

// Copies the values out of the playback at once, because delivery comes later and the state may
// have moved on by then. Models other than projects and pages are left out. A stored play state
// outside 1 to 3, such as 7, goes out as 0, while 2 stays 2.
void VyxCallbackManager::VyxPlaybackHandler::playbackChanged(const VyxPlaybackI* playback) {
    if (playback == nullptr) return;
    const std::shared_ptr<VyxBase> model = playback->getModel();
    if (!model) return;
    const VyxBase::Type type = model->getType();
    if (type != VyxBase::Type::Project && type != VyxBase::Type::Page) return;
    const VyxPlaybackState& stored = playback->getState();
    VyxUserCallbacksI::VyxUserPlaybackState state;
    state.identifier = model->getUuid();
    // The client never sees the engine's undefined state.
    state.state = stored.playState >= 1 && stored.playState <= 3 ? stored.playState : 0;
    state.playback = playback;
    state.selected = stored.selected;
    m_callbacks.queuePlaybackState(state);
}

// The flag is not passed on: the record takes the selection from the playback's stored state,
// which must therefore be updated before this event is raised.
void VyxCallbackManager::VyxPlaybackHandler::playbackSelectionChanged(const VyxPlaybackI* playback, bool) {
    playbackChanged(playback);
}

}  // namespace Vyx::Cre
