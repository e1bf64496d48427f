#pragma once

// The selection of global ambiences: which ambiences are switched on (at most
// kMaxSelected, oldest first), whether the soundboard plays, and their common intensity.
// While playing, every ambience that enters the selection gets a fresh engine playback and
// every one that leaves it is unselected; the layer volumes of all selected ambiences are
// balanced as one group and smoothed when the intensity changes. The list of playbacks
// this holder selected loses each one when it stops, so the volume model counts
// ambiences only while one is heard. UI thread only.

#include <deque>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "model/app_playback_config.h"
#include "model/parameters.h"
#include "model/target_curves.h"
#include "presets/recover_snapshot.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"
#include "soundboard/global.h"
#include "soundboard/local_selection_bloc.h"

namespace lw {

inline constexpr const char* kGlobalSelectionBlocLabel = "Bloc:GlobalSelectionBloc";

struct GlobalSelectionState : LWBaseState {
    GlobalSelectionState(std::deque<GlobalPtr> selectedGlobals, bool isPlaying, double intensity,
                         std::vector<std::shared_ptr<VyxPagePlayback>> playingPlaybacks,
                         std::source_location where = std::source_location::current())
        : LWBaseState(kGlobalSelectionBlocLabel, where),
          selectedGlobals(std::move(selectedGlobals)),
          isPlaying(isPlaying),
          intensity(intensity),
          playingPlaybacks(std::move(playingPlaybacks)) {}

    std::deque<GlobalPtr> selectedGlobals;
    bool isPlaying;
    double intensity;
    // The ambience playbacks selected on the engine that have not reported stopped.
    std::vector<std::shared_ptr<VyxPagePlayback>> playingPlaybacks;

    bool isSelected(const GlobalPtr& global) const;
    std::string toString() const override;
};

using GlobalSelectionStatePtr = std::shared_ptr<const GlobalSelectionState>;

struct GlobalSelectionEvent : LWBaseEvent {
    explicit GlobalSelectionEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kGlobalSelectionBlocLabel, where) {}
};
// Creating one of the three selection events reports its usage event.
struct GlobalSelectionGlobalSelected : GlobalSelectionEvent {
    explicit GlobalSelectionGlobalSelected(GlobalPtr g, std::source_location w = std::source_location::current());
    GlobalPtr global;
};
struct GlobalSelectionGlobalUnselected : GlobalSelectionEvent {
    explicit GlobalSelectionGlobalUnselected(GlobalPtr g, std::source_location w = std::source_location::current());
    GlobalPtr global;
};
struct GlobalSelectionGlobalsSelected : GlobalSelectionEvent {
    explicit GlobalSelectionGlobalsSelected(std::vector<GlobalPtr> g,
                                            std::source_location w = std::source_location::current());
    std::vector<GlobalPtr> globals;
};
struct GlobalSelectionGlobalIntensityChanged : GlobalSelectionEvent {
    explicit GlobalSelectionGlobalIntensityChanged(double x, std::source_location w = std::source_location::current())
        : GlobalSelectionEvent(w), intensity(x) {}
    double intensity;
};
struct GlobalSelectionPlaybackStateChanged : GlobalSelectionEvent {
    explicit GlobalSelectionPlaybackStateChanged(bool p, std::source_location w = std::source_location::current())
        : GlobalSelectionEvent(w), playing(p) {}
    bool playing;
};
// The holder's own: one of its playbacks reported stopped.
struct GlobalSelectionPlaybackStopped : GlobalSelectionEvent {
    explicit GlobalSelectionPlaybackStopped(std::shared_ptr<VyxPagePlayback> p,
                                            std::source_location w = std::source_location::current())
        : GlobalSelectionEvent(w), playback(std::move(p)) {}
    std::shared_ptr<VyxPagePlayback> playback;
};

class GlobalSelectionBloc : public Bloc<GlobalSelectionStatePtr> {
public:
    static constexpr std::size_t kMaxSelected = 16;

    // `recover` may be null (nothing recorded); `scenesToApply` carries the parameters of
    // each scene about to be applied (may be null); `smoother` null makes one.
    GlobalSelectionBloc(std::shared_ptr<IGlobalAssetMetadataRepository> globals,
                        std::shared_ptr<IVyxPlaybackFactory> factory, AppPlaybackConfig config,
                        std::shared_ptr<RecoverService> recover, const RecoverSnapshot& snapshot,
                        Stream<Parameters>* scenesToApply, TargetCurves targetCurves,
                        std::shared_ptr<IPlaybackLevelsSmoother> smoother = nullptr);
    ~GlobalSelectionBloc() override;

    // Ends the scene subscription; playbacks waiting to stop are still destroyed.
    void close();

private:
    GlobalSelectionStatePtr with(std::deque<GlobalPtr> selected) const;
    // A new state when the list of live playbacks changed since the last one.
    void publishPlaying(Emit& emit);
    std::vector<GlobalPtr> globalsOf(const std::vector<std::string>& codes) const;
    void selectGlobal(const GlobalPtr& global);
    void unselectGlobal(const GlobalPtr& global);
    std::vector<std::vector<double>> balancedLists(const std::deque<GlobalPtr>& selected, double intensity) const;
    void applyBalancedLayerVolumes(const std::deque<GlobalPtr>& selected, double intensity);
    void smoothIntensity(const std::deque<GlobalPtr>& selected, double from, double to);
    void record(bool selected, const GlobalPtr& global);

    std::shared_ptr<IGlobalAssetMetadataRepository> m_globals;
    std::shared_ptr<IVyxPlaybackFactory> m_factory;
    AppPlaybackConfig m_config;
    std::shared_ptr<RecoverService> m_recover;
    TargetCurves m_targetCurves;
    std::shared_ptr<IPlaybackLevelsSmoother> m_smoother;
    // Playbacks this holder selected and still live, in selection order.
    std::vector<std::shared_ptr<VyxPagePlayback>> m_playing;
    std::map<VyxPagePlayback*, Subscription> m_stopWatches;
    Subscription m_sceneSubscription;
    bool m_closed = false;
};

}  // namespace lw
