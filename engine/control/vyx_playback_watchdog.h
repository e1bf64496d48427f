#pragma once

// Watchdogs over start and stop sample positions: each update compares a watched
// object's positions with the current sample position and reports a start once per
// new start position that has been reached, and a stop once per new stop position
// that has passed. V2 watches any object that answers the two positions, V3 a
// render node.
//
// Threads: no lock; a watchdog and its collection are used by one thread.

#include <cstdint>
#include <list>
#include <utility>

#include "render/vyx_playback_render.h"
#include "render/vyx_render_state.h"

namespace Vyx::Cre {

// Answers a start and a stop sample position (2^48 - 1 when there is none).
class VyxWatchObjectI {
public:
    virtual ~VyxWatchObjectI() = default;
    virtual uint64_t getStartPosition() = 0;
    virtual uint64_t getStopPosition() = 0;
};

namespace watchdog_detail {
inline uint64_t startOf(VyxWatchObjectI* object) { return object->getStartPosition(); }
inline uint64_t stopOf(VyxWatchObjectI* object) { return object->getStopPosition(); }
inline uint64_t startOf(VyxPlaybackRenderI* render) { return render->getStartAbs(); }
inline uint64_t stopOf(VyxPlaybackRenderI* render) { return render->getStopAbs(); }
}  // namespace watchdog_detail

template <typename Object>
class VyxPlaybackWatchDogT {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void playbackWatched(Object* object, uint64_t now, bool started) = 0;
    };

    VyxPlaybackWatchDogT() = default;
    // A copy watches the same object for the same listener, from undefined positions.
    VyxPlaybackWatchDogT(const VyxPlaybackWatchDogT& other) : m_object(other.m_object), m_listener(other.m_listener) {}
    VyxPlaybackWatchDogT(VyxPlaybackWatchDogT&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)), m_listener(std::exchange(other.m_listener, nullptr)) {}
    VyxPlaybackWatchDogT& operator=(const VyxPlaybackWatchDogT& other) {
        m_object = other.m_object;
        m_listener = other.m_listener;
        return *this;
    }

    void install(Object* object, Listener* listener) {
        m_object = object;
        m_listener = listener;
    }
    void unInstall(Object*) {
        m_object = nullptr;
        m_listener = nullptr;
    }
    Object* getWatchObject() const { return m_object; }

    void update(uint64_t now) {
        if (m_object == nullptr) return;
        const uint64_t start = watchdog_detail::startOf(m_object);
        const uint64_t stop = watchdog_detail::stopOf(m_object);
        if (now >= start && start != m_lastStart) {
            m_lastStart = start;
            notifyStarted(now);
        }
        if (stop < now && stop != m_lastStop) {
            m_lastStop = stop;
            notifyStopped(now);
        }
    }
    void notifyStarted(uint64_t now) {
        if (m_listener != nullptr) m_listener->playbackWatched(m_object, now, true);
    }
    void notifyStopped(uint64_t now) {
        if (m_listener != nullptr) m_listener->playbackWatched(m_object, now, false);
    }

private:
    uint64_t m_lastStart = kVyxRenderUndefined;
    uint64_t m_lastStop = kVyxRenderUndefined;
    Object* m_object = nullptr;
    Listener* m_listener = nullptr;
};

class VyxPlaybackWatchDogV2 : public VyxPlaybackWatchDogT<VyxWatchObjectI> {};

class VyxPlaybackWatchDogV3 : public VyxPlaybackWatchDogT<VyxPlaybackRenderI> {
public:
    VyxPlaybackRenderI* getPlaybackRender() const { return getWatchObject(); }
};

// Watchdogs in order of installation. Each keeps its own last positions, so a
// report is made once per new position however often update() runs; a list, so
// that taking one out never moves (and resets) the others.
template <typename Object, typename WatchDog, bool AcceptsNull>
class VyxPlaybackWatchDogsT {
public:
    void installPlayback(Object* object, typename WatchDog::Listener* listener) {
        if (!AcceptsNull && object == nullptr) return;
        WatchDog watchDog;
        watchDog.install(object, listener);
        m_watchDogs.emplace_back(object, std::move(watchDog));
    }
    // Takes out the first watchdog of the object.
    void unInstallPlayback(Object* object) {
        if (!AcceptsNull && object == nullptr) return;
        for (auto it = m_watchDogs.begin(); it != m_watchDogs.end(); ++it) {
            if (it->first == object) {
                m_watchDogs.erase(it);
                return;
            }
        }
    }
    void update(uint64_t now) {
        for (auto& entry : m_watchDogs) entry.second.update(now);
    }
    size_t size() const { return m_watchDogs.size(); }

private:
    std::list<std::pair<Object*, WatchDog>> m_watchDogs;
};

using VyxPlaybackWatchDogsV2 = VyxPlaybackWatchDogsT<VyxWatchObjectI, VyxPlaybackWatchDogV2, true>;
using VyxPlaybackWatchDogsV3 = VyxPlaybackWatchDogsT<VyxPlaybackRenderI, VyxPlaybackWatchDogV3, false>;

}  // namespace Vyx::Cre
