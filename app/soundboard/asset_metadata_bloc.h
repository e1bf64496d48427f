#pragma once

// The resource loader: before the soundboard plays a preset, the engine must hold the
// preset's location projects, the ambience pages of its universe and its sound projects,
// each in its own stack; music comes later, title by title. A load stops every running
// playback, brings the three stacks to the preset and empties the music stack; an unload
// stops everything and empties all four.
//
// One load runs at a time: a request that arrives meanwhile waits in the request slot,
// replacing any older waiting one, and the running load sends it again when it ends. So
// a burst A, B, C loads A and then C. A load shows the loading state for at least
// kMinimumLoadingTime, so the screen does not flicker. UI thread only.

#include <chrono>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "presets/preset.h"
#include "presets/preset_resource_loader.h"
#include "runtime/reactive.h"
#include "services/bloc.h"
#include "services/lorewell_bloc_observer.h"
#include "services/lw_invocation_location.h"
#include "soundboard/global.h"
#include "soundboard/local.h"
#include "soundboard/music.h"
#include "soundboard/sound.h"
#include "soundboard/soundboard_playbacks.h"

namespace lw {

inline constexpr const char* kAssetMetadataBlocLabel = "Bloc:AssetMetadataBloc";

class AssetMetadataRepositoriesFacade : public ISoundboardPlaybacks {
public:
    // `music` may be null: no music is loaded then.
    AssetMetadataRepositoriesFacade(std::shared_ptr<ILocationAssetMetadataRepository> locations,
                                    std::shared_ptr<ISoundAssetMetadataRepository> sounds,
                                    std::shared_ptr<IGlobalAssetMetadataRepository> globals,
                                    std::shared_ptr<IMusicAssetMetadataRepository> music);

    ILocationAssetMetadataRepository& locations() const { return *m_locations; }
    ISoundAssetMetadataRepository& sounds() const { return *m_sounds; }
    IGlobalAssetMetadataRepository& globals() const { return *m_globals; }
    IMusicAssetMetadataRepository* music() const { return m_music.get(); }

    // Every live playback of the loaded entities: locations, sounds, music, ambiences.
    std::vector<std::shared_ptr<VyxPagePlayback>> allPlaybacks() const override;
    void resetErrors();

private:
    std::shared_ptr<ILocationAssetMetadataRepository> m_locations;
    std::shared_ptr<ISoundAssetMetadataRepository> m_sounds;
    std::shared_ptr<IGlobalAssetMetadataRepository> m_globals;
    std::shared_ptr<IMusicAssetMetadataRepository> m_music;
};

// Stops and destroys every playback the facade lists at the call. One run per object.
class VyxPlaybackStopper {
public:
    // How long the stopper waits for the engine to report the last playback stopped: an
    // engine that never answers must not hold every later load.
    static constexpr std::chrono::milliseconds kStopTimeLimit{5000};

    explicit VyxPlaybackStopper(const AssetMetadataRepositoriesFacade& facade,
                                std::chrono::milliseconds limit = kStopTimeLimit)
        : m_facade(facade), m_limit(limit) {}
    VyxPlaybackStopper(const VyxPlaybackStopper&) = delete;
    VyxPlaybackStopper& operator=(const VyxPlaybackStopper&) = delete;

    // True once every listed playback has stopped and been destroyed; false when the time
    // limit passed first.
    Task<bool> ensureAllPlaybacksStopped();

private:
    void finishOne();

    const AssetMetadataRepositoriesFacade& m_facade;
    std::chrono::milliseconds m_limit;
    std::size_t m_count = 0;
    Completer<bool> m_completion;
    std::vector<Subscription> m_watches;
    Timer m_limitTimer;
};

enum class AssetMetadataLoadingStep { loadLocals, loadGlobals, loadSounds, loadMusic };
// "AssetMetadataLoadingStep." and the step's name.
std::string toString(AssetMetadataLoadingStep step);

struct AssetMetadataState : LWBaseState, LWErrorStateMixin {
    enum class Kind { initial, loading, loaded, error };
    explicit AssetMetadataState(Kind kind, std::source_location where = std::source_location::current())
        : LWBaseState(kAssetMetadataBlocLabel, where), kind(kind) {}

    Kind kind;
    // Initial and error are the forms in which nothing is loaded and a load may start.
    bool isLoadable() const { return kind == Kind::initial || kind == Kind::error; }
    std::string toString() const override;
};

using AssetMetadataStatePtr = std::shared_ptr<const AssetMetadataState>;

struct AssetMetadataBaseEvent : LWBaseEvent {
    explicit AssetMetadataBaseEvent(Preset p, std::source_location where = std::source_location::current())
        : LWBaseEvent(kAssetMetadataBlocLabel, where), preset(std::move(p)) {}
    Preset preset;
};
struct AssetMetadataLoadEvent : AssetMetadataBaseEvent {
    using AssetMetadataBaseEvent::AssetMetadataBaseEvent;
};
struct AssetMetadataUnLoadEvent : AssetMetadataBaseEvent {
    using AssetMetadataBaseEvent::AssetMetadataBaseEvent;
};

class AssetMetadataBloc : public Bloc<AssetMetadataStatePtr>, public IPresetResourceLoader {
public:
    static constexpr std::chrono::milliseconds kMinimumLoadingTime{1000};
    static constexpr const char* kReloadSwitchKey = "resourceReload";

    // Reads the reload switch from the secure store right away.
    explicit AssetMetadataBloc(std::shared_ptr<AssetMetadataRepositoriesFacade> facade);

    // The selection manager's view of the loader.
    ResourceLoaderStatus status() const override;
    Stream<ResourceLoaderStatus>& statusStream() override { return m_statusStream; }
    void load(const Preset& preset) override { add(AssetMetadataLoadEvent(preset)); }
    void unload(const Preset& preset) override { add(AssetMetadataUnLoadEvent(preset)); }

    // None until the switch has been read.
    std::optional<bool> reloadSwitch() const { return m_reload; }

private:
    struct Request {
        std::uint64_t serial;
        Preset preset;
    };

    Task<void> readReloadSwitch();
    Task<void> handleLoad(const AssetMetadataLoadEvent& event, Emit& emit);
    Task<void> handleUnload(const AssetMetadataUnLoadEvent& event, Emit& emit);
    Task<void> stopAllPlaybacks(const Preset& preset);
    Task<void> bringStacksTo(const Preset& preset, Emit& emit);
    void publish(Emit& emit, AssetMetadataStatePtr state);
    void publishError(Emit& emit, std::exception_ptr error);
    void resendLater(Preset preset);

    std::shared_ptr<AssetMetadataRepositoriesFacade> m_facade;
    std::optional<bool> m_reload;
    std::optional<Request> m_slot;
    std::uint64_t m_nextSerial = 1;
    Stream<ResourceLoaderStatus> m_statusStream;
};

}  // namespace lw
