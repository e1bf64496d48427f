/*
 * Moves the audio engine's pages from one preset to the next and publishes the progress as states.
 * A load event takes the slot, stops and destroys the running playbacks, brings locals, globals,
 * sounds and music to the new preset in turn, and ends in a loaded or an error state. Requests
 * that arrive meanwhile wait in the same slot, and the newest is sent again at the end. The facade
 * gives the holder and the stopper one view of the repositories, of which music may be absent.
 * Playbacks have to be stopped before pages are touched, so a failed stop ends the load or unload.
 */
#include "soundboard/asset_metadata_bloc.h"

#include <algorithm>

#include "bridge/vyx_playback_stack.h"
#include "model/lw_alias_tag.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"
#include "services/stack_trace.h"
#include "storage/persistent_storage.h"

namespace lw {

namespace {

using MetadataKind = AssetMetadataState::Kind;

AssetMetadataStatePtr stateOf(MetadataKind kind) { return std::make_shared<const AssetMetadataState>(kind); }

void assetMetadataBlocTrace(const std::string& text) { Logger::instance().trace(LogModule::assetMetadata, text); }

// Keeps the first of equal locations and their order: P, Q, P becomes P, Q. Several assets can
// name the same page, which should be requested once. The search is linear and needs only
// equality, so the cost grows with the square of the number of locations.
std::vector<VyxPageLocation> distinct(std::vector<VyxPageLocation> locations) {
    std::vector<VyxPageLocation> unique;
    for (VyxPageLocation& location : locations) {
        if (std::find(unique.begin(), unique.end(), location) == unique.end()) {
            unique.push_back(std::move(location));
        }
    }
    return unique;
}

}  // namespace

// ---- facade ------------------------------------------------------------------------------------

AssetMetadataRepositoriesFacade::AssetMetadataRepositoriesFacade(
    std::shared_ptr<ILocationAssetMetadataRepository> locations, std::shared_ptr<ISoundAssetMetadataRepository> sounds,
    std::shared_ptr<IGlobalAssetMetadataRepository> globals, std::shared_ptr<IMusicAssetMetadataRepository> music)
    : m_locations(std::move(locations)),
      m_sounds(std::move(sounds)),
      m_globals(std::move(globals)),
      m_music(std::move(music)) {}

// Returns a new list that shares ownership, so the playbacks in it stay alive while a caller works
// through them, even if a repository lets go of its own.
std::vector<std::shared_ptr<VyxPagePlayback>> AssetMetadataRepositoriesFacade::allPlaybacks() const {
    std::vector<std::shared_ptr<VyxPagePlayback>> all;
    auto append = [&all](const std::vector<std::shared_ptr<VyxPagePlayback>>& more) {
        all.insert(all.end(), more.begin(), more.end());
    };
    for (const LocalPtr& local : m_locations->locals()) {
        append(local->allPlaybacks());
    }
    for (const SoundPtr& sound : m_sounds->sounds()) {
        append(sound->allPlaybacks());
    }
    if (m_music) {
        append(m_music->allMusicPlaybacks());
    }
    for (const GlobalPtr& global : m_globals->globals()) {
        append(global->playbacks());
    }
    return all;
}

void AssetMetadataRepositoriesFacade::resetErrors() {
    m_locations->resetErrors();
    m_sounds->resetErrors();
    m_globals->resetErrors();
    if (m_music) {
        m_music->resetErrors();
    }
}

// ---- stopper -----------------------------------------------------------------------------------

Task<bool> VyxPlaybackStopper::ensureAllPlaybacksStopped() {
    const std::vector<std::shared_ptr<VyxPagePlayback>> playbacks = m_facade.allPlaybacks();
    // Counts the playbacks not yet dealt with, and has to hold the full number before the loop
    // starts, since finishOne() reports success on reaching zero. With one invalid, one stopped
    // and one playing, it goes from 3 to 1 inside the loop and to 0 when the last one reports that
    // it has stopped.
    m_count = playbacks.size();
    // With no playbacks nothing would call finishOne(), and the wait below would run into the time
    // limit.
    if (m_count == 0) {
        co_return true;
    }
    Logger& log = Logger::instance();
    for (const std::shared_ptr<VyxPagePlayback>& playback : playbacks) {
        if (!playback->valid()) {
            finishOne();
            continue;
        }
        if (playback->state() == VyxPlaybackState::stopped) {
            // Already stopped, so no listener is needed. The playback is marked invalid only if
            // the engine really destroyed it, but it is counted as finished either way.
            if (playback->stack()->destroyPlayback(*playback)) {
                playback->invalidate();
            }
            finishOne();
            continue;
        }
        const std::string handle = std::to_string(playback->handle());
        log.warning(LogModule::assetMetadata, "playback " + handle + " is not stopped object");
        // The listener sits on the playback's own stream, so a strong pointer in it could keep the
        // playback alive through itself. During the wait the local list holds the playbacks.
        std::weak_ptr<VyxPagePlayback> watched = playback;
        // The subscription does not exist yet when its listener is made, so the listener finds it
        // by index. An index also stays right when the vector grows and moves its elements.
        const std::size_t slot = m_watches.size();
        m_watches.push_back(playback->stateStream().listen([this, watched, slot](const VyxPlaybackState& state) {
            std::shared_ptr<VyxPagePlayback> p = watched.lock();
            // The check for an active watch makes a repeated stopped report count once.
            if (state != VyxPlaybackState::stopped || !p || !m_watches[slot].isActive()) {
                return;
            }
            try {
                // A failed destroy is logged and the playback still counts as finished, because
                // what the caller waits for is that it has stopped.
                p->destroy();
            } catch (const std::exception& error) {
                Logger::instance().warning(LogModule::assetMetadata, "playback " + std::to_string(p->handle()) +
                                                                         " not destroyed: " + error.what());
            }
            m_watches[slot].cancel();
            finishOne();
        }));
        // Asked only after the listener is in place; in the other order a stop reported during
        // this call would be missed.
        playback->stack()->unSelectPageInstant(*playback, 0);
        assetMetadataBlocTrace("[unSelectInstant] playback " + handle + " object");
    }
    // If every playback was dealt with inside the loop, the completion is already set and no time
    // limit is needed.
    if (!m_completion.isCompleted()) {
        m_limitTimer.start(m_limit, [this] {
            Logger::instance().warning(LogModule::assetMetadata,
                                       "playbacks not stopped within the time limit. count=" + std::to_string(m_count));
            m_completion.complete(false);
        });
    }
    const bool stopped = co_await m_completion;
    // The timer and the listeners refer to this object, which the caller may destroy right after
    // the answer. They are cancelled on both outcomes, so neither can run later.
    m_limitTimer.cancel();
    for (Subscription& watch : m_watches) {
        watch.cancel();
    }
    co_return stopped;
}

void VyxPlaybackStopper::finishOne() {
    // The count is unsigned, so going below zero would wrap round to a huge number.
    if (m_count > 0) {
        --m_count;
    }
    // Happens when a playback stops after the time limit has already answered false. That answer
    // stands, and the completion is not set a second time.
    if (m_completion.isCompleted()) {
        Logger::instance().warning(LogModule::assetMetadata,
                                   "_finishOperation() called after completion. count=" + std::to_string(m_count));
        return;
    }
    if (m_count == 0) {
        m_completion.complete(true);
    }
}

// ---- state -------------------------------------------------------------------------------------

std::string toString(AssetMetadataLoadingStep step) {
    switch (step) {
        case AssetMetadataLoadingStep::loadLocals: return "AssetMetadataLoadingStep.loadLocals";
        case AssetMetadataLoadingStep::loadGlobals: return "AssetMetadataLoadingStep.loadGlobals";
        case AssetMetadataLoadingStep::loadSounds: return "AssetMetadataLoadingStep.loadSounds";
        case AssetMetadataLoadingStep::loadMusic: return "AssetMetadataLoadingStep.loadMusic";
    }
    return "AssetMetadataLoadingStep.unknown";
}

std::string AssetMetadataState::toString() const {
    switch (kind) {
        case MetadataKind::initial: return "AssetMetadataInitialState";
        case MetadataKind::loading: return "AssetMetadataLoadingState";
        case MetadataKind::loaded: return "AssetMetadataLoadedState";
        case MetadataKind::error: return "AssetMetadataErrorState: " + (error() ? error()->text() : std::string());
    }
    return "AssetMetadataState";
}

// ---- holder ------------------------------------------------------------------------------------

AssetMetadataBloc::AssetMetadataBloc(std::shared_ptr<AssetMetadataRepositoriesFacade> facade)
    : Bloc(stateOf(MetadataKind::initial)), m_facade(std::move(facade)) {
    on<AssetMetadataLoadEvent>([this](const auto& e, Emit& emit) { return handleLoad(e, emit); });
    on<AssetMetadataUnLoadEvent>([this](const auto& e, Emit& emit) { return handleUnload(e, emit); });
    // A constructor cannot await, so the read runs as a task bound to this object's lifetime. A
    // load that comes before it has finished reads the switch itself.
    spawn(lifetime(), [this] { return readReloadSwitch(); });
}

Task<void> AssetMetadataBloc::readReloadSwitch() {
    try {
        // The key is created first so that the read finds an entry. If either call fails, m_reload
        // stays empty and the next load tries again.
        co_await PersistentStorage::instance().createBoolIfNotExisting(kReloadSwitchKey);
        m_reload = co_await PersistentStorage::instance().readBool(kReloadSwitchKey);
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        // Loads fail until the switch is known; the failure says why.
        LWExceptionHandler::instance().reportError(Error(std::current_exception()));
    }
}

ResourceLoaderStatus AssetMetadataBloc::status() const {
    switch (state()->kind) {
        case MetadataKind::initial: return {ResourceLoadStatus::initial, {}};
        case MetadataKind::loading: return {ResourceLoadStatus::loading, {}};
        case MetadataKind::loaded: return {ResourceLoadStatus::loaded, {}};
        case MetadataKind::error: break;
    }
    // An error state without an error object still gives a failed status, with an empty text.
    return {ResourceLoadStatus::failed, state()->error() ? state()->error()->text() : std::string()};
}

void AssetMetadataBloc::publish(Emit& emit, AssetMetadataStatePtr next) {
    // The state has to be emitted first: status() is worked out from state() and would otherwise
    // report the previous one.
    emit(std::move(next));
    m_statusStream.add(status());
}

void AssetMetadataBloc::publishError(Emit& emit, std::exception_ptr error) {
    auto failed = std::make_shared<AssetMetadataState>(MetadataKind::error);
    failed->setError(Error(error), StackTrace::current());
    publish(emit, std::move(failed));
}

Task<void> AssetMetadataBloc::handleLoad(const AssetMetadataLoadEvent& event, Emit& emit) {
    const Preset preset = event.preset;
    // A taken slot means that a load is running. The new request replaces what the slot held and
    // returns at once; the running load notices the foreign serial at its end. If A runs with
    // serial 1 and B (2) and then C (3) arrive, only C is left: it is sent again after A, and B is
    // never loaded.
    if (m_slot) {
        m_slot = Request{m_nextSerial++, preset};
        assetMetadataBlocTrace("_handleLoadResources: Set to pending for id:" + preset.id());
        co_return;
    }
    // Serials are compared, not preset ids, so asking again for the preset that is being loaded
    // also leads to another load.
    const std::uint64_t serial = m_nextSerial++;
    m_slot = Request{serial, preset};
    const SteadyTime started = timeSource().now();
    try {
        publish(emit, stateOf(MetadataKind::loading));
        co_await stopAllPlaybacks(preset);
        co_await bringStacksTo(preset, emit);
        const auto elapsed = timeSource().now() - started;
        // Keeps the loading state up for a minimum time, so that a quick load does not make it
        // flash. With a minimum of 500 ms, a load of 120 ms would wait another 380. A failed load
        // skips this and shows its error at once.
        if (elapsed < kMinimumLoadingTime) {
            co_await delay(kMinimumLoadingTime - elapsed);
        }
        publish(emit, stateOf(MetadataKind::loaded));
    } catch (const TaskCancelled&) {
        // Cancellation is not a failed load, so it passes through without publishing an error
        // state.
        throw;
    } catch (...) {
        publishError(emit, std::current_exception());
    }
    // The slot can be empty here, because an unload may have cleared it during one of the waits; a
    // request waiting in it is then gone as well. The check runs after failures too, so an error
    // does not hold up the next preset.
    if (m_slot && m_slot->serial != serial) {
        Logger::instance().info(LogModule::assetMetadata,
                                "Processing queued event for preset id:" + m_slot->preset.id());
        resendLater(m_slot->preset);
    }
    m_slot.reset();
}

void AssetMetadataBloc::resendLater(Preset preset) {
    // Handlers start inside add(): sent from here, the request would find the slot still
    // taken, record itself as waiting and be dropped when the slot is emptied below.
    std::weak_ptr<CancellationToken> alive = lifetime().token();
    // The posted call may run after this object has gone. The weak token tells: if it has expired
    // or is cancelled, `this` is not touched and the request is dropped.
    Dispatcher::instance().post([this, alive, preset = std::move(preset)] {
        auto token = alive.lock();
        if (token && !token->isCancelled()) {
            add(AssetMetadataLoadEvent(preset));
        }
    });
}

Task<void> AssetMetadataBloc::handleUnload(const AssetMetadataUnLoadEvent& event, Emit& emit) {
    const Preset preset = event.preset;
    assetMetadataBlocTrace("unload for preset id:" + preset.id());
    try {
        publish(emit, stateOf(MetadataKind::loading));
        // Throws when a playback does not stop in time; the pages then stay as they are and the
        // error state is published.
        co_await stopAllPlaybacks(preset);
        co_await m_facade->locations().unloadPages();
        co_await m_facade->globals().unloadPages();
        co_await m_facade->sounds().unloadPages();
        if (IMusicAssetMetadataRepository* music = m_facade->music()) {
            co_await music->unloadPages();
        }
        publish(emit, stateOf(MetadataKind::initial));
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        publishError(emit, std::current_exception());
    }
    // Runs after success and failure alike, and also drops a load request still waiting in the
    // slot.
    m_slot.reset();
}

Task<void> AssetMetadataBloc::stopAllPlaybacks(const Preset& preset) {
    if (!m_facade->allPlaybacks().empty()) {
        // The stopper lives only for this call, and it takes its own list of playbacks when it
        // starts.
        VyxPlaybackStopper stopper(*m_facade);
        const bool stopped = co_await stopper.ensureAllPlaybacksStopped();
        if (!stopped) {
            Logger::instance().error(LogModule::assetMetadata, "_handleLoad: displayName:" + preset.name() + ", id:" +
                                                                   preset.id() + " wait for stopped playbacks:false");
            // Throwing keeps the caller from unloading or replacing pages that a playback may
            // still be using.
            throw LWException("Playback stop error");
        }
    }
    // Reached only when nothing is playing any more, so old errors are cleared before the
    // repositories start new work.
    m_facade->resetErrors();
}

Task<void> AssetMetadataBloc::bringStacksTo(const Preset& preset, Emit& emit) {
    // A preset without a universe tag yields an empty text, which is passed to loadGlobals() as it
    // is.
    const std::string universeTag =
        LWAliasTagGetter(preset.data().tags()).getValueAsString(LWAliasTag::universe).value_or("");
    Logger::instance().info(LogModule::assetMetadata, "tags:" + preset.data().tags().toString());

    // Publishes the loading state again at each stage, so status listeners get one report per
    // stage although the kind does not change.
    auto step = [&](AssetMetadataLoadingStep s) {
        assetMetadataBlocTrace(toString(s));
        publish(emit, stateOf(MetadataKind::loading));
    };

    step(AssetMetadataLoadingStep::loadLocals);
    if (!m_reload) {
        // A load may come before the read started with the holder has answered.
        co_await readReloadSwitch();
    }
    // Still empty after the second attempt: the load ends in the error state, since without the
    // switch it is not known how to replace the pages.
    if (!m_reload) {
        throw LWException("The resource reload switch has not been read yet");
    }
    // Read once, so all stages of this load work in the same mode.
    const bool reload = *m_reload;
    {
        ILocationAssetMetadataRepository& repository = m_facade->locations();
        // The switch picks between two ways of changing pages. When it is off, the old pages are
        // unloaded before the new assets are looked up, and loadPages() follows. When it is on,
        // nothing is unloaded here and reloadPages() gets the complete new list. The globals and
        // sounds below follow the same pattern.
        if (!reload) {
            co_await repository.unloadPages();
        }
        std::vector<LocalPtr> locals = co_await repository.loadLocals(preset.data().locals());
        std::vector<std::string> ids;
        for (const LocalPtr& local : locals) {
            ids.push_back(local->id());
        }
        // Locals that share a page would otherwise request it more than once: three locals on P, Q
        // and P lead to a request for P and Q.
        std::vector<VyxPageLocation> locations = distinct(co_await repository.getPageLocations(std::move(ids)));
        if (reload) {
            co_await repository.reloadPages(std::move(locations));
        } else {
            co_await repository.loadPages(std::move(locations));
        }
    }
    step(AssetMetadataLoadingStep::loadGlobals);
    {
        IGlobalAssetMetadataRepository& repository = m_facade->globals();
        if (!reload) {
            co_await repository.unloadPages();
        }
        // Globals are chosen by the universe tag, unlike locals and sounds, which the preset lists
        // itself.
        std::vector<GlobalPtr> globals = co_await repository.loadGlobals(universeTag);
        std::vector<std::string> ids;
        for (const GlobalPtr& global : globals) {
            ids.push_back(global->id());
        }
        std::vector<VyxPageLocation> locations = distinct(co_await repository.getPageLocations(std::move(ids)));
        if (reload) {
            co_await repository.reloadPages(std::move(locations));
        } else {
            co_await repository.loadPages(std::move(locations));
        }
    }
    step(AssetMetadataLoadingStep::loadSounds);
    {
        ISoundAssetMetadataRepository& repository = m_facade->sounds();
        if (!reload) {
            co_await repository.unloadPages();
        }
        // Runs after the globals are in place; an exception in any stage skips the rest, while the
        // pages of earlier stages stay as those stages left them.
        std::vector<SoundPtr> sounds = co_await repository.loadSounds(preset.data().sounds());
        std::vector<std::string> ids;
        for (const SoundPtr& sound : sounds) {
            ids.push_back(sound->id());
        }
        std::vector<VyxPageLocation> locations = distinct(co_await repository.getPageLocations(std::move(ids)));
        if (reload) {
            co_await repository.reloadPages(std::move(locations));
        } else {
            co_await repository.loadPages(std::move(locations));
        }
    }
    step(AssetMetadataLoadingStep::loadMusic);
    // Music pages are only unloaded here, whatever the reload switch says; this load brings in no
    // new ones.
    if (IMusicAssetMetadataRepository* music = m_facade->music()) {
        co_await music->unloadPages();
    }
}

}  // namespace lw
