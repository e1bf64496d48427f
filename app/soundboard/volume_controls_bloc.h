#pragma once

// The volume model: the main and sounds sliders and the triangle weights of music,
// location and ambiences become the volumes of the four playback stacks. The three mixed
// stacks share one balance factor, so that together they are as loud as the main volume
// says whatever the weights, and they ramp to new volumes instead of jumping; the sounds
// stack follows its slider directly. UI thread only.

#include <memory>
#include <source_location>
#include <string>

#include "model/app_playback_config.h"
#include "model/parameters.h"
#include "presets/recover_snapshot.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"
#include "soundboard/playback_smoothers.h"

namespace lw {

inline constexpr const char* kVolumeControlsBlocLabel = "Bloc:VolumeControlsBloc";

// The stack volumes of music, location and ambience last sent.
struct BalancedVolumes {
    double music = 0.0;
    double local = 0.0;
    double global = 0.0;

    bool operator==(const BalancedVolumes&) const = default;
};

struct VolumeControlsState : LWBaseState {
    VolumeControlsState(double musicVolume, double localVolume, double globalVolume, double soundVolume,
                        double mainVolume, bool globalsPlaying, std::optional<BalancedVolumes> previousState = {},
                        std::source_location where = std::source_location::current());

    struct Changes {
        std::optional<double> musicVolume{};
        std::optional<double> localVolume{};
        std::optional<double> globalVolume{};
        std::optional<double> soundVolume{};
        std::optional<double> mainVolume{};
        std::optional<bool> globalsPlaying{};
        std::optional<BalancedVolumes> previousState{};
    };
    std::shared_ptr<const VolumeControlsState> copyWith(const Changes& changes) const;

    // 1/√(m² + l² (+ g² while ambiences play)); 1 when all counted weights are 0.
    double balance() const;
    // The three stack volumes the weights, the balance and the main volume give.
    BalancedVolumes targets() const;
    std::string toString() const override;

    double musicVolume;
    double localVolume;
    double globalVolume;
    double soundVolume;
    double mainVolume;
    bool globalsPlaying;
    BalancedVolumes previousState;
};

using VolumeControlsStatePtr = std::shared_ptr<const VolumeControlsState>;

struct VolumeControlsEvent : LWBaseEvent {
    explicit VolumeControlsEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kVolumeControlsBlocLabel, where) {}
};
struct VolumeControlsMusicLocalGlobalVolumeChanged : VolumeControlsEvent {
    VolumeControlsMusicLocalGlobalVolumeChanged(double music, double local, double global,
                                                std::source_location w = std::source_location::current())
        : VolumeControlsEvent(w), music(music), local(local), global(global) {}
    double music, local, global;
};
struct VolumeControlsSoundVolumeChanged : VolumeControlsEvent {
    explicit VolumeControlsSoundVolumeChanged(double v, std::source_location w = std::source_location::current())
        : VolumeControlsEvent(w), volume(v) {}
    double volume;
};
struct VolumeControlsMainVolumeChanged : VolumeControlsEvent {
    explicit VolumeControlsMainVolumeChanged(double v, std::source_location w = std::source_location::current())
        : VolumeControlsEvent(w), volume(v) {}
    double volume;
};
struct VolumeControlsGlobalsPlayingChanged : VolumeControlsEvent {
    explicit VolumeControlsGlobalsPlayingChanged(bool p, std::source_location w = std::source_location::current())
        : VolumeControlsEvent(w), playing(p) {}
    bool playing;
};
struct VolumeControlsPlaybackStateChanged : VolumeControlsEvent {
    explicit VolumeControlsPlaybackStateChanged(bool p, std::source_location w = std::source_location::current())
        : VolumeControlsEvent(w), playing(p) {}
    bool playing;
};
struct VolumeControlsStackVolumeUpdated : VolumeControlsEvent {
    using VolumeControlsEvent::VolumeControlsEvent;
};

class VolumeControlsBloc : public Bloc<VolumeControlsStatePtr> {
public:
    static VolumeControlsStatePtr initialStateFromSnapshot(const RecoverSnapshot& snapshot);

    // `scenesToApply` carries the parameters of each scene about to be applied (may be null).
    VolumeControlsBloc(AppPlaybackConfig config, const RecoverSnapshot& snapshot, Stream<Parameters>* scenesToApply);
    ~VolumeControlsBloc() override;

    void close();
    bool isClosed() const { return m_closed; }

private:
    void updateSoundStackVolume(const VolumeControlsState& state);
    void handleStackVolumeUpdated(Emit& emit);
    template <class E>
    void addUnlessClosed(E event) {
        if (!m_closed) {
            add(std::move(event));
        }
    }

    AppPlaybackConfig m_config;
    Subscription m_sceneSubscription;
    bool m_lastPlaying = false;
    bool m_firstUpdateAfterStart = false;
    bool m_closed = false;
    PlaybackVolumeSmoother m_musicSmoother;
    PlaybackVolumeSmoother m_localSmoother;
    PlaybackVolumeSmoother m_globalSmoother;
};

// Sets the volume of the bridge's stack of that name; nothing when there is no such stack
// (or no engine yet).
void setStackVolume(const std::string& stackName, double volume, std::uint32_t fadeMs);

}  // namespace lw
