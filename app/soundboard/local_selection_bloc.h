#pragma once

// The single owner of the choice of the heard location. A tap selects a location
// decisively (it replaces the heard one), a long press indecisively (it plays beside the
// heard one, both at half volume). While playback runs each gesture becomes a command of
// the location pipeline; while it is stopped gestures only change the state, and the
// selection is started when playback starts. UI thread only.

#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "model/app_playback_config.h"
#include "model/parameters.h"
#include "model/target_curves.h"
#include "presets/recover_snapshot.h"
#include "presets/situation_repository.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"
#include "soundboard/local.h"
#include "soundboard/local_playback_command_pipeline.h"

namespace lw {

inline constexpr const char* kLocalSelectionBlocLabel = "Bloc:LocalSelectionBloc";

// Moves the layer levels of live playbacks to new targets over time (the volume model's
// smoother); the location holder only hands it targets.
class IPlaybackLevelsSmoother {
public:
    virtual ~IPlaybackLevelsSmoother() = default;
    virtual bool hasSmoothee(const std::shared_ptr<VyxPagePlayback>& playback) const = 0;
    virtual void resetSmoothee(const std::shared_ptr<VyxPagePlayback>& playback, std::vector<double> target,
                               std::optional<std::vector<double>> start) = 0;
    virtual void scheduleTimer(std::int64_t durationMs, std::int64_t intervalMs) = 0;
    virtual void cancelTimer() = 0;
};

struct LocalSelectionState : LWBaseState {
    enum class Kind { empty, decisive, indecisive };

    LocalSelectionState(Kind kind, LocalPtr local, LocalPtr next, bool isPlaying, SituationRef situation,
                        double intensity, int mood, std::source_location where = std::source_location::current())
        : LWBaseState(kLocalSelectionBlocLabel, where),
          kind(kind),
          local(std::move(local)),
          next(std::move(next)),
          isPlaying(isPlaying),
          situation(std::move(situation)),
          intensity(intensity),
          mood(mood) {}

    Kind kind;
    LocalPtr local;  // the decisive location, or the current one of a pair
    LocalPtr next;   // only in a pair
    bool isPlaying;
    SituationRef situation;
    double intensity;
    int mood;
    std::optional<LocalPlaybackException> exception;

    bool isDecisive() const { return kind == Kind::decisive; }
    bool isIndecisive() const { return kind == Kind::indecisive; }

    std::shared_ptr<const LocalSelectionState> withPlayingState(bool playing) const;
    std::shared_ptr<const LocalSelectionState> withSituation(SituationRef s) const;
    std::shared_ptr<const LocalSelectionState> withIntensity(double x) const;
    std::shared_ptr<const LocalSelectionState> withMood(int m) const;
    std::shared_ptr<const LocalSelectionState> withException(LocalPlaybackException e) const;
    std::string toString() const override;
};

using LocalSelectionStatePtr = std::shared_ptr<const LocalSelectionState>;

struct LocalSelectionEvent : LWBaseEvent {
    explicit LocalSelectionEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kLocalSelectionBlocLabel, where) {}
};
struct LocalSelectionPlaybackStatePlayed : LocalSelectionEvent {
    using LocalSelectionEvent::LocalSelectionEvent;
};
struct LocalSelectionPlaybackStateStopped : LocalSelectionEvent {
    using LocalSelectionEvent::LocalSelectionEvent;
};
struct LocalSelectionSituationChanged : LocalSelectionEvent {
    explicit LocalSelectionSituationChanged(SituationRef s, std::source_location w = std::source_location::current())
        : LocalSelectionEvent(w), situation(std::move(s)) {}
    SituationRef situation;
};
struct LocalSelectionIntensityChanged : LocalSelectionEvent {
    explicit LocalSelectionIntensityChanged(double x, std::source_location w = std::source_location::current())
        : LocalSelectionEvent(w), intensity(x) {}
    double intensity;
};
struct LocalSelectionMoodChanged : LocalSelectionEvent {
    explicit LocalSelectionMoodChanged(int m, std::source_location w = std::source_location::current())
        : LocalSelectionEvent(w), mood(m) {}
    int mood;
};
// Making either selection event reports the location's usage event, whoever makes it: a
// gesture on the wheel or a scene applied to the board.
struct LocalSelectionDecisivelySelected : LocalSelectionEvent {
    explicit LocalSelectionDecisivelySelected(LocalPtr l, std::source_location w = std::source_location::current());
    LocalPtr local;
};
struct LocalSelectionIndecisivelySelected : LocalSelectionEvent {
    explicit LocalSelectionIndecisivelySelected(LocalPtr l, std::source_location w = std::source_location::current());
    LocalPtr local;
};
struct LocalSelectionExceptionOccurred : LocalSelectionEvent {
    explicit LocalSelectionExceptionOccurred(LocalPlaybackException e,
                                             std::source_location w = std::source_location::current())
        : LocalSelectionEvent(w), exception(std::move(e)) {}
    LocalPlaybackException exception;
};

class LocalSelectionBloc : public Bloc<LocalSelectionStatePtr> {
public:
    // The state the soundboard starts with: the snapshot's location (decisive) or none and
    // its situation, at intensity 0.5 and mood 1 whatever the snapshot holds. The music
    // state holder carries the snapshot's intensity and mood; the locations hear them with
    // the first change the mood and intensity holders send.
    static LocalSelectionStatePtr initialStateFromSnapshot(const RecoverSnapshot& snapshot,
                                                           const ILocationAssetMetadataRepository& locals,
                                                           const SituationRepository& situations);

    // `scenesToApply` carries the parameters of each scene about to be applied (may be
    // null); `smoother` may be null (no smoothing of layer levels).
    LocalSelectionBloc(LocalSelectionStatePtr initial, std::shared_ptr<ILocationAssetMetadataRepository> locals,
                       std::shared_ptr<IVyxPlaybackFactory> factory, AppPlaybackConfig config,
                       Stream<Parameters>* scenesToApply, TargetCurves targetCurves,
                       std::shared_ptr<IPlaybackLevelsSmoother> smoother = nullptr);
    ~LocalSelectionBloc() override;

    void close();
    LocalPlaybackCommandPipeline& pipeline() { return *m_selectionPipeline; }

private:
    LocalSelectionContext context() const;
    std::uint32_t decisiveTime() const;
    std::uint32_t indecisiveTime() const;
    void smoothIntensityAndMood(int oldMood, int newMood, double oldIntensity, double newIntensity);
    std::vector<std::shared_ptr<VyxPagePlayback>> heardPlaybacks() const;
    Task<void> applyScene(Parameters parameters);

    std::shared_ptr<ILocationAssetMetadataRepository> m_locals;
    std::shared_ptr<IVyxPlaybackFactory> m_factory;
    AppPlaybackConfig m_config;
    TargetCurves m_targetCurves;
    std::shared_ptr<IPlaybackLevelsSmoother> m_smoother;
    std::unique_ptr<LocalPlaybackCommandPipeline> m_selectionPipeline;
    Subscription m_sceneBlocSubscription;
    Subscription m_playbackCommandExceptionStream;
    bool m_closing = false;
};

// The slot index of the selected location, −1 when none.
class LocalButtonCubit : public Cubit<std::int64_t> {
public:
    LocalButtonCubit(std::int64_t initial, Stream<Parameters>* scenesToApply);
    void select(std::int64_t index) { emit(index); }
    void close() { m_subscription.cancel(); }

private:
    Subscription m_subscription;
};

}  // namespace lw
