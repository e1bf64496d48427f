#pragma once

// The callback registry of one playback stack: what a client of the programming
// interface learns of that stack (projects loaded or removed, pages loaded, removed
// or failed, playbacks that change their play state or selection). The registry
// keeps one callable per kind of event; its embedded handler listens to the stack's
// player and turns every player event into the records below.
//
// Threads and locks: events arrive on the thread that raised them (load results on
// the resource worker, removals in the removing caller, play-state changes on the
// render worker with the top render's lock held, selection changes inside the
// selecting call). A play-state change is only copied into a preallocated queue of
// fixed records there - no allocation, no lock, no client code - and the registry's
// own delivery thread ("VYX Reports") hands it to the callable, so a slow client never
// stalls rendering. Load events are delivered on the thread that raised them, after
// every play-state record queued before them: all deliveries of one registry run one
// at a time under the delivery lock, in the order the events were raised. The
// registry's lock guards only the three slots and is never held while a callable
// runs, so a callable may replace callables of the same registry and a registration
// on another thread never waits for a running callable. Records and their texts
// live only until the callable returns.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/vyx_player_control.h"
#include "foundation/vyx_bounded_queue.h"
#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_semaphore.h"
#include "foundation/vyx_uuid.h"

namespace Vyx::Cre {

class VyxPlaybackI;

class VyxUserCallbacksI {
public:
    struct VyxUserLoadProjectResult {
        // Nil for failures.
        VyxUuid identifier;
        // Empty for failures of loads by path.
        std::string projectId;
        // True: now loaded; false: removed, or failed.
        bool loaded = false;
        // True for results, false for failures.
        bool success = false;
        std::string error;
        // The document path of a load by path; empty otherwise.
        std::string path;
    };

    struct VyxUserLoadPagesResult {
        VyxUuid identifier;
        bool loaded = false;
        bool success = false;
        std::string error;
    };

    struct VyxUserPlaybackState {
        // The project or page that the playback plays.
        VyxUuid identifier;
        // 0 stopped, 1 starting, 2 playing, 3 stopping.
        int32_t state = 0;
        const VyxPlaybackI* playback = nullptr;
        bool selected = false;

        std::string toString() const;
    };

    using LoadProjectCallback = std::function<void(const VyxUserLoadProjectResult&)>;
    using LoadPagesCallback = std::function<void(const std::vector<VyxUserLoadPagesResult>&)>;
    using PlaybackStateCallback = std::function<void(const VyxUserPlaybackState&)>;

    virtual ~VyxUserCallbacksI() = default;
    // The flag is not looked at. An empty callable clears the slot.
    virtual void registerLoadProject(bool on, LoadProjectCallback callback) = 0;
    virtual void registerLoadPages(bool on, LoadPagesCallback callback) = 0;
    virtual void registerPlaybackState(bool on, PlaybackStateCallback callback) = 0;
    virtual void callLoadProject(const VyxUserLoadProjectResult& result) = 0;
    virtual void callLoadPages(const std::vector<VyxUserLoadPagesResult>& results) = 0;
    virtual void callPlaybackState(const VyxUserPlaybackState& state) = 0;
};

class VyxCallbackManager {
public:
    class VyxCallbacks;

    // Listens to a stack's player and hands records to its registry.
    class VyxPlaybackHandler : public VyxPlayerControlI::VyxListener {
    public:
        explicit VyxPlaybackHandler(VyxCallbacks& callbacks) : m_callbacks(callbacks) {}

        void playbackLoadProjectLoaded(bool loaded, const std::shared_ptr<VyxBase>& project) override;
        void playbackLoadProjectError(const std::string& projectId, const std::string& error) override;
        void playbackLoadPagesLoaded(bool loaded, const std::vector<std::shared_ptr<VyxPage>>& pages) override;
        void playbackLoadPagesError(const VyxFailedPages& errors) override;
        void playbackLoadProjectPagesLoaded(bool loaded, const std::string& path,
                                            const std::shared_ptr<VyxProject>& project) override;
        void playbackLoadProjectPagesError(const std::string& path, const std::string& error) override;
        void playbackChanged(const VyxPlaybackI* playback) override;
        void playbackSelectionChanged(const VyxPlaybackI* playback, bool selected) override;

    private:
        VyxCallbacks& m_callbacks;
    };

    class VyxCallbacks : public VyxUserCallbacksI {
    public:
        // Play-state records that may wait for delivery at once; more are dropped
        // (and counted in a Warning) rather than let the render side wait.
        static constexpr size_t kQueuedStates = 1024;

        VyxCallbacks();
        // Delivers what is still queued, then ends the delivery thread.
        ~VyxCallbacks() override;

        VyxCallbacks(const VyxCallbacks&) = delete;
        VyxCallbacks& operator=(const VyxCallbacks&) = delete;

        void registerLoadProject(bool on, LoadProjectCallback callback) override;
        void registerLoadPages(bool on, LoadPagesCallback callback) override;
        void registerPlaybackState(bool on, PlaybackStateCallback callback) override;
        void callLoadProject(const VyxUserLoadProjectResult& result) override;
        void callLoadPages(const std::vector<VyxUserLoadPagesResult>& results) override;
        void callPlaybackState(const VyxUserPlaybackState& state) override;

        VyxPlaybackHandler& getHandler() { return m_handler; }

        // From the render side: queues the record for the delivery thread. Never
        // waits and never allocates.
        void queuePlaybackState(const VyxUserPlaybackState& state);
        // Delivers on the calling thread every record queued so far, then runs
        // `deliver`, all under the delivery lock.
        void deliverInOrder(const std::function<void()>& deliver);
        // Returns once every record queued before the call has been delivered.
        void waitUntilDelivered();

    private:
        class Delivery;

        // Under the delivery lock.
        bool deliverOneQueued();

        VyxBoundedQueue<VyxUserPlaybackState> m_queue{kQueuedStates};
        VyxSemaphore m_wake;
        std::atomic<uint64_t> m_queued{0};
        std::atomic<uint64_t> m_dropped{0};
        // Recursive: a callable may cause an event of the same registry.
        std::recursive_mutex m_deliveryLock;
        std::mutex m_deliveredMutex;
        std::condition_variable m_deliveredCondition;
        uint64_t m_delivered = 0;
        std::unique_ptr<Delivery> m_delivery;
        VyxCriticalSection m_lock;
        LoadProjectCallback m_loadProject;
        LoadPagesCallback m_loadPages;
        PlaybackStateCallback m_playbackState;
        VyxPlaybackHandler m_handler;
    };
};

// "STOPPED", "STARTING", "PLAYING", "STOPPING", else "UNKNOWN".
const char* vyxPlayStateName(int32_t state);

}  // namespace Vyx::Cre
