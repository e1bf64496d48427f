/*
 * Turns volume events into state and state into stack volumes. The handlers for weights, main
 * volume and playing changes first bring the state up to date and then queue one common update
 * event, whose handler computes the targets and either sets them at once or ramps to them. The
 * sounds stack takes no part in that path and is set directly from the handlers. Once the targets
 * are sent they are stored in the state as the starting point of the next ramp.
 */
#include "soundboard/volume_controls_bloc.h"

#include <charconv>
#include <cmath>

#include "bridge/vyx_engine.h"
#include "services/usage_tracker.h"
#include "soundboard/load_asset_strategy.h"
#include "soundboard/page_parameters.h"

namespace lw {

namespace {

// A real in its shortest form, always with a fraction ("1.0", "0.25").
std::string realText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Whole numbers come out without a point, so 1 becomes 1.0. Text with an exponent, and
    // infinities or NaN, stay as they are.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// Equal within one unit in the last place, or the same infinity.
bool almostEqual(double a, double b) {
    if (a == b) {
        return true;
    }
    // One step from either value towards the other must land on it. This absorbs a last-bit
    // rounding difference between two computed volumes; NaN equals nothing, not even itself.
    return std::nextafter(a, b) == b || std::nextafter(b, a) == a;
}

void reportVolumeUsage(UsageEvent event, std::string text) {
    UsageTracker::instance().report(event, std::make_shared<UsageTrackerData>(std::move(text)));
}

// The fade given with each single step of a ramp, and with each change of the sounds stack.
constexpr std::uint32_t kStackStepFadeMs = 20;

}  // namespace

void setStackVolume(const std::string& stackName, double volume, std::uint32_t fadeMs) {
    // Checked first so that instance() is not called while there is no engine.
    if (!VyxEngine::exists()) {
        return;
    }
    if (VyxPlaybackStackPtr stack = VyxEngine::instance().playbackStackFactory.get(stackName)) {
        stack->setVolume(volume, fadeMs);
    }
}

// ---- state ------------------------------------------------------------------------------------

VolumeControlsState::VolumeControlsState(double musicVolume, double localVolume, double globalVolume,
                                         double soundVolume, double mainVolume, bool globalsPlaying,
                                         std::optional<BalancedVolumes> previousState, std::source_location where)
    : LWBaseState(kVolumeControlsBlocLabel, where),
      musicVolume(musicVolume),
      localVolume(localVolume),
      globalVolume(globalVolume),
      soundVolume(soundVolume),
      mainVolume(mainVolume),
      globalsPlaying(globalsPlaying),
      previousState(previousState.value_or(BalancedVolumes{musicVolume, localVolume, globalVolume})) {}

// Fields not set in the changes keep their current value. The previous volumes are always handed
// on, so the constructor's fallback to the plain weights applies only to states built without
// them.
VolumeControlsStatePtr VolumeControlsState::copyWith(const Changes& c) const {
    return std::make_shared<const VolumeControlsState>(
        c.musicVolume.value_or(musicVolume), c.localVolume.value_or(localVolume), c.globalVolume.value_or(globalVolume),
        c.soundVolume.value_or(soundVolume), c.mainVolume.value_or(mainVolume),
        c.globalsPlaying.value_or(globalsPlaying), c.previousState.value_or(previousState));
}

// Scales the counted weights so that their squares add up to 1. Weights 0.6, 0.8 and 0.5 give 1
// while no ambiences play, and 1/√1.25, about 0.894, once they do.
double VolumeControlsState::balance() const {
    const double sum =
        musicVolume * musicVolume + localVolume * localVolume + (globalsPlaying ? globalVolume * globalVolume : 0.0);
    return sum == 0.0 ? 1.0 : 1.0 / std::sqrt(sum);
}

// The ambience target is computed even while no ambiences play; its weight is then merely left out
// of the balance. With weights 0.6, 0.8 and 0.5, ambiences playing and a main factor of 1, the
// targets are about 0.537, 0.716 and 0.447.
BalancedVolumes VolumeControlsState::targets() const {
    const double factor = balance() * mainVolumeFactor(mainVolume);
    return BalancedVolumes{musicVolume * factor, localVolume * factor, globalVolume * factor};
}

std::string VolumeControlsState::toString() const {
    return "VolumeControlsState m:" + realText(musicVolume) + ", l:" + realText(localVolume) +
           " g:" + realText(globalVolume) + " s:" + realText(soundVolume) + " mv:" + realText(mainVolume);
}

// ---- holder -----------------------------------------------------------------------------------

VolumeControlsStatePtr VolumeControlsBloc::initialStateFromSnapshot(const RecoverSnapshot& snapshot) {
    // Starts with no ambiences playing, so their weight counts only after an event reports them.
    // No previous volumes are given, so the weights stand in for them.
    return std::make_shared<const VolumeControlsState>(snapshot.musicVolume, snapshot.localVolume,
                                                       snapshot.globalVolume, snapshot.soundVolume, snapshot.mainVolume,
                                                       false);
}

VolumeControlsBloc::VolumeControlsBloc(AppPlaybackConfig config, const RecoverSnapshot& snapshot,
                                       Stream<Parameters>* scenesToApply)
    : Bloc(initialStateFromSnapshot(snapshot)),
      m_config(std::move(config)),
      m_musicSmoother(m_config.stackVolume().interval),
      m_localSmoother(m_config.stackVolume().interval),
      m_globalSmoother(m_config.stackVolume().interval) {
    on<VolumeControlsMusicLocalGlobalVolumeChanged>([this](const auto& e, Emit& emit) -> Task<void> {
        VolumeControlsStatePtr next =
            state()->copyWith({.musicVolume = e.music, .localVolume = e.local, .globalVolume = e.global});
        reportVolumeUsage(UsageEvent::TriangleVolumeChanged, "Location changed to " + realText(e.local) +
                                                                 ", Music changed to " + realText(e.music) +
                                                                 ", Global changed to " + realText(e.global));
        // The new weights must be in the state before the update event is handled, because that
        // handler reads them from there.
        emit(std::move(next));
        addUnlessClosed(VolumeControlsStackVolumeUpdated());
        co_return;
    });
    on<VolumeControlsSoundVolumeChanged>([this](const auto& e, Emit& emit) -> Task<void> {
        reportVolumeUsage(UsageEvent::SoundVolumeChanged, "Changed to " + realText(e.volume));
        emit(state()->copyWith({.soundVolume = e.volume}));
        // Runs after the emit, since it reads the new volume from the state.
        updateSoundStackVolume(*state());
        co_return;
    });
    // The main volume scales all four stacks, so this sets the sounds stack directly and queues
    // the update for the other three.
    on<VolumeControlsMainVolumeChanged>([this](const auto& e, Emit& emit) -> Task<void> {
        emit(state()->copyWith({.mainVolume = e.volume}));
        updateSoundStackVolume(*state());
        addUnlessClosed(VolumeControlsStackVolumeUpdated());
        co_return;
    });
    on<VolumeControlsGlobalsPlayingChanged>([this](const auto& e, Emit& emit) -> Task<void> {
        // A repeated report changes neither the balance nor the targets, so it queues no update.
        if (e.playing == state()->globalsPlaying) {
            co_return;
        }
        emit(state()->copyWith({.globalsPlaying = e.playing}));
        addUnlessClosed(VolumeControlsStackVolumeUpdated());
    });
    on<VolumeControlsPlaybackStateChanged>([this](const auto& e, Emit&) -> Task<void> {
        // Only a change counts. A stop is merely remembered, so that the next start is seen as a
        // change.
        if (e.playing == m_lastPlaying) {
            co_return;
        }
        m_lastPlaying = e.playing;
        if (e.playing) {
            // Makes the next update set the volumes at once instead of ramping.
            m_firstUpdateAfterStart = true;
            addUnlessClosed(VolumeControlsStackVolumeUpdated());
        }
    });
    on<VolumeControlsStackVolumeUpdated>([this](const auto&, Emit& emit) -> Task<void> {
        handleStackVolumeUpdated(emit);
        co_return;
    });

    updateSoundStackVolume(*state());
    const double balance = state()->balance();
    // A NaN among the counted weights makes the balance NaN; the three mixed stacks are then left
    // alone.
    if (std::isfinite(balance)) {
        const BalancedVolumes targets = state()->targets();
        setStackVolume(PlaybackStackNames::music, targets.music, 0);
        setStackVolume(PlaybackStackNames::locals, targets.local, 0);
        setStackVolume(PlaybackStackNames::globals, targets.global, 0);
    }
    if (scenesToApply != nullptr) {
        m_sceneSubscription = scenesToApply->listen([this](const Parameters& scene) {
            const std::vector<double>& weights = scene.trianglePosition();
            // A scene without three weights has nothing this holder could apply.
            if (weights.size() < 3) {
                return;
            }
            // The scene's weights come in the order music, location, ambiences. They go through
            // the same event as a change by hand, so they are also reported as usage.
            addUnlessClosed(VolumeControlsMusicLocalGlobalVolumeChanged(weights[0], weights[1], weights[2]));
        });
    }
}

VolumeControlsBloc::~VolumeControlsBloc() { close(); }

void VolumeControlsBloc::close() {
    // Set first, so that nothing more is queued through addUnlessClosed. The destructor calls
    // close again, which repeats the same steps.
    m_closed = true;
    m_sceneSubscription.cancel();
    m_musicSmoother.reset();
    m_localSmoother.reset();
    m_globalSmoother.reset();
}

// The sounds stack gets the product of the two slider factors; the balance has no part in it.
void VolumeControlsBloc::updateSoundStackVolume(const VolumeControlsState& s) {
    setStackVolume(PlaybackStackNames::sounds, soundVolumeFactor(s.soundVolume) * mainVolumeFactor(s.mainVolume),
                   kStackStepFadeMs);
}

void VolumeControlsBloc::handleStackVolumeUpdated(Emit& emit) {
    const VolumeControlsState& s = *state();
    // Returning here leaves the first-update flag set, so the jump is kept for the next update
    // with a finite balance.
    if (!std::isfinite(s.balance())) {
        return;
    }
    const BalancedVolumes targets = s.targets();
    if (m_firstUpdateAfterStart) {
        m_firstUpdateAfterStart = false;
        m_musicSmoother.reset();
        m_localSmoother.reset();
        m_globalSmoother.reset();
        setStackVolume(PlaybackStackNames::music, targets.music, 0);
        setStackVolume(PlaybackStackNames::locals, targets.local, 0);
        setStackVolume(PlaybackStackNames::globals, targets.global, 0);
    } else {
        const std::int64_t duration = m_config.stackVolume().duration;
        // Starts a ramp only for a stack whose target really moved. The stack name is copied into
        // the callback, which thus does not depend on the pointer passed in.
        auto ramp = [duration](PlaybackVolumeSmoother& smoother, const char* stack, double from, double to) {
            if (almostEqual(from, to)) {
                return;
            }
            smoother.call([name = std::string(stack)](double v) { setStackVolume(name, v, kStackStepFadeMs); }, from,
                          to, duration);
        };
        ramp(m_musicSmoother, PlaybackStackNames::music, s.previousState.music, targets.music);
        ramp(m_localSmoother, PlaybackStackNames::locals, s.previousState.local, targets.local);
        ramp(m_globalSmoother, PlaybackStackNames::globals, s.previousState.global, targets.global);
    }
    // Records the targets for the next ramp. It queues no further update, so the handler does not
    // trigger itself.
    emit(s.copyWith({.previousState = targets}));
}

}  // namespace lw
