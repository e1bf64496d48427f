#pragma once

// The player's VyxPlaybackControlI: how playback nodes and the player reach the
// stack's render control, and the render status listener that carries the render
// side's state and selection changes back to the player.
//
// Threads and locks:
// - The control operations run in their caller's thread; the render control turns
//   each into a render command under the top render's lock.
// - The status listener's lock guards only its entry list. The render side calls it
//   with the top render's lock held (render worker, or the selecting caller inside a
//   select command); the listener then takes its own lock and calls the player,
//   which takes its listener lock. Order: top render lock, status listener lock,
//   player listener lock. No operation that takes the top render's lock is ever
//   called while the status listener's lock is held, so the entry list is changed
//   first and the render control is told afterwards.

#include <memory>
#include <utility>
#include <vector>

#include "control/vyx_playback_control.h"
#include "foundation/vyx_critical_section.h"
#include "render/vyx_playback_render_control.h"

namespace Vyx::Cre {

class VyxPlaybackControlBase : public VyxPlaybackControlI {
public:
    class VyxRenderStatusListener : public VyxPlaybackRenderControlI::VyxRenderStatusListenerI {
    public:
        using Entry = std::pair<VyxPlaybackI*, VyxPlaybackControlI::VyxPlaybackStatusListenerI*>;

        VyxRenderStatusListener() = default;
        ~VyxRenderStatusListener() = default;

        // Duplicates are kept; each entry is told once per change.
        void addEntry(VyxPlaybackI* playback, VyxPlaybackStatusListenerI* listener);
        // Removes the first entry of the playback, whatever its listener.
        void removeEntry(VyxPlaybackI* playback);
        // Runs fn under the entry lock, for callers that must read playback state the
        // notifications write.
        template <typename Fn>
        auto withLock(Fn&& fn) const {
            VyxScopedLock lock(m_lock);
            return fn();
        }
        std::vector<Entry> getEntries() const;

        void renderStateChanged(VyxPlaybackRenderI* render, bool flag, VyxRenderState state) override;
        void renderSelectionChanged(VyxPlaybackRenderI* render, bool selected) override;

    private:
        void removeEntryLocked(VyxPlaybackI* playback);

        VyxCriticalSection m_lock;
        std::vector<Entry> m_entries;
    };

    VyxPlaybackControlBase() = default;
    // Destroys the render control.
    ~VyxPlaybackControlBase() override;

    VyxPlaybackControlBase(const VyxPlaybackControlBase&) = delete;
    VyxPlaybackControlBase& operator=(const VyxPlaybackControlBase&) = delete;

    // Takes ownership.
    void setRenderControl(std::unique_ptr<VyxPlaybackRenderControlI> control) { m_renderControl = std::move(control); }
    VyxPlaybackRenderControlI* getRenderControl() const { return m_renderControl.get(); }
    VyxRenderStatusListener& getStatusListener() { return m_statusListener; }

    void addListener(VyxPlaybackI* playback, VyxPlaybackStatusListenerI* listener) override;
    void removeListener(VyxPlaybackI* playback, VyxPlaybackStatusListenerI* listener) override;
    void install(bool install, VyxPlaybackI* parent, VyxPlaybackI* playback) override;
    bool select(VyxPlaybackI* playback, bool selected, const VyxTransition& transition) override;
    void reset(VyxPlaybackI*) override {}
    void setVolume(VyxPlaybackI* playback, float volume, uint16_t fadeMs) override;
    void setVolume(VyxPlaybackI* playback, int layer, float volume, uint16_t fadeMs) override;
    void setPan(VyxPlaybackI* playback, float pan, uint16_t fadeMs) override;
    void setWidth(VyxPlaybackI* playback, float width, uint16_t fadeMs) override;
    std::pair<uint64_t, uint64_t> getSamplePosition() override;
    int32_t getPendingRequests() override { return 0; }
    void startedPlayback(VyxPlaybackI*, uint64_t, VyxRenderState) override {}

private:
    VyxRenderStatusListener m_statusListener;
    std::unique_ptr<VyxPlaybackRenderControlI> m_renderControl;
};

}  // namespace Vyx::Cre
