#pragma once

// A table of playback state records that collects changes and reports them in a
// batch: storeState() and removeState() record what changed, commitStates() tells
// the listeners and forgets the batch.
//
// Threads: the table and the pending changes belong to one thread; the lock guards
// only the listener list, and listeners are called outside it.

#include <map>
#include <vector>

#include "foundation/vyx_critical_section.h"
#include "render/vyx_playback.h"

namespace Vyx::Cre {

bool operator==(const VyxPlaybackState& a, const VyxPlaybackState& b);
inline bool operator!=(const VyxPlaybackState& a, const VyxPlaybackState& b) { return !(a == b); }

// An ordered map from playback to its record; a playback without one reads the
// default record.
class VyxTItemStates {
public:
    VyxPlaybackState find(const VyxPlaybackI* playback) const;
    void set(const VyxPlaybackI* playback, const VyxPlaybackState& state) { m_states[playback] = state; }
    bool contains(const VyxPlaybackI* playback) const { return m_states.count(playback) != 0; }
    void erase(const VyxPlaybackI* playback) { m_states.erase(playback); }
    size_t size() const { return m_states.size(); }

private:
    std::map<const VyxPlaybackI*, VyxPlaybackState> m_states;
};

class VyxPlaybackStates {
public:
    class VyxListener {
    public:
        virtual ~VyxListener() = default;
        virtual void playbackStateChanged(VyxPlaybackStates* states, const VyxPlaybackI* playback,
                                          const VyxPlaybackState& oldState, const VyxPlaybackState& newState) = 0;
    };

    struct Change {
        const VyxPlaybackI* playback;
        VyxPlaybackState oldState;
        VyxPlaybackState newState;
    };

    void addListener(VyxListener* listener);
    void removeListener(VyxListener* listener);

    VyxPlaybackState getState(const VyxPlaybackI* playback) const { return m_states.find(playback); }
    void storeState(const VyxPlaybackI* playback, const VyxPlaybackState& state);
    void removeState(const VyxPlaybackI* playback);
    void commitStates(bool notify);
    void notifyStateChanged();

    const std::vector<Change>& getPendingChanges() const { return m_changes; }

private:
    VyxCriticalSection m_lock;
    std::vector<VyxListener*> m_listeners;
    std::vector<Change> m_changes;
    VyxTItemStates m_states;
};

}  // namespace Vyx::Cre
