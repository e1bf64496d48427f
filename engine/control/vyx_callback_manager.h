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
// selecting call). The registry's lock guards only the three slots and is never held
// while a callable runs, so a callable may replace callables of the same registry
// and a registration on another thread never waits for a running callable. Records
// and their texts live only until the callable returns.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/vyx_player_control.h"
#include "foundation/vyx_critical_section.h"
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
        VyxCallbacks() : m_handler(*this) {}
        ~VyxCallbacks() override = default;

        VyxCallbacks(const VyxCallbacks&) = delete;
        VyxCallbacks& operator=(const VyxCallbacks&) = delete;

        void registerLoadProject(bool on, LoadProjectCallback callback) override;
        void registerLoadPages(bool on, LoadPagesCallback callback) override;
        void registerPlaybackState(bool on, PlaybackStateCallback callback) override;
        void callLoadProject(const VyxUserLoadProjectResult& result) override;
        void callLoadPages(const std::vector<VyxUserLoadPagesResult>& results) override;
        void callPlaybackState(const VyxUserPlaybackState& state) override;

        VyxPlaybackHandler& getHandler() { return m_handler; }

    private:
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
