#pragma once

// The two ramps of the volume model, both periodic timers of the UI loop:
// PlaybackVolumeSmoother moves one stack volume towards a target, PlaybackLevelsSmoother
// moves the layer levels of live playbacks from where they are to new targets. Owners
// retarget them at any time; a ramp in progress continues from the values it reached,
// so a change during a ramp never jumps. UI thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/vyx_identity_objects.h"
#include "runtime/time_source.h"
#include "soundboard/local_selection_bloc.h"

namespace lw {

class PlaybackVolumeSmoother {
public:
    explicit PlaybackVolumeSmoother(std::int64_t intervalMs) : m_interval(intervalMs) {}

    // Ramps from the last value applied (else `startValue`) to `endValue` over
    // `volumeChangingTime` ms, calling `action` with each new value. Each tick covers the
    // share of the remaining distance that the elapsed share of the time gives.
    void call(std::function<void(double)> action, double startValue, double endValue, std::int64_t volumeChangingTime);
    // Stops the ramp and forgets the last value applied.
    void reset();
    bool isRunning() const { return m_timer.isActive(); }
    std::int64_t interval() const { return m_interval; }

private:
    std::int64_t m_interval;
    Timer m_timer;
    std::optional<double> m_lastValue;
};

struct PlaybackLevelsSmoothee {
    std::shared_ptr<VyxPagePlayback> playback;
    std::vector<double> start;
    std::vector<double> target;
    std::vector<double> current;
};

class PlaybackLevelsSmoother : public IPlaybackLevelsSmoother {
public:
    bool hasSmoothee(const std::shared_ptr<VyxPagePlayback>& playback) const override;
    // A known playback starts again from its current levels; a new one from `start`
    // (its target when none is given).
    void resetSmoothee(const std::shared_ptr<VyxPagePlayback>& playback, std::vector<double> target,
                       std::optional<std::vector<double>> start) override;
    // Sets the end time; a running timer keeps its rhythm.
    void scheduleTimer(std::int64_t durationMs, std::int64_t intervalMs) override;
    // The entries stay, so a later smoothing continues from their current levels.
    void cancelTimer() override;

    // One step of the timer: every live playback's layers move to where the elapsed share
    // of the time puts them; at the end the entries go and the timer stops.
    void tick();

    bool isRunning() const { return m_timer.isActive(); }
    const std::map<std::shared_ptr<VyxPagePlayback>, PlaybackLevelsSmoothee>& smoothees() const { return m_smoothees; }

private:
    std::map<std::shared_ptr<VyxPagePlayback>, PlaybackLevelsSmoothee> m_smoothees;
    Timer m_timer;
    SteadyTime m_start{};
    SteadyTime m_end{};
};

}  // namespace lw
